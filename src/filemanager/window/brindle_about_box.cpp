/*
 * Builds a fixed-size modal dialog by absolute geometry: a banner across the top 50 pixels, a
 * close-only button bar along the bottom, two 32-pixel pictures at the left and five text lines
 * beside them. Any result from the button bar ends the dialog through done. Each picture comes
 * from the desktop icon theme, with a standard style icon used when the theme has none.
 */
#include "brindle_about_box.h"

#include "ui/dialog_font.h"
#include "ui/file_type_icon.h"
#include "ui/banner.h"
#include "ui/button_bar.h"

#include <QIcon>
#include <QLabel>
#include <QStyle>

BrindleAboutBox::BrindleAboutBox(QWidget* parent)
    : ModalDialog(parent)
    , m_banner(new Banner(this))
    , m_buttonBar(new ButtonBar(this))
{
    // The theme is set up before the pictures below look their icons up in it.
    ensureDesktopIconTheme();
    setWindowTitle(QStringLiteral("Brindle-文件复制"));
    setFont(dialogFont());
    setClientSize(kWidth, kHeight);

    m_banner->setGeometry(0, 0, kWidth, 50);
    m_banner->setMessage(QStringLiteral("欢迎使用Olvenmark软件，并提出宝贵意见！"));

    // The bar sits flush with the bottom edge: its top is kHeight 247 minus ButtonBar::kHeight.
    m_buttonBar->setGeometry(0, kHeight - ButtonBar::kHeight, kWidth, ButtonBar::kHeight);
    m_buttonBar->setMode(ButtonBarMode::Close);
    connect(m_buttonBar, &ButtonBar::buttonClicked, this, [this](int result) { done(result); });

    // The two pictures: a folder and a copy, what the program is about.
    const auto picture = [this](const QString& themeName, QStyle::StandardPixmap fallback, int x, int y) {
        auto* label = new QLabel(this);
        label->setPixmap(QIcon::fromTheme(themeName, style()->standardIcon(fallback)).pixmap(32, 32));
        label->setGeometry(x, y, 32, 32);
    };
    picture(QStringLiteral("folder"), QStyle::SP_DirIcon, 14, 62);
    picture(QStringLiteral("edit-copy"), QStyle::SP_FileIcon, 14, 104);

    const auto text = [this](const QString& caption, int y, bool bold = false) {
        auto* label = new QLabel(caption, this);
        QFont f = font();
        f.setBold(bold);
        label->setFont(f);
        // Each line starts at x 58, right of the pictures at 14 to 46, and is kWidth - 66 = 234
        // wide, which leaves 8 pixels at the right.
        label->setGeometry(58, y, kWidth - 66, 20);
    };
    text(QStringLiteral("Tandemere 2.0"), 60, true);
    text(QStringLiteral("Olvenmark软件工作室"), 82);
    text(QStringLiteral("版权所有 (C) Olvenmark软件工作室"), 110);
    text(QStringLiteral("网址：https://olvenmark.example"), 132);
    text(QStringLiteral("电子邮件：support@olvenmark.example"), 154);
}
