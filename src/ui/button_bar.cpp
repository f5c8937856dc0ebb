#include "button_bar.h"

#include "dialog_font.h"
#include "drawing.h"

#include <QDialog>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {
const char* const kResultProperty = "brindleModalResult";
}

Tnqdiabottom::Tnqdiabottom(QWidget* parent)
    : QWidget(parent)
    , m_align(new EdgeAlign(this))
{
    setFont(dialogFont());
    resize(width(), kHeight);
    setMode(NQ_DBM_CLOSE);
}

void Tnqdiabottom::setMode(TnqDiaBottomMode mode)
{
    for (QPushButton* button : std::as_const(m_buttons))
        delete button;
    m_buttons.clear();
    m_mode = mode;
    switch (mode) {
    case NQ_DBM_CLOSE:
        addButton(QStringLiteral("关闭"), mrOk);
        break;
    case NQ_DBM_OK:
        addButton(QStringLiteral("确定"), mrOk);
        break;
    case NQ_DBM_OKCANCEL:
        addButton(QStringLiteral("取消"), mrCancel);
        addButton(QStringLiteral("确定"), mrOk);
        break;
    case NQ_DBM_YSENO:
        addButton(QStringLiteral("否"), mrNo);
        addButton(QStringLiteral("是"), mrYes);
        break;
    case NQ_DBM_WIZARD:
    case NQ_DBM_WIAZRDFREE:
        break;
    case NQ_DBM_HIDE:
        addButton(QStringLiteral("隐藏"), mrOk);
        break;
    }
    layOut();
}

int Tnqdiabottom::modalResultOf(const QPushButton* button)
{
    return button ? button->property(kResultProperty).toInt() : mrNone;
}

void Tnqdiabottom::addButton(const QString& caption, ModalResult result)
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

void Tnqdiabottom::layOut()
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(width() - 90 * (i + 1), 15, 80, 22);
}

void Tnqdiabottom::onButton(int result)
{
    const QPointer<Tnqdiabottom> alive(this);
    emit buttonClicked(result);
    if (!alive)
        return;
    // Like a button with a modal result: it ends the dialog that holds the bar.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(result);
}

void Tnqdiabottom::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    DrawEtchedLine(canvas, 70, 2, width(), 2);
    drawMakerLabel(canvas, 4, 3);
}

void Tnqdiabottom::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}
