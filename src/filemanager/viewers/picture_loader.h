#pragma once
// Chooses a decoder for a picture file by its extension and loads the file into the image control.
#include <QString>

class PictureImage;

// The loader's kind of a path by its lower-cased extension: 1 bitmap and icon, 2 JPEG, 3 ".jif", 4 GIF,
// 5 ".dib", 6 ".rle", 7 ".tga", 8 ".pcx" and ".pct", 9 TIFF; 0 for any other extension.
int pictureKindOf(const QString& path);

// Loads path into image. Kinds 1, 2 and 4: true, with an empty picture when the file cannot be read;
// a GIF plays, every frame for 500 ms. Other kinds: true when read; false, leaving the previous picture,
// when not (".pct" is never read). No kind: false, nothing changed.
bool LoadPictureFile(PictureImage& image, const QString& path);
