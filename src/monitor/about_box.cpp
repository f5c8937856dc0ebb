/*
 * Builds the modal about box by hand on a fixed 304 by 249 client area: a banner across the top, a
 * close-only button bar at the bottom that ends the dialog with the clicked button's result, two
 * standard icons on the left and five text lines beside them.
 */
#include "about_box.h"

#include "ui/dialog_font.h"
#include "ui/banner.h"
#include "ui/button_bar.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

AboutBox::AboutBox(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("自动备份"));
    setFont(dialogFont());
    setClientSize(304, 249);

    auto* banner = new Banner(this);
    banner->setGeometry(0, 0, 304, 50);
    banner->setMessage(QStringLiteral("欢迎使用Olvenmark软件，并提出宝贵意见！"));

    auto* bottom = new ButtonBar(this);
    // The bar's top is 249 minus its height, so it sits flush with the bottom edge.
    bottom->setGeometry(0, 249 - ButtonBar::kHeight, 304, ButtonBar::kHeight);
    bottom->setMode(ButtonBarMode::Close);
    connect(bottom, &ButtonBar::buttonClicked, this, [this](int result) { done(result); });

    const auto picture = [this](QStyle::StandardPixmap which, int x, int y) {
        auto* label = new QLabel(this);
        label->setPixmap(style()->standardIcon(which).pixmap(32, 32));
        label->setGeometry(x, y, 32, 32);
    };
    picture(QStyle::SP_DriveHDIcon, 16, 62);
    picture(QStyle::SP_ComputerIcon, 16, 106);

    const auto text = [this](const QString& caption, int y, bool bold = false) {
        auto* label = new QLabel(caption, this);
        QFont f = font();
        f.setBold(bold);
        label->setFont(f);
        // Texts start at x 60, past the 32-pixel icons at x 16, and with width 236 they end at
        // 296, 8 pixels short of the right edge.
        label->setGeometry(60, y, 236, 20);
    };
    text(QStringLiteral("Keepwell 1.5.2"), 62, true);
    text(QStringLiteral("Olvenmark软件工作室"), 84);
    text(QStringLiteral("网址：https://olvenmark.example"), 112);
    text(QStringLiteral("电子邮件：support@olvenmark.example"), 134);
    text(QStringLiteral("版权所有 (C) Olvenmark软件工作室"), 156);
}
