/*
 * Turns every byte except ASCII letters, digits, '-', '.', '_', '~' (and '/' with keepSlash) into
 * '%' and two upper-case hex digits: a space becomes "%20", and "é" in UTF-8 becomes "%C3%A9".
 */
#include "ftpsync/ftp_url_encoding.h"

QByteArray percentEncoded(const QByteArray& bytes, bool keepSlash)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || (keepSlash && c == '/')) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
