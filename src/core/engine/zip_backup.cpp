#include "engine/zip_backup.h"

#include "engine/zip_writer.h"
#include "platform/temp_names.h"
#include "util/file_time.h"
#include "util/gbk.h"
#include "util/native_name.h"
#include "util/strings.h"
#include "util/wildcard.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A file name split at its last "." (the first character never counts): head and tail without the dot.
std::pair<QString, QString> splitArchiveFileName(const QString& fileName)
{
    if (fileName.size() < 2)
        return { fileName, QString() };
    return { SplitAtLast(fileName, u'.', true), SplitAtLast(fileName, u'.', false) };
}

// Folder part (with its closing "/") and file name of a path.
std::pair<QString, QString> splitFolderAndName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return { QString(), path };
    return { path.left(slash + 1), path.mid(slash + 1) };
}

QString withoutClosingSlash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

struct ListedEntry {
    QByteArray name;
    struct stat st { };
    int statError = 0;
};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every entry of the folder but "." and "..", with its own (not followed) status, sorted by name so that
// archives and event sequences do not depend on the order of the directory. *error is the reason when the
// folder cannot be read (then the list is empty or incomplete), else 0.
std::vector<ListedEntry> listFolder(const QByteArray& folder, int* error)
{
    std::vector<ListedEntry> entries;
    *error = 0;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return entries;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        *error = errno;
        ::close(fd);
        return entries;
    }
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item) {
            *error = errno;
            break;
        }
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        ListedEntry entry;
        entry.name = QByteArray(name);
        if (::fstatat(fd, name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            entry.statError = errno;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(
        entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return entries;
}

// The value of two decimal digits, or -1.
int twoDigits(const char* text)
{
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// Makes folder and its missing parents, as new folders are made (0777 through the umask). 0, or the errno
// value of the step that failed.
int makeFolderPath(const QByteArray& folder)
{
    if (folder.isEmpty())
        return ENOENT;
    if (::mkdir(folder.constData(), 0777) == 0)
        return 0;
    if (errno == EEXIST) {
        struct stat st { };
        return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0) {
        if (const int error = makeFolderPath(folder.left(slash)))
            return error;
    }
    return ::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

QDateTime localTimeOf(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000)
        .toLocalTime();
}

} // namespace

ZipBackup::ZipBackup() = default;
ZipBackup::~ZipBackup() = default;

QDateTime ZipBackup::now() const
{
    return (m_now.isValid() ? m_now : QDateTime::currentDateTime()).toLocalTime();
}

QByteArray ZipBackup::archiveComment()
{
    return toGbk(QStringLiteral("此文件由“Tandemere(Varrowen)”创建！") + u'\r' + QStringLiteral("Olvenmark软件工作室")
        + QStringLiteral("  https://olvenmark.example"));
}

int ZipBackup::deflateLevel(qint16 compressLevel)
{
    switch (compressLevel) {
    case 1:
        return 1;
    case 3:
        return 9;
    default:
        return 6;
    }
}

QString ZipBackup::stampedArchiveName(const QString& archivePath, const QDateTime& localTime)
{
    // The stamp goes into the file name only: a "." in a folder name must not take the stamp.
    const auto [folder, fileName] = splitFolderAndName(archivePath);
    const auto [head, tail] = splitArchiveFileName(fileName);
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    const QString stamp = QString::asprintf(
        "[%02d-%02d-%02d-%02d%02d].", date.year() % 100, date.month(), date.day(), time.hour(), time.minute());
    return folder + head + stamp + tail;
}

bool ZipBackup::isStampedName(const QByteArray& fileName, const QByteArray& head, const QByteArray& tail)
{
    // head + "[yy-mm-dd-hhnn]." + tail, with a stamp that this program could have written.
    constexpr qsizetype kStampSize = 16;
    if (fileName.size() != head.size() + kStampSize + tail.size() || !fileName.startsWith(head)
        || !fileName.endsWith(tail))
        return false;
    const char* s = fileName.constData() + head.size();
    const int month = twoDigits(s + 4);
    const int day = twoDigits(s + 7);
    const int hour = twoDigits(s + 10);
    const int minute = twoDigits(s + 12);
    return s[0] == '[' && twoDigits(s + 1) >= 0 && s[3] == '-' && month >= 1 && month <= 12 && s[6] == '-' && day >= 1
        && day <= 31 && s[9] == '-' && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && s[14] == ']'
        && s[15] == '.';
}

qint32 ZipBackup::MakeArchive(const QString& archivePath, const QString& sourceFolder)
{
    m_runTime = now();
    m_archivePath = archivePath;
    m_archiveName = m_keepCount >= 1 ? stampedArchiveName(archivePath, m_runTime) : archivePath;
    postText(m_sink, Channel::Backup, BackupCode::ZipBuilding, printableName(m_archiveName));

    m_writer = std::make_unique<ZipWriter>();
    m_patterns = std::make_unique<PatternList>(m_nameFilter);
    m_outcomes.clear();
    m_openFailed = false;
    m_sourceFailed = false;
    m_failed = false;
    m_stopped = false;
    m_destinationNoted = false;
    m_sourceFolder = sourceFolder;
    const QByteArray archiveBytes = nameToBytes(m_archiveName);
    struct stat st { };
    m_existingArchive = ::stat(archiveBytes.constData(), &st) == 0
        ? std::optional(std::pair<quint64, quint64>(st.st_dev, st.st_ino))
        : std::nullopt;
    const qsizetype slash = archiveBytes.lastIndexOf('/');
    const QByteArray destination = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : archiveBytes.left(slash);
    m_destination = ::stat(destination.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        ? std::optional(std::pair<quint64, quint64>(st.st_dev, st.st_ino))
        : std::nullopt;

    m_writer->setCancelCheck(m_stopRequested);
    AddFolderToArchive(m_archiveName, QString());
    ZipWriter::CommitResult written;
    const bool committed = m_writer->isOpen() && !m_stopped;
    if (committed) {
        written = m_writer->commit();
        m_stopped = !written.ok && m_stopRequested && m_stopRequested(); // stopped while writing
    }
    if (m_stopped) {
        // Nothing is claimed: the archive as it was (or none) stays, the files read so far are not in it.
        m_writer->discard();
        reportOutcomes(nullptr);
        postFailure(m_archiveName, QStringLiteral("已停止，压缩文件没有建立"));
    } else {
        reportOutcomes(committed ? &written : nullptr);
    }

    // Old archives go only once the new one is safely written: a failed run must not cost old backups. A
    // destination folder that is still missing (nothing was packed) holds no old archives.
    if (m_keepCount >= 1 && !m_openFailed && !m_sourceFailed && !m_stopped && (!committed || written.ok)
        && m_destination)
        RotateArchives(archivePath);

    m_writer.reset();
    m_patterns.reset();
    m_outcomes.clear();
    return m_failed ? -1 : 0;
}

qint32 ZipBackup::AddFolderToArchive(const QString& archiveName, const QString& subfolder)
{
    Q_UNUSED(archiveName); // the archive of this run is held open by the writer
    if (!m_writer || m_openFailed)
        return -1;
    QByteArray folder = nameToBytes(withoutClosingSlash(m_sourceFolder));
    if (!subfolder.isEmpty())
        folder += '/' + nameToBytes(subfolder);
    if (folder.isEmpty()) {
        folderFailed(folder, QStringLiteral("no source folder"));
        return -1;
    }

    int listError = 0;
    const std::vector<ListedEntry> entries = listFolder(folder, &listError);
    if (listError != 0) {
        folderFailed(folder, errnoText(listError));
        return -1;
    }
    const bool inDestination = isDestination(folder);
    qint32 result = 0;
    for (const ListedEntry& entry : entries) {
        if (m_openFailed || m_stopped)
            return -1;
        if (m_stopRequested && m_stopRequested()) {
            m_stopped = true;
            return -1;
        }
        if (isOurTemporaryName(entry.name.constData(), static_cast<std::size_t>(entry.name.size())))
            continue; // an unfinished copy, download or archive of some run, never a whole file
        const QString name = nameFromBytes(entry.name);
        const QString relative = subfolder.isEmpty() ? name : subfolder + u'/' + name;
        const QByteArray fullPath = folder + '/' + entry.name;
        if (entry.statError != 0) {
            fileFailed(fullPath, name, errnoText(entry.statError));
            result = -1;
            continue;
        }
        const struct stat& st = entry.st;
        if (S_ISDIR(st.st_mode)) {
            if (isDestination(fullPath)) {
                noteLeftOut(fullPath, QStringLiteral("是压缩文件的目标目录，已略过"));
                continue;
            }
            if (AddFolderToArchive(archiveName, relative) != 0)
                result = -1;
            continue;
        }
        if (m_ageLimit != 0) {
            const double age = dateTimeToDayCount(m_runTime) - dateTimeToDayCount(localTimeOf(st));
            if (static_cast<double>(m_ageLimit) > age)
                continue;
        }
        if (!m_nameFilter.isEmpty() && !m_patterns->matches(name))
            continue;
        if (isArchiveItself(st.st_dev, st.st_ino) || (inDestination && isTaskArchiveName(entry.name))) {
            // The destination is the source folder itself: its archives are not packed into each other.
            noteLeftOut(folder, QStringLiteral("目标目录即源目录，其中的压缩文件已略过"));
            continue;
        }
        if (!addEntry(fullPath, relative, name, st))
            result = -1;
    }
    return result;
}

bool ZipBackup::isDestination(const QByteArray& folder) const
{
    struct stat st { };
    return m_destination && ::stat(folder.constData(), &st) == 0
        && *m_destination == std::pair<quint64, quint64>(st.st_dev, st.st_ino);
}

bool ZipBackup::isTaskArchiveName(const QByteArray& fileName) const
{
    const QString own = splitFolderAndName(m_archiveName).second;
    if (fileName == nameToBytes(own))
        return true;
    const auto [head, tail] = splitArchiveFileName(splitFolderAndName(m_archivePath).second);
    return isStampedName(fileName, nameToBytes(head), nameToBytes(tail));
}

bool ZipBackup::isArchiveItself(quint64 device, quint64 inode) const
{
    return m_writer->isArchiveFile(device, inode) || m_existingArchive == std::pair(device, inode);
}

bool ZipBackup::ensureArchiveOpen()
{
    if (m_writer->isOpen())
        return true;
    if (m_openFailed)
        return false;
    // A missing destination folder is made, as a local run makes its destination; only now, at the first
    // file, so that an empty source leaves nothing behind.
    const QByteArray archiveBytes = nameToBytes(m_archiveName);
    const qsizetype slash = archiveBytes.lastIndexOf('/');
    if (slash > 0 && !m_destination) {
        const QByteArray folder = archiveBytes.left(slash);
        if (const int error = makeFolderPath(folder)) {
            m_openFailed = true;
            m_outcomes.push_back({ Outcome::ArchiveFailed, nameFromBytes(folder), QString(),
                QStringLiteral("无法创建目录：") + errnoText(error) });
            return false;
        }
        // Known from now on, so that the walk leaves it out when it lies inside the source.
        struct stat st { };
        if (::stat(folder.constData(), &st) == 0)
            m_destination = std::pair<quint64, quint64>(st.st_dev, st.st_ino);
    }
    QString error;
    if (!m_writer->open(m_archiveName, archiveComment(), &error)) {
        m_openFailed = true;
        m_outcomes.push_back({ Outcome::ArchiveFailed, m_archiveName, QString(), error });
        return false;
    }
    return true;
}

bool ZipBackup::addEntry(
    const QByteArray& fullPath, const QString& entryName, const QString& fileName, const struct stat& st)
{
    // Pipes, sockets and devices are never opened (a read could block or have side effects).
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        fileFailed(fullPath, fileName, QStringLiteral("not a regular file"));
        return false;
    }
    QByteArray target;
    if (S_ISLNK(st.st_mode)) {
        // A link is packed as a link, never as what it points to: it may lead out of the tree.
        target.resize(st.st_size > 0 ? st.st_size + 1 : 4096);
        const ssize_t n = ::readlink(fullPath.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n < 0 || n >= target.size()) {
            fileFailed(fullPath, fileName, n < 0 ? errnoText(errno) : QStringLiteral("link changed while read"));
            return false;
        }
        target.truncate(n);
    }
    // The archive is opened at the first file, so an empty source folder leaves no archive behind.
    if (!ensureArchiveOpen())
        return false;
    QString error;
    const bool queued = S_ISLNK(st.st_mode)
        ? m_writer->addLink(entryName, target, st.st_mtime, &error)
        : m_writer->addFile(entryName, fullPath, deflateLevel(m_compressLevel), &error);
    if (!queued) {
        fileFailed(fullPath, fileName, error);
        return false;
    }
    m_outcomes.push_back({ Outcome::Queued, entryName, fileName, QString() });
    return true;
}

void ZipBackup::fileFailed(const QByteArray& fullPath, const QString& fileName, const QString& reason)
{
    m_outcomes.push_back({ Outcome::FileFailed, nameFromBytes(fullPath), fileName, reason });
}

void ZipBackup::folderFailed(const QByteArray& folder, const QString& reason)
{
    if (folder == nameToBytes(withoutClosingSlash(m_sourceFolder)))
        m_sourceFailed = true;
    m_outcomes.push_back({ Outcome::FolderFailed, nameFromBytes(folder), QString(), reason });
}

void ZipBackup::noteLeftOut(const QByteArray& folder, const QString& reason)
{
    if (m_destinationNoted)
        return;
    m_destinationNoted = true;
    m_outcomes.push_back({ Outcome::LeftOut, nameFromBytes(folder), QString(), reason });
}

void ZipBackup::postFailure(const QString& item, const QString& reason)
{
    m_failed = true;
    postNumber(m_sink, Channel::Backup, BackupCode::ZipFailed, m_taskId);
    postFailureReason(m_sink, Channel::Backup, item, reason);
}

void ZipBackup::reportOutcomes(const ZipWriter::CommitResult* written)
{
    // Files are reported as packed only now that the archive is on the disk; an archive that could not be
    // written claims none of them.
    QHash<QString, QString> dropped;
    if (written) {
        for (qsizetype i = 0; i < written->droppedEntries.size(); ++i)
            dropped.insert(written->droppedEntries[i], written->droppedReasons.value(i));
    }
    const QString sourceFolder = withoutClosingSlash(m_sourceFolder);
    for (const Outcome& outcome : m_outcomes) {
        switch (outcome.kind) {
        case Outcome::Queued:
            if (!written || !written->ok)
                break;
            if (const auto it = dropped.constFind(outcome.item); it != dropped.constEnd()) {
                postText(m_sink, Channel::Backup, BackupCode::ZipFileFailed, printableName(outcome.fileName));
                postFailure(sourceFolder + u'/' + outcome.item, *it);
            } else {
                postText(m_sink, Channel::Backup, BackupCode::ZipFileAdded, printableName(outcome.fileName));
            }
            break;
        case Outcome::FileFailed:
            postText(m_sink, Channel::Backup, BackupCode::ZipFileFailed, printableName(outcome.fileName));
            postFailure(outcome.item, outcome.reason);
            break;
        case Outcome::FolderFailed:
        case Outcome::ArchiveFailed:
            postFailure(outcome.item, outcome.reason);
            break;
        case Outcome::LeftOut:
            postSkipNote(m_sink, Channel::Backup, outcome.item, outcome.reason);
            break;
        }
    }
    if (written && !written->ok)
        postFailure(m_archiveName, written->error);
}

void ZipBackup::RotateArchives(const QString& archivePath)
{
    const auto [folder, fileName] = splitFolderAndName(archivePath);
    const auto [head, tail] = splitArchiveFileName(fileName);
    const QByteArray headBytes = nameToBytes(head);
    const QByteArray tailBytes = nameToBytes(tail);
    const QByteArray prefix = nameToBytes(folder); // empty, or the folder with its closing "/"
    const QByteArray folderBytes = folder.isEmpty() ? QByteArray(".") : prefix;

    const int fd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        postFailure(withoutClosingSlash(folder.isEmpty() ? QStringLiteral(".") : folder), errnoText(errno));
        return;
    }
    // The archive of this run is the newest whatever the clock says: an old one dated in the future must not
    // push it out.
    const auto [ownFolder, ownName] = splitFolderAndName(m_archiveName);
    const QByteArray own = m_archiveName.isEmpty() || ownFolder != folder ? QByteArray() : nameToBytes(ownName);
    struct Archive {
        QByteArray name;
        struct timespec time;
        bool own;
    };
    std::vector<Archive> archives;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* item = ::readdir(dir)) {
            const QByteArray name(item->d_name);
            struct stat st { };
            // Only whole archives count: a file cut short or left empty is not one of the kept ones.
            if (isStampedName(name, headBytes, tailBytes) && ::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode) && isWholeZipArchive(nameFromBytes(prefix + name)))
                archives.push_back({ name, st.st_mtim, name == own });
        }
        ::closedir(dir);
    }
    std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) { return a.name < b.name; });

    const auto later = [](const Archive& a, const Archive& b) {
        if (a.own || b.own)
            return a.own && !b.own;
        return a.time.tv_sec > b.time.tv_sec || (a.time.tv_sec == b.time.tv_sec && a.time.tv_nsec > b.time.tv_nsec);
    };
    for (const Archive& archive : archives) {
        const auto newer = std::count_if(
            archives.begin(), archives.end(), [&](const Archive& other) { return later(other, archive); });
        if (newer < m_keepCount)
            continue;
        if (::unlinkat(fd, archive.name.constData(), 0) == 0)
            postText(
                m_sink, Channel::Backup, BackupCode::ZipOldArchiveDeleted, printableName(nameFromBytes(archive.name)));
        else
            postFailure(nameFromBytes(prefix + archive.name), errnoText(errno));
    }
    ::close(fd);
}

QString zipTaskArchivePath(const BackupTask& task)
{
    QString path = withoutClosingSlash(task.destFolder);
    if (!path.endsWith(u'/')) // "/" stays "/"
        path += u'/';
    path += task.archiveName;
    if (!task.archiveName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        path += QLatin1String(".zip");
    return path;
}

void RunZipBackup(
    const BackupTask& task, ProgressSink* sink, const QDateTime& now, const std::function<bool()>& stopRequested)
{
    postNumber(sink, Channel::Backup, BackupCode::ZipRunStarted, task.TaskId);
    // Folders are full paths; a relative one would depend on whatever the current folder happens to be.
    if (!task.sourceFolder.startsWith(u'/') || !task.destFolder.startsWith(u'/')) {
        postNumber(sink, Channel::Backup, BackupCode::ZipFailed, task.TaskId);
        postFailureReason(sink, Channel::Backup,
            task.sourceFolder.startsWith(u'/') ? task.destFolder : task.sourceFolder,
            QStringLiteral("not a full path"));
        postNumber(sink, Channel::Backup, BackupCode::ZipRunEnded, task.TaskId);
        return;
    }
    // The archive name is a name in the destination folder; with a "/" the archive, and the rotation that
    // deletes old ones, would land in some other folder.
    if (task.archiveName.contains(u'/')) {
        postNumber(sink, Channel::Backup, BackupCode::ZipFailed, task.TaskId);
        postFailureReason(sink, Channel::Backup, task.archiveName, QStringLiteral("not a file name: it holds a \"/\""));
        postNumber(sink, Channel::Backup, BackupCode::ZipRunEnded, task.TaskId);
        return;
    }

    ZipBackup zip;
    zip.setSink(sink);
    zip.setCompressLevel(task.CompressLevel);
    zip.setPassword(task.archivePassword);
    zip.setTaskId(task.TaskId);
    zip.setKeepCount((task.ZipFlags & BackupTask::ZipNewArchiveEachRun) ? task.KeepCount : 255);
    zip.setAgeLimit((task.FilterFlags & BackupTask::FilterOlderThan) ? static_cast<quint16>(task.OlderThanDays) : 0);
    zip.setNameFilter((task.FilterFlags & BackupTask::FilterNames) ? task.NameFilter : QString());
    zip.setNow(now);
    zip.setStopCheck(stopRequested);
    zip.MakeArchive(zipTaskArchivePath(task), task.sourceFolder);
    postNumber(sink, Channel::Backup, BackupCode::ZipRunEnded, task.TaskId);
}
