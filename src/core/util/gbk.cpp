#include "util/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kCodecName = "GB18030";
}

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

qsizetype gbkPrefixLength(QByteArrayView bytes, qsizetype maxBytes)
{
    qsizetype pos = 0;
    const qsizetype size = std::min(bytes.size(), maxBytes);
    while (pos < size) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        qsizetype len = 1;
        if (lead >= 0x81 && lead <= 0xFE && pos + 1 < bytes.size()) {
            const auto second = static_cast<unsigned char>(bytes[pos + 1]);
            len = (second >= 0x30 && second <= 0x39) ? 4 : 2;
        }
        if (pos + len > size)
            break;
        pos += len;
    }
    return pos;
}

void writeShortString(char* dst, int n, const QString& text)
{
    std::memset(dst, 0, static_cast<size_t>(n) + 1);
    const QByteArray bytes = toGbk(text);
    const qsizetype len = gbkPrefixLength(bytes, std::min(n, 255));
    dst[0] = static_cast<char>(len);
    std::memcpy(dst + 1, bytes.constData(), static_cast<size_t>(len));
}

QString readShortString(const char* src, int n)
{
    const int len = std::min<int>(static_cast<unsigned char>(src[0]), n);
    const char* text = src + 1;
    const void* zero = std::memchr(text, 0, static_cast<size_t>(len));
    const qsizetype used = zero ? static_cast<const char*>(zero) - text : len;
    return fromGbk(QByteArrayView(text, used));
}
