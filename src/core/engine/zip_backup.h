#pragma once
// Zip backup: packs a task's source folder, through its age and name filters, into one time-stamped ZIP
// archive in the destination folder, and keeps only the newest archives of the task.
#include "engine/progress.h"
#include "engine/zip_writer.h"
#include "storage/task_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PatternList;
struct stat;

// One zip backup run. Filled by the zip worker, used once. Runs on the zip worker thread, under the job
// lock held by its caller; it never changes the process's current folder.
class ZipBackup {
public:
    ZipBackup();
    ~ZipBackup();
    ZipBackup(const ZipBackup&) = delete;
    ZipBackup& operator=(const ZipBackup&) = delete;

    void setSink(ProgressSink* sink) { m_sink = sink; }
    void setCompressLevel(qint16 level) { m_compressLevel = level; } // 1 low, 2 medium, 3 high, 0 none chosen
    void setPassword(const QString& password) { m_password = password; } // kept, never applied
    void setNameFilter(const QString& filter) { m_nameFilter = filter; } // empty: no name filter
    void setAgeLimit(quint16 days) { m_ageLimit = days; } // 0: no age filter
    void setKeepCount(quint8 count) { m_keepCount = count; } // 0: no stamp, no rotation
    void setTaskId(qint32 id) { m_taskId = id; }
    // The time used for the stamp and the file ages; invalid (the default) means the current time.
    void setNow(const QDateTime& now) { m_now = now; }
    // Asked before each file is packed and while the archive is written: true stops the run, and no
    // archive is written (an archive that existed stays as it was). Called on the run's thread.
    void setStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    // Builds one archive from sourceFolder (recursively; paths are names from util/native_name.h): posts 19
    // with the archive's name; once the archive is on the disk, 16 per packed file, and 21 per file that
    // could not be packed; 20 followed by the item and the reason (30) on every failure, including a source
    // folder or subfolder that cannot be listed; then, with a keep count of at least 1 and unless the
    // archive or the source failed, rotates the task's archives (18 per deleted archive). The destination
    // folder, when it lies inside the source, is left out (one 30 line says so). A stop (setStopCheck) ends
    // the run with 20 and 30, without an archive and without rotating. 0 on success, -1 when anything
    // failed. An empty source folder creates no archive.
    qint32 MakeArchive(const QString& archivePath, const QString& sourceFolder);
    // Adds the files of source folder + subfolder (a path relative to the source folder, "" for the top),
    // recursively, to the archive of the MakeArchive call in progress. Symbolic links are stored as links,
    // never followed. 0 when every file was queued, -1 otherwise (also when called outside MakeArchive).
    qint32 AddFolderToArchive(const QString& archiveName, const QString& subfolder);
    // Deletes each of the task's stamped archives beside archivePath (given without stamp) that has at
    // least keep-count archives with a strictly later time, so files with equal times are kept or deleted
    // together. Only whole archives in regular files named exactly head + "[yy-mm-dd-hhnn]." + tail count
    // and are touched. A folder that cannot be opened or an archive that cannot be deleted posts 20 and 30.
    void RotateArchives(const QString& archivePath);

    // archivePath with "[yy-mm-dd-hhnn]." put in place of the last "." of its file name (or at its end).
    static QString stampedArchiveName(const QString& archivePath, const QDateTime& localTime);
    // True when fileName is head + "[yy-mm-dd-hhnn]." + tail with a plausible stamp.
    static bool isStampedName(const QByteArray& fileName, const QByteArray& head, const QByteArray& tail);
    // The archive comment, GBK-encoded, without a closing line break.
    static QByteArray archiveComment();
    // The deflate level for a task's compression level: 1 → 1, 2 → 6, 3 → 9, anything else → 6.
    static int deflateLevel(qint16 compressLevel);

private:
    // What became of one item of the walk; reported in listing order once the archive is written.
    struct Outcome {
        enum Kind { Queued, FileFailed, FolderFailed, ArchiveFailed, LeftOut } kind;
        QString item; // Queued: the entry name; otherwise the full path of what failed or was left out
        QString fileName; // the file's own name, for 16 and 21
        QString reason;
    };

    QDateTime now() const;
    bool isArchiveItself(quint64 device, quint64 inode) const;
    bool isDestination(const QByteArray& folder) const;
    bool isTaskArchiveName(const QByteArray& fileName) const;
    bool ensureArchiveOpen();
    bool addEntry(const QByteArray& fullPath, const QString& entryName, const QString& fileName, const struct stat& st);
    void fileFailed(const QByteArray& fullPath, const QString& fileName, const QString& reason);
    void folderFailed(const QByteArray& folder, const QString& reason);
    void noteLeftOut(const QByteArray& folder, const QString& reason);
    void postFailure(const QString& item, const QString& reason);
    void reportOutcomes(const ZipWriter::CommitResult* written);

    qint16 m_compressLevel = 0;
    QString m_password;
    QString m_nameFilter;
    quint16 m_ageLimit = 0;
    quint8 m_keepCount = 0;
    qint32 m_taskId = 0;
    ProgressSink* m_sink = nullptr;
    QString m_sourceFolder;
    QDateTime m_now;
    std::function<bool()> m_stopRequested;

    // State of one MakeArchive call.
    QDateTime m_runTime;
    QString m_archivePath; // as given, without stamp
    QString m_archiveName;
    std::optional<std::pair<quint64, quint64>> m_existingArchive; // device and inode, when it exists
    std::optional<std::pair<quint64, quint64>> m_destination; // device and inode of the archive's folder
    std::unique_ptr<ZipWriter> m_writer;
    std::unique_ptr<PatternList> m_patterns;
    std::vector<Outcome> m_outcomes;
    bool m_openFailed = false;
    bool m_sourceFailed = false;
    bool m_destinationNoted = false;
    bool m_failed = false;
    bool m_stopped = false;
};

// The archive path of a zip task: destination folder + "/" + archive name, with ".zip" appended unless
// the name already ends in ".zip" in any letter case.
QString zipTaskArchivePath(const BackupTask& task);

// The zip worker's run of one task, without the lock and the start hand-over (the caller holds the job
// lock): posts 14, builds the archive (MakeArchive), posts 15. now: the time of the run; invalid means
// the current time. stopRequested: see ZipBackup::setStopCheck. Runs on the zip worker thread.
void RunZipBackup(const BackupTask& task, ProgressSink* sink, const QDateTime& now = {},
    const std::function<bool()>& stopRequested = {});
