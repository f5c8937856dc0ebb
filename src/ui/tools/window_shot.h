#pragma once
// The screenshot tools' picture of a window: its client area under a plain title bar with its caption, so
// shots made on the offscreen platform look like windows; and the folder the pictures go to.
#include <QDir>
#include <QImage>

class QWidget;

// Shows the window, lets it paint, and returns its picture in the frame.
QImage framed(QWidget* window);
// A picture of a window's client area in the frame, under the caption.
QImage framed(const QImage& client, const QString& title);

// The folder a screenshot tool writes its pictures to, named by the tool's one argument and made when
// missing. It counts what could not be done, for the tool's exit code.
class ShotFolder {
public:
    // Prints the usage when the argument is missing, and why when the folder cannot be made.
    ShotFolder(int argc, char** argv);

    bool usable() const { return m_usable; }
    QString filePath(const QString& fileName) const { return m_folder.filePath(fileName); }

    // Writes the picture as NAME.png and prints its path, or says it cannot (a failure).
    bool save(const QImage& image, const QString& name);
    // The same with the window's framed picture.
    bool save(QWidget* window, const QString& name) { return save(framed(window), name); }
    // Saves the window's framed picture, then hides the window.
    bool shoot(QWidget* window, const QString& name);
    // Something else the tool needed; false counts as a failure. Returns ok.
    bool check(bool ok);

    // 2 without a usable folder, 1 after any failure, else 0.
    int exitCode() const;

private:
    QDir m_folder;
    bool m_usable = false;
    int m_failures = 0;
};
