#pragma once
// "FTP站点连接": the address and account of a site to connect to, and whether (and under which name) to save it.
#include "ui/modal_dialog.h"

class QCheckBox;
class QLineEdit;
class Banner;
class ButtonBar;

class FtpConnectDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 337;
    static constexpr int kClientHeight = 318;
    static constexpr int kBannerHeight = 60;

    explicit FtpConnectDialog(QWidget* parent = nullptr);

    QLineEdit* hostEdit() const { return m_host; }
    QLineEdit* portEdit() const { return m_port; }
    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }
    QCheckBox* saveBox() const { return m_save; }
    QLineEdit* saveNameEdit() const { return m_saveName; }
    QCheckBox* askBox() const { return m_ask; }
    ButtonBar* buttonBar() const { return m_bottom; }

    QString host() const;
    // The port text as a number; ok is false when it is not one.
    int port(bool* ok = nullptr) const;
    QString user() const;
    QString password() const;
    bool save() const;
    QString saveName() const;
    bool askLogin() const;

private:
    Banner* m_banner;
    ButtonBar* m_bottom;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QCheckBox* m_save;
    QLineEdit* m_saveName;
    QCheckBox* m_ask;
};
