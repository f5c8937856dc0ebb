#pragma once
// Our own PCX decoder: 1, 2, 4 and 8 bits per pixel in one plane, 1 bit in up to four planes (EGA colours
// from the header's palette), 8-bit palette images (the 256-colour palette at the end of the file) and
// 24- and 32-bit images in three or four planes. Header sizes are checked against the data present before
// anything is allocated.
#include <QByteArrayView>
#include <QImage>
#include <QString>

// The picture, or a null image with *error (when given) saying why.
QImage decodePcx(QByteArrayView data, QString* error = nullptr);
