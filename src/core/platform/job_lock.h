#pragma once
// The job lock: at most one backup or FTP run at a time on the machine, across both programs.
// It is an flock on <data folder>/FileBackup.lock, taken on the holder's own open file, so it also
// serialises threads of one process and is released by the kernel if the process dies.
#include <QString>
#include <functional>

class JobLock {
public:
    // Blocks without a time limit until the lock is held. If the lock file cannot be opened the run
    // goes on unlocked (held() is false), as a run must never be refused for want of a lock file.
    JobLock();
    // For tests and callers with their own data folder.
    explicit JobLock(const QString& lockFilePath);
    // As above, but a wait that may be given up: giveUp is asked before the first try and every 50 ms while
    // another holds the lock; once it says true the wait ends with held() false and abandoned() true. The
    // wait keeps its place among the other waiters until then.
    explicit JobLock(const std::function<bool()>& giveUp);
    JobLock(const QString& lockFilePath, const std::function<bool()>& giveUp);
    ~JobLock();
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // The wait was given up: the run must not start.
    bool abandoned() const { return m_abandoned; }
    static QString defaultPath();

private:
    int m_fd = -1;
    bool m_abandoned = false;
};
