/*
 * Turns windows into PNG files. framed() shows a window, lets pending events paint it, grabs it
 * and draws it below a gradient title bar with its caption and a close mark. ShotFolder writes
 * each picture as NAME.png into the folder named on the command line and prints its path. When the
 * folder cannot be made or a file cannot be written, it prints the reason to stderr and counts the
 * failure, and exitCode reports it.
 */
#include "ui/tools/window_shot.h"

#include "ui/dialog_font.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>

QImage framed(QWidget* window)
{
    window->show();
    // Processing events first lets the shown window lay itself out and paint, so grab() captures
    // finished contents.
    QApplication::processEvents();
    return framed(window->grab().toImage(), window->windowTitle());
}

QImage framed(const QImage& client, const QString& title)
{
    const int titleHeight = 26;
    // The client is drawn at x 1, y 26, leaving a one-pixel border in the base colour left, right
    // and below. A 400 x 454 client becomes a 402 x 481 image.
    QImage image(client.width() + 2, client.height() + titleHeight + 1, QImage::Format_RGB32);
    image.fill(QColor(60, 90, 150));
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, QColor(40, 80, 160));
    gradient.setColorAt(1, QColor(110, 150, 215));
    painter.fillRect(QRect(0, 0, image.width(), titleHeight), gradient);
    QFont font = dialogFont();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, image.width() - 40, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.drawText(QRect(image.width() - 24, 0, 18, titleHeight), Qt::AlignCenter, QStringLiteral("×"));
    painter.drawImage(1, titleHeight, client);
    return image;
}

ShotFolder::ShotFolder(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argc > 0 ? argv[0] : "screenshots");
        return;
    }
    m_folder = QDir(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the folder with any missing parents and also succeeds when it already
    // exists.
    if (!m_folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return;
    }
    m_usable = true;
}

bool ShotFolder::save(const QImage& image, const QString& name)
{
    const QString path = m_folder.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return check(false);
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool ShotFolder::shoot(QWidget* window, const QString& name)
{
    const bool saved = save(window, name);
    // The window is hidden after saving so that it does not stay on screen while the next one is
    // shot.
    window->hide();
    return saved;
}

bool ShotFolder::check(bool ok)
{
    if (!ok)
        ++m_failures;
    return ok;
}

int ShotFolder::exitCode() const
{
    if (!m_usable)
        return 2;
    return m_failures == 0 ? 0 : 1;
}
