#pragma once
// The base of every dialog of both programs: a fixed dialog border, and closing by the close box ends it
// with ModalResult::Cancel (2), never with Qt's 0. Esc does nothing here: a designed dialog has no cancel key, and its
// cancel result can mean something else (the conflict question's "overwrite"; the task dialog's lost edits).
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

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Masks an edit's text with "*" for every character, as the password fields show it.
void maskWithStars(QLineEdit* edit);
