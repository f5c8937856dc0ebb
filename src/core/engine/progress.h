#pragma once
// Progress events of backup and FTP runs. Workers never touch a window: they post events to a sink,
// which the monitor queues to its main thread, the command line prints, and the tests record.
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

enum class Channel { Backup, Ftp };

struct ProgressEvent {
    Channel channel = Channel::Backup;
    int code = 0;
    qint64 number = 0; // task id or worker number, for codes that carry a number
    QString text; // the text, for codes that carry one
    bool operator==(const ProgressEvent&) const = default;
};

// Receives the events of runs. post() is called on worker threads; it is thread-safe and never blocks
// on the GUI.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void post(ProgressEvent event) = 0;
};

// Codes of the backup channel.
namespace BackupCode {
enum : int {
    RunStarted = 1,
    CopyPhaseEnded = 2,
    ItemCopied = 4,
    FolderDeleted = 5,
    FileDeleted = 6,
    FolderCopied = 7,
    RunEnded = 8,
    FolderCopyFailed = 9,
    FolderDeleteFailed = 10,
    CopyFailed = 11,
    DeleteFailed = 12,
    SourceMissing = 13,
    ZipRunStarted = 14,
    ZipRunEnded = 15,
    ZipFileAdded = 16,
    ZipOldArchiveDeleted = 18,
    ZipBuilding = 19,
    ZipFailed = 20,
    ZipFileFailed = 21,
    // Follows a failed item of any run (text: the item and the system's reason, one line), so the log
    // says what failed and why, not only in which folder.
    ItemFailureReason = 30,
    // An item a run leaves out on purpose and is not a failure (a socket or pipe in the source, the
    // destination inside its own source); text: the item and why, one line.
    ItemSkipped = 31,
};
}

// Convenience posting for one channel.
inline void postNumber(ProgressSink* sink, Channel channel, int code, qint64 number)
{
    if (sink)
        sink->post({ channel, code, number, {} });
}
inline void postText(ProgressSink* sink, Channel channel, int code, const QString& text)
{
    if (sink)
        sink->post({ channel, code, 0, text });
}

// The text of an ItemFailureReason event: the item as a person reads it (control characters escaped, so a
// name cannot start a new log line) and the reason.
QString failureReasonText(const QString& item, const QString& reason);

// Posts an ItemFailureReason event on the channel.
void postFailureReason(ProgressSink* sink, Channel channel, const QString& item, const QString& reason);

// Posts an ItemSkipped event (backup channel code 31) with the item and why it was left out.
void postSkipNote(ProgressSink* sink, Channel channel, const QString& item, const QString& reason);

// The log line of an ItemFailureReason event's text and of an ItemSkipped event's text, the same in both
// programs' logs.
QString failureReasonLine(const QString& text);
QString skipNoteLine(const QString& text);

// A sink that keeps every event, in order; for tests and for callers that render afterwards.
class RecordingSink : public ProgressSink {
public:
    void post(ProgressEvent event) override
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(std::move(event));
    }
    QList<ProgressEvent> events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QList<int> codes() const
    {
        QMutexLocker lock(&m_mutex);
        QList<int> result;
        for (const auto& e : m_events)
            result.append(e.code);
        return result;
    }

private:
    mutable QMutex m_mutex;
    QList<ProgressEvent> m_events;
};
