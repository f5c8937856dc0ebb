/*
 * Shows the failure lines of a copy command in a read-only, unwrapped text view under the banner
 * message, with one OK button; layOut places the view and centres the button.
 */
#include "copy_failures_dialog.h"

#include "ui/banner.h"

#include <QPlainTextEdit>
#include <QPushButton>

CopyFailuresDialog::CopyFailuresDialog(QWidget* parent)
    : FramedDialog(parent)
    , m_lines(new QPlainTextEdit(this))
    , m_ok(addResultButton(QStringLiteral("确定"), ModalResult::Ok))
{
    setWindowTitle(QStringLiteral("复制"));
    m_lines->setReadOnly(true);
    m_lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_ok->resize(80, 22);
    setClientSize(480, 300);
    layOut();
}

void CopyFailuresDialog::setMessage(const QString& text)
{
    banner()->setMessage(text);
}

void CopyFailuresDialog::setLines(const QStringList& lines)
{
    m_lines->setPlainText(lines.join(QLatin1Char('\n')));
}

void CopyFailuresDialog::layOut()
{
    FramedDialog::layOut();
    // Until both widgets are set, only the base layout runs.
    if (!m_lines || !m_ok)
        return;
    // The list keeps 8-pixel side margins and leaves 62 pixels below it for the button row.
    m_lines->setGeometry(8, kBannerHeight + 4, width() - 16, height() - kBannerHeight - 62);
    // The button is centred horizontally, 10 pixels above the bottom edge.
    m_ok->move(width() / 2 - m_ok->width() / 2, height() - m_ok->height() - 10);
}
