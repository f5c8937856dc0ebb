#pragma once
// The stall meter: reports every stretch in which the window thread did not get back to its event loop for
// at least a given time, with the event it was handling. Off unless BRINDLE_STALL_MS is set.
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class StallMeter : public QObject {
public:
    // Receives one finished line per stall, "brindle: window thread stalled 412 ms in <what>"; called on the
    // meter's own thread.
    using Sink = std::function<void(const QString& line)>;

    // Starts watching the thread this is made on (the window thread) at once. Without a sink the lines go
    // to standard error.
    explicit StallMeter(std::chrono::milliseconds threshold, Sink sink = {});
    ~StallMeter() override;

    // A meter when BRINDLE_STALL_MS holds a whole number of milliseconds above 0, else none (a value that
    // is not such a number is reported on standard error).
    static std::unique_ptr<StallMeter> fromEnvironment();

protected:
    // Notes which event the window thread starts handling; the receiver's names are copied here because
    // the meter's thread must not touch the object.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Dispatch {
        std::chrono::steady_clock::time_point at;
        int type = 0;
        const char* className = nullptr; // static meta-object data, safe to read from any thread
        const char* parentClassName = nullptr;
        QString objectName;
    };

    void watch(); // the meter's thread
    void answerPing(quint64 number); // the window thread
    static QString describe(const Dispatch& dispatch);
    // The event whose handling took the longest part of the stall from sent to answered.
    const Dispatch* culprit(
        std::chrono::steady_clock::time_point sent, std::chrono::steady_clock::time_point answered) const;

    const std::chrono::microseconds m_threshold;
    const std::chrono::microseconds m_interval;
    Sink m_sink;
    QObject* m_pingTarget = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    quint64 m_answered = 0;
    std::chrono::steady_clock::time_point m_answeredAt;
    // The latest events handled, oldest first from m_next; a ring, so that a stall can be laid to the
    // event after which the loop went quiet longest.
    static constexpr size_t kRecent = 64;
    std::array<Dispatch, kRecent> m_recent;
    size_t m_next = 0;
    std::thread m_thread;
};
