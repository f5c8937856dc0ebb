/*
 * Decodes a PCX file into a QImage in one pass. decodePcx first reads and checks the 128-byte
 * header, then refuses sizes the data cannot fill or that pass the picture caps, and only then
 * allocates the image. RunReader then expands the scan lines one line at a time, with every plane
 * in the line, into a single reused buffer. The pixels are unpacked from that buffer into 32-bit
 * colour or 8-bit indices. An indexed image then gets its colour table last: the palette at the
 * end of the file, black and white, the header's palette, or a grey ramp.
 */
#include "pcx_image.h"

#include "picture_limits.h"

#include <QList>
#include <algorithm>

namespace {

constexpr qsizetype kHeaderSize = 128;

// Header words are little-endian: the bytes 0x20 0x01 give 288.
quint16 wordAt(QByteArrayView data, qsizetype at)
{
    return quint16(quint8(data[at]) | (quint8(data[at + 1]) << 8));
}

QImage fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return {};
}

// Expands the run-length coded scan lines one line (all its planes) at a time, so only one line is held
// besides the picture. Runs may cross line ends, as some writers make them.
class RunReader {
public:
    RunReader(QByteArrayView coded, bool compressed)
        : m_coded(coded)
        , m_compressed(compressed)
    {
    }
    // Fills `out` whole; false when the data ends first.
    bool fill(QByteArray& out)
    {
        // The line buffer's size is the request. Both paths keep m_at, and the compressed one also
        // keeps the unfinished run, so the next call goes on from where this one stopped.
        const qsizetype wanted = out.size();
        char* target = out.data();
        if (!m_compressed) {
            if (m_coded.size() - m_at < wanted)
                return false;
            std::copy_n(m_coded.data() + m_at, wanted, target);
            m_at += wanted;
            return true;
        }
        qsizetype filled = 0;
        while (filled < wanted) {
            // What is left of a run is written first. That is how a run crossing a line end
            // carries into the next line.
            if (m_pending > 0) {
                const qsizetype count = std::min<qsizetype>(m_pending, wanted - filled);
                std::fill_n(target + filled, count, m_value);
                filled += count;
                m_pending -= int(count);
                continue;
            }
            if (m_at >= m_coded.size())
                return false;
            const quint8 c = quint8(m_coded[m_at++]);
            // A byte with both top bits clear of the run marker is a literal pixel byte.
            if ((c & 0xC0) != 0xC0) {
                target[filled++] = char(c);
                continue;
            }
            if (m_at >= m_coded.size())
                return false;
            // The low six bits are the repeat count, so a run is 0 to 63 copies of the byte after
            // it.
            m_pending = c & 0x3F;
            m_value = m_coded[m_at++];
        }
        return true;
    }

private:
    QByteArrayView m_coded;
    bool m_compressed;
    qsizetype m_at = 0;
    int m_pending = 0;
    char m_value = 0;
};

QList<QRgb> headerPalette(QByteArrayView data, int entries)
{
    QList<QRgb> table;
    for (int i = 0; i < entries; ++i)
        table.append(qRgb(quint8(data[16 + 3 * i]), quint8(data[17 + 3 * i]), quint8(data[18 + 3 * i])));
    return table;
}

QList<QRgb> greys(int entries)
{
    QList<QRgb> table;
    for (int i = 0; i < entries; ++i) {
        // This spreads the entries evenly from 0 to 255. With 4 entries that gives 0, 85, 170 and
        // 255, and a single entry is black.
        const int v = entries > 1 ? i * 255 / (entries - 1) : 0;
        table.append(qRgb(v, v, v));
    }
    return table;
}

} // namespace

QImage decodePcx(QByteArrayView data, QString* error)
{
    if (data.size() < kHeaderSize || quint8(data[0]) != 0x0A)
        return fail(error, QStringLiteral("not a PCX file"));
    const int encoding = quint8(data[2]);
    const int bits = quint8(data[3]);
    const int xMin = wordAt(data, 4), yMin = wordAt(data, 6), xMax = wordAt(data, 8), yMax = wordAt(data, 10);
    const int planes = quint8(data[65]);
    const int bytesPerLine = wordAt(data, 66);
    if (encoding > 1 || xMax < xMin || yMax < yMin)
        return fail(error, QStringLiteral("damaged PCX header"));
    const int width = xMax - xMin + 1;
    const int height = yMax - yMin + 1;

    const bool indexed = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
        || (bits == 1 && planes >= 2 && planes <= 4);
    const bool direct = bits == 8 && (planes == 3 || planes == 4);
    if (!indexed && !direct)
        return fail(error, QStringLiteral("unsupported PCX layout: %1 bits in %2 planes").arg(bits).arg(planes));
    // Each plane's line must hold width × bits bits. For example, 100 pixels at 1 bit need
    // bytesPerLine of at least 13 (104 bits).
    if (qint64(bytesPerLine) * 8 < qint64(width) * bits)
        return fail(error, QStringLiteral("damaged PCX header"));

    // Every 2 bytes of coded data stand for at most 63 bytes of scan line: a size the data cannot fill is
    // refused before the picture is allocated, and so is a picture past the caps.
    const QByteArrayView coded = data.sliced(kHeaderSize);
    const qint64 lineBytes = qint64(bytesPerLine) * planes;
    const qint64 rasterBytes = lineBytes * height;
    // This is the most scan-line bytes the data could expand to. For example, 10 coded bytes are 5
    // pairs, which reach at most 315 bytes.
    const qint64 reachable = encoding == 1 ? (coded.size() + 1) / 2 * 63 : coded.size();
    if (rasterBytes > reachable)
        return fail(error, QStringLiteral("PCX data too short for its size"));
    const qint64 pixelBytes = direct ? 4 : 1;
    // The line buffer counts against the byte cap as well as the picture.
    if (qint64(width) * height > kMaxPicturePixels
        || qint64(width) * height * pixelBytes + lineBytes > kMaxPictureBytes)
        return fail(error, pictureTooLargeText());

    QImage image(
        width, height, direct ? (planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32) : QImage::Format_Indexed8);
    // A null image here means the allocation itself failed.
    if (image.isNull())
        return fail(error, QStringLiteral("PCX image too large"));
    RunReader runs(coded, encoding == 1);
    QByteArray lineData(qsizetype(lineBytes), Qt::Uninitialized);
    const uchar* line = reinterpret_cast<const uchar*>(lineData.constData());
    for (int y = 0; y < height; ++y) {
        if (!runs.fill(lineData))
            return fail(error, QStringLiteral("PCX data too short for its size"));
        if (direct) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // The planes of one line sit one after another, bytesPerLine apart, in red, green,
                // blue and then alpha order.
                const int alpha = planes == 4 ? line[3 * bytesPerLine + x] : 255;
                out[x] = qRgba(line[x], line[bytesPerLine + x], line[2 * bytesPerLine + x], alpha);
            }
            continue;
        }
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (planes == 1) {
                const int bitOffset = x * bits;
                // Pixels are packed from the high bits down. With 4 bits, x = 2 reads the high
                // nibble of byte 1 (shift 4), and x = 3 reads its low nibble (shift 0).
                const int shift = 8 - bits - bitOffset % 8;
                out[x] = uchar((line[bitOffset / 8] >> shift) & ((1 << bits) - 1));
            } else {
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    index |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p;
                out[x] = uchar(index);
            }
        }
    }
    if (!direct) {
        const int colours = 1 << (bits * planes);
        QList<QRgb> table;
        if (bits == 8) {
            // The 256-colour palette follows a 0x0C marker at the very end; a file without one is grey.
            const qsizetype at = data.size() - 769;
            if (at >= kHeaderSize + 0 && quint8(data[at]) == 0x0C) {
                for (int i = 0; i < 256; ++i)
                    table.append(
                        qRgb(quint8(data[at + 1 + 3 * i]), quint8(data[at + 2 + 3 * i]), quint8(data[at + 3 + 3 * i])));
            } else {
                table = greys(256);
            }
        } else if (colours == 2) {
            table = { qRgb(0, 0, 0), qRgb(255, 255, 255) };
        } else {
            // Up to 16 entries are read from header offset 16 on. Sixteen entries end at byte 64,
            // well inside the header.
            table = headerPalette(data, colours);
        }
        image.setColorTable(table);
    }
    return image;
}
