/*
 * Lays out the FTP site connection dialog at fixed pixel positions: a top banner, an OK/Cancel bar
 * at the bottom, a group of four labelled edits and the save options below it. The getters read
 * the widgets' current contents.
 */
#include "ftp_connect_dialog.h"

#include "ui/banner.h"
#include "ui/button_bar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

FtpConnectDialog::FtpConnectDialog(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("FTP站点连接"));
    setClientSize(kClientWidth, kClientHeight);

    m_banner = new Banner(this);
    m_banner->resize(kClientWidth, kBannerHeight);
    m_banner->setAlign(Anchor::Top);
    m_banner->setMessage(QStringLiteral("请设置你要链接站点的信息。如需保存，请选择对话框下部的检查框。"));

    m_bottom = new ButtonBar(this);
    m_bottom->setMode(ButtonBarMode::OkCancel);
    m_bottom->setAlign(Anchor::Bottom);

    auto* group = new QGroupBox(QStringLiteral("连接站点"), this);
    group->setGeometry(10, 66, kClientWidth - 20, 136);
    // Places a label and its edit on row n at y = 24 + 27n, so rows sit at 24, 51, 78 and 105. The
    // label becomes the edit's buddy, so its mnemonic focuses the edit.
    auto addRow = [group](int row, const QString& caption, int editWidth) {
        auto* label = new QLabel(caption, group);
        label->setGeometry(12, 24 + 27 * row, 60, 22);
        auto* edit = new QLineEdit(group);
        edit->setGeometry(76, 24 + 27 * row, editWidth, 22);
        label->setBuddy(edit);
        return edit;
    };
    // The group is kClientWidth - 20 = 317 wide, so wide = 229. An edit starting at x 76 then ends
    // at 305, inside the group.
    const int wide = group->width() - 88;
    m_host = addRow(0, QStringLiteral("地址："), wide);
    m_port = addRow(1, QStringLiteral("端口："), 60);
    m_port->setText(QStringLiteral("21"));
    m_user = addRow(2, QStringLiteral("用户名："), wide);
    m_password = addRow(3, QStringLiteral("密码："), wide);
    maskWithStars(m_password);

    m_save = new QCheckBox(QStringLiteral("保存此设置为"), this);
    m_save->setGeometry(14, 210, 112, 22);
    // Saving is on by default, so typing an address fills in the save name from the start.
    m_save->setChecked(true);
    m_saveName = new QLineEdit(this);
    m_saveName->setGeometry(130, 210, kClientWidth - 144, 22);

    m_ask = new QCheckBox(QStringLiteral("不保存用户名和密码，每次进入进行人工输入。"), this);
    m_ask->setGeometry(14, 238, kClientWidth - 24, 22);

    // The address doubles as the save name until the user names the site otherwise.
    connect(m_host, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The name follows the address only while saving is checked. Text typed into the address
        // while it is unchecked leaves the name as it was.
        if (m_save->isChecked())
            m_saveName->setText(text);
    });
}

QString FtpConnectDialog::host() const
{
    return m_host->text();
}

int FtpConnectDialog::port(bool* ok) const
{
    // Trimming first lets " 2121 " give 2121. Text such as "abc" or an empty field gives 0, with
    // ok set to false.
    return m_port->text().trimmed().toInt(ok);
}

QString FtpConnectDialog::user() const
{
    return m_user->text();
}

QString FtpConnectDialog::password() const
{
    return m_password->text();
}

bool FtpConnectDialog::save() const
{
    return m_save->isChecked();
}

QString FtpConnectDialog::saveName() const
{
    return m_saveName->text();
}

bool FtpConnectDialog::askLogin() const
{
    return m_ask->isChecked();
}
