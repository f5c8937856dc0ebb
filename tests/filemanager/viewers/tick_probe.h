#pragma once
// How long the window thread goes without serving its event loop: a timer that should tick every few
// milliseconds notes the longest gap between two of its ticks. A bound on that gap is no measure of speed;
// it only has to be far above a tick, and far below what a load done on the window thread takes.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class TickProbe {
public:
    explicit TickProbe(int intervalMs = 5)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
        m_clock.start();
        m_timer.start();
    }
    // The longest gap so far, the one still open included.
    qint64 longestGapMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }
    int ticks() const { return m_ticks; }

private:
    void note()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};
