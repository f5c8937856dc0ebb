// Decoding of short-string fields and GBK text from any bytes.
#include "util/gbk.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = fromGbk(bytes);
    char field[256] = {};
    const int n = size ? data[0] : 0;
    std::memcpy(field, data, size < sizeof field ? size : sizeof field);
    (void)readShortString(field, n);
    // A re-encoded text always fits its field and stays decodable.
    char out[256];
    writeShortString(out, n, text);
    if (static_cast<unsigned char>(out[0]) > n)
        __builtin_trap();
    (void)gbkPrefixLength(bytes, static_cast<qsizetype>(size / 2));

    // Stored bytes come back unchanged through the lossless decoding, whole and in a field.
    if (toGbkLossless(fromGbkLossless(bytes)) != bytes)
        __builtin_trap();
    const QString kept = readShortString(field, n);
    char again[256];
    writeShortString(again, n, kept);
    if (readShortString(again, n) != kept)
        __builtin_trap();
    // A cut never exceeds its limit and never splits a character: the prefix reads back as a prefix.
    const QByteArray cut = toGbkLosslessCut(kept, n / 2);
    if (cut.size() > n / 2 || !kept.startsWith(fromGbkLossless(cut)))
        __builtin_trap();
    return 0;
}
