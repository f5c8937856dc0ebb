#include "ui/tools/window_shot.h"

#include "ui/dialog_font.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

QImage framed(QWidget* window)
{
    window->show();
    QApplication::processEvents();
    const QImage client = window->grab().toImage();
    const int titleHeight = 26;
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
    painter.drawText(
        QRect(8, 0, image.width() - 40, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    painter.drawText(QRect(image.width() - 24, 0, 18, titleHeight), Qt::AlignCenter, QStringLiteral("×"));
    painter.drawImage(1, titleHeight, client);
    return image;
}
