#pragma once
// The lock that every read-modify-write of a shared data file (backup.dat, BackLog.txt, BackRec.dat) holds
// for its whole cycle. The monitor, brindle, the command line and the daemon may all write these files.
#include <QString>

class DataFileLock {
public:
    static constexpr const char* kFileName = "DataFiles.lock";

    // Takes an exclusive flock on "DataFiles.lock" in folder, waiting as long as another process holds it.
    // Threads of one process take turns; a thread that holds the lock may take it again (nested cycles).
    // When the lock file cannot be opened (an unwritable folder) the cycle goes on unlocked: the write it
    // guards fails on its own and reports why.
    explicit DataFileLock(const QString& folder);
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    bool isLocked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
};

// The lock for the folder that holds filePath.
QString folderOfFile(const QString& filePath);
