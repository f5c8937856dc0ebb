#pragma once
// Every text stored in a file is GBK (GB18030 here, a superset); everything in memory is QString.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

QByteArray toGbk(const QString& text);
// Decodes any bytes; sequences that are not GB18030 become U+FFFD.
QString fromGbk(QByteArrayView bytes);

// Lossless forms for stored fields that are written back: each byte that does not belong to a valid
// GB18030 character is carried as a lone surrogate U+DC80–U+DCFF (as nameFromBytes does for file names),
// so toGbkLossless(fromGbkLossless(b)) == b for any bytes. A lone surrogate outside that range has no
// bytes and is encoded as the codec's replacement.
QString fromGbkLossless(QByteArrayView bytes);
QByteArray toGbkLossless(QStringView text);
// The lossless bytes of text, cut to at most maxBytes at a character boundary (a carried byte is one
// character of one byte).
QByteArray toGbkLosslessCut(QStringView text, qsizetype maxBytes);

// True when text can be stored in at most maxBytes bytes of GBK text and read back unchanged: it is not
// cut, and it holds no carried bytes that would read back as other characters.
bool isGbkStorable(QStringView text, qsizetype maxBytes);

// Length of the longest prefix of a GB18030 byte string that ends on a character boundary
// and is at most maxBytes long.
qsizetype gbkPrefixLength(QByteArrayView bytes, qsizetype maxBytes);

// Short string SS[n]: a length byte, then at most n bytes of GBK text, n + 1 bytes in all.
// Writes exactly n + 1 bytes to dst: the text is cut at a character boundary, the rest zeroed.
// Carried bytes (see fromGbkLossless) are written back as they were read.
void writeShortString(char* dst, int n, const QString& text);
// Reads an SS[n] field losslessly; a length byte above n is taken as n, and the text ends at a zero byte.
QString readShortString(const char* src, int n);
