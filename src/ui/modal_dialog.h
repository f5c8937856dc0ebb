#pragma once
// The base of every dialog of both programs: a fixed dialog border, and closing by Esc or the close box
// ends it with mrCancel (2), never with Qt's 0.
#include "modal_result.h"

#include <QDialog>

class QLineEdit;

class ModalDialog : public QDialog {
    Q_OBJECT
public:
    explicit ModalDialog(QWidget* parent = nullptr);

    // The dialog border: a client area of this size that the user cannot resize.
    void setClientSize(int width, int height);
    void setClientWidth(int width);

    void reject() override;
};

// Masks an edit's text with "*" for every character, as the password fields show it.
void maskWithStars(QLineEdit* edit);
