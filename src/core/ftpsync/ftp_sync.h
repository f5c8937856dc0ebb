#pragma once
// The tree run: walks a local folder and a remote folder recursively, compares them entry by entry,
// creates missing folders on the target side and transfers the files that are missing or, by the
// compare flags, newer or of another size. Every step is posted to a ProgressSink (Channel::Ftp).
// Local folders are always addressed by full paths; the process's current folder is never changed.
#include "engine/progress.h"
#include "ftpsync/ftp_client.h"
#include "util/wildcard.h"

#include <QList>
#include <QString>

// One entry of the per-folder working lists.
struct TFtpSyncEntry {
    static constexpr int kMaxNameBytes = 63;

    qint32 Index = -1; // position in the remote listing; -1 for entries made from local ones
    qint32 Matched = 0; // 1 once a local entry of that name was seen (download)
    qint64 Size = 0;
    quint8 Kind = 1; // 0 folder, 1 file, 2 link
    QString Name; // at most 63 bytes (stored text encoding); a longer name is cut
    double Modified = 0; // local wall-clock time as a day count (see util/file_time.h)
    // Set when Name was cut: such an entry is never transferred or visited but reported as failed.
    bool NameCut = false;

    // An entry with its name cut to kMaxNameBytes at a character boundary.
    static TFtpSyncEntry make(qint32 index, const QString& name, quint8 kind, qint64 size, double modified);
};

enum FtpDirection : int { FtpUpload = 1, FtpDownload = 2 };

class TFTPsync {
public:
    // Compare flags: 0 transfers every file found on both sides; these bits transfer it only when the
    // source copy is newer or the sizes differ.
    enum : qint32 { CompareNewer = 1, CompareSize = 2 };
    // Filter kinds: 1 age filter, 2 name filter, 3 both; any other value filters nothing.
    enum : qint32 { FilterAge = 1, FilterName = 2 };

    // window receives the run's events and must outlive the object.
    explicit TFTPsync(ProgressSink* window, FtpClientOptions options = {});
    ~TFTPsync();
    TFTPsync(const TFTPsync&) = delete;
    TFTPsync& operator=(const TFTPsync&) = delete;

    // Connects with login. 0 on success, -1 on any failure.
    int Connect(const QString& host, int port, const QString& user, const QString& password);
    // One whole run on a connected client: 106, the folders, then 503 (an upload failed) or 107.
    int SyncTree(const QString& remoteRoot, const QString& localRoot, int direction);
    // One folder level and, recursively, the folders below it.
    int SyncFolder(const QString& remote, const QString& local, int direction);
    // The entries of a remote folder, created on the server first if it cannot be entered; 0 or -2.
    int ListRemote(const QString& remote, int direction, QList<TFtpSyncEntry>& list);
    // 0, or -3 after the first failed file (the rest of the folder is left).
    int UploadFiles(const QString& remote, const QString& local, const QList<TFtpSyncEntry>& list);
    // 0, -4 after a failed file (the others are still tried), -11 when the local folder is no folder.
    int DownloadFiles(const QString& remote, const QString& local, const QList<TFtpSyncEntry>& list);

    FtpClient& client() { return m_ftp; }

    qint32 FPolicy = 0; // conflict policy, 0 to 2
    qint32 FSelectFlags = 1; // compare flags
    qint32 FFilterKind = 0;
    quint16 FFilterDays = 0;
    QString FFilterPattern;
    qint32 FTaskId = -1;
    bool FFailed = false; // an upload of this run failed

private:
    bool filteredOut(const QString& name, double modified) const;
    bool uploadOne(const QString& remote, const QString& local, const TFtpSyncEntry& entry);
    bool downloadOne(const QString& remote, const QString& local, const TFtpSyncEntry& entry);

    FtpClient m_ftp;
    ProgressSink* m_window;
    mutable PatternList m_patterns; // FFilterPattern, split once
    mutable QString m_patternsOf;
};

// Joins a folder and a name with one "/" (also when the folder already ends in one).
QString joinFtpPath(const QString& folder, const QString& name);
