#pragma once
// The move of a selection to the trash, on a thread of its own, so that a long list (or a slow file
// system) never holds up the window. Entries go one by one; a cancel stops between two of them, so every
// entry is either still where it was or in the trash with its info file complete.
#include "platform/file_copy.h"
#include "worker_job.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

struct TrashResult {
    ItemProblems problems; // every entry that could not be trashed, with the reason
    int trashed = 0;
    bool cancelled = false;
    bool ok() const { return problems.empty() && !cancelled; }
};

class TrashJob : public WorkerJob {
    Q_OBJECT
public:
    explicit TrashJob(const QStringList& paths);
    ~TrashJob() override; // cancels and waits for the thread

    // Runs on the calling thread (start() runs it on one of its own) and returns the result, also kept
    // for result(). After cancel(), no entry is started after the one in progress.
    TrashResult run();
    TrashResult result() const;

    struct Progress {
        QString currentPath; // the entry being trashed
        int done = 0; // entries handled, trashed or not
        int total = 0;
    };
    // Any thread.
    Progress progress() const;

    // Called on the job's thread before each entry with its index; for tests that need the job held at
    // a known point.
    void setBeforeEach(std::function<void(int)> hook) { m_beforeEach = std::move(hook); }

protected:
    void work() override { run(); }

private:
    const QStringList m_paths;
    std::function<void(int)> m_beforeEach;
    mutable QMutex m_mutex; // guards the fields below
    Progress m_progress;
    TrashResult m_result;
};
