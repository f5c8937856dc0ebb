#pragma once
// Reading and decoding a file for a viewer on the thread pool, so that the window thread only takes the
// finished pieces. Each new load makes the one before it stale: a stale load is told to stop, and whatever
// it still posts is dropped on arrival, so a file chosen earlier can never show over one chosen later.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// One load: the worker asks whether it should go on, and posts its results to the window thread.
class LoadTicket {
public:
    // Worker side: the load was replaced or its viewer is gone; stop early.
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    // Any thread: runs step on the window thread later, unless the load is stale by then. The steps of one
    // load arrive in the order posted. They are queued on the application object, which outlives every
    // viewer, and the check on arrival is what keeps a gone viewer from being touched.
    static void post(const std::shared_ptr<LoadTicket>& ticket, std::function<void()> step)
    {
        if (ticket->cancelled())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [ticket, step = std::move(step)] {
                if (!ticket->cancelled())
                    step();
            },
            Qt::QueuedConnection);
    }

private:
    std::atomic<bool> m_cancelled { false };
};

// The loads of one viewer: at most one is current. Window thread only.
class BackgroundLoads {
public:
    BackgroundLoads() = default;
    BackgroundLoads(const BackgroundLoads&) = delete;
    BackgroundLoads& operator=(const BackgroundLoads&) = delete;
    ~BackgroundLoads() { cancel(); }

    // Makes the current load stale and runs work(ticket) on the pool as the new current one.
    template <typename Work> std::shared_ptr<LoadTicket> start(Work work)
    {
        cancel();
        m_current = std::make_shared<LoadTicket>();
        QThreadPool::globalInstance()->start([ticket = m_current, work = std::move(work)]() mutable {
            if (!ticket->cancelled())
                work(ticket);
        });
        return m_current;
    }
    // Makes the current load stale, if any.
    void cancel()
    {
        if (m_current)
            m_current->cancel();
        m_current.reset();
    }
    bool isCurrent(const std::shared_ptr<LoadTicket>& ticket) const { return ticket && ticket == m_current; }
    std::shared_ptr<LoadTicket> current() const { return m_current; }
    bool active() const { return m_current != nullptr; }
    // The load is over (shown or failed): it stays valid but no longer counts as running.
    void finish() { m_current.reset(); }

private:
    std::shared_ptr<LoadTicket> m_current;
};
