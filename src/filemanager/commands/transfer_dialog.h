#pragma once
// The windows of a paste or a drop: the progress of the transfer with its cancel button, the question
// asked when a file would replace another, and the list of what failed, shown once at the end.
#include "transfer_job.h"
#include "worker_job.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// Shows a running TransferJob: the file being copied, the bytes, and "取消", which stops the job after the
// files in progress. Until the job has finished, the close box cancels like the button.
class TransferProgressDialog : public JobProgressDialog {
    Q_OBJECT
public:
    TransferProgressDialog(TransferJob* job, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    TransferJob* m_job;
};

// "覆盖", "跳过", "全部覆盖", "全部跳过", "取消": whether the file source replaces the existing target.
class OverwriteQuestionBox : public FramedDialog {
    Q_OBJECT
public:
    OverwriteQuestionBox(const QString& source, const QString& target, QWidget* parent = nullptr);
    // The answer of a box that has been closed (the close box and Esc give Cancel).
    OverwriteAnswer answer() const;
    // Shows the box and returns the answer. GUI thread.
    static OverwriteAnswer ask(const QString& source, const QString& target, QWidget* parent = nullptr);

protected:
    void layOut() override;

private:
    QLabel* m_details;
    QList<QPushButton*> m_buttons;
};

// The problems of a run, one "item：reason" a line, under a banner, with "确定".
class ProblemListBox : public FramedDialog {
    Q_OBJECT
public:
    ProblemListBox(const QString& heading, const ItemProblems& problems, QWidget* parent = nullptr);
    QPlainTextEdit* list() const { return m_list; }

protected:
    void layOut() override;

private:
    QPlainTextEdit* m_list;
    QPushButton* m_ok;
};

// Asks the overwrite question on the GUI thread, for a job running on another thread.
class GuiOverwriteQuestion : public OverwriteQuestion {
public:
    // The box's parent, a widget of the GUI thread that stays while the job runs (the progress dialog).
    void setContext(QWidget* context) { m_context = context; }
    OverwriteAnswer askOverwrite(const QString& source, const QString& target) override;

private:
    QWidget* m_context = nullptr;
};

// How long a transfer runs before its progress window shows (at once when a question comes first).
inline constexpr int kTransferDialogDelayMs = 300;

// Copies (or moves) the sources into targetFolder with the progress dialog and the overwrite question,
// then lists the problems in one box. Returns when the transfer has ended. GUI thread.
TransferResult runTransfer(QWidget* parent, const QStringList& sources, const QString& targetFolder, bool move);

// "1,234 字节" below 1 KB, else "1.21 KB", "12.5 MB", "3.02 GB" (1024 steps).
QString readableSize(qint64 bytes);
