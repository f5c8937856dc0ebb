/*
 * ModalDialog sets the dialog font and a fixed, unresizable frame. It routes reject, which the
 * close box triggers, to ModalResult::Cancel, and it swallows the cancel key. maskWithStars gives
 * a line edit a shared proxy style that masks each character with '*'.
 */
#include "modal_dialog.h"

#include "dialog_font.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProxyStyle>

namespace {
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        if (hint == QStyle::SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* starPasswordStyle()
{
    // One style for all password edits, freed with the application.
    static QStyle* style = [] {
        auto* created = new StarPasswordStyle;
        created->setParent(qApp);
        return created;
    }();
    return style;
}
} // namespace

ModalDialog::ModalDialog(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    setFont(dialogFont());
    setSizeGripEnabled(false);
}

void ModalDialog::setClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void ModalDialog::setClientWidth(int width)
{
    setFixedWidth(width);
}

void ModalDialog::reject()
{
    // Makes exec() return 2 rather than QDialog's 0 when the dialog is closed without a result
    // button.
    done(ModalResult::Cancel);
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog turns Esc into reject(); here it is left unanswered.
    if (event->matches(QKeySequence::Cancel)) {
        // Accepted so the key does not travel on to the parent widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void maskWithStars(QLineEdit* edit)
{
    edit->setStyle(starPasswordStyle());
    edit->setEchoMode(QLineEdit::Password);
}
