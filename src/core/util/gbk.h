#pragma once
// Every text stored in a file is GBK (GB18030 here, a superset); everything in memory is QString.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

QByteArray toGbk(const QString& text);
// Decodes any bytes; sequences that are not GB18030 become U+FFFD.
QString fromGbk(QByteArrayView bytes);

// Length of the longest prefix of a GB18030 byte string that ends on a character boundary
// and is at most maxBytes long.
qsizetype gbkPrefixLength(QByteArrayView bytes, qsizetype maxBytes);

// Short string SS[n]: a length byte, then at most n bytes of GBK text, n + 1 bytes in all.
// Writes exactly n + 1 bytes to dst: the text is cut at a character boundary, the rest zeroed.
void writeShortString(char* dst, int n, const QString& text);
// Reads an SS[n] field; a length byte above n is taken as n, and the text ends at a zero byte.
QString readShortString(const char* src, int n);
