#include "ftpsync/ftp_synchroniser.h"

#include "engine/runner.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_temp_name.h"
#include "util/file_time.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file of ours as an entry: its local wall-clock time, to the second.
FtpSyncEntry localEntry(const LocalFtpEntry& e)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(e.modified.tv_sec);
    FtpSyncEntry entry
        = FtpSyncEntry::make(-1, e.name, e.type == LocalFtpEntry::Folder ? 0 : 1, e.size, dateTimeToDayCount(local));
    entry.WallSeconds = e.modified.tv_sec + local.offsetFromUtc();
    return entry;
}

qint32 precisionSeconds(FtpTimePrecision precision)
{
    switch (precision) {
    case FtpTimePrecision::Day:
        return 86400;
    case FtpTimePrecision::Minute:
        return 60;
    case FtpTimePrecision::Second:
        break;
    }
    return 1;
}

// The time of a listed item. MLSD gives UTC. A LIST date is the server's own wall clock: it is compared
// as it is written (a server lists in its local time, taken to be ours), at the precision it has.
void setListedTime(FtpSyncEntry& entry, const FtpListTime& listed)
{
    if (!listed.isValid())
        return;
    entry.PrecisionSeconds = precisionSeconds(listed.precision);
    if (listed.base == FtpTimeBase::Utc) {
        const QDateTime instant(listed.date, listed.time, QTimeZone::utc());
        const QDateTime local = instant.toLocalTime();
        entry.Modified = dateTimeToDayCount(local);
        entry.WallSeconds = local.toSecsSinceEpoch() + local.offsetFromUtc();
        entry.Time = { instant, true };
        return;
    }
    const QDateTime wall(listed.date, listed.time, QTimeZone::utc());
    entry.Modified = dateTimeToDayCount(wall);
    entry.WallSeconds = wall.toSecsSinceEpoch();
    entry.Time = { listed.toDateTime(QTimeZone::systemTimeZone()), false };
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// True when a is later than b at the coarser of their two precisions.
bool isLater(const FtpSyncEntry& a, const FtpSyncEntry& b)
{
    const qint64 precision = qMax(qMax(a.PrecisionSeconds, b.PrecisionSeconds), 1);
    return floorDiv(a.WallSeconds, precision) > floorDiv(b.WallSeconds, precision);
}

// The first entry of the list with exactly this name; entries whose names were cut never match.
FtpSyncEntry* findByName(QList<FtpSyncEntry>& list, const QString& name)
{
    for (FtpSyncEntry& entry : list)
        if (!entry.NameCut && entry.Name == name)
            return &entry;
    return nullptr;
}

bool nameTooLong(const QString& name)
{
    return (hasRawBytes(name) ? nameToBytes(name) : toGbk(name)).size() > FtpSyncEntry::kMaxNameBytes;
}

const QString kNotAFolderOnServer = QStringLiteral("服务器上同名的不是文件夹");
const QString kNotAFolderHere = QStringLiteral("本地同名的不是文件夹");
const QString kFolderHere = QStringLiteral("本地同名的是文件夹");
const QString kFolderOnServer = QStringLiteral("服务器上同名的是文件夹");
const QString kNameTooLong = QStringLiteral("文件名超过63字节");
constexpr quint8 kRemoteLink = 2; // FtpSyncEntry::Kind of a link the server listed

} // namespace

QString joinFtpPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

FtpSyncEntry FtpSyncEntry::make(qint32 index, const QString& name, quint8 kind, qint64 size, double modified)
{
    FtpSyncEntry entry;
    entry.Index = index;
    entry.Kind = kind;
    entry.Size = size;
    entry.Modified = modified;
    if (nameTooLong(name)) {
        const QByteArray bytes = toGbk(name);
        entry.Name = fromGbk(QByteArrayView(bytes).first(gbkPrefixLength(bytes, kMaxNameBytes)));
        entry.NameCut = true;
    } else {
        entry.Name = name;
    }
    return entry;
}

FtpSynchroniser::FtpSynchroniser(ProgressSink* window, FtpClientOptions options)
    : m_ftp(options)
    , m_window(window)
    , m_options(std::move(options))
{
}

FtpSynchroniser::~FtpSynchroniser()
{
    m_password.fill(u'\0');
}

int FtpSynchroniser::Connect(const QString& host, int port, const QString& user, const QString& password)
{
    m_host = host;
    m_port = port;
    m_user = user;
    m_password = password;
    QElapsedTimer login;
    login.start();
    const bool ok = m_ftp.connect(host, port, user, password);
    m_loginNs = login.nsecsElapsed();
    m_sshLogin = host.trimmed().startsWith(QStringLiteral("sftp://"), Qt::CaseInsensitive);
    return ok ? 0 : -1;
}

FtpClient* FtpSynchroniser::helperClient()
{
    if (!m_helperTried) {
        m_helperTried = true;
        m_helper = std::make_unique<FtpClient>(m_options);
        // A server that allows one connection only keeps the run on the first.
        if (!m_helper->connect(m_host, m_port, m_user, m_password))
            m_helper.reset();
        m_password.fill(u'\0');
        m_password.clear();
    }
    return m_helper && m_helper->isConnected() ? m_helper.get() : nullptr;
}

bool FtpSynchroniser::filteredOut(const QString& name, double modified) const
{
    if (m_filterKind < FilterAge || m_filterKind > (FilterAge | FilterName))
        return false;
    if (m_filterKind & FilterAge) {
        const double age = dateTimeToDayCount(QDateTime::currentDateTime()) - modified;
        if (static_cast<double>(m_filterDays) > age)
            return true;
    }
    if (m_filterKind & FilterName) {
        if (m_patternsOf != m_filterPattern) {
            m_patterns = PatternList(m_filterPattern);
            m_patternsOf = m_filterPattern;
        }
        if (!m_patterns.matches(name))
            return true;
    }
    return false;
}

void FtpSynchroniser::postFailure(const QString& name, const QString& reason)
{
    postFtpText(m_window, FtpCode::FileFailed, printableName(name));
    postFailureReason(m_window, Channel::Ftp, name, reason);
}

void FtpSynchroniser::failItem(const QString& name, const QString& reason)
{
    postFailure(name, reason);
    m_failed = true;
}

void FtpSynchroniser::skipLink(const QString& path)
{
    postSkipNote(m_window, Channel::Ftp, path, QStringLiteral("是符号链接，FTP 不传送链接，已跳过"));
}

void FtpSynchroniser::markLinks(const QString& remote, FtpListing& listing)
{
    const bool anyFolder = std::any_of(listing.items.cbegin(), listing.items.cend(),
        [](const FtpListItem& item) { return item.kind == FtpItemKind::Folder; });
    if (listing.linksShown || !anyFolder)
        return;
    // Where this listing cannot show links either, the unique facts still keep the run from going round.
    FtpListing kinds;
    if (!m_ftp.listShowingLinks(remote, kinds) || !kinds.linksShown)
        return;
    QSet<QString> links;
    for (const FtpListItem& item : std::as_const(kinds.items))
        if (item.kind == FtpItemKind::Link)
            links.insert(item.name);
    for (FtpListItem& item : listing.items)
        if (item.kind == FtpItemKind::Folder && links.contains(item.name))
            item.kind = FtpItemKind::Link;
}

bool FtpSynchroniser::firstVisit(const FtpSyncEntry& folder, const QString& remotePath)
{
    if (folder.Unique.isEmpty())
        return true;
    if (m_enteredFolders.contains(folder.Unique)) {
        postSkipNote(m_window, Channel::Ftp, remotePath, QStringLiteral("与已下载的文件夹是服务器上的同一个，已跳过"));
        return false;
    }
    m_enteredFolders.insert(folder.Unique);
    return true;
}

int FtpSynchroniser::SyncTree(const QString& remoteRoot, const QString& localRoot, int direction)
{
    postFtpText(m_window, FtpCode::TreeRunStarted, remoteRoot);
    m_failed = false;
    m_enteredFolders.clear();
    struct stat st;
    if (direction == FtpUpload && (::stat(nameToBytes(localRoot).constData(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        // Nothing to upload from is a failed run, not an empty success.
        failItem(localRoot, QStringLiteral("本地文件夹不存在"));
    }
    const int result = m_failed ? -3 : SyncFolder(remoteRoot, localRoot, direction);
    if (runsStopping()) {
        postFailureReason(m_window, Channel::Ftp, remoteRoot, QStringLiteral("已停止，其余文件没有传输"));
        m_failed = true;
    }
    if (m_failed)
        postFtpNumber(m_window, FtpCode::TreeRunFailed, m_taskId);
    else
        postFtpText(m_window, FtpCode::TreeRunEnded, remoteRoot);
    return result;
}

int FtpSynchroniser::SyncFolder(const QString& remote, const QString& local, int direction)
{
    postFtpText(m_window, FtpCode::FolderListing, remote);
    QList<FtpSyncEntry> remoteList;
    if (ListRemote(remote, direction, remoteList) != 0) {
        failItem(remote, m_ftp.lastError());
        return -2;
    }
    postFtpText(m_window, FtpCode::FolderListed, remote);

    QList<FtpSyncEntry> folders;
    int result = 0;
    if (direction == FtpUpload)
        result = uploadLevel(remote, local, remoteList, folders);
    else if (direction == FtpDownload)
        result = downloadLevel(remote, local, remoteList, folders);

    for (const FtpSyncEntry& folder : std::as_const(folders)) {
        if (runsStopping())
            break;
        if (folder.NameCut) {
            failItem(folder.Name, kNameTooLong);
            continue;
        }
        SyncFolder(joinFtpPath(remote, folder.Name), joinFtpPath(local, folder.Name), direction);
    }
    return result;
}

int FtpSynchroniser::uploadLevel(
    const QString& remote, const QString& local, QList<FtpSyncEntry>& remoteList, QList<FtpSyncEntry>& folders)
{
    QList<LocalFtpEntry> entries;
    int error = 0;
    if (!listLocalFolder(local, entries, &error)) {
        failItem(local, errnoText(error));
        return -3;
    }
    QList<FtpSyncEntry> transfers;
    for (const LocalFtpEntry& e : std::as_const(entries)) {
        const QString path = joinFtpPath(local, e.name);
        if (isOwnFtpTempName(e.name)) {
            removeLocalFile(path); // a download of ours that never finished
            continue;
        }
        if (e.type == LocalFtpEntry::Link) {
            skipLink(path);
            continue;
        }
        if (e.type == LocalFtpEntry::Other)
            continue; // devices, pipes, sockets: nothing to send
        const FtpSyncEntry mine = localEntry(e);
        if (filteredOut(e.name, mine.Modified))
            continue;
        const bool isFolder = e.type == LocalFtpEntry::Folder;
        FtpSyncEntry* found = findByName(remoteList, e.name);
        if (found && isFolder) {
            if (found->Kind == 0)
                folders.append(*found);
            else
                failItem(e.name, kNotAFolderOnServer);
        } else if (found) {
            if (found->Kind == 0) {
                failItem(e.name, kFolderOnServer);
                continue;
            }
            // A size that differs always counts: a short copy on the server is never "up to date".
            if (m_compareFlags == 0 || ((m_compareFlags & CompareNewer) && isLater(mine, *found))
                || ((m_compareFlags & (CompareNewer | CompareSize)) && found->Size != e.size)) {
                FtpSyncEntry entry = *found;
                entry.Size = e.size;
                transfers.append(entry);
            }
        } else if (isFolder) {
            if (mine.NameCut) {
                failItem(mine.Name, kNameTooLong);
                continue;
            }
            if (!m_ftp.makeDir(joinFtpPath(remote, e.name))) {
                failItem(e.name, m_ftp.lastError());
                continue;
            }
            postFtpText(m_window, FtpCode::RemoteFolderMade, printableName(e.name));
            folders.append(mine);
        } else {
            transfers.append(mine);
        }
    }
    postFtpText(m_window, FtpCode::FolderUploading, remote);
    const int result = UploadFiles(remote, local, transfers);
    postFtpText(m_window, FtpCode::FolderUploaded, remote);
    return result;
}

int FtpSynchroniser::downloadLevel(
    const QString& remote, const QString& local, QList<FtpSyncEntry>& remoteList, QList<FtpSyncEntry>& folders)
{
    if (!localPathExists(local)) {
        makeLocalPath(local);
        postFtpText(m_window, FtpCode::LocalFolderMade, local);
    }
    QList<LocalFtpEntry> entries;
    int error = 0;
    if (!listLocalFolder(local, entries, &error)) {
        // Nothing of this level can be written; every file of it fails below.
        entries.clear();
    }
    QList<FtpSyncEntry> transfers;
    for (const LocalFtpEntry& e : std::as_const(entries)) {
        const QString path = joinFtpPath(local, e.name);
        if (isOwnFtpTempName(e.name)) {
            removeLocalFile(path); // a download of ours that never finished
            continue;
        }
        FtpSyncEntry* found = findByName(remoteList, e.name);
        if (!found)
            continue;
        found->Matched = 1;
        if (found->Kind == kRemoteLink) {
            skipLink(joinFtpPath(remote, found->Name));
            continue;
        }
        if (e.type == LocalFtpEntry::Link) {
            // Never written through nor replaced: a link may lead out of the tree.
            skipLink(path);
            continue;
        }
        if (found->Kind == 0) {
            if (e.type != LocalFtpEntry::Folder)
                failItem(found->Name, kNotAFolderHere);
            else if (firstVisit(*found, joinFtpPath(remote, found->Name)))
                folders.append(*found);
            continue;
        }
        if (e.type == LocalFtpEntry::Folder) {
            failItem(found->Name, kFolderHere);
            continue;
        }
        const FtpSyncEntry mine = localEntry(e);
        if (m_compareFlags == 0 || ((m_compareFlags & CompareNewer) && isLater(*found, mine))
            || ((m_compareFlags & CompareSize) && found->Size != e.size))
            transfers.append(*found);
    }
    for (const FtpSyncEntry& entry : std::as_const(remoteList)) {
        if (entry.Matched)
            continue;
        if (entry.Kind == kRemoteLink) {
            // Fetching it would fetch what it leads to, which may lie anywhere on the server.
            skipLink(joinFtpPath(remote, entry.Name));
            continue;
        }
        if (entry.Kind != 0) {
            transfers.append(entry);
            continue;
        }
        if (entry.NameCut) {
            failItem(entry.Name, kNameTooLong);
            continue;
        }
        if (!firstVisit(entry, joinFtpPath(remote, entry.Name)))
            continue;
        const QString path = joinFtpPath(local, entry.Name);
        if (::mkdir(nameToBytes(path).constData(), 0777) != 0) {
            failItem(entry.Name, errnoText(errno));
            continue;
        }
        postFtpText(m_window, FtpCode::LocalFolderMade, printableName(path));
        folders.append(entry);
    }
    postFtpText(m_window, FtpCode::FolderDownloading, remote);
    const int result = DownloadFiles(remote, local, transfers);
    postFtpText(m_window, FtpCode::FolderDownloaded, remote);
    return result;
}

int FtpSynchroniser::ListRemote(const QString& remote, int direction, QList<FtpSyncEntry>& list)
{
    FtpListing listing;
    if (!m_ftp.list(remote, listing)) {
        m_ftp.makeDir(remote);
        if (!m_ftp.list(remote, listing))
            return -2;
    }
    // Lines nobody could read may be files this run never sees: the run fails rather than claim the folder.
    if (!listing.isComplete())
        failItem(remote, unreadableListingReason(listing));
    if (direction == FtpDownload) {
        markLinks(remote, listing);
        if (!listing.folderUnique.isEmpty())
            m_enteredFolders.insert(listing.folderUnique);
    }
    // A name that could leave its folder is left out, and the log says so.
    for (const QString& name : std::as_const(listing.unsafeNames))
        postSkipNote(m_window, Channel::Ftp, joinFtpPath(remote, name), QStringLiteral("名称不能用作文件名，已跳过"));
    for (const FtpListItem& item : std::as_const(listing.items)) {
        if (isOwnFtpTempName(item.name)) {
            // An upload of ours that never finished; the next upload does not need it.
            m_ftp.deleteFile(joinFtpPath(remote, item.name));
            continue;
        }
        FtpSyncEntry entry = FtpSyncEntry::make(
            static_cast<qint32>(list.size()), item.name, static_cast<quint8>(item.kind), item.size, 0.0);
        setListedTime(entry, item.modified);
        entry.Unique = listing.uniques.value(item.name);
        if (direction == FtpDownload && filteredOut(item.name, entry.Modified))
            continue;
        entry.Index = static_cast<qint32>(list.size());
        list.append(std::move(entry));
    }
    return 0;
}

bool FtpSynchroniser::uploadOne(
    FtpClient& ftp, const QString& remote, const QString& local, const FtpSyncEntry& entry) const
{
    const QString localPath = joinFtpPath(local, entry.Name);
    const QString remotePath = joinFtpPath(remote, entry.Name);
    if (entry.Index < 0) // new on the server
        return ftp.put(localPath, remotePath);
    switch (m_policy) {
    case ftpOverwrite:
        return ftp.put(localPath, remotePath);
    case ftpRenameExisting:
        return ftp.put(
            localPath, remotePath, joinFtpPath(remote, StampedName(entry.Name, QDateTime::currentDateTime())));
    case ftpRenameNew:
        return ftp.put(localPath, joinFtpPath(remote, StampedName(entry.Name, QDateTime::currentDateTime())));
    default:
        return true; // not a policy: the file is left alone
    }
}

void FtpSynchroniser::shareWork(qsizetype files, const std::function<bool(FtpClient&)>& workOne)
{
    // A keepwell run told to stop takes no further file; the files in progress are finished.
    const auto workAll = [&](FtpClient& ftp) {
        while (!runsStopping() && workOne(ftp)) { }
    };
    if (files < kParallelFrom || (m_helperTried && !m_helper)) {
        workAll(m_ftp);
        return;
    }
    if (!m_helperTried && m_sshLogin) {
        // A second SSH login costs time and, on the server, a process and a key exchange: the first
        // files tell whether sharing the rest makes up for it. An FTP login is cheap enough to share
        // any folder of many files.
        QElapsedTimer timer;
        timer.start();
        qsizetype done = 0;
        while (done < kTimedFiles && !runsStopping() && workOne(m_ftp))
            ++done;
        if (done < kTimedFiles || !secondConnectionPays(m_loginNs, timer.nsecsElapsed() / done, files - done)) {
            workAll(m_ftp);
            return;
        }
    }
    std::optional<std::thread> second;
    try {
        // The second connection logs in on its own thread while the first one already works (an SSH
        // login takes a while); only that thread touches the helper until it is joined.
        second.emplace([&] {
            if (FtpClient* helper = helperClient())
                workAll(*helper);
        });
    } catch (const std::system_error&) {
    }
    workAll(m_ftp);
    if (second)
        second->join();
}

bool secondConnectionPays(qint64 loginNs, qint64 perFileNs, qsizetype filesLeft)
{
    return perFileNs > 0 && filesLeft > 1 && perFileNs * (filesLeft / 2) > loginNs;
}

int FtpSynchroniser::UploadFiles(const QString& remote, const QString& local, const QList<FtpSyncEntry>& list)
{
    // Each upload waits for several replies (the temporary name's time, the rename); a folder of many
    // files can keep a second connection busy beside the first, each taking the next file of the list.
    std::atomic<qsizetype> next { 0 };
    std::atomic<bool> failed { false };
    const auto work = [&](FtpClient& ftp) { // on the run's thread and on the helper thread
        const qsizetype i = next.fetch_add(1);
        if (i >= list.size())
            return false;
        const FtpSyncEntry& entry = list[i];
        const QString shown = printableName(entry.Name);
        postFtpText(m_window, FtpCode::FileStarted, shown);
        // One refused file does not stop the others of its folder.
        if (entry.NameCut) {
            postFailure(entry.Name, kNameTooLong);
            failed = true;
        } else if (!uploadOne(ftp, remote, local, entry)) {
            postFailure(entry.Name, ftp.lastError());
            failed = true;
        }
        postFtpText(m_window, FtpCode::FileFinished, shown);
        return true;
    };
    shareWork(list.size(), work);
    if (failed)
        m_failed = true;
    return failed ? -3 : 0;
}

bool FtpSynchroniser::downloadOne(
    FtpClient& ftp, const QString& remote, const QString& local, const FtpSyncEntry& entry) const
{
    const QString remotePath = joinFtpPath(remote, entry.Name);
    const QString localPath = joinFtpPath(local, entry.Name);
    // Every fetch is held to the size the listing gave.
    const auto fetch = [&](const QString& target, bool mayOverwrite) {
        return ftp.get(remotePath, target, mayOverwrite, entry.Time, entry.Size);
    };
    const FtpGetResult first = fetch(localPath, false);
    if (first != FtpGetResult::AlreadyExists)
        return first == FtpGetResult::Ok;
    switch (m_policy) {
    case ftpOverwrite:
        return fetch(localPath, true) == FtpGetResult::Ok;
    case ftpRenameExisting: {
        const QString aside = joinFtpPath(local, StampedName(entry.Name, QDateTime::currentDateTime()));
        if (!renameLocalNoReplace(localPath, aside))
            return false;
        if (fetch(localPath, false) == FtpGetResult::Ok)
            return true;
        // The file that was there keeps its name when the new one did not arrive.
        renameLocalNoReplace(aside, localPath);
        return false;
    }
    case ftpRenameNew:
        return fetch(joinFtpPath(local, StampedName(entry.Name, QDateTime::currentDateTime())), false)
            == FtpGetResult::Ok;
    default:
        return true; // not a policy: the local file is left alone
    }
}

int FtpSynchroniser::DownloadFiles(const QString& remote, const QString& local, const QList<FtpSyncEntry>& list)
{
    struct stat st;
    const bool folderUsable = ::stat(nameToBytes(local).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    // As for uploads, a folder of many files can keep the second connection busy too, each taking the next
    // file of the list.
    std::atomic<qsizetype> next { 0 };
    std::atomic<bool> failed { false };
    const auto work = [&](FtpClient& ftp) {
        const qsizetype i = next.fetch_add(1);
        if (i >= list.size())
            return false;
        const FtpSyncEntry& entry = list[i];
        const QString shown = printableName(entry.Name);
        postFtpText(m_window, FtpCode::FileStarted, shown);
        if (!folderUsable) {
            postFailure(entry.Name, QStringLiteral("本地文件夹无法使用：") + local);
        } else if (entry.NameCut) {
            postFailure(entry.Name, kNameTooLong);
            failed = true;
        } else if (!downloadOne(ftp, remote, local, entry)) {
            // A failed file fails the run; the others of the folder are still fetched.
            postFailure(entry.Name, ftp.lastError());
            failed = true;
        }
        postFtpText(m_window, FtpCode::FileFinished, shown);
        return true;
    };
    shareWork(folderUsable ? list.size() : 0, work);
    if (!folderUsable && !list.isEmpty())
        m_failed = true;
    if (failed)
        m_failed = true;
    return !folderUsable ? -11 : failed ? -4 : 0;
}
