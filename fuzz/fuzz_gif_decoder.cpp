// The GIF decoder from any bytes: it either fails with an error text and no frames, or every frame it
// gives is a whole indexed image whose every pixel names an entry of its colour table.
#include "filemanager/viewers/gif_image.h"
#include "filemanager/viewers/picture_limits.h"

#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GifImage gif;
    const bool loaded = gif.load(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    check(loaded == gif.errorString().isEmpty());
    if (!loaded) {
        check(gif.frameCount() == 0);
        return 0;
    }
    qint64 pixels = 0;
    for (int i = 0; i < gif.frameCount(); ++i) {
        const QImage& image = gif.frame(i).image;
        pixels += qint64(image.width()) * image.height();
        if (image.isNull())
            continue;
        check(image.format() == QImage::Format_Indexed8);
        const int colours = int(image.colorTable().size());
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                check(line[x] < colours);
        }
    }
    check(gif.declaredBytes() <= kMaxPictureBytes);
    check(gif.decodedBytes() <= gif.declaredBytes());
    check(!gif.frameNumberError(gif.frameCount()).isEmpty());
    return 0;
}
