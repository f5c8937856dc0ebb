/*
 * Converts between QString and GB18030 bytes: toGbk and fromGbk use the codec alone, while the
 * lossless pair keeps any byte that is not part of a round-tripping character as a carried code
 * unit. Decoding takes well-shaped runs whole when they re-encode to the same bytes, else steps
 * one sequence at a time; encoding splits text with forEachPiece into ordinary runs and carried
 * bytes. The SS[n] helpers build on the lossless pair.
 */
#include "util/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr const char* kCodecName = "GB18030";
// Byte b is carried as kCarriedBase + b; only bytes 0x80–0xFF are carried, since lower bytes
// always decode as themselves.
constexpr char16_t kCarriedBase = 0xDC00;

bool isCarriedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the GB18030 byte sequence at p by its shape alone (1, 2 or 4), or 0 when none starts there.
int sequenceLength(const unsigned char* p, qsizetype left)
{
    // Only the shape is checked, so a 2- or 4-byte sequence may still name no character;
    // fromGbkLossless finds that out by re-encoding.
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    if (lead == 0x80 || lead == 0xFF || left < 2)
        return 0;
    const unsigned char second = p[1];
    if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE))
        return 2;
    if (second >= 0x30 && second <= 0x39 && left >= 4 && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39)
        return 4;
    return 0;
}

// The pieces of a text for encoding: runs of ordinary text, and single carried bytes between them.
template <typename Fn> void forEachPiece(QStringView text, Fn&& fn)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The low half of a surrogate pair (a character beyond U+FFFF) may fall in the same range.
        if (!isCarriedByte(text[i].unicode()) || (i > 0 && text[i - 1].isHighSurrogate()))
            continue;
        if (i > start)
            fn(text.sliced(start, i - start), -1);
        // The callback gets -1 for an ordinary run and the byte value for a carried one.
        fn(QStringView(), static_cast<int>(text[i].unicode() - kCarriedBase));
        start = i + 1;
    }
    if (start < text.size())
        fn(text.sliced(start), -1);
}
} // namespace

QByteArray toGbk(const QString& text)
{
    thread_local QStringEncoder encoder(kCodecName, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString fromGbk(QByteArrayView bytes)
{
    thread_local QStringDecoder decoder(kCodecName, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QString fromGbkLossless(QByteArrayView bytes)
{
    thread_local QStringDecoder decoder(kCodecName, QStringConverter::Flag::Stateless);
    thread_local QStringEncoder encoder(kCodecName, QStringConverter::Flag::Stateless);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // Fast path: a run of well-shaped sequences that decodes and encodes back to itself as a whole.
        qsizetype end = i;
        for (int len; end < n && (len = sequenceLength(p + end, n - end)) > 0;)
            end += len;
        if (end > i) {
            const QByteArrayView run = bytes.sliced(i, end - i);
            const QString text = decoder.decode(run);
            // One bad sequence anywhere, such as a well-shaped pair with no character, sends the
            // whole run to the step loop below.
            if (QByteArray(encoder.encode(text)) == run) {
                out.append(text);
                i = end;
                continue;
            }
        }
        // One step at a time up to the end of the run (at least one byte).
        const qsizetype stop = std::max(end, i + 1);
        while (i < stop) {
            const int len = sequenceLength(p + i, n - i);
            if (len == 1) {
                out.append(QChar(p[i]));
                ++i;
                continue;
            }
            if (len > 1) {
                // A well-shaped sequence counts only when it maps to a character that encodes back to it.
                const QByteArrayView seq = bytes.sliced(i, len);
                const QString ch = decoder.decode(seq);
                // When the sequence does not survive a round trip, only its lead byte is carried
                // and the following bytes are tried afresh, so a character right after it is still
                // found.
                if (!ch.isEmpty() && QByteArray(encoder.encode(ch)) == seq) {
                    out.append(ch);
                    i += len;
                    continue;
                }
            }
            out.append(QChar(static_cast<char16_t>(kCarriedBase + p[i])));
            ++i;
        }
    }
    return out;
}

QByteArray toGbkLossless(QStringView text)
{
    return toGbkLosslessCut(text, std::numeric_limits<qsizetype>::max());
}

QByteArray toGbkLosslessCut(QStringView text, qsizetype maxBytes)
{
    thread_local QStringEncoder encoder(kCodecName, QStringConverter::Flag::Stateless);
    QByteArray out;
    bool full = false;
    forEachPiece(text, [&](QStringView run, int carried) {
        // Once one piece does not fit, full drops all later pieces, so the result is always a
        // prefix of the whole encoding.
        if (full)
            return;
        const qsizetype room = maxBytes - out.size();
        if (carried >= 0) {
            if (room < 1)
                full = true;
            else
                out.append(static_cast<char>(carried));
            return;
        }
        const QByteArray bytes = encoder.encode(run);
        // Two 2-byte characters with room 3 keep 2 bytes.
        const qsizetype take = bytes.size() <= room ? bytes.size() : gbkPrefixLength(bytes, room);
        out.append(bytes.constData(), take);
        full = take < bytes.size();
    });
    return out;
}

bool isGbkStorable(QStringView text, qsizetype maxBytes)
{
    const QByteArray bytes = toGbkLossless(text);
    // The zero-byte check matters because readShortString ends the text at a zero; the round trip
    // fails when carried bytes together form a real character and would read back as it.
    return bytes.size() <= maxBytes && !bytes.contains('\0') && fromGbkLossless(bytes) == text;
}

qsizetype gbkPrefixLength(QByteArrayView bytes, qsizetype maxBytes)
{
    qsizetype pos = 0;
    const qsizetype size = std::min(bytes.size(), maxBytes);
    while (pos < size) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        qsizetype len = 1;
        // Lengths come from the lead and second byte alone: a lead 0x81–0xFE before a digit byte
        // counts 4, before any other byte 2, and at the very end 1.
        if (lead >= 0x81 && lead <= 0xFE && pos + 1 < bytes.size()) {
            const auto second = static_cast<unsigned char>(bytes[pos + 1]);
            len = (second >= 0x30 && second <= 0x39) ? 4 : 2;
        }
        // A character that would cross the limit is left out whole: "a" then a 4-byte sequence
        // with maxBytes 3 gives 1.
        if (pos + len > size)
            break;
        pos += len;
    }
    return pos;
}

void writeShortString(char* dst, int n, const QString& text)
{
    std::memset(dst, 0, static_cast<size_t>(n) + 1);
    // The length byte holds at most 255, so the cut is 255 even for a larger n.
    const QByteArray bytes = toGbkLosslessCut(text, std::min(n, 255));
    dst[0] = static_cast<char>(bytes.size());
    std::memcpy(dst + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString readShortString(const char* src, int n)
{
    // Length 5 over the bytes "ab", zero, "cd" reads "ab".
    const int len = std::min<int>(static_cast<unsigned char>(src[0]), n);
    const char* text = src + 1;
    const void* zero = std::memchr(text, 0, static_cast<size_t>(len));
    const qsizetype used = zero ? static_cast<const char*>(zero) - text : len;
    return fromGbkLossless(QByteArrayView(text, used));
}
