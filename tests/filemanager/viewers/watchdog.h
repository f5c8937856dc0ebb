#pragma once
// Ends the test program when a step it guards has not returned within a generous bound: a load that is
// quadratic or blocks for good fails the test instead of hanging the suite. The bound is no measure of
// speed; it only has to be far above what a sound implementation needs, even under the sanitizers.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : m_thread([this, limit, what = std::move(what)] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr, "watchdog: %s did not return within %lld s\n", what.c_str(),
                    static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last: starts once the rest is built
};
