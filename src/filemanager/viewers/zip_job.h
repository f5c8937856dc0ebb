#pragma once
// One archive operation of the zip viewer (extract, add, delete) on a thread of its own, so the window thread
// keeps painting and answering while it runs; once it has lasted a moment a dialog shows its progress with
// "取消".
#include "engine/zip_archive.h"
#include "filemanager/commands/worker_job.h"

#include <QMutex>

#include <atomic>
#include <functional>

class ZipJob : public WorkerJob {
    Q_OBJECT
public:
    // Runs on the job's thread; job.hooks() carry its cancel and its progress.
    using Work = std::function<void(ZipJob& job)>;

    explicit ZipJob(Work work);
    ~ZipJob() override; // cancels and waits for the thread

    // start() runs the work on a thread of its own. After cancel(), the work stops as soon as it can
    // without leaving anything half done.

    // For the work: its cancel check and progress report.
    const ZipRunHooks& hooks() const { return m_hooks; }
    // For the work: runs ask on the window thread, in context's thread, and returns once it has. The progress
    // dialog does not come up meanwhile.
    void askOnWindowThread(QObject* context, const std::function<void()>& ask);
    bool isAsking() const { return m_asking.load(); }

    struct Progress {
        QString item; // what is being worked on, as a person reads it
        quint64 done = 0;
        quint64 total = 0; // 0 while unknown
    };
    // Any thread.
    Progress progress() const;

    // How long a job runs before its dialog shows (kDefaultDialogDelayMs unless a test changes it).
    static constexpr int kDefaultDialogDelayMs = 300;
    static int dialogDelayMs();
    static void setDialogDelayMs(int ms);

protected:
    void work() override { m_work(*this); }

private:
    Work m_work;
    ZipRunHooks m_hooks;
    std::atomic<bool> m_asking { false };
    mutable QMutex m_mutex; // guards m_progress
    Progress m_progress;
};

// The progress of a running ZipJob under a banner with the label, and "取消", which cancels it; until the job
// has ended the close box cancels too.
class ZipProgressDialog : public JobProgressDialog {
    Q_OBJECT
public:
    ZipProgressDialog(ZipJob* job, const QString& label, QWidget* parent = nullptr);

    // The job has ended: the dialog may go.
    void jobEnded();

protected:
    void refresh() override;

private:
    ZipJob* m_job;
};

// Runs work on a thread of its own and returns once it has ended. Meanwhile the window thread goes on
// handling events (a question the work asks through a blocking queued call is answered there), and once the
// work has lasted ZipJob::dialogDelayMs() a dialog over parent, modal to its window, shows the progress under
// label with "取消". GUI thread.
void runZipJob(QWidget* parent, const QString& label, const ZipJob::Work& work);
