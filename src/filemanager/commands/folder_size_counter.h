#pragma once
// Counts what a folder holds (bytes of its files, files, folders) on a thread of its own, reporting a
// running total at most every 200 ms and once at the end. Links are counted as entries, never followed.
#include <QObject>
#include <QString>
#include <atomic>

class QElapsedTimer;
class QThread;

class FolderSizeCounter : public QObject {
    Q_OBJECT
public:
    explicit FolderSizeCounter(const QString& folder, QObject* parent = nullptr);
    ~FolderSizeCounter() override; // stops the count and waits for its thread

    void start();
    // Any thread: the count ends at the next entry; no final report follows.
    void stop();
    bool isRunning() const;

signals:
    // Emitted on the counting thread. done is set on the last report of a count that ran to its end.
    void counted(qint64 bytes, qint64 files, qint64 folders, bool done);

private:
    struct Totals {
        qint64 bytes = 0;
        qint64 files = 0;
        qint64 folders = 0;
    };
    void countIn(int dirFd, Totals& totals, const QElapsedTimer& clock, qint64& lastReport);

    const QString m_folder;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop { false };
};
