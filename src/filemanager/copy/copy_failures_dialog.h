#pragma once
// Shown at the end of a copy command that did not copy everything: what failed, one item and its reason a
// line, under the command's own message.
#include "ui/framed_dialog.h"

#include <QStringList>

class QPlainTextEdit;

class CopyFailuresDialog : public FramedDialog {
    Q_OBJECT
public:
    explicit CopyFailuresDialog(QWidget* parent = nullptr);

    void setMessage(const QString& text);
    void setLines(const QStringList& lines);
    QPlainTextEdit* linesView() const { return m_lines; }

protected:
    void layOut() override;

private:
    QPlainTextEdit* m_lines;
    QPushButton* m_ok;
};
