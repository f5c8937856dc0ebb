#include "platform/copy_workers.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

// The process-wide queue and its threads. Created at first use; its threads are joined at exit.
class CopyPool {
public:
    static CopyPool& instance()
    {
        static CopyPool pool;
        return pool;
    }

    int threadCount() const { return static_cast<int>(m_threads.size()); }

    // False when the queue already holds limit jobs of this batch: the caller runs the job itself.
    bool tryPush(CopyBatch* batch, std::function<void()>& job, int limit)
    {
        if (m_threads.empty())
            return false;
        std::lock_guard lock(m_mutex);
        if (queuedFor(batch) >= limit)
            return false;
        m_queue.push_back({ batch, std::move(job) });
        m_wake.notify_one();
        return true;
    }

    // Takes a queued job of batch (or of any batch when batch is null); false when there is none.
    bool tryRunOne(CopyBatch* batch)
    {
        Item item;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(
                m_queue.begin(), m_queue.end(), [batch](const Item& i) { return !batch || i.batch == batch; });
            if (it == m_queue.end())
                return false;
            item = std::move(*it);
            m_queue.erase(it);
        }
        run(item);
        return true;
    }

private:
    struct Item {
        CopyBatch* batch = nullptr;
        std::function<void()> job;
    };

    CopyPool()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned helpers = std::min(cores, 4u) - 1;
        for (unsigned i = 0; i < helpers; ++i) {
            try {
                m_threads.emplace_back([this] { loop(); });
            } catch (...) {
                break; // fewer helpers; callers run the jobs themselves
            }
        }
    }
    ~CopyPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    int queuedFor(CopyBatch* batch) const
    {
        return static_cast<int>(
            std::count_if(m_queue.begin(), m_queue.end(), [batch](const Item& i) { return i.batch == batch; }));
    }

    static void run(Item& item)
    {
        item.job();
        item.job = nullptr;
        item.batch->finishedOne();
    }

    void loop()
    {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            run(item);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

CopyBatch::CopyBatch(int maxPending)
    : m_maxPending(std::max(1, maxPending))
{
}

CopyBatch::~CopyBatch()
{
    wait();
}

int CopyBatch::poolThreads()
{
    return CopyPool::instance().threadCount();
}

void CopyBatch::add(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_unfinished;
    }
    CopyPool& pool = CopyPool::instance();
    if (pool.tryPush(this, job, m_maxPending))
        return;
    // Queue full (or no pool): run one of ours that waits, or this one, here.
    if (pool.tryRunOne(this)) {
        if (pool.tryPush(this, job, m_maxPending))
            return;
    }
    job();
    finishedOne();
}

void CopyBatch::wait()
{
    CopyPool& pool = CopyPool::instance();
    while (pool.tryRunOne(this)) { }
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_unfinished == 0; });
}

bool CopyBatch::runOneQueued()
{
    return CopyPool::instance().tryRunOne(this);
}

void CopyBatch::finishedOne()
{
    std::lock_guard lock(m_mutex);
    if (--m_unfinished == 0)
        m_done.notify_all();
}
