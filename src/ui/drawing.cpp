/*
 * Paints 3-D style decorations with QPainter: etched lines, sunken frames, the maker label, and
 * tiled and colour-keyed bitmaps. The shadow and light colours are read from the application
 * palette on every call, so they follow palette changes. Routines that change the pen, font,
 * background mode or render hints wrap those changes in save and restore, leaving the caller's
 * painter state as it was. PaintMakerLine combines the etched line and the label.
 */
#include "drawing.h"

#include "dialog_font.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

QColor shadowColour()
{
    // Always the Active colour group, whether or not the window has focus.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Dark);
}

QColor lightColour3d()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Midlight);
}

void drawMakerLabel(QPainter& canvas, int x, int y)
{
    canvas.save();
    canvas.setFont(dialogFont());
    canvas.setBackgroundMode(Qt::TransparentMode);
    // A 400 by 40 box with TextDontClip, so a longer label runs past it instead of being cut.
    const QRect area(x, y, 400, 40);
    canvas.setPen(QColor(128, 128, 128));
    canvas.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, kMakerLabel);
    // The white copy goes one pixel right and down and is drawn second, so it lies over the grey
    // one where they overlap.
    canvas.setPen(Qt::white);
    canvas.drawText(
        area.translated(1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, kMakerLabel);
    canvas.restore();
}

void PaintMakerLine(QPainter& canvas, int y, int right)
{
    DrawEtchedLine(canvas, 70, y, right, y);
    drawMakerLabel(canvas, 4, y + 3);
}

void DrawEtchedLine(QPainter& canvas, int x1, int y1, int x2, int y2)
{
    canvas.save();
    // Antialiasing is off so one-pixel lines land on whole pixels instead of being smeared across
    // two.
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(shadowColour(), 1));
    canvas.drawLine(x1, y1, x2, y2);
    canvas.setPen(QPen(Qt::white, 1));
    // Both ends move down by one, so a sloped line gets a parallel highlight as well.
    canvas.drawLine(x1, y1 + 1, x2, y2 + 1);
    canvas.restore();
}

void DrawSunkenFrame(QPainter& canvas, int left, int top, int right, int bottom)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    auto line = [&canvas](const QColor& colour, int x1, int y1, int x2, int y2) {
        canvas.setPen(QPen(colour, 1));
        canvas.drawLine(x1, y1, x2, y2);
    };
    // Outer ring: shadow above and left, white below and right.
    line(shadowColour(), left, top, right, top);
    line(shadowColour(), left, top, left, bottom);
    line(Qt::white, left, bottom, right, bottom);
    // The corners (left, bottom) and (right, top) are drawn twice; the white lines come last, so
    // those two pixels end up white.
    line(Qt::white, right, top, right, bottom);
    // Inner ring, one pixel inside: black above and left, 3-D light below and right.
    line(Qt::black, left + 1, top + 1, right - 1, top + 1);
    line(Qt::black, left + 1, top + 1, left + 1, bottom - 1);
    line(lightColour3d(), left + 1, bottom - 1, right - 1, bottom - 1);
    line(lightColour3d(), right - 1, top + 1, right - 1, bottom - 1);
    canvas.restore();
}

void TileBitmap(QPainter& canvas, const QPixmap& bitmap, int left, int top, int right, int bottom)
{
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return;
    // E.g. a 100-pixel span with a 30-pixel bitmap gives 100/30 + 1 = 4 columns covering 120
    // pixels; an exact multiple such as 90 still adds a whole extra column.
    const int columns = (right - left) / bitmap.width() + 1;
    const int rows = (bottom - top) / bitmap.height() + 1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            canvas.drawPixmap(left + column * bitmap.width(), top + row * bitmap.height(), bitmap);
    }
}

void DrawTransparentBitmap(QPainter& canvas, int x, int y, const QColor& transparentColour, const QPixmap& bitmap)
{
    if (bitmap.isNull())
        return;
    // ARGB32 gives every pixel an alpha channel that can be set to zero.
    QImage image = bitmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Forcing alpha to 0xFF on both sides compares only RGB, so a half-transparent pixel of the
    // key colour also matches; already fully transparent pixels are left alone.
    const QRgb key = transparentColour.rgb() | 0xFF000000u;
    for (int row = 0; row < image.height(); ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < image.width(); ++column) {
            if ((pixels[column] | 0xFF000000u) == key && qAlpha(pixels[column]) != 0)
                pixels[column] = 0;
        }
    }
    // drawImage blends, so the zeroed pixels let the painter's background show.
    canvas.drawImage(x, y, image);
}
