#pragma once
// "keepwell.pid" in the data folder: the running monitor (tray program or daemon) holds a lock on it for its
// whole life and keeps its state there. The lock goes with the process, so a crash leaves nothing that reads
// as running.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct MonitorState {
    qint64 pid = 0;
    QDateTime started; // when monitoring started: the minute ticks follow every 60 s from here
    QList<qint32> runningTasks; // task ids whose runs have started and not yet ended
};

class MonitorLock {
public:
    MonitorLock() = default;
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;
    ~MonitorLock(); // releases the lock

    // Takes the lock of this data folder. False when another monitor holds it (problem names its pid) or the
    // file cannot be opened (problem says why).
    bool acquire(QString* problem);
    // Rewrites the state in the locked file; the pid is this process's.
    void write(const MonitorState& state);

private:
    int m_fd = -1;
};

// The path of the lock file of the data folder.
QString monitorLockPath();
// The state of the monitor running on this data folder, or nullopt when none holds the lock.
std::optional<MonitorState> runningMonitor();
