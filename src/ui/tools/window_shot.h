#pragma once
// The screenshot tools' picture of a window: its client area under a plain title bar with its caption, so
// shots made on the offscreen platform look like windows.
#include <QImage>

class QWidget;

// Shows the window, lets it paint, and returns its picture in the frame.
QImage framed(QWidget* window);
