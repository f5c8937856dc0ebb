#pragma once
// File names are bytes on Linux. Every name travels through the program as a QString that keeps those bytes:
// valid UTF-8 is decoded as usual, and each byte of an invalid sequence is carried as a lone surrogate
// U+DC80–U+DCFF, so that nameToBytes(nameFromBytes(b)) == b for any bytes. Use these at every system call
// instead of QFile::encodeName/decodeName, which turn such bytes into U+FFFD.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Decodes a name (or a path) read from the system.
QString nameFromBytes(QByteArrayView bytes);
// The bytes to hand back to the system: carried bytes come back as they were, everything else as UTF-8.
// A lone surrogate that was not made by nameFromBytes has no bytes and becomes U+FFFD.
QByteArray nameToBytes(QStringView name);

// True when the name carries bytes that are not valid UTF-8.
bool hasRawBytes(QStringView name);

// The name as a person should read it: valid UTF-8 as it is; otherwise the bytes decoded as GB18030 when
// they are valid GB18030 (older Chinese systems wrote GBK names), else with each carried byte shown as \xHH.
QString displayName(QStringView name);

// For a log line or a one-line message: displayName with control characters (a line feed, a tab, an escape)
// shown as \n, \t, \xHH, so a hostile name cannot start a new line or move the cursor.
QString printableName(QStringView name);
