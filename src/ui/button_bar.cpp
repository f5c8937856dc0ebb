/*
 * Builds the bar's buttons and routes their clicks. setMode deletes the current buttons and has
 * addButton create the mode's buttons, each storing its modal result as a dynamic property and
 * carrying its own click connection. layOut places them from the right edge leftward, and
 * resizeEvent runs it again after every resize. A click goes through onButton, which emits
 * buttonClicked and then ends the enclosing QDialog with the same result. paintEvent draws the
 * etched line and the maker label across the top.
 */
#include "button_bar.h"

#include "dialog_font.h"
#include "drawing.h"

#include <QDialog>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {
// Property name under which each button keeps its modal result; modalResultOf reads it back.
const char* const kResultProperty = "brindleModalResult";
}

ButtonBar::ButtonBar(QWidget* parent)
    : QWidget(parent)
    , m_align(new EdgeAlign(this))
{
    setFont(dialogFont());
    // Keeps the current width and fixes the height at kHeight (45).
    resize(width(), kHeight);
    setMode(ButtonBarMode::Close);
}

void ButtonBar::setMode(ButtonBarMode mode)
{
    // The buttons are children of the bar, so deleting them here also removes them from the
    // screen; the list is cleared next so it holds no dangling pointers.
    for (QPushButton* button : std::as_const(m_buttons))
        delete button;
    m_buttons.clear();
    m_mode = mode;
    switch (mode) {
    case ButtonBarMode::Close:
        addButton(QStringLiteral("关闭"), ModalResult::Ok);
        break;
    case ButtonBarMode::Ok:
        addButton(QStringLiteral("确定"), ModalResult::Ok);
        break;
    case ButtonBarMode::OkCancel:
        // Cancel is created first, so it becomes the rightmost button with OK to its left.
        addButton(QStringLiteral("取消"), ModalResult::Cancel);
        addButton(QStringLiteral("确定"), ModalResult::Ok);
        break;
    case ButtonBarMode::YesNo:
        addButton(QStringLiteral("否"), ModalResult::No);
        addButton(QStringLiteral("是"), ModalResult::Yes);
        break;
    // The wizard modes create no buttons, so layOut has nothing to place.
    case ButtonBarMode::Wizard:
    case ButtonBarMode::WizardFree:
        break;
    case ButtonBarMode::Hidden:
        addButton(QStringLiteral("隐藏"), ModalResult::Ok);
        break;
    }
    layOut();
}

int ButtonBar::modalResultOf(const QPushButton* button)
{
    // A button without the property holds an invalid QVariant, which converts to 0.
    return button ? button->property(kResultProperty).toInt() : ModalResult::None;
}

void ButtonBar::addButton(const QString& caption, int result)
{
    auto* button = new QPushButton(caption, this);
    // Plain buttons: Enter in an edit of the dialog must not press one of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setProperty(kResultProperty, int(result));
    connect(button, &QPushButton::clicked, this, [this, result] { onButton(result); });
    button->show();
    m_buttons.append(button);
}

void ButtonBar::layOut()
{
    // Button i spans x = width - 90(i+1) to width - 90i - 10, e.g. at width 400 the first covers
    // 310..390 and the second 220..300, with 10-pixel gaps, at y 15..37 of the 45-pixel bar.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(width() - 90 * (i + 1), 15, 80, 22);
}

void ButtonBar::onButton(int result)
{
    // A slot of buttonClicked may delete the bar; the QPointer then reads null, so window() is
    // never called on a destroyed widget.
    const QPointer<ButtonBar> alive(this);
    emit buttonClicked(result);
    if (!alive)
        return;
    // Like a button with a modal result: it ends the dialog that holds the bar.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(result);
}

void ButtonBar::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    DrawEtchedLine(canvas, 70, 2, width(), 2);
    drawMakerLabel(canvas, 4, 3);
}

void ButtonBar::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first so the new width is in place before layOut uses it.
    QWidget::resizeEvent(event);
    layOut();
}
