#pragma once
// FramedDialog: the dialog frame built in code (a banner on top, the maker's etched line at the bottom), the
// message boxes and the name-and-password prompt built on it, and the functions that show them.
#include "modal_dialog.h"

#include <QString>

class QLineEdit;
class QPushButton;
class Banner;

class FramedDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 320;
    static constexpr int kDefaultHeight = 240;
    static constexpr int kBannerHeight = 70;

    explicit FramedDialog(QWidget* parent = nullptr);

    Banner* banner() const { return m_banner; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // A plain button (never a default one) that ends the dialog with the result.
    QPushButton* addResultButton(const QString& caption, int result);
    // Places the banner and the controls for the current size (on every resize, and once when built).
    virtual void layOut();

private:
    Banner* m_banner;
};

// "是" (ModalResult::Yes) and "否" (ModalResult::No), the latter rightmost.
class YesNoBox : public FramedDialog {
    Q_OBJECT
public:
    explicit YesNoBox(QWidget* parent = nullptr);
    QPushButton* yesButton() const { return m_yes; }
    QPushButton* noButton() const { return m_no; }

protected:
    void layOut() override;

private:
    QPushButton* m_yes;
    QPushButton* m_no;
};

// "确定" (ModalResult::Ok), centred.
class OkBox : public FramedDialog {
    Q_OBJECT
public:
    explicit OkBox(QWidget* parent = nullptr);
    QPushButton* okButton() const { return m_ok; }

protected:
    void layOut() override;

private:
    QPushButton* m_ok;
};

// The name and password prompt: Enter in the name moves to the password, Enter there is OK.
class LoginPrompt : public FramedDialog {
    Q_OBJECT
public:
    explicit LoginPrompt(QWidget* parent = nullptr);
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* passwordEdit() const { return m_password; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void layOut() override;

private:
    QWidget* m_nameLabel;
    QLineEdit* m_name;
    QWidget* m_passwordLabel;
    QLineEdit* m_password;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Asks a yes/no question: 6 for "是", 7 for "否", 2 when closed any other way. Only 6 means yes.
int ShowYesNoBox(const QString& text);
int ShowYesNoBoxWidth(const QString& text, int width);
// Shows a message with an OK button.
void ShowOkBox(const QString& text);
void ShowOkBoxWidth(const QString& text, int width);
// Asks for a name and a password under the prompt. On OK returns true with the name trimmed and the
// password exactly as typed; otherwise returns false and leaves both unchanged.
bool AskNameAndPassword(const QString& prompt, QString& name, QString& password);
