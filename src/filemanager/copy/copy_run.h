#pragma once
// A copy command's run: a list of steps (one file or folder each) carried out in order on a worker thread
// while a progress dialog keeps the window painted and offers to cancel. Cancelling stops after the
// current file; every file is written under a temporary name and renamed when complete, so a cancelled run
// leaves no half-written file behind.
#include "engine/copy_engine.h"

#include <QMutex>
#include <QObject>
#include <QSet>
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
    // carried out by the engine with the file manager's flags (a folder copied whole is one step, which a
    // cancel still stops between its files); an entry whose source or target folder could not be listed
    // in full is a step of its own, so its failure is reported. A target folder that cannot be made stops
    // the run. A copy never goes into itself: the update target of the entry's direction (else the
    // entry's own target folder) is left out wherever a copy meets it.
    void addPlanSteps(CopyPlan& plan);
    // The folder the plan entries of direction (0 or 1) update. Set before exec().
    void setUpdateTarget(quint8 direction, const QString& folder) { m_updateTargets[direction ? 1 : 0] = folder; }
    // Runs the steps on a worker thread and returns when it has finished. With a parent, a window-modal
    // progress dialog over it shows the item being copied and offers "取消". GUI thread.
    CopyRunResult exec(QWidget* parent);
    // Stops the run after the file being copied. Any thread.
    void cancel() { m_cancel = true; }
    bool isCancelled() const { return m_cancel; }

signals:
    // Emitted on the worker thread after each step.
    void stepFinished(int index);
    // Emitted on the copying threads (several at once) after each file copied in full.
    void fileCopied(const QString& source);

private:
    struct Entry {
        QString label;
        Step step;
    };
    class Observer;
    void work(CopyRunResult& result);
    bool runPlanPiece(CopyFolderPair& entry, CopyItem* original, QStringList& failures);
    QString currentLabel() const;

    std::vector<Entry> m_steps;
    QString m_updateTargets[2];
    QSet<QString> m_sweptFolders; // folders whose stale temporaries were removed; worker thread only
    std::atomic<bool> m_cancel { false };
    std::atomic<int> m_current { 0 };
    mutable QMutex m_mutex;
    QString m_currentFile; // under m_mutex: the file being copied, once the copy has named one
};
