#pragma once
// A copy command's run: a list of steps (one file or folder each) carried out in order on a worker thread
// while a progress dialog keeps the window painted and offers to cancel. Cancelling stops after the
// current step; every file is written under a temporary name and renamed when complete, so a cancelled run
// leaves no half-written file behind.
#include "engine/copy_engine.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class QWidget;

struct CopyRunResult {
    QStringList failures; // one line per failed item: the item and the reason
    int total = 0; // steps
    int done = 0; // steps carried out (successful or not)
    bool cancelled = false; // the user stopped the run; the steps after `done` were not run
    bool stopped = false; // a target folder could not be made, which ends the run
    bool ok() const { return failures.isEmpty() && !cancelled && !stopped; }
};

class CopyRun : public QObject {
    Q_OBJECT
public:
    // One step, run on the worker thread: copies something, appends a line per failed item to failures and
    // returns false when the whole run must stop.
    using Step = std::function<bool(QStringList& failures)>;

    explicit CopyRun(QObject* parent = nullptr);

    void addStep(const QString& label, Step step);
    int stepCount() const { return static_cast<int>(m_steps.size()); }

    // One step per item of the plan that is neither skipped (5) nor delete-only (6), in plan order, each
    // carried out by the engine with the file manager's flags; an entry whose source could not be listed in
    // full is a step of its own, so its failure is reported. A target folder that cannot be made stops the
    // run. A top-level folder never copies its own target folder into itself.
    void addPlanSteps(DQFCopyPlan& plan);
    // One step per path (full paths), each copied into targetFolder with its name: folders are merged,
    // files replaced. The target folder itself is never copied into itself.
    void addPlainCopySteps(const QStringList& paths, const QString& targetFolder);

    // Runs the steps on a worker thread and returns when it has finished. With a parent, a window-modal
    // progress dialog over it shows the item being copied and offers "取消". GUI thread.
    CopyRunResult exec(QWidget* parent);
    // Stops the run after the current step. Any thread.
    void cancel() { m_cancel = true; }

signals:
    // Emitted on the worker thread after each step.
    void stepFinished(int index);

private:
    struct Entry {
        QString label;
        Step step;
    };
    void work(CopyRunResult& result);

    std::vector<Entry> m_steps;
    std::atomic<bool> m_cancel { false };
    std::atomic<int> m_current { 0 };
};
