#pragma once
// AboutBox: keepwell's about box.
#include "ui/modal_dialog.h"

class AboutBox : public ModalDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};
