/*
 * Builds one zip backup of a source folder for a task. RunZipBackup checks that both folders are
 * absolute, configures a TBackupZip and calls MakeArchive. MakeArchive recurses through the source
 * with AddFolderToArchive, passes each kept regular file to a ZipWriter, commits the writer, and
 * then may call RotateArchives to delete older stamped archives. The writer opens only at the
 * first file, so a run with nothing to add writes nothing. m_runTime and the flags m_openFailed,
 * m_commitFailed and m_failed are shared by these methods and are reset at the start of every
 * MakeArchive.
 */
#include "engine/backup_zip.h"

#include "engine/zip_writer.h"
#include "util/file_time.h"
#include "util/gbk.h"
#include "util/strings.h"
#include "util/wildcard.h"

#include <QFile>
#include <algorithm>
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
    // For "/b/data.zip" the result is "/b/" and "data.zip". A path with no slash gives an empty
    // folder part, which RotateArchives turns into ".".
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return { QString(), path };
    return { path.left(slash + 1), path.mid(slash + 1) };
}

QString withoutClosingSlash(QString folder)
{
    // The size check keeps a lone "/" as the root, while "/a//" becomes "/a".
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// st is zero-initialised and comes from fstatat without following links; when statFailed is set,
// st holds nothing usable.
struct ListedEntry {
    QByteArray name;
    struct stat st { };
    bool statFailed = false;
};

// Every entry of the folder but "." and "..", with its own (not followed) status, sorted by name so that
// archives and event sequences do not depend on the order of the directory. Empty when it cannot be read.
std::vector<ListedEntry> listFolder(const QByteArray& folder)
{
    std::vector<ListedEntry> entries;
    // The folder is opened once, and fstatat resolves each name against that same descriptor.
    // After fdopendir succeeds the DIR owns fd and closedir releases it; on failure fd is closed
    // here.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        ListedEntry entry;
        entry.name = QByteArray(name);
        // An entry whose stat fails is still kept, so AddFolderToArchive reports it as a failed
        // file instead of skipping it silently.
        entry.statFailed = ::fstatat(fd, name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0;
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
    // "07" gives 7 and "7a" gives -1. Callers must supply two readable bytes.
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

QDateTime localTimeOf(const struct stat& st)
{
    // The time is truncated to whole milliseconds: tv_sec 10 with tv_nsec 999999999 gives 10999
    // ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000)
        .toLocalTime();
}

} // namespace

TBackupZip::TBackupZip() = default;
TBackupZip::~TBackupZip() = default;

QDateTime TBackupZip::now() const
{
    // setNow fixes the clock for a run; when m_now is invalid, the current time is used instead.
    return (m_now.isValid() ? m_now : QDateTime::currentDateTime()).toLocalTime();
}

QByteArray TBackupZip::archiveComment()
{
    // The comment is stored as GBK bytes, and a carriage return separates its two lines.
    return toGbk(QStringLiteral("此文件由“Tandemere(Varrowen)”创建！") + u'\r' + QStringLiteral("Olvenmark软件工作室")
        + QStringLiteral("  https://olvenmark.example"));
}

// Maps the task's level to a deflate level: 1 gives 1, 3 gives 9, and every other value, 0 and 2
// included, gives 6.
int TBackupZip::deflateLevel(qint16 compressLevel)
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

QString TBackupZip::stampedArchiveName(const QString& archivePath, const QDateTime& localTime)
{
    // The stamp goes into the file name only: a "." in a folder name must not take the stamp.
    const auto [folder, fileName] = splitFolderAndName(archivePath);
    const auto [head, tail] = splitArchiveFileName(fileName);
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // Year modulo 100 and each zero-padded field always make the stamp exactly 16 characters,
    // brackets and dot included, which is the kStampSize that isStampedName expects.
    const QString stamp = QString::asprintf(
        "[%02d-%02d-%02d-%02d%02d].", date.year() % 100, date.month(), date.day(), time.hour(), time.minute());
    return folder + head + stamp + tail;
}

bool TBackupZip::isStampedName(const QByteArray& fileName, const QByteArray& head, const QByteArray& tail)
{
    // head + "[yy-mm-dd-hhnn]." + tail, with a stamp that this program could have written.
    constexpr qsizetype kStampSize = 16;
    // The length check comes first, so s[0] through s[15] below always lie inside fileName.
    // Layout: '[' at 0, year at 1–2, month at 4–5, day at 7–8, hour at 10–11, minute at 12–13, ']'
    // at 14, '.' at 15.
    if (fileName.size() != head.size() + kStampSize + tail.size() || !fileName.startsWith(head)
        || !fileName.endsWith(tail))
        return false;
    const char* s = fileName.constData() + head.size();
    const int month = twoDigits(s + 4);
    const int day = twoDigits(s + 7);
    const int hour = twoDigits(s + 10);
    const int minute = twoDigits(s + 12);
    // The day is tested only against 1..31, whatever the month; any two-digit year is accepted.
    return s[0] == '[' && twoDigits(s + 1) >= 0 && s[3] == '-' && month >= 1 && month <= 12 && s[6] == '-' && day >= 1
        && day <= 31 && s[9] == '-' && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && s[14] == ']'
        && s[15] == '.';
}

qint32 TBackupZip::MakeArchive(const QString& archivePath, const QString& sourceFolder)
{
    // Taken once per run, so every file's age and the stamp all use the same instant.
    m_runTime = now();
    // With a keep count of 0 the plain path is written, replacing any archive already there. With
    // 1 or more, each run gets a new stamped name.
    m_archiveName = m_keepCount >= 1 ? stampedArchiveName(archivePath, m_runTime) : archivePath;
    postText(m_sink, Channel::Backup, BackupCode::ZipBuilding, m_archiveName);

    m_writer = std::make_unique<ZipWriter>();
    m_patterns = std::make_unique<PatternList>(m_nameFilter);
    m_openFailed = false;
    m_commitFailed = false;
    m_failed = false;
    m_sourceFolder = sourceFolder;
    struct stat existing { };
    // Records the device and inode of a file already at the archive name, so AddFolderToArchive
    // leaves it out when it lies inside the source tree.
    m_existingArchive = ::stat(QFile::encodeName(m_archiveName).constData(), &existing) == 0
        ? std::optional(std::pair<quint64, quint64>(existing.st_dev, existing.st_ino))
        : std::nullopt;

    AddFolderToArchive(m_archiveName, QString());
    // The writer is open only if some file reached addOneFile; otherwise there is nothing to
    // commit.
    if (m_writer->isOpen())
        finishArchive();

    // Old archives go only once the new one is safely written: a failed run must not cost old backups.
    if (m_keepCount >= 1 && !m_openFailed && !m_commitFailed)
        RotateArchives(archivePath);

    m_writer.reset();
    m_patterns.reset();
    // Returns -1 if any file, the open, the commit or an old-archive deletion failed.
    return m_failed ? -1 : 0;
}

qint32 TBackupZip::AddFolderToArchive(const QString& archiveName, const QString& subfolder)
{
    Q_UNUSED(archiveName); // the archive of this run is held open by the writer
    // After a failed open, every recursion level returns -1 at once.
    if (!m_writer || m_openFailed)
        return -1;
    QByteArray folder = QFile::encodeName(withoutClosingSlash(m_sourceFolder));
    if (!subfolder.isEmpty())
        folder += '/' + QFile::encodeName(subfolder);
    if (folder.isEmpty())
        return 0;

    const std::vector<ListedEntry> entries = listFolder(folder);
    qint32 result = 0;
    for (const ListedEntry& entry : entries) {
        // Checked on each entry because addOneFile may have just failed to open the archive.
        if (m_openFailed)
            return -1;
        const QString name = QFile::decodeName(entry.name);
        const QString relative = subfolder.isEmpty() ? name : subfolder + u'/' + name;
        const QByteArray fullPath = folder + '/' + entry.name;
        struct stat st = entry.st;
        bool readable = !entry.statFailed;
        if (readable && S_ISLNK(st.st_mode))
            readable = ::stat(fullPath.constData(), &st) == 0; // a link to a file adds the file
        if (readable && S_ISDIR(st.st_mode)) {
            // Links to folders are not followed: they may lead in a circle or out of the tree.
            if (!S_ISLNK(entry.st.st_mode) && AddFolderToArchive(archiveName, relative) != 0)
                result = -1;
            continue;
        }
        if (readable && m_ageLimit != 0) {
            // Age in days, positive for older files. Only files at least m_ageLimit days old are
            // kept: with a limit of 7, a file 3.5 days old fails 7 > 3.5 and is skipped. Entries
            // that could not be read skip this test.
            const double age = dateTimeToDayCount(m_runTime) - dateTimeToDayCount(localTimeOf(st));
            if (static_cast<double>(m_ageLimit) > age)
                continue;
        }
        // The filter sees only the bare name, not the relative path. Folders never reach this test
        // because they recurse above.
        if (!m_nameFilter.isEmpty() && !m_patterns->matches(name))
            continue;
        if (readable && isArchiveItself(st.st_dev, st.st_ino))
            continue; // the destination lies inside the source folder
        // Pipes, sockets and devices are never opened (a read could block or have side effects).
        if (!addOneFile(readable && S_ISREG(st.st_mode) ? fullPath : QByteArray(), relative, name))
            result = -1;
    }
    return result;
}

bool TBackupZip::isArchiveItself(quint64 device, quint64 inode) const
{
    return m_writer->isArchiveFile(device, inode) || m_existingArchive == std::pair(device, inode);
}

bool TBackupZip::ensureArchiveOpen()
{
    if (m_writer->isOpen())
        return true;
    if (m_openFailed)
        return false;
    QString error;
    // m_openFailed makes every later call return false without trying again, so ZipFailed is
    // posted only once for the open.
    if (!m_writer->open(m_archiveName, archiveComment(), &error)) {
        m_openFailed = true;
        m_failed = true;
        postNumber(m_sink, Channel::Backup, BackupCode::ZipFailed, m_taskId);
        return false;
    }
    return true;
}

bool TBackupZip::addOneFile(const QByteArray& fullPath, const QString& entryName, const QString& fileName)
{
    // The archive is opened at the first file, so an empty source folder leaves no archive behind.
    if (!ensureArchiveOpen())
        return false;
    QString error;
    // An empty fullPath short-circuits before addFile. Unreadable and non-regular entries are
    // therefore reported as failed files.
    if (!fullPath.isEmpty() && m_writer->addFile(entryName, fullPath, deflateLevel(m_compressLevel), &error)) {
        postText(m_sink, Channel::Backup, BackupCode::ZipFileAdded, fileName);
        return true;
    }
    m_failed = true;
    postText(m_sink, Channel::Backup, BackupCode::ZipFileFailed, fileName);
    postNumber(m_sink, Channel::Backup, BackupCode::ZipFailed, m_taskId);
    return false;
}

void TBackupZip::finishArchive()
{
    const ZipWriter::CommitResult result = m_writer->commit();
    // Entries the writer dropped at commit count as failures. Each is reported by the part after
    // its last "/".
    for (const QString& entry : result.droppedEntries) {
        m_failed = true;
        postText(m_sink, Channel::Backup, BackupCode::ZipFileFailed, entry.mid(entry.lastIndexOf(u'/') + 1));
        postNumber(m_sink, Channel::Backup, BackupCode::ZipFailed, m_taskId);
    }
    // m_commitFailed makes MakeArchive skip rotation, so old archives survive a failed commit.
    if (!result.ok) {
        m_failed = true;
        m_commitFailed = true;
        postNumber(m_sink, Channel::Backup, BackupCode::ZipFailed, m_taskId);
    }
}

void TBackupZip::RotateArchives(const QString& archivePath)
{
    const auto [folder, fileName] = splitFolderAndName(archivePath);
    const auto [head, tail] = splitArchiveFileName(fileName);
    const QByteArray headBytes = QFile::encodeName(head);
    const QByteArray tailBytes = QFile::encodeName(tail);
    const QByteArray folderBytes = folder.isEmpty() ? QByteArray(".") : QFile::encodeName(folder);

    // fd outlives the directory stream, so fdopendir gets a duplicate that closedir will close.
    // fstatat and unlinkat both act relative to this one open folder.
    const int fd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct Archive {
        QByteArray name;
        struct timespec time;
    };
    std::vector<Archive> archives;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* item = ::readdir(dir)) {
            const QByteArray name(item->d_name);
            struct stat st { };
            // Only regular files, not followed, whose names fit the stamp pattern are candidates,
            // so a link with such a name is never deleted.
            if (isStampedName(name, headBytes, tailBytes) && ::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode))
                archives.push_back({ name, st.st_mtim });
        }
        ::closedir(dir);
    }
    // Sorting by name makes the deletion events come in a stable order.
    std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) { return a.name < b.name; });

    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    for (const Archive& archive : archives) {
        // Counts the archives strictly newer by modification time, and the archive just written is
        // among them. With a keep count of 2 and times t1<t2<t3, t1 has 2 newer and is deleted.
        // Archives with equal times never count each other as newer.
        const auto newer = std::count_if(
            archives.begin(), archives.end(), [&](const Archive& other) { return later(other.time, archive.time); });
        if (newer < m_keepCount)
            continue;
        if (::unlinkat(fd, archive.name.constData(), 0) == 0) {
            postText(m_sink, Channel::Backup, BackupCode::ZipOldArchiveDeleted, QFile::decodeName(archive.name));
        } else {
            m_failed = true;
            postNumber(m_sink, Channel::Backup, BackupCode::ZipFailed, m_taskId);
        }
    }
    ::close(fd);
}

QString zipTaskArchivePath(const DQFBackupData& task)
{
    // With destFolder "/b/" and archiveName "data", the result is "/b/data.zip". A name ending in
    // ".ZIP" is kept unchanged.
    QString path = withoutClosingSlash(task.destFolder);
    if (!path.endsWith(u'/')) // "/" stays "/"
        path += u'/';
    path += task.archiveName;
    if (!task.archiveName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        path += QLatin1String(".zip");
    return path;
}

void RunZipBackup(const DQFBackupData& task, ProgressSink* sink, const QDateTime& now)
{
    postNumber(sink, Channel::Backup, BackupCode::ZipRunStarted, task.TaskId);
    // Folders are full paths; a relative one would depend on whatever the current folder happens to be.
    if (!task.sourceFolder.startsWith(u'/') || !task.destFolder.startsWith(u'/')) {
        postNumber(sink, Channel::Backup, BackupCode::ZipFailed, task.TaskId);
        postNumber(sink, Channel::Backup, BackupCode::ZipRunEnded, task.TaskId);
        return;
    }

    TBackupZip zip;
    zip.setSink(sink);
    zip.setCompressLevel(task.CompressLevel);
    zip.setPassword(task.archivePassword);
    zip.setTaskId(task.TaskId);
    // Without the each-run flag the keep count is 255, so names are still stamped and up to 255
    // archives are kept.
    zip.setKeepCount((task.ZipFlags & DQFBackupData::ZipNewArchiveEachRun) ? task.KeepCount : 255);
    // A limit of 0 turns off the age test in AddFolderToArchive.
    zip.setAgeLimit((task.FilterFlags & DQFBackupData::FilterOlderThan) ? static_cast<quint16>(task.OlderThanDays) : 0);
    zip.setNameFilter((task.FilterFlags & DQFBackupData::FilterNames) ? task.NameFilter : QString());
    zip.setNow(now);
    zip.MakeArchive(zipTaskArchivePath(task), task.sourceFolder);
    // ZipRunEnded is posted whatever MakeArchive returned; failures have already been posted as
    // ZipFailed events.
    postNumber(sink, Channel::Backup, BackupCode::ZipRunEnded, task.TaskId);
}
