#pragma once
// Pictures made in the tests: GIF files of one-colour frames of any size (a few kilobytes of LZW data for a
// hundred million pixels) and run-length coded PCX files of one value, to reach the decoders' caps with
// files that are valid apart from their size.
#include <QByteArray>
#include <QList>
#include <QSize>
#include <algorithm>

inline QByteArray le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

// A GIF89a of one frame on a global table of `colours` grey entries, with the given raster (code size and
// sub-blocks included).
inline QByteArray oneFrameGif(int colours, int width, int height, const QByteArray& raster)
{
    int bits = 1;
    while ((2 << (bits - 1)) < colours)
        ++bits;
    QByteArray gif = "GIF89a" + le16(width) + le16(height) + char(0x80 | (bits - 1)) + char(0) + char(0);
    for (int i = 0; i < (2 << (bits - 1)); ++i)
        gif += QByteArray(3, char(i * 40));
    return gif + char(0x2C) + le16(0) + le16(0) + le16(width) + le16(height) + char(0) + raster + char(0x3B);
}

// LZW data (code size 2, sub-blocks and terminator included) for `pixels` pixels of colour 1, as an encoder
// makes it: strings of one colour growing by one pixel a code, a clear code whenever the table is full.
inline QByteArray oneColourRaster(qint64 pixels)
{
    constexpr int kClear = 4, kEnd = 5, kFirst = 6;
    QByteArray bytes;
    quint32 buffer = 0;
    int count = 0;
    int codeSize = 3;
    int next = kFirst;
    bool first = true;
    auto put = [&](int code) {
        buffer |= quint32(code) << count;
        count += codeSize;
        while (count >= 8) {
            bytes += char(buffer & 0xFF);
            buffer >>= 8;
            count -= 8;
        }
        // The decoder adds an entry for every code after the first one since a clear, and widens its codes
        // when the table reaches the next power of two.
        if (code == kClear) {
            codeSize = 3;
            next = kFirst;
            first = true;
            return;
        }
        if (!first && ++next == (1 << codeSize) && codeSize < 12)
            ++codeSize;
        first = false;
    };
    put(kClear);
    qint64 length = 1;
    while (pixels > 0) {
        if (next == 4096) {
            put(kClear);
            length = 1;
        }
        const qint64 run = std::min(length, pixels);
        put(run == 1 ? 1 : kFirst + int(run) - 2);
        pixels -= run;
        ++length;
    }
    put(kEnd);
    if (count > 0)
        bytes += char(buffer & 0xFF);
    QByteArray raster(1, char(2));
    for (qsizetype at = 0; at < bytes.size(); at += 255) {
        const QByteArray block = bytes.mid(at, 255);
        raster += char(block.size()) + block;
    }
    return raster + char(0);
}

// A GIF89a on a 4-entry grey table whose frames are each of one colour, with a plain-text block before the
// first frame when asked.
inline QByteArray oneColourFrames(const QList<QSize>& frames, bool plainText = false)
{
    QByteArray gif = oneFrameGif(4, frames.first().width(), frames.first().height(), {});
    gif.chop(gif.size() - 13 - 12); // the header and table alone
    if (plainText)
        gif += QByteArray::fromHex("21010C") + le16(0) + le16(0) + le16(8) + le16(8) + char(8) + char(8) + char(2)
            + char(0) + QByteArray::fromHex("014100");
    for (const QSize& size : frames) {
        gif += char(0x2C) + le16(0) + le16(0) + le16(size.width()) + le16(size.height()) + char(0)
            + oneColourRaster(qint64(size.width()) * size.height());
    }
    return gif + char(0x3B);
}

// A run-length coded PCX of `bits` bits in `planes` planes whose every byte of scan line is `value`
// (runs of 63 bytes, crossing line ends), with no trailing palette.
inline QByteArray oneValuePcx(int width, int height, int bits, int planes, char value = 1)
{
    const int bytesPerLine = (width * bits + 7) / 8;
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = char(bits);
    pcx.replace(8, 4, le16(width - 1) + le16(height - 1));
    pcx[65] = char(planes);
    pcx.replace(66, 2, le16(bytesPerLine));
    qint64 total = qint64(bytesPerLine) * planes * height;
    const QByteArray fullRun = QByteArray(1, char(0xFF)) + value;
    pcx.reserve(qsizetype(128 + total / 63 * 2 + 2));
    for (; total >= 63; total -= 63)
        pcx += fullRun;
    if (total > 0)
        pcx += char(0xC0 | total) + QByteArray(1, value);
    return pcx;
}
