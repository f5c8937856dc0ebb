#pragma once
// brindle's about box: the toolkit's banner on top, the close bar at the bottom, the program's pictures,
// name and the studio's lines between them.
#include "ui/modal_dialog.h"

class QLabel;
class Banner;
class ButtonBar;

class BrindleAboutBox : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 247;

    explicit BrindleAboutBox(QWidget* parent = nullptr);

    Banner* banner() const { return m_banner; }
    ButtonBar* buttonBar() const { return m_buttonBar; }

private:
    Banner* m_banner;
    ButtonBar* m_buttonBar;
};
