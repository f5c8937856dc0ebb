#pragma once
// What the long-running jobs of the file manager share: the job's own thread with its cancel flag, and the
// frame of the progress window that follows it.
#include "ui/framed_dialog.h"

#include <QObject>
#include <QTimer>
#include <atomic>

class QLabel;
class QProgressBar;
class QThread;

// A job that runs work() on a thread of its own. A derived class must call cancel() and wait() in its own
// destructor: by the time this one runs, the members work() uses are gone.
class WorkerJob : public QObject {
    Q_OBJECT
public:
    ~WorkerJob() override;

    // Runs work() on a thread of its own, once; finished() follows.
    void start();
    // Any thread: asks work() to stop; it checks isCancelled().
    void cancel() { m_cancel.store(true); }
    bool isCancelled() const { return m_cancel.load(); }
    // Waits for the thread started by start().
    void wait();

signals:
    // Emitted on the job's thread when work() has returned.
    void finished();

protected:
    virtual void work() = 0;

private:
    QThread* m_thread = nullptr;
    std::atomic<bool> m_cancel { false };
};

// The progress window of a WorkerJob: under the banner a line for the item at work, a bar, a line for the
// counts, and "取消" at the bottom right. The derived dialog fills them in refresh(), called ten times a
// second. Until the job has ended, "取消" and the close box cancel it rather than close the window.
class JobProgressDialog : public FramedDialog {
    Q_OBJECT
public:
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* fileLabel() const { return m_file; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* countLabel() const { return m_count; }
    void reject() override;

protected:
    JobProgressDialog(WorkerJob* job, QWidget* parent);
    void layOut() override;
    virtual void refresh() = 0;
    // Sets the item line to text, elided in the middle to fit.
    void showItem(const QString& text);
    // The job has ended: closing closes.
    void setEnded() { m_ended = true; }
    bool hasEnded() const { return m_ended; }

    QLabel* const m_file;
    QProgressBar* const m_bar;
    QLabel* const m_count;
    QPushButton* const m_cancel;
    QTimer m_poll;

private:
    WorkerJob* m_job;
    bool m_ended = false;
};

// Starts the job and returns once it has ended, handling events meanwhile; the dialog, application modal,
// shows once the job has lasted delayMs, and is hidden again at the end. GUI thread.
void runWithDelayedDialog(WorkerJob& job, QWidget& dialog, int delayMs);
