/*
 * Turns file-name bytes into QString and back: valid UTF-8 becomes characters and each other byte
 * is carried as kEscapeBase + byte, so nameToBytes restores exactly the bytes nameFromBytes read.
 * displayName shows carried bytes either by rereading the whole name as GB18030, when all of it is
 * valid there, or as \xNN, and printableName also escapes control and separator characters.
 */
#include "util/native_name.h"

#include <QStringDecoder>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isCarriedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the valid UTF-8 sequence starting at p (at most n bytes left), or 0 when it is not one.
int validUtf8Length(const unsigned char* p, qsizetype n, char32_t* cp)
{
    // Refuses what UTF-8 forbids: lead bytes C0, C1 and F5–FF, short or bad continuation bytes,
    // overlong forms (E0 80 80 builds 0, below min 0x800), surrogates and values past U+10FFFF.
    const unsigned char b0 = p[0];
    int len;
    char32_t c;
    char32_t min;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *cp = c;
    return len;
}

void appendCodePoint(QString& out, char32_t c)
{
    if (c < 0x10000) {
        out.append(QChar(static_cast<char16_t>(c)));
    } else {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    }
}

QString hexByte(unsigned value)
{
    // Upper-case hex of at least two digits: 9 gives \x09, 0x2028 gives \x2028.
    return QStringLiteral("\\x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

bool isValidGb18030(QByteArrayView bytes)
{
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Valid means no decoder error and no U+FFFD in the result.
    return !decoder.hasError() && !text.contains(QChar::ReplacementCharacter);
}

} // namespace

QString nameFromBytes(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII are the common case.
        if (p[i] < 0x80) {
            out.append(QChar(static_cast<char16_t>(p[i])));
            ++i;
            continue;
        }
        char32_t c = 0;
        const int len = validUtf8Length(p + i, n - i, &c);
        // Only the first byte of a bad sequence is carried and decoding goes on at the next byte,
        // so a good character right after a stray byte is still found.
        if (len == 0) {
            out.append(QChar(static_cast<char16_t>(kEscapeBase + p[i])));
            ++i;
        } else {
            appendCodePoint(out, c);
            i += len;
        }
    }
    return out;
}

QByteArray nameToBytes(QStringView name)
{
    QByteArray out;
    out.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        char32_t cp = c;
        // Bytes below 0x80 are never carried by nameFromBytes, so writing them as they are keeps
        // the round trip.
        if (c < 0x80) {
            out.append(static_cast<char>(c));
            continue;
        }
        // U+DCE9 gives back the byte 0xE9.
        if (isCarriedByte(c)) {
            out.append(static_cast<char>(c - kEscapeBase));
            continue;
        }
        // A high and low surrogate make one code point; any other lone surrogate has no UTF-8 form
        // and is written as U+FFFD, the bytes EF BF BD.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(name[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(c, name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            out.append(static_cast<char>(0xC0 | (cp >> 6)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(static_cast<char>(0xE0 | (cp >> 12)));
            out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.append(static_cast<char>(0xF0 | (cp >> 18)));
            out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool hasRawBytes(QStringView name)
{
    for (QChar c : name) {
        if (isCarriedByte(c.unicode()))
            return true;
    }
    return false;
}

QString displayName(QStringView name)
{
    if (!hasRawBytes(name))
        return name.toString();
    const QByteArray bytes = nameToBytes(name);
    // The bytes of the whole name are decoded as GB18030 here, not only its carried bytes.
    if (isValidGb18030(bytes))
        return QStringDecoder("GB18030", QStringConverter::Flag::Stateless).decode(bytes);
    QString out;
    out.reserve(name.size() + 8);
    for (QChar c : name) {
        if (isCarriedByte(c.unicode()))
            out += hexByte(c.unicode() - kEscapeBase);
        else
            out += c;
    }
    return out;
}

QString printableName(QStringView name)
{
    const QString shown = displayName(name);
    QString out;
    out.reserve(shown.size());
    for (QChar c : shown) {
        const char16_t u = c.unicode();
        // Tab, CR and LF get their usual escapes; other C0 and C1 controls, DEL and the line and
        // paragraph separators are shown as hex, so a name cannot break a line of output.
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += hexByte(u);
        else
            out += c;
    }
    return out;
}
