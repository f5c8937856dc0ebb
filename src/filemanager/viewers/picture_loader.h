#pragma once
// Chooses a decoder for a picture file by its extension and loads the file into the image control. The
// reading and decoding (decodePictureFile) work on any thread; putting the result into the image control
// (applyPicture) is the window thread's.
#include "gif_image.h"

#include <QImage>
#include <QString>
#include <optional>

class PictureImage;

// What a picture file decoded to.
struct DecodedPicture {
    // LoadPictureFile's answer: false leaves the previous picture and current file as they are.
    bool loaded = false;
    int kind = 0;
    QImage still;
    std::optional<GifImage> gif; // its first frame decoded
    // Said in place of the picture (see PictureImage::message).
    QString message;
};

// The loader's kind of a path by its lower-cased extension: 1 bitmap and icon, 2 JPEG, 3 ".jif", 4 GIF,
// 5 ".dib", 6 ".rle", 7 ".tga", 8 ".pcx" and ".pct", 9 TIFF; 0 for any other extension.
int pictureKindOf(const QString& path);

// Loads path into image. Kinds 1, 2 and 4: true, with an empty picture when the file cannot be read;
// a GIF plays, every frame for 500 ms. Other kinds: true when read; false, leaving the previous picture,
// when not (".pct" is never read). No kind: false, nothing changed.
bool LoadPictureFile(PictureImage& image, const QString& path);

// Reads and decodes path as LoadPictureFile would, without touching any control. Any thread.
DecodedPicture decodePictureFile(const QString& path);
// Puts a loaded picture into image (a GIF plays, every frame for 500 ms); nothing for one not loaded.
void applyPicture(PictureImage& image, DecodedPicture decoded);
