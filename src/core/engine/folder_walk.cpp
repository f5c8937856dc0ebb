#include "engine/folder_walk.h"

#include "platform/copy_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

std::atomic<FolderWalkHook> g_hook { nullptr };

// One folder pair of the tree: in, the pair to list; once listed, its entry with the items it received
// and the pairs below it. Written by the one thread that lists it, read when every thread has finished.
struct WalkNode {
    CopyFolderPair entry;
    bool inPlan = false;
    ItemProblems notes;
    std::vector<std::unique_ptr<WalkNode>> children;
};

class FolderWalk {
public:
    FolderWalk(int compareFlags, const CopyTaskContext* task)
        : m_compareFlags(compareFlags)
        , m_task(task)
    {
    }

    void queue(WalkNode* node) { m_queue.push_back(node); }

    // Takes pairs from the queue until it is empty and no thread is listing one (whose subfolders would
    // come next). Runs on the caller and on the copy workers at once.
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_busy == 0; });
            if (m_queue.empty())
                return;
            WalkNode* node = m_queue.front();
            m_queue.pop_front();
            if (stopRequested()) {
                m_stopped = true;
                m_queue.clear();
                m_wake.notify_all();
                continue;
            }
            ++m_busy;
            lock.unlock();
            list(*node);
            lock.lock();
            for (const auto& child : node->children)
                m_queue.push_back(child.get());
            --m_busy;
            m_wake.notify_all();
        }
    }

    bool stopped() const { return m_stopped; }

private:
    bool stopRequested() const { return m_task && m_task->scan && m_task->scan->stopRequested(); }

    // Lists and pairs one folder pair. A listing thread.
    void list(WalkNode& node)
    {
        CopyFolderPair& entry = node.entry;
        if (m_task && m_task->scan)
            m_task->scan->folderStarted(entry.SourceDir);
        if (const FolderWalkHook hook = g_hook.load())
            hook(entry.SourceDir);
        CopyItemList sourceItems;
        CopyItemList destItems;
        int error = 0;
        if (!listFolderItems(entry.SourceDir, m_task, sourceItems, &error))
            setListFailure(entry, entry.SourceDir, error);
        else if (!listDestinationItems(entry.DestDir, destItems, &error))
            setListFailure(entry, entry.DestDir, error);
        if (!entry.ListError.isEmpty()) {
            // Nothing goes into or below a folder whose content is not known (CompareFolderItems).
            node.inPlan = true;
            return;
        }
        std::vector<CopyFolderPair> subfolders;
        pairFolderLevel(
            entry, sourceItems, m_compareFlags, destItems, m_task && m_task->notes ? &node.notes : nullptr, subfolders);
        node.inPlan = !entry.Items.empty();
        if (!node.inPlan)
            entry = {}; // only its subfolders are still needed
        node.children.reserve(subfolders.size());
        for (CopyFolderPair& sub : subfolders) {
            node.children.push_back(std::make_unique<WalkNode>());
            node.children.back()->entry = std::move(sub);
        }
    }

    const int m_compareFlags;
    const CopyTaskContext* m_task;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<WalkNode*> m_queue;
    int m_busy = 0; // threads listing a pair
    bool m_stopped = false;
};

} // namespace

bool walkFolderPairs(CopyPlan& plan, std::vector<CopyFolderPair> pairs, int compareFlags, const CopyTaskContext* task)
{
    if (pairs.empty())
        return true;
    std::vector<std::unique_ptr<WalkNode>> roots;
    roots.reserve(pairs.size());
    FolderWalk walk(compareFlags, task);
    for (CopyFolderPair& pair : pairs) {
        roots.push_back(std::make_unique<WalkNode>());
        roots.back()->entry = std::move(pair);
        walk.queue(roots.back().get());
    }
    {
        // A helper that starts late, or never gets a pool thread, finds the queue empty and returns.
        const int helpers = CopyBatch::poolThreads();
        CopyBatch batch(std::max(1, helpers));
        for (int i = 0; i < helpers; ++i)
            batch.add([&walk] { walk.work(); });
        walk.work();
        batch.wait();
    }

    // Depth first, a folder before its subfolders, each level in listing order.
    std::vector<WalkNode*> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        WalkNode* node = stack.back();
        stack.pop_back();
        if (node->inPlan)
            plan.push_back(std::move(node->entry));
        if (task && task->notes)
            task->notes->insert(task->notes->end(), node->notes.begin(), node->notes.end());
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return !walk.stopped();
}

void setFolderWalkHookForTests(FolderWalkHook hook)
{
    g_hook.store(hook);
}
