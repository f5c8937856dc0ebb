#pragma once
// A small process-wide pool of threads that run file copies, so that one operation uses every core.
// Jobs are grouped in batches; the thread that owns a batch helps run jobs while it waits, so a batch
// always finishes even when the pool has no threads (one core).
#include <condition_variable>
#include <functional>
#include <mutex>

class CopyBatch {
public:
    // maxPending bounds the jobs queued and not yet started: add() runs jobs itself past that bound,
    // which keeps memory and open descriptors of a huge tree in check.
    explicit CopyBatch(int maxPending = 64);
    ~CopyBatch(); // waits for every job of the batch
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Queues job; it runs on a pool thread or on this thread, before wait() returns.
    void add(std::function<void()> job);
    // Runs queued jobs on this thread and returns when every job of the batch has finished.
    void wait();
    // Runs one job of the batch that no thread has taken yet, on this thread; false when there is none.
    bool runOneQueued();

    // Threads of the pool besides the callers' own (0 on a single core).
    static int poolThreads();

private:
    friend class CopyPool;
    void finishedOne();

    int m_maxPending;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_unfinished = 0; // queued or running
};
