/*
 * Decodes GIF files into indexed frames. load walks the block structure once and keeps each
 * frame's colour table and compressed raster in a Source beside its GifFrame. It checks the
 * declared sizes against the picture caps and decodes only the first frame. Other frames are
 * decoded on first request through frame, which runs the LZW decoder into a PixelSink and then
 * drops the raster. renderFrame draws a frame's plain-text extension over a 32-bit copy. Parse
 * failures are thrown as GifError, and load and decode catch them and keep the text.
 */
#include "gif_image.h"

#include "picture_limits.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <array>
#include <vector>

namespace {

const QString kInvalidStream = QStringLiteral("Invalid stream format");

struct GifError {
    QString text;
};

// Reads the file front to back; running past its end is an error, never a read out of range.
class ByteReader {
public:
    explicit ByteReader(QByteArrayView data)
        : m_data(data)
    {
    }

    // The bounds check comes before the index, so a truncated file throws instead of reading past
    // the data.
    quint8 byte()
    {
        if (m_pos >= m_data.size())
            throw GifError { kInvalidStream };
        return quint8(m_data[m_pos++]);
    }
    // Little-endian, and the low byte is read in its own statement so the two reads keep their
    // order: bytes 0x34 0x12 give 0x1234.
    quint16 word()
    {
        const quint16 low = byte();
        return quint16(low | (byte() << 8));
    }
    // Comparing against the bytes left, rather than m_pos + count against the size, cannot
    // overflow.
    QByteArrayView take(qsizetype count)
    {
        if (count > m_data.size() - m_pos)
            throw GifError { kInvalidStream };
        const QByteArrayView part = m_data.sliced(m_pos, count);
        m_pos += count;
        return part;
    }
    // A chain of data sub-blocks up to its zero-length terminator, joined.
    QByteArray subBlocks()
    {
        QByteArray joined;
        // A zero length ends the chain; a chain with no terminator runs into byte's end-of-data
        // throw.
        while (const quint8 length = byte())
            joined.append(take(length));
        return joined;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// Callers pass 2 << (flags & 7), so entries is 2 to 256: low bits 7 give 256 colours and 768
// bytes.
QList<QRgb> readColourTable(ByteReader& in, int entries)
{
    QList<QRgb> table;
    table.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const QByteArrayView rgb = in.take(3);
        table.append(qRgb(quint8(rgb[0]), quint8(rgb[1]), quint8(rgb[2])));
    }
    return table;
}

// Hands out the pixels of a frame in raster order, mapping interlaced rows (four passes starting at rows
// 0, 4, 2, 1 with steps 8, 8, 4, 2) to their place.
class PixelSink {
public:
    PixelSink(QImage& image, bool interlaced, int colours)
        : m_image(image)
        , m_width(image.width())
        , m_height(image.height())
        , m_interlaced(interlaced)
        , m_colours(colours)
    {
        // A zero-height image is full from the start, so m_line is never written through.
        m_line = m_height > 0 ? m_image.scanLine(0) : nullptr;
    }

    bool full() const { return m_row >= m_height; }

    // Indexes are checked against the frame's table size: with 16 colours an index of 20 throws.
    // An empty table rejects every index.
    void put(int index)
    {
        if (index >= m_colours)
            throw GifError { QStringLiteral("Index %1 out of range [0..%2]").arg(index).arg(m_colours - 1) };
        m_line[m_x] = uchar(index);
        if (++m_x < m_width)
            return;
        m_x = 0;
        nextRow();
    }

private:
    // Trace for 10 interlaced rows: pass 0 gives 0 and 8; 16 is past the end, so pass 1 starts at
    // 4; then pass 2 gives 2 and 6; then pass 3 gives 1, 3, 5, 7 and 9. The while skips passes
    // with no rows, such as passes 1 and 2 when the image is 3 high. m_rowsDone ends it after
    // exactly height rows.
    void nextRow()
    {
        static constexpr std::array<int, 4> start { 0, 4, 2, 1 };
        static constexpr std::array<int, 4> step { 8, 8, 4, 2 };
        if (!m_interlaced) {
            ++m_row;
        } else if (++m_rowsDone >= m_height) {
            m_row = m_height; // every pass done
        } else {
            m_row += step[m_pass];
            while (m_row >= m_height && m_pass < 3)
                m_row = start[++m_pass];
        }
        if (m_row < m_height)
            m_line = m_image.scanLine(m_row);
    }

    QImage& m_image;
    int m_width;
    int m_height;
    bool m_interlaced;
    int m_colours;
    int m_x = 0;
    int m_row = 0;
    int m_pass = 0;
    int m_rowsDone = 0;
    uchar* m_line;
};

// Reads variable-width codes, least significant bit first, from the joined raster data.
class CodeReader {
public:
    explicit CodeReader(const QByteArray& data)
        : m_data(data)
    {
    }
    // -1 when the data holds no further whole code.
    int read(int bits)
    {
        // At most 12 bits are asked for, so the buffer never holds more than 19 bits of its 32.
        // Example: reading 3 bits from byte 10110101 gives 101 = 5 and leaves 10110 with 5 bits.
        while (m_count < bits) {
            if (m_pos >= m_data.size())
                return -1;
            m_buffer |= quint32(quint8(m_data[m_pos++])) << m_count;
            m_count += 8;
        }
        const int code = int(m_buffer & ((1u << bits) - 1));
        m_buffer >>= bits;
        m_count -= bits;
        return code;
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
    quint32 m_buffer = 0;
    int m_count = 0;
};

// Each table entry is its prefix code plus a suffix byte, and first holds the string's first byte.
// Entries below clear are the single-byte roots.
void decodeLzw(const QByteArray& data, int minCodeSize, PixelSink& sink)
{
    constexpr int kMaxCodes = 4096;
    std::array<quint16, kMaxCodes> prefix {};
    std::array<quint8, kMaxCodes> suffix {};
    std::array<quint8, kMaxCodes> first {};
    // Every entry's prefix is an earlier code, so a walk shrinks strictly until it reaches a root.
    // The one extra slot holds the byte pushed for a code equal to next.
    std::array<quint8, kMaxCodes + 1> stack {};

    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        suffix[i] = quint8(i);
        first[i] = quint8(i);
    }
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    int old = -1;
    CodeReader codes(data);

    while (!sink.full()) {
        const int code = codes.read(codeSize);
        if (code < 0)
            throw GifError { kInvalidStream }; // the data ends before the frame is complete
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == end)
            throw GifError { kInvalidStream }; // the frame's pixels are not all there
        // Once 4096 entries exist, only a clear code is accepted; any other code after a first one
        // throws.
        if (next == kMaxCodes && old >= 0)
            throw GifError { QStringLiteral("Code size overflow") };
        // The first code after a clear must be a root, which becomes a pixel directly.
        if (old < 0) {
            if (code >= clear)
                throw GifError { kInvalidStream };
            sink.put(code);
            old = code;
            continue;
        }
        int depth = 0;
        int walk = code;
        if (code < next) {
            // a known string
        } else if (code == next) {
            stack[depth++] = first[old]; // the string of old followed by its own first byte
            walk = old;
        } else {
            throw GifError { kInvalidStream };
        }
        // The string is collected back to front and then written out reversed. The root reached is
        // the string's first byte.
        while (walk >= clear) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[depth++] = quint8(walk);
        const quint8 head = quint8(walk);
        // Pixels past the frame's end are dropped, not an error.
        while (depth > 0 && !sink.full())
            sink.put(stack[--depth]);

        // The new entry is old's string followed by the first byte of the string just written.
        prefix[next] = quint16(old);
        suffix[next] = head;
        first[next] = first[old];
        ++next;
        // The code width grows when next reaches the current limit, and stops at 12 bits. With
        // minCodeSize 2: clear is 4, next starts at 6, and at 8 codes become 4 bits wide.
        if (next == (1 << codeSize) && codeSize < 12)
            ++codeSize;
        old = code;
    }
}

// The most pixels `bytes` of raster data can describe: a code is at least `codeBits` wide and stands for
// at most as many pixels as codes were read before it, and never more than 4096.
qint64 pixelsCoverable(qsizetype bytes, int codeBits)
{
    // Example: 10 bytes of 3-bit codes give 26 codes, so at most 26 × 27 = 702 pixels. Frames that
    // claim more are refused before anything is allocated.
    const qint64 codes = qint64(bytes) * 8 / codeBits;
    return codes * std::min<qint64>(4096, codes + 1);
}

} // namespace

bool GifImage::load(QByteArrayView data)
{
    // Everything is reset first, so a repeated or failed load never leaves frames from an earlier
    // file.
    m_size = {};
    m_frames.clear();
    m_sources.clear();
    m_comments.clear();
    m_error.clear();
    m_declaredBytes = 0;
    m_tooLarge = false;
    try {
        ByteReader in(data);
        const QByteArrayView signature = in.take(6);
        if (signature != "GIF87a" && signature != "GIF89a")
            throw GifError { kInvalidStream };
        const int width = in.word();
        const int height = in.word();
        const quint8 flags = in.byte();
        in.byte(); // background colour index: frames are not composed, so there is no background
        in.byte(); // pixel aspect ratio
        QList<QRgb> globalTable;
        // Bit 0x80 marks a global table; without one, frames with no local table get an empty
        // table.
        if (flags & 0x80)
            globalTable = readColourTable(in, 2 << (flags & 7));

        // The delay and plain text come from extensions before an image. They are moved into the
        // next frame and then reset, so they never carry over to later frames.
        int delayMs = 0;
        std::optional<GifPlainText> plainText;
        for (;;) {
            const quint8 separator = in.byte();
            if (separator == 0x3B)
                break;
            if (separator == 0x21) {
                const quint8 label = in.byte();
                if (label == 0xF9) {
                    const QByteArray block = in.subBlocks();
                    // Bytes 1 and 2 of the control block are the delay in hundredths of a second:
                    // 5 gives 50 ms.
                    if (block.size() >= 3)
                        delayMs = 10 * (quint8(block[1]) | (quint8(block[2]) << 8));
                } else if (label == 0x01) {
                    const quint8 headerSize = in.byte();
                    const QByteArrayView header = in.take(headerSize);
                    const QByteArray text = in.subBlocks();
                    // Bytes 0 to 7 are the grid's four little-endian words, and bytes 8 to 11 fill
                    // the remaining four fields in order. A shorter header leaves the frame
                    // without text.
                    if (header.size() >= 12) {
                        auto at = [&](int i) { return quint8(header[i]) | (quint8(header[i + 1]) << 8); };
                        plainText = GifPlainText { QRect(at(0), at(2), at(4), at(6)), quint8(header[8]),
                            quint8(header[9]), quint8(header[10]), quint8(header[11]), text };
                    }
                } else if (label == 0xFE) {
                    m_comments.append(in.subBlocks());
                } else {
                    in.subBlocks(); // application data and anything unknown is passed over
                }
                continue;
            }
            // The separator is shown in upper-case hex, for example $2D.
            if (separator != 0x2C)
                throw GifError {
                    QStringLiteral("Invalid GIF format seperator: $%1").arg(QString::number(separator, 16).toUpper())
                };

            GifFrame frame;
            frame.offset = QPoint(in.word(), in.word());
            const int frameWidth = in.word();
            const int frameHeight = in.word();
            const quint8 frameFlags = in.byte();
            Source source;
            source.table = (frameFlags & 0x80) ? readColourTable(in, 2 << (frameFlags & 7)) : globalTable;
            source.minCodeSize = in.byte();
            // Codes up to 12 bits need a start size of 2 to 9.
            if (source.minCodeSize < 2 || source.minCodeSize > 9)
                throw GifError { QStringLiteral("Invalid LZW Code Size: %1").arg(source.minCodeSize) };
            source.raster = in.subBlocks();
            source.size = QSize(frameWidth, frameHeight);
            source.interlaced = frameFlags & 0x40;

            const qint64 pixels = qint64(frameWidth) * frameHeight;
            if (pixels > pixelsCoverable(source.raster.size(), source.minCodeSize + 1))
                throw GifError { kInvalidStream };
            // Held against the cap as if every frame were decoded and drawn: a frame with text over it is
            // drawn into a 32-bit copy besides its indexed pixels.
            qint64 bytes = qint64((frameWidth + 3) & ~3) * frameHeight;
            // Indexed rows are padded to 4 bytes, so a width of 5 counts as 8 bytes per row.
            if (plainText)
                bytes += 4 * pixels;
            m_declaredBytes += bytes;
            if (pixels > kMaxPicturePixels || m_declaredBytes > kMaxPictureBytes) {
                m_tooLarge = true;
                throw GifError { QStringLiteral("Picture too large") };
            }
            // A frame with no pixels counts as already decoded, so no empty image is built and its
            // image stays null.
            source.decoded = pixels == 0;
            frame.delayMs = delayMs;
            frame.plainText = std::move(plainText);
            plainText.reset();
            delayMs = 0;
            m_frames.append(std::move(frame));
            m_sources.push_back(std::move(source));
        }
        m_size = QSize(width, height);
        // The first frame is shown at once, and a file whose only frame is damaged is refused as a whole.
        if (!m_frames.isEmpty()) {
            decode(0);
            if (!m_frames.first().decodeError.isEmpty())
                throw GifError { m_frames.first().decodeError };
        }
        return true;
    } catch (const GifError& error) {
        // m_tooLarge and m_declaredBytes are kept through the catch, so a caller can still tell a
        // size refusal from a damaged stream.
        m_frames.clear();
        m_sources.clear();
        m_comments.clear();
        m_size = {};
        m_error = error.text;
        return false;
    }
}

void GifImage::decode(int index) const
{
    Source& source = m_sources.at(size_t(index));
    if (source.decoded)
        return;
    // The frame is marked before decoding, so a damaged frame is tried once. Afterwards it keeps a
    // null image and its decodeError.
    source.decoded = true;
    GifFrame& frame = m_frames[index];
    try {
        // The image is null when the size cannot be allocated.
        QImage image(source.size, QImage::Format_Indexed8);
        if (image.isNull())
            throw GifError { kInvalidStream };
        image.setColorTable(source.table);
        PixelSink sink(image, source.interlaced, int(source.table.size()));
        decodeLzw(source.raster, source.minCodeSize, sink);
        frame.image = std::move(image);
    } catch (const GifError& error) {
        frame.decodeError = error.text;
    }
    // The raster is dropped on failure too, since the frame is never decoded again.
    source.raster = {}; // decoded once: the compressed data is no longer needed
}

// Decodes on first use; renderFrame checks the index with frameNumberError before calling this.
const GifFrame& GifImage::frame(int index) const
{
    decode(index);
    return m_frames.at(index);
}

// Counts only frames decoded so far; undecoded and failed frames have null images, which add
// nothing.
qint64 GifImage::decodedBytes() const
{
    qint64 bytes = 0;
    for (const GifFrame& frame : std::as_const(m_frames))
        bytes += frame.image.sizeInBytes();
    return bytes;
}

// With 3 frames, index 5 gives "Invalid frame number 5 (0..2)".
QString GifImage::frameNumberError(int index) const
{
    if (index >= 0 && index < frameCount())
        return {};
    return QStringLiteral("Invalid frame number %1 (0..%2)").arg(index).arg(frameCount() - 1);
}

QImage GifImage::renderFrame(int index) const
{
    if (!frameNumberError(index).isEmpty())
        return {};
    const GifFrame& source = frame(index);
    if (!source.plainText || source.image.isNull())
        return source.image;
    const GifPlainText& text = *source.plainText;
    const QList<QRgb> table = source.image.colorTable();
    // A colour index beyond the table falls back to black.
    auto colour = [&](int i) { return i < table.size() ? QColor(table.at(i)) : QColor(Qt::black); };

    QImage image = source.image.convertToFormat(QImage::Format_RGB32);
    // A zero cell size returns the converted copy without text; this also keeps the column
    // division below from dividing by zero.
    if (text.cellWidth <= 0 || text.cellHeight <= 0)
        return image;
    QPainter painter(&image);
    // The grid is given relative to the whole picture and is moved into the frame's coordinates:
    // with offset (10,10), a grid at (12,20) starts at (2,10).
    const QRect grid = text.grid.translated(-source.offset);
    painter.fillRect(grid, colour(text.background));
    QFont font = painter.font();
    font.setPixelSize(text.cellHeight);
    painter.setFont(font);
    painter.setPen(colour(text.foreground));
    painter.setClipRect(grid);
    // Characters fill the grid row by row: a grid 50 wide with 8-pixel cells has 6 columns, so
    // character 7 lands in row 1, column 1.
    const int columns = std::max(1, grid.width() / text.cellWidth);
    for (qsizetype i = 0; i < text.text.size(); ++i) {
        const int row = int(i / columns);
        // Characters beyond the grid's last row are dropped.
        if (row * text.cellHeight >= grid.height())
            break;
        const QRect cell(grid.left() + int(i % columns) * text.cellWidth, grid.top() + row * text.cellHeight,
            text.cellWidth, text.cellHeight);
        // Each byte is drawn as a single Latin-1 character, centred in its cell.
        painter.drawText(cell, Qt::AlignCenter, QString(QLatin1Char(text.text[i])));
    }
    return image;
}
