#pragma once
// What one picture file may cost once decoded. A few kilobytes of compressed data can describe gigabytes
// of pixels, so every decoder checks the sizes a file declares against these before it allocates.
#include <QString>
#include <QtGlobal>

// One frame (or still picture) may hold this many pixels.
inline constexpr qint64 kMaxPicturePixels = 100'000'000;
// All decoded bytes of one file together (every frame of a GIF, pixels and any drawn copy): 256 MiB.
inline constexpr qint64 kMaxPictureBytes = 256LL * 1024 * 1024;

// The message the viewer shows in place of a picture over the caps.
inline QString pictureTooLargeText()
{
    return QStringLiteral("图片太大，无法显示（解码后超过 %1 MB）").arg(kMaxPictureBytes / (1024 * 1024));
}
