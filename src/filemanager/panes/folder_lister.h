#pragma once
// Enumerates a folder for a pane off the GUI thread: one readdir pass over the open folder and one statx
// per entry through the folder's descriptor, asking only for the fields the list shows. The result is
// sorted on the worker and handed to the pane in one piece (plus one early piece on slow file systems).
#include "filemanager/panes/merge_plan.h"
#include "filemanager/panes/pane_item.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// Lists folder into items (unsorted). Leaves out "." and "..", our temporary copy names and entries that
// vanish while being listed. partial, when given, is called once with the entries found so far after
// partialAfterMs. Stops early, returning false, when keepGoing says so. *error gets errno on failure.
bool listFolderItems(const QByteArray& folder, PaneItems& items, const std::function<bool()>& keepGoing,
    int partialAfterMs = -1, const std::function<void(const PaneItems&)>& partial = {}, int* error = nullptr);

// The worker thread of one pane. Only the latest request counts: an older listing still running stops at
// its next check and delivers nothing.
class FolderLister : public QObject {
    Q_OBJECT
public:
    explicit FolderLister(QObject* parent = nullptr);
    ~FolderLister() override;

    // Starts listing folder, sorted by sort; returns the request's number. Calls onPartial (at most once,
    // after partialAfterMs(), and only without shown items) and then onFinished, both on the GUI thread and
    // only for the latest request. With shown items, onFinished also gets the plan that merges the new
    // listing into them.
    quint64 list(const QString& folder, const PaneSort& sort, std::shared_ptr<const PaneItems> shown = {});
    // Forgets every running request.
    void cancel();
    // Frees items on the worker thread.
    void dispose(PaneItems&& items);

    // How long a listing runs before it shows what it has found so far.
    static int partialAfterMs();
    static void setPartialAfterMs(int ms);

    // Set by the owner; the items are handed over, not copied.
    std::function<void(quint64 request, PaneItems&& items)> onPartial;
    std::function<void(quint64 request, bool ok, PaneItems&& items, const MergePlan& plan)> onFinished;

private:
    QThread m_thread;
    QObject* m_worker = nullptr; // lives in m_thread
    std::atomic<quint64> m_latest { 0 };
};
