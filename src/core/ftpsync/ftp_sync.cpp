/*
 * Synchronises a folder tree over one FtpClient. SyncTree checks the start. SyncFolder lists the
 * remote folder through ListRemote, pairs its entries with the local ones by name, and picks the
 * files to transfer and the folders to enter. It then passes the files to UploadFiles or
 * DownloadFiles and recurses into each folder. Every step posts FtpCode events to the window.
 * FFailed is shared across the whole recursion: any step may set it, and SyncTree reads it at the
 * end to report the run. Names longer than kMaxNameBytes in GBK are cut and flagged; such entries
 * never match, enter or transfer successfully.
 */
#include "ftpsync/ftp_sync.h"

#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_policy.h"
#include "util/file_time.h"
#include "util/gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

struct LocalEntry {
    QString name;
    bool folder = false; // a real folder, not a link to one
    bool file = false; // a regular file, or a link to one
    qint64 size = 0;
    // A day count in local time, on the same scale as TFtpSyncEntry::Modified, so the two compare
    // directly.
    double modified = 0;
};

double localDayCount(const QDateTime& time)
{
    // Converting to local time first puts remote UTC times and local file times in one zone.
    return dateTimeToDayCount(time.toLocalTime());
}

// Every entry of a local folder, hidden ones included, "." and ".." left out, sorted by name.
QList<LocalEntry> localEntries(const QString& folder)
{
    QList<LocalEntry> result;
    const QFileInfoList infos
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    result.reserve(infos.size());
    for (const QFileInfo& info : infos) {
        LocalEntry e;
        e.name = info.fileName();
        // isDir follows links, so the isSymLink test keeps a link to a folder from being entered.
        e.folder = info.isDir() && !info.isSymLink();
        e.file = info.isFile();
        e.size = info.size();
        e.modified = localDayCount(info.lastModified());
        result.append(std::move(e));
    }
    return result;
}

// The first entry of the list with exactly this name; entries whose names were cut never match.
TFtpSyncEntry* findByName(QList<TFtpSyncEntry>& list, const QString& name)
{
    for (TFtpSyncEntry& entry : list)
        if (!entry.NameCut && entry.Name == name)
            return &entry;
    return nullptr;
}

bool nameTooLong(const QString& name)
{
    // Uses the limit that TFtpSyncEntry::make cuts at. A new local folder whose name would be cut
    // on the server is reported instead of made.
    return toGbk(name).size() > TFtpSyncEntry::kMaxNameBytes;
}

} // namespace

QString joinFtpPath(const QString& folder, const QString& name)
{
    // An empty folder leaves the bare name, relative to the login folder.
    if (folder.isEmpty())
        return name;
    // "a" and "x" give "a/x"; "/" and "x" give "/x" without a doubled slash.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

TFtpSyncEntry TFtpSyncEntry::make(qint32 index, const QString& name, quint8 kind, qint64 size, double modified)
{
    TFtpSyncEntry entry;
    entry.Index = index;
    entry.Kind = kind;
    entry.Size = size;
    entry.Modified = modified;
    const QByteArray bytes = toGbk(name);
    // The name is cut to the prefix gbkPrefixLength allows and flagged. The flag keeps it out of
    // findByName and makes its transfer fail.
    if (bytes.size() > kMaxNameBytes) {
        entry.Name = fromGbk(QByteArrayView(bytes).first(gbkPrefixLength(bytes, kMaxNameBytes)));
        entry.NameCut = true;
    } else {
        entry.Name = name;
    }
    return entry;
}

TFTPsync::TFTPsync(ProgressSink* window, FtpClientOptions options)
    : m_ftp(std::move(options))
    , m_window(window)
{
}

TFTPsync::~TFTPsync() = default;

int TFTPsync::Connect(const QString& host, int port, const QString& user, const QString& password)
{
    return m_ftp.connect(host, port, user, password) ? 0 : -1;
}

bool TFTPsync::filteredOut(const QString& name, double modified) const
{
    // Only kinds 1 to 3 filter; any other value lets every entry through.
    if (FFilterKind < FilterAge || FFilterKind > (FilterAge | FilterName))
        return false;
    if (FFilterKind & FilterAge) {
        // Example: FFilterDays 7 and a file changed 3 days ago gives age 3, which is under 7, so
        // the file is left out. A remote time of 0 (unknown) gives a huge age and passes.
        const double age = localDayCount(QDateTime::currentDateTime()) - modified;
        if (static_cast<double>(FFilterDays) > age)
            return true;
    }
    if (FFilterKind & FilterName) {
        // The pattern list is rebuilt only when FFilterPattern has changed since it was last
        // parsed.
        if (m_patternsOf != FFilterPattern) {
            m_patterns = PatternList(FFilterPattern);
            m_patternsOf = FFilterPattern;
        }
        if (!m_patterns.matches(name))
            return true;
    }
    return false;
}

int TFTPsync::SyncTree(const QString& remoteRoot, const QString& localRoot, int direction)
{
    postFtpText(m_window, FtpCode::TreeRunStarted, remoteRoot);
    FFailed = false;
    if (direction == FtpUpload && !QFileInfo(localRoot).isDir()) {
        // Nothing to upload from is a failed run, not an empty success.
        postFtpText(m_window, FtpCode::FileFailed, localRoot);
        FFailed = true;
    }
    // -3 when the upload source is missing. Otherwise it is SyncFolder's result for the root
    // folder's own transfers; failures deeper down show only in FFailed.
    const int result = FFailed ? -3 : SyncFolder(remoteRoot, localRoot, direction);
    if (FFailed)
        postFtpNumber(m_window, FtpCode::TreeRunFailed, FTaskId);
    else
        postFtpText(m_window, FtpCode::TreeRunEnded, remoteRoot);
    return result;
}

int TFTPsync::SyncFolder(const QString& remote, const QString& local, int direction)
{
    postFtpText(m_window, FtpCode::FolderListing, remote);
    QList<TFtpSyncEntry> remoteList;
    // -2 when the folder cannot be listed even after ListRemote tries to make it; nothing is
    // transferred or entered then.
    if (ListRemote(remote, direction, remoteList) != 0)
        return -2;
    postFtpText(m_window, FtpCode::FolderListed, remote);

    QList<TFtpSyncEntry> transfers;
    QList<TFtpSyncEntry> folders;
    int result = 0;

    if (direction == FtpUpload) {
        for (const LocalEntry& e : localEntries(local)) {
            if (!e.folder && !e.file)
                continue; // links to folders, devices, pipes: never followed or read
            if (filteredOut(e.name, e.modified))
                continue;
            TFtpSyncEntry* found = findByName(remoteList, e.name);
            // A local folder whose name is already on the server is entered without being made.
            if (found && e.folder) {
                folders.append(*found);
            } else if (found) {
                // Example: CompareFlags 1 with a remote time of 10.5 days and a local one of 10.7
                // uploads the file. Flags 0 upload every matched file.
                if (FSelectFlags == 0 || ((FSelectFlags & CompareNewer) && found->Modified < e.modified)
                    || ((FSelectFlags & CompareSize) && found->Size != e.size))
                    transfers.append(*found);
            } else if (e.folder) {
                if (nameTooLong(e.name)) {
                    postFtpText(m_window, FtpCode::FileFailed, e.name);
                    FFailed = true;
                    continue;
                }
                // A failed makeDir posts nothing. The folder is still queued, and ListRemote's own
                // make-and-retry decides whether it can be entered.
                if (m_ftp.makeDir(joinFtpPath(remote, e.name)))
                    postFtpText(m_window, FtpCode::RemoteFolderMade, e.name);
                // Index -1 marks an entry new on the server, so uploadOne puts it without
                // consulting the policy. Kind 0 is a folder and 1 is a file.
                folders.append(TFtpSyncEntry::make(-1, e.name, 0, 0, e.modified));
            } else {
                transfers.append(TFtpSyncEntry::make(-1, e.name, 1, e.size, e.modified));
            }
        }
        postFtpText(m_window, FtpCode::FolderUploading, remote);
        result = UploadFiles(remote, local, transfers);
        postFtpText(m_window, FtpCode::FolderUploaded, remote);
    } else if (direction == FtpDownload) {
        // mkpath's result is not checked here. DownloadFiles fails every file when local is still
        // not a folder.
        if (!QFileInfo::exists(local)) {
            QDir().mkpath(local);
            postFtpText(m_window, FtpCode::LocalFolderMade, local);
        }
        for (const LocalEntry& e : localEntries(local)) {
            // Local entries missing on the server are ignored, so a download never deletes
            // anything.
            TFtpSyncEntry* found = findByName(remoteList, e.name);
            if (!found)
                continue;
            if (found->Kind == 0)
                folders.append(*found);
            else if (FSelectFlags == 0 || ((FSelectFlags & CompareNewer) && found->Modified > e.modified)
                || ((FSelectFlags & CompareSize) && found->Size != e.size))
                transfers.append(*found);
            // Matched is set whether or not the file was chosen, so the loop below adds only
            // entries missing locally.
            found->Matched = 1;
        }
        for (const TFtpSyncEntry& entry : std::as_const(remoteList)) {
            if (entry.Matched)
                continue;
            // Files missing locally are all downloaded without comparison; the filter was already
            // applied in ListRemote.
            if (entry.Kind != 0) {
                transfers.append(entry);
                continue;
            }
            // A cut folder name is reported and not made, and in a download FFailed stays as it
            // was.
            if (entry.NameCut) {
                postFtpText(m_window, FtpCode::FileFailed, entry.Name);
                continue;
            }
            const QString path = joinFtpPath(local, entry.Name);
            // A folder that cannot be made is neither reported nor entered.
            if (QDir().mkdir(path)) {
                postFtpText(m_window, FtpCode::LocalFolderMade, path);
                folders.append(entry);
            }
        }
        postFtpText(m_window, FtpCode::FolderDownloading, remote);
        result = DownloadFiles(remote, local, transfers);
        postFtpText(m_window, FtpCode::FolderDownloaded, remote);
    }

    // Sub-folders are visited after this folder's transfers. Their return values are dropped, so
    // only FFailed carries their failures.
    for (const TFtpSyncEntry& folder : std::as_const(folders)) {
        if (folder.NameCut) {
            postFtpText(m_window, FtpCode::FileFailed, folder.Name);
            if (direction == FtpUpload)
                FFailed = true;
            continue;
        }
        SyncFolder(joinFtpPath(remote, folder.Name), joinFtpPath(local, folder.Name), direction);
    }
    return result;
}

int TFTPsync::ListRemote(const QString& remote, int direction, QList<TFtpSyncEntry>& list)
{
    QList<FtpListItem> items;
    // A folder that cannot be listed is made and listed once more, in either direction.
    if (!m_ftp.list(remote, items)) {
        m_ftp.makeDir(remote);
        if (!m_ftp.list(remote, items))
            return -2;
    }
    for (const FtpListItem& item : std::as_const(items)) {
        // An unknown time becomes 0, the oldest possible. It is then never newer in comparisons
        // and always passes the age filter.
        const double modified
            = item.modified.isValid() ? localDayCount(item.modified.toDateTime(QTimeZone::utc())) : 0.0;
        if (direction == FtpDownload && filteredOut(item.name, modified))
            continue;
        // Index is the position after filtering. A value of 0 or more tells uploadOne that the
        // file exists on the server.
        list.append(TFtpSyncEntry::make(
            static_cast<qint32>(list.size()), item.name, static_cast<quint8>(item.kind), item.size, modified));
    }
    return 0;
}

bool TFTPsync::uploadOne(const QString& remote, const QString& local, const TFtpSyncEntry& entry)
{
    if (entry.NameCut)
        return false;
    const QString localPath = joinFtpPath(local, entry.Name);
    const QString remotePath = joinFtpPath(remote, entry.Name);
    if (entry.Index < 0) // new on the server
        return m_ftp.put(localPath, remotePath);
    switch (FPolicy) {
    case ftpOverwrite:
        return m_ftp.put(localPath, remotePath);
    case ftpRenameExisting:
        // The existing file takes its stamped name first, and both steps must succeed.
        return m_ftp.rename(remotePath, joinFtpPath(remote, StampedName(entry.Name, QDateTime::currentDateTime())))
            && m_ftp.put(localPath, remotePath);
    case ftpRenameNew:
        return m_ftp.put(localPath, joinFtpPath(remote, StampedName(entry.Name, QDateTime::currentDateTime())));
    default:
        return true; // not a policy: the file is left alone
    }
}

int TFTPsync::UploadFiles(const QString& remote, const QString& local, const QList<TFtpSyncEntry>& list)
{
    for (const TFtpSyncEntry& entry : list) {
        postFtpText(m_window, FtpCode::FileStarted, entry.Name);
        if (!uploadOne(remote, local, entry)) {
            // The first failure ends this folder's uploads; its sub-folders are still visited.
            postFtpText(m_window, FtpCode::FileFailed, entry.Name);
            FFailed = true;
            // -3 stops only this folder's remaining uploads.
            return -3;
        }
        postFtpText(m_window, FtpCode::FileFinished, entry.Name);
    }
    return 0;
}

bool TFTPsync::downloadOne(const QString& remote, const QString& local, const TFtpSyncEntry& entry)
{
    if (entry.NameCut)
        return false;
    const QString remotePath = joinFtpPath(remote, entry.Name);
    const QString localPath = joinFtpPath(local, entry.Name);
    // The first get refuses to overwrite. Only when the local file exists (AlreadyExists) is the
    // policy applied.
    const FtpGetResult first = m_ftp.get(remotePath, localPath, false);
    if (first != FtpGetResult::AlreadyExists)
        return first == FtpGetResult::Ok;
    switch (FPolicy) {
    case ftpOverwrite:
        return m_ftp.get(remotePath, localPath, true) == FtpGetResult::Ok;
    case ftpRenameExisting:
        // renameLocalNoReplace keeps an existing file that already holds the stamped name from
        // being overwritten.
        return renameLocalNoReplace(
                   localPath, joinFtpPath(local, StampedName(entry.Name, QDateTime::currentDateTime())))
            && m_ftp.get(remotePath, localPath, false) == FtpGetResult::Ok;
    case ftpRenameNew:
        return m_ftp.get(remotePath, joinFtpPath(local, StampedName(entry.Name, QDateTime::currentDateTime())), false)
            == FtpGetResult::Ok;
    default:
        return true; // not a policy: the local file is left alone
    }
}

int TFTPsync::DownloadFiles(const QString& remote, const QString& local, const QList<TFtpSyncEntry>& list)
{
    // Checked once for the whole list. When the folder is unusable, every file fails and the
    // result is -11.
    const bool folderUsable = QFileInfo(local).isDir();
    int result = folderUsable ? 0 : -11;
    for (const TFtpSyncEntry& entry : list) {
        postFtpText(m_window, FtpCode::FileStarted, entry.Name);
        // Unlike uploads, a failure neither stops the loop nor sets FFailed. result keeps the
        // first error code.
        if (!folderUsable || !downloadOne(remote, local, entry)) {
            postFtpText(m_window, FtpCode::FileFailed, entry.Name);
            if (result == 0)
                result = -4;
        }
        // FileFinished follows every file, failed ones included.
        postFtpText(m_window, FtpCode::FileFinished, entry.Name);
    }
    return result;
}
