#pragma once
// The tree run: walks a local folder and a remote folder recursively, compares them entry by entry,
// creates missing folders on the target side and transfers the files that are missing or, by the
// compare flags, newer or of another size. Every step is posted to a ProgressSink (Channel::Ftp).
// Local folders are always addressed by full paths; the process's current folder is never changed.
//
// A run never claims more than it did: any file or folder that could not be transferred, made or read
// is posted as 501 with a reason (code 30), and the run then ends with 503 instead of 107. Local symbolic
// links are never followed in either direction (FTP has no links): they are skipped with a log line. A
// link the server lists (SFTP, and FTP servers that show them) is neither downloaded nor entered, as what
// it leads to may lie outside the tree; where the server's listing shows a link to a folder as a folder
// (MLSD), a listing that shows links is asked too. A download never enters one folder of the server
// twice: where the server gives each folder a unique fact, a folder met again is left out with a log line.
// The caller holds the job lock, so the run may remove the stale temporaries of earlier runs of this
// machine and data folder (ftp_temp_name.h) on both sides.
#include "engine/progress.h"
#include "ftpsync/ftp_client.h"
#include "util/wildcard.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

// One entry of the per-folder working lists.
struct FtpSyncEntry {
    static constexpr int kMaxNameBytes = 63;

    qint32 Index = -1; // position in the remote listing; -1 for entries made from local ones
    qint32 Matched = 0; // 1 once a local entry of that name was seen (download)
    qint64 Size = 0;
    quint8 Kind = 1; // 0 folder, 1 file, 2 link
    QString Name; // at most 63 bytes (stored text encoding); a longer name is cut
    double Modified = 0; // local wall-clock time as a day count (see util/file_time.h)
    // Set when Name was cut: such an entry is never transferred or visited but reported as failed.
    bool NameCut = false;

    // For comparing: the wall-clock time in seconds (local time for our files; the server's own clock
    // for a LIST date, as the listing gives it) and how precise it is (1, 60 or 86400 seconds).
    qint64 WallSeconds = 0;
    qint32 PrecisionSeconds = 1;
    FtpFileTime Time; // what a download gives its local file
    QString Unique; // the server's unique fact for a listed folder (MLSD); empty where it gave none

    // An entry with its name cut to kMaxNameBytes at a character boundary.
    static FtpSyncEntry make(qint32 index, const QString& name, quint8 kind, qint64 size, double modified);
};

enum FtpDirection : int { FtpUpload = 1, FtpDownload = 2 };

class FtpSynchroniser {
public:
    // Compare flags: 0 transfers every file found on both sides; these bits transfer it only when the
    // source copy is newer or the sizes differ.
    enum : qint32 { CompareNewer = 1, CompareSize = 2 };
    // Filter kinds: 1 age filter, 2 name filter, 3 both; any other value filters nothing.
    enum : qint32 { FilterAge = 1, FilterName = 2 };

    // window receives the run's events and must outlive the object.
    explicit FtpSynchroniser(ProgressSink* window, FtpClientOptions options = {});
    ~FtpSynchroniser();
    FtpSynchroniser(const FtpSynchroniser&) = delete;
    FtpSynchroniser& operator=(const FtpSynchroniser&) = delete;

    // Connects with login. 0 on success, -1 on any failure.
    int Connect(const QString& host, int port, const QString& user, const QString& password);
    // One whole run on a connected client: 106, the folders, then 503 (an upload failed) or 107.
    int SyncTree(const QString& remoteRoot, const QString& localRoot, int direction);
    // One folder level and, recursively, the folders below it.
    int SyncFolder(const QString& remote, const QString& local, int direction);
    // The entries of a remote folder, created on the server first if it cannot be entered; 0 or -2.
    int ListRemote(const QString& remote, int direction, QList<FtpSyncEntry>& list);
    // 0, or -3 when a file failed (the others are still sent).
    int UploadFiles(const QString& remote, const QString& local, const QList<FtpSyncEntry>& list);
    // 0, -4 after a failed file (the others are still tried), -11 when the local folder is no folder.
    int DownloadFiles(const QString& remote, const QString& local, const QList<FtpSyncEntry>& list);

    FtpClient& client() { return m_ftp; }

    qint32 m_policy = 0; // conflict policy, 0 to 2
    qint32 m_compareFlags = 1; // compare flags
    qint32 m_filterKind = 0;
    quint16 m_filterDays = 0;
    QString m_filterPattern;
    qint32 m_taskId = -1;
    bool m_failed = false; // something of this run failed

private:
    bool filteredOut(const QString& name, double modified) const;
    bool uploadOne(FtpClient& ftp, const QString& remote, const QString& local, const FtpSyncEntry& entry) const;
    bool downloadOne(FtpClient& ftp, const QString& remote, const QString& local, const FtpSyncEntry& entry) const;
    // 501 for the item and its reason (thread-safe); failItem also fails the run.
    void postFailure(const QString& name, const QString& reason);
    void failItem(const QString& name, const QString& reason);
    // A second connection for folders of many files, made on first use (on the thread that then uses it);
    // null when the server refuses it.
    FtpClient* helperClient();
    // Moves a folder's files: workOne moves the next one on the given connection and is false when none
    // is left. For a folder of at least kParallelFrom files the second connection shares the work; over
    // SFTP only when it exists or the first files show that it pays for its login (secondConnectionPays).
    void shareWork(qsizetype files, const std::function<bool(FtpClient&)>& workOne);
    void skipLink(const QString& path);
    // Marks as links the folders of a download listing that a listing showing links calls links.
    void markLinks(const QString& remote, FtpListing& listing);
    // True the first time a download meets this folder of the server; a folder met again gets a log line.
    bool firstVisit(const FtpSyncEntry& folder, const QString& remotePath);
    // This level's files moved; the sub-folders to visit are added to folders.
    int uploadLevel(
        const QString& remote, const QString& local, QList<FtpSyncEntry>& remoteList, QList<FtpSyncEntry>& folders);
    int downloadLevel(
        const QString& remote, const QString& local, QList<FtpSyncEntry>& remoteList, QList<FtpSyncEntry>& folders);

    // Folders with at least this many files to move may use the second connection too.
    static constexpr qsizetype kParallelFrom = 8;
    // Files moved on the first connection alone before deciding whether to log in a second time.
    static constexpr qsizetype kTimedFiles = 4;

    FtpClient m_ftp;
    ProgressSink* m_window;
    FtpClientOptions m_options;
    QString m_host, m_user, m_password; // for the second connection; the password is dropped once used
    int m_port = 0;
    qint64 m_loginNs = 0; // how long the first connection took to log in
    bool m_sshLogin = false; // an sftp:// run, whose second login has to pay for itself
    std::unique_ptr<FtpClient> m_helper;
    bool m_helperTried = false;
    mutable PatternList m_patterns; // m_filterPattern, split once
    mutable QString m_patternsOf;
    QSet<QString> m_enteredFolders; // unique facts of the server folders this download entered
};

// True when a second connection, taking half of the filesLeft files that each take perFileNs on one
// connection, saves more time than its login of loginNs costs. A near server (one file in a millisecond
// or two, an SSH login of a tenth of a second) never gains from it; a far one soon does.
bool secondConnectionPays(qint64 loginNs, qint64 perFileNs, qsizetype filesLeft);

// Joins a folder and a name with one "/" (also when the folder already ends in one).
QString joinFtpPath(const QString& folder, const QString& name);
