#include "picture_loader.h"

#include "gif_image.h"
#include "gif_player.h"
#include "pcx_image.h"
#include "picture_image.h"
#include "picture_limits.h"
#include "util/native_name.h"
#include "util/regular_file.h"

#include <QBuffer>
#include <QImageReader>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
constexpr int kGifFrameTime = 500;

// The whole file; nothing when it is no regular file (a pipe would block for good), cannot be read or is
// beyond any picture's size. *message says why when the user should be told.
std::optional<QByteArray> readPictureFile(const QString& path, QString* message)
{
    RegularFile file(path);
    if (!file.isOpen()) {
        // A pipe, socket or device is named; a missing or unreadable file shows an empty picture, as a
        // damaged one does.
        struct stat st { };
        if (::stat(nameToBytes(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            *message = file.error();
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        *message = pictureTooLargeText();
        return std::nullopt;
    }
    QByteArray data;
    bool cut = false;
    if (!file.read(kMaxFileBytes, &data, &cut) || cut)
        return std::nullopt;
    return data;
}

// Qt's reader for the named format, refusing pictures past the caps before they are allocated.
QImage readWithQt(const QByteArray& data, const char* format, QString* message)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    // The readers' own limit (128 MB by default, one for the whole process) would refuse pictures the caps
    // let through; the caps are checked above, before the reader allocates.
    static const bool limitRaised = [] {
        QImageReader::setAllocationLimit(int(kMaxPictureBytes / (1024 * 1024)) + 1);
        return true;
    }();
    Q_UNUSED(limitRaised);
    const QSize size = reader.size();
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    if (pixels > kMaxPicturePixels || pixels * 4 > kMaxPictureBytes) {
        *message = pictureTooLargeText();
        return {};
    }
    return reader.read();
}

// Qt's TGA reader takes only files that end in the version 2 footer; most files are version 1 and have none.
// Their header and pixels are the same, so such a file is read with an empty footer put after it.
QImage readTarga(const QByteArray& data, QString* message)
{
    static const QByteArray footer = QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
    if (data.endsWith(footer))
        return readWithQt(data, "tga", message);
    return readWithQt(data + footer, "tga", message);
}

QImage readOtherKind(const QString& path, int kind, QString* message)
{
    if (path.endsWith(".pct"_L1, Qt::CaseInsensitive))
        return {}; // no reader of ours or Qt's reads these
    const std::optional<QByteArray> data = readPictureFile(path, message);
    if (!data)
        return {};
    switch (kind) {
    case 3:
        return readWithQt(*data, "jpeg", message);
    case 5:
    case 6:
        return readWithQt(*data, "bmp", message);
    case 7:
        return readTarga(*data, message);
    case 8: {
        QString error;
        QImage image = decodePcx(*data, &error);
        if (error == pictureTooLargeText())
            *message = error;
        return image;
    }
    case 9:
        return readWithQt(*data, "tiff", message);
    default:
        return {};
    }
}

} // namespace

int pictureKindOf(const QString& path)
{
    static const struct {
        QLatin1StringView extension;
        int kind;
    } kinds[] = {
        { ".bmp"_L1, 1 },
        { ".ico"_L1, 1 },
        { ".jpg"_L1, 2 },
        { ".jpeg"_L1, 2 },
        { ".jpe"_L1, 2 },
        { ".jif"_L1, 3 },
        { ".gif"_L1, 4 },
        { ".dib"_L1, 5 },
        { ".rle"_L1, 6 },
        { ".tga"_L1, 7 },
        { ".pcx"_L1, 8 },
        { ".pct"_L1, 8 },
        { ".tif"_L1, 9 },
        { ".tiff"_L1, 9 },
    };
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < nameStart)
        return 0;
    const QString extension = path.mid(dot).toLower();
    for (const auto& row : kinds) {
        if (extension == row.extension)
            return row.kind;
    }
    return 0;
}

DecodedPicture decodePictureFile(const QString& path)
{
    DecodedPicture decoded;
    decoded.kind = pictureKindOf(path);
    const int kind = decoded.kind;
    if (kind == 0)
        return decoded;
    if (kind == 1 || kind == 2 || kind == 4) {
        // These always become the current file: a file that cannot be read shows an empty picture.
        decoded.loaded = true;
        const std::optional<QByteArray> data = readPictureFile(path, &decoded.message);
        if (!data)
            return decoded;
        if (kind == 4) {
            GifImage gif;
            if (gif.load(*data))
                decoded.gif = std::move(gif);
            else if (gif.tooLarge())
                decoded.message = pictureTooLargeText();
            return decoded;
        }
        const bool icon = path.endsWith(".ico"_L1, Qt::CaseInsensitive);
        decoded.still = readWithQt(*data, kind == 2 ? "jpeg" : icon ? "ico" : "bmp", &decoded.message);
        return decoded;
    }
    decoded.still = readOtherKind(path, kind, &decoded.message);
    // A picture over the caps, or no regular file, is said in place of the picture rather than leaving the
    // previous one there as if nothing had been chosen.
    decoded.loaded = !decoded.still.isNull() || !decoded.message.isEmpty();
    return decoded;
}

void applyPicture(PictureImage& image, DecodedPicture decoded)
{
    if (!decoded.loaded)
        return;
    image.setKind(decoded.kind);
    image.setMessage(decoded.message);
    if (decoded.gif) {
        GifPlayer* player = image.setGif(std::move(*decoded.gif));
        for (int i = 0; i < player->frameCount(); ++i)
            player->setDisplayTime(i, kGifFrameTime);
        player->setAnimating(true);
    } else if (!decoded.still.isNull()) {
        image.setStill(decoded.still);
    } else {
        image.clearPicture();
    }
}

bool LoadPictureFile(PictureImage& image, const QString& path)
{
    DecodedPicture decoded = decodePictureFile(path);
    const bool loaded = decoded.loaded;
    applyPicture(image, std::move(decoded));
    return loaded;
}
