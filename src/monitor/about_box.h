#pragma once
// TdiaKWAbout: keepwell's about box.
#include "ui/modal_dialog.h"

class TdiaKWAbout : public ModalDialog {
    Q_OBJECT
public:
    explicit TdiaKWAbout(QWidget* parent = nullptr);
};
