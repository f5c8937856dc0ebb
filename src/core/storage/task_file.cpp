/*
 * Converts backup tasks to and from the 1244-byte stored record and keeps a whole task file in
 * memory. Reading parses the entire file once through readFrom, which accepts the current layout
 * and two older layouts with a 12-byte header; saving always writes the current layout whole
 * through an atomic save. The task list, the last issued id and the reserved header word are the
 * state that toBytes writes back. updateTaskFile ties these together under a folder lock: load or
 * start empty, refuse a damaged file, let the caller edit, then save. The helpers at the end
 * compare tasks as stored and folders by path or by device and inode.
 */
#include "storage/task_file.h"

#include "storage/atomic_save.h"
#include "storage/data_lock.h"
#include "util/bytes.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

// Field offsets of the stored 1244-byte task record.
namespace Off {
constexpr int source = 0, dest = 256;
constexpr int scheduleKind = 512, customTime = 514, filterFlags = 516, olderThanDays = 518;
constexpr int nameFilter = 520;
constexpr int deleteMode = 776, deleteDays = 778, syncMode = 780; // 782: reserved i16
// The offsets give a 129-byte host, 32-byte user and 16-byte password; the destination site stores
// the same fields in reverse order (password, user, host).
constexpr int srcHost = 784, srcUser = 913, srcPassword = 945; // 961: padding
constexpr int srcPort = 962, dstPort = 964;
constexpr int dstPassword = 966, dstUser = 982, dstHost = 1014;
constexpr int archiveName = 1143; // 1207: padding
constexpr int zipFlags = 1208, keepCount = 1210, compressLevel = 1211; // 1212: reserved
constexpr int archivePassword = 1214; // 1230: padding
constexpr int taskId = 1232, runState = 1236, autoMinutes = 1240; // 1242: padding
} // namespace Off
// 1214 + 16 + 2 = 1232 and 1240 + 4 = 1244, so the text fields and padding meet the id block and
// the record ends exactly at kSize.
static_assert(Off::archivePassword + 16 + 2 == Off::taskId && Off::autoMinutes + 4 == BackupTask::kSize);

// Field widths of the text fields (SS[n]).
constexpr int kFolderLen = BackupTask::kFolderBytes, kHostLen = BackupTask::kHostBytes,
              kUserLen = BackupTask::kUserBytes, kPasswordLen = BackupTask::kPasswordBytes, kArchiveLen = 63;

// Lets writeSite and readSite serve both sites with one code path even though their field order
// differs.
struct SiteOffsets {
    int host, user, password, port;
};
constexpr SiteOffsets kSourceSite { Off::srcHost, Off::srcUser, Off::srcPassword, Off::srcPort };
constexpr SiteOffsets kDestSite { Off::dstHost, Off::dstUser, Off::dstPassword, Off::dstPort };

void writeSite(char* p, const SiteOffsets& at, const TaskFtpSite& site)
{
    writeShortString(p + at.host, kHostLen, site.host);
    writeShortString(p + at.user, kUserLen, site.user);
    writeShortString(p + at.password, kPasswordLen, site.password);
    writeLe<qint16>(p + at.port, site.port);
}

TaskFtpSite readSite(const char* p, const SiteOffsets& at)
{
    TaskFtpSite site;
    site.host = readShortString(p + at.host, kHostLen);
    site.user = readShortString(p + at.user, kUserLen);
    site.password = readShortString(p + at.password, kPasswordLen);
    site.port = readLe<qint16>(p + at.port);
    return site;
}

// The layouts a task file can have. The older two have a 12-byte header (marker, record size, count) and
// are converted into current records on reading.
struct Layout {
    quint32 marker;
    int headerSize;
    int recordSize;
};
constexpr Layout kLayouts[] = {
    { TaskFile::kMarker, TaskFile::kHeaderSize, BackupTask::kSize },
    { TaskFile::kMarkerV2, 12, 972 },
    { TaskFile::kMarkerV1, 12, 516 },
};

// Null for an unknown marker, which readFrom treats as "not a task file".
const Layout* layoutOf(quint32 marker)
{
    for (const Layout& layout : kLayouts)
        if (layout.marker == marker)
            return &layout;
    return nullptr;
}

// The 20 bytes of a task file with no tasks.
QByteArray newFileBytes()
{
    // Count, last id and reserved stay zero, so readFrom parses these bytes as a current file with
    // no tasks.
    QByteArray bytes(TaskFile::kHeaderSize, '\0');
    writeLe<quint32>(bytes.data(), TaskFile::kMarker);
    writeLe<qint32>(bytes.data() + 4, BackupTask::kSize);
    return bytes;
}

QString tasksText(qint64 n)
{
    // 1 gives "1 task"; 0 or 5 give "0 tasks" and "5 tasks".
    return n == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(n);
}

} // namespace

BackupTask BackupTask::newTaskDefaults()
{
    BackupTask task;
    task.CustomTime = 2 * 4096 + 17; // Monday, 17 o'clock
    task.OlderThanDays = 10;
    task.DeleteDays = 30;
    task.sourceSite.port = 21;
    task.destSite.port = 21;
    task.ZipFlags = ZipDialogMark;
    task.KeepCount = 3;
    task.CompressLevel = 2;
    task.AutoMinutes = 15;
    return task;
}

QByteArray BackupTask::encode() const
{
    QByteArray out(kSize, '\0'); // padding and reserved bytes stay zero
    char* p = out.data();
    writeShortString(p + Off::source, kFolderLen, sourceFolder);
    writeShortString(p + Off::dest, kFolderLen, destFolder);
    writeLe<qint16>(p + Off::scheduleKind, ScheduleKind);
    writeLe<qint16>(p + Off::customTime, CustomTime);
    writeLe<qint16>(p + Off::filterFlags, FilterFlags);
    writeLe<qint16>(p + Off::olderThanDays, OlderThanDays);
    writeShortString(p + Off::nameFilter, kFolderLen, NameFilter);
    writeLe<qint16>(p + Off::deleteMode, DeleteMode);
    writeLe<qint16>(p + Off::deleteDays, DeleteDays);
    writeLe<qint16>(p + Off::syncMode, SyncMode);
    writeSite(p, kSourceSite, sourceSite);
    writeSite(p, kDestSite, destSite);
    writeShortString(p + Off::archiveName, kArchiveLen, archiveName);
    writeLe<qint16>(p + Off::zipFlags, ZipFlags);
    writeLe<quint8>(p + Off::keepCount, KeepCount);
    writeLe<quint8>(p + Off::compressLevel, CompressLevel);
    writeShortString(p + Off::archivePassword, kPasswordLen, archivePassword);
    // TaskId and RunState are stored too; isSameStoredTask zeroes both before comparing.
    writeLe<qint32>(p + Off::taskId, TaskId);
    writeLe<qint32>(p + Off::runState, RunState);
    writeLe<qint16>(p + Off::autoMinutes, AutoMinutes);
    return out;
}

BackupTask BackupTask::decode(const char* p)
{
    BackupTask task;
    task.sourceFolder = readShortString(p + Off::source, kFolderLen);
    task.destFolder = readShortString(p + Off::dest, kFolderLen);
    task.ScheduleKind = readLe<qint16>(p + Off::scheduleKind);
    task.CustomTime = readLe<qint16>(p + Off::customTime);
    task.FilterFlags = readLe<qint16>(p + Off::filterFlags);
    task.OlderThanDays = readLe<qint16>(p + Off::olderThanDays);
    task.NameFilter = readShortString(p + Off::nameFilter, kFolderLen);
    task.DeleteMode = readLe<qint16>(p + Off::deleteMode);
    task.DeleteDays = readLe<qint16>(p + Off::deleteDays);
    task.SyncMode = readLe<qint16>(p + Off::syncMode);
    task.sourceSite = readSite(p, kSourceSite);
    task.destSite = readSite(p, kDestSite);
    task.archiveName = readShortString(p + Off::archiveName, kArchiveLen);
    task.ZipFlags = readLe<qint16>(p + Off::zipFlags);
    task.KeepCount = readLe<quint8>(p + Off::keepCount);
    task.CompressLevel = readLe<quint8>(p + Off::compressLevel);
    task.archivePassword = readShortString(p + Off::archivePassword, kPasswordLen);
    task.TaskId = readLe<qint32>(p + Off::taskId);
    task.RunState = readLe<qint32>(p + Off::runState);
    task.AutoMinutes = readLe<qint16>(p + Off::autoMinutes);
    return task;
}

TaskFile::TaskFile(const QString& fileName, int openMode)
{
    if (openMode == OpenCreate) {
        // Written whole through a temporary file, so a failure never leaves an empty or half file.
        if (const auto error = saveFileAtomically(fileName, toBytes(), FileSecrecy::Private)) {
            m_error = QStringLiteral("%1: %2").arg(fileName, *error);
            return;
        }
        // The object holds no tasks, matching the empty file just written.
        m_open = true;
        return;
    }

    // ExistingOnly: a reader or writer never creates the file, and write-only must not truncate it.
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    if (openMode == OpenWrite)
        mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly;
    else if (openMode == OpenReadWrite)
        mode = QIODevice::ReadWrite | QIODevice::ExistingOnly;
    QFile file(fileName);
    if (!file.open(mode)) {
        m_error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return;
    }
    if (openMode == OpenWrite) {
        // Nothing can be read through a write-only file: a zero header, as for an unknown marker.
        m_open = true;
        m_formatStatus = -1;
        return;
    }
    // The whole file is read into memory once and closed, so the object keeps no handle; later
    // saves go through SaveToFile.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return;
    }
    file.close();
    m_open = true;
    // Only the base name goes into damage messages.
    readFrom(data, QFileInfo(fileName).fileName());
}

// Parses bytes with no file behind them; m_open is set so callers treat the result like an opened
// file.
TaskFile TaskFile::fromBytes(const QByteArray& data, const QString& fileName)
{
    TaskFile file;
    file.m_open = true;
    file.readFrom(data, fileName);
    return file;
}

// The header is never trusted. A known marker with a record size other than its layout's, or a header cut
// short, is treated as an unknown format: nothing sensible can be read at any stride, and the monitor's
// "delete and make a new file" question is the way out. A count beyond the file or a negative one keeps the
// whole records. Either way damage() says what was found.
void TaskFile::readFrom(const QByteArray& data, const QString& displayName)
{
    // Every piece of state is reset so an object that is read again keeps nothing from before.
    m_tasks.clear();
    m_lastId = 0;
    m_reserved = 0;
    m_formatStatus = 0;
    m_damage.reset();
    // Returns void, so return unusable(...) both marks the file -1 and ends readFrom with no
    // tasks.
    const auto unusable = [this](std::optional<QString> why) {
        m_formatStatus = -1;
        m_damage = std::move(why);
    };

    // Fewer than 4 bytes give no marker, so an empty file reports "first bytes none".
    const Layout* layout = data.size() >= 4 ? layoutOf(readLe<quint32>(data.constData())) : nullptr;
    if (!layout)
        return unusable(
            QStringLiteral("%1: not a task file (first bytes %2)")
                .arg(displayName,
                    data.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(data.left(4).toHex(' '))));
    // Example: the current marker in a 15-byte file gives "header cut short (15 of 20 bytes)".
    if (data.size() < layout->headerSize)
        return unusable(QStringLiteral("%1: header cut short (%2 of %3 bytes)")
                            .arg(displayName)
                            .arg(data.size())
                            .arg(layout->headerSize));
    const char* header = data.constData();
    const qint32 recordSize = readLe<qint32>(header + 4);
    if (recordSize != layout->recordSize)
        return unusable(QStringLiteral("%1: header gives record size %2, expected %3")
                            .arg(displayName)
                            .arg(recordSize)
                            .arg(layout->recordSize));

    const qint32 count = readLe<qint32>(header + 8);
    // Example: 20 + 2 * 1244 + 100 = 2608 bytes gives whole 2; a count of 5 keeps 2 tasks with
    // "header says 5 tasks, file holds 2 whole tasks", while a count of 2 gives "100 bytes after
    // the last task". In both cases the tasks are loaded and the format status stays 0.
    const qint64 whole = (data.size() - layout->headerSize) / layout->recordSize;
    // A count that cannot be true (negative, or beyond the file) gives way to the whole records there are.
    const qint64 n = count < 0 ? whole : std::min<qint64>(count, whole);
    const qint64 extra = data.size() - layout->headerSize - n * layout->recordSize;
    if (count < 0 || count > whole)
        m_damage = QStringLiteral("%1: header says %2, file holds %3 whole %4")
                       .arg(displayName, tasksText(count))
                       .arg(whole)
                       .arg(whole == 1 ? QStringLiteral("task") : QStringLiteral("tasks"));
    else if (extra > 0)
        m_damage = QStringLiteral("%1: %2 bytes after the last task").arg(displayName).arg(extra);

    m_tasks.reserve(n);
    const char* records = header + layout->headerSize;
    // Only the current layout stores a last id (offset 12) and a reserved word (offset 16).
    if (layout->marker == kMarker) {
        for (qint64 i = 0; i < n; ++i)
            m_tasks.append(BackupTask::decode(records + i * layout->recordSize));
        m_reserved = readLe<quint32>(header + 16);
        // A header that lags behind its own records would make AddTask issue an id already in use.
        m_lastId = std::max(readLe<qint32>(header + 12), 0);
        for (const BackupTask& task : m_tasks)
            m_lastId = std::max(m_lastId, task.TaskId);
        return;
    }
    // Older layouts: their bytes become the start of a zeroed current record; ids are 1..n in file order.
    char converted[BackupTask::kSize];
    for (qint64 i = 0; i < n; ++i) {
        std::memset(converted, 0, sizeof converted);
        std::memcpy(converted, records + i * layout->recordSize, static_cast<size_t>(layout->recordSize));
        BackupTask task = BackupTask::decode(converted);
        // Old layouts keep no ids or last id, so ids are numbered afresh and m_reserved stays 0.
        task.TaskId = static_cast<qint32>(i + 1);
        m_tasks.append(std::move(task));
    }
    m_lastId = static_cast<qint32>(n);
}

const BackupTask* TaskFile::GetTask(int index) const
{
    // Out-of-range indexes give nullptr instead of failing.
    return index >= 0 && index < m_tasks.size() ? &m_tasks[index] : nullptr;
}

BackupTask* TaskFile::GetTask(int index)
{
    return index >= 0 && index < m_tasks.size() ? &m_tasks[index] : nullptr;
}

int TaskFile::AddTask(const BackupTask& task)
{
    // Refused at the qint32 maximum so ++m_lastId cannot overflow; otherwise the result is
    // TaskCount() after the append.
    if (m_lastId == std::numeric_limits<qint32>::max())
        return -1;
    BackupTask copy = task;
    copy.TaskId = ++m_lastId;
    // A new task always starts with run state 0, whatever the copy held.
    copy.RunState = 0;
    m_tasks.append(std::move(copy));
    return TaskCount();
}

int TaskFile::AddTaskKeepId(const BackupTask& task)
{
    m_tasks.append(task);
    // Raising m_lastId keeps later AddTask ids above this one: with last id 4, keeping id 9 makes
    // the next AddTask issue 10.
    m_lastId = std::max(m_lastId, task.TaskId);
    return TaskCount();
}

void TaskFile::ClearTasks()
{
    // m_lastId is left unchanged, so ids issued before clearing are not handed out again.
    m_tasks.clear();
}

QByteArray TaskFile::toBytes() const
{
    // Always the current layout, so saving a file that was read in an older layout converts it.
    QByteArray out(kHeaderSize, '\0');
    char* header = out.data();
    writeLe<quint32>(header, kMarker);
    writeLe<qint32>(header + 4, BackupTask::kSize);
    writeLe<qint32>(header + 8, TaskCount());
    writeLe<qint32>(header + 12, m_lastId);
    writeLe<quint32>(header + 16, m_reserved);
    out.reserve(kHeaderSize + m_tasks.size() * BackupTask::kSize);
    for (const BackupTask& task : m_tasks)
        out.append(task.encode());
    return out;
}

bool TaskFile::SaveToFile(const QString& fileName)
{
    // m_error is cleared on success so errorText() does not report an earlier failure.
    if (const auto error = saveFileAtomically(fileName, toBytes(), FileSecrecy::Private)) {
        m_error = QStringLiteral("%1: %2").arg(fileName, *error);
        return false;
    }
    m_error.clear();
    return true;
}

std::optional<QString> updateTaskFile(const QString& path, const std::function<std::optional<QString>(TaskFile&)>& edit)
{
    // The lock object lives until return, covering the read, the edit and the save.
    const DataFileLock lock(folderOfFile(path));
    // QFileInfo::exists follows links, so a dangling symlink counts here and is opened (and fails)
    // rather than replaced by a new file.
    const bool exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    TaskFile file = exists ? TaskFile(path, TaskFile::OpenRead) : TaskFile::fromBytes(newFileBytes());
    if (!file.isOpen())
        return file.errorText();
    // Any damage, including a count that disagrees with the file, stops the update before the
    // edit, and nothing is saved.
    if (const auto damage = file.damage())
        return *damage;
    // Text from edit aborts the update without saving and is returned as the reason.
    if (const auto refused = edit(file))
        return refused;
    if (!file.SaveToFile(path))
        return file.errorText();
    return std::nullopt;
}

bool isSameStoredTask(const BackupTask& a, const BackupTask& b)
{
    // Ids and run states are zeroed and the encoded bytes compared, so texts that differ only
    // beyond their field width compare equal.
    BackupTask first = a;
    BackupTask second = b;
    first.TaskId = second.TaskId = 0;
    first.RunState = second.RunState = 0;
    // As stored: texts cut to their fields, padding zero.
    return first.encode() == second.encode();
}

qsizetype findStoredTask(const QList<BackupTask>& tasks, const BackupTask& loaded, const QList<bool>* claimed)
{
    // A slot is free when there is no claimed list, the index lies beyond it, or it is not
    // claimed.
    const auto free = [claimed](qsizetype i) { return !claimed || i >= claimed->size() || !(*claimed)[i]; };
    // The first pass requires the same id, the second accepts any: with equal tasks of ids 3 and 7
    // and loaded id 7, the task with id 7 wins even when id 3 comes first.
    for (const bool sameId : { true, false }) {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (free(i) && (!sameId || tasks[i].TaskId == loaded.TaskId) && isSameStoredTask(tasks[i], loaded))
                return i;
        }
    }
    return -1;
}

bool canStoreTaskText(const QString& text, int maxBytes)
{
    return isGbkStorable(text, maxBytes);
}

bool isSameFolder(const QString& a, const QString& b)
{
    // Falls back to the raw path when cleaning yields an empty string.
    const auto clean = [](const QString& path) {
        const QString cleaned = QDir::cleanPath(path);
        return cleaned.isEmpty() ? path : cleaned;
    };
    if (clean(a) == clean(b))
        return true;
    struct stat sa { };
    struct stat sb { };
    // Different spellings or links to one folder match by device and inode; if either stat fails
    // the result is false.
    return ::stat(nameToBytes(a).constData(), &sa) == 0 && ::stat(nameToBytes(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
