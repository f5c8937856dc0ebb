#pragma once
// Drawing routines shared by the banner, the button bar, the dialog frame and the resizable manager dialogs.
// Rectangles are given as left, top, right, bottom, with right and bottom outside the area.
#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;

// The maker's name written under the etched line of every dialog.
inline const QString kMakerLabel = QStringLiteral("Olvenmark软件");

// An etched line from (70, y) to (right, y), and the maker label in grey at (4, y + 3) and white at (5, y + 4).
void PaintMakerLine(QPainter& canvas, int y, int right);
// A line in the shadow colour from (x1, y1) to (x2, y2) and a white line one pixel lower.
void DrawEtchedLine(QPainter& canvas, int x1, int y1, int x2, int y2);
// A two-pixel sunken border on (left, top, right, bottom).
void DrawSunkenFrame(QPainter& canvas, int left, int top, int right, int bottom);
// Repeats the bitmap from the rectangle's top-left corner, (width / bitmap width + 1) columns by
// (height / bitmap height + 1) rows, without clipping to the rectangle. Nothing for an empty bitmap.
void TileBitmap(QPainter& canvas, const QPixmap& bitmap, int left, int top, int right, int bottom);
// Draws the bitmap at (x, y) with every pixel of the transparent colour letting the background show through.
void DrawTransparentBitmap(QPainter& canvas, int x, int y, const QColor& transparentColour, const QPixmap& bitmap);

// The maker label at (x, y) (top-left of the text): grey, then white one pixel right and down.
void drawMakerLabel(QPainter& canvas, int x, int y);

// The system colours the routines use.
QColor shadowColour();
QColor lightColour3d();
