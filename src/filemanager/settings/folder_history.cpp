/*
 * Keeps the ranked folder history in memory and maps it to and from History.ini through IniFile.
 * load fills one entry per slot up to MaxCount, and recordUse counts a folder up or appends it.
 * save orders by use, then rewrite stores the first MaxCount entries while the data folder's lock
 * is held. readStoredHistory and writeStoredHistory give the manager dialog the same format, with
 * empty slots dropped on reading.
 */
#include "folder_history.h"

#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "stored_path.h"

#include <algorithm>
#include <limits>

namespace {
const QString kCount = QStringLiteral("Count");
const QString kShowCount = QStringLiteral("ShowCount");
const QString kMaxCount = QStringLiteral("MaxCount");
const QString kUseCount = QStringLiteral("UseCount");
const QString kPath = QStringLiteral("Path");

int readLimit(const IniFile& ini, const QString& key, int defaultValue)
{
    // An absent key reads as 0 and, like a negative value, takes the default; large values are
    // capped. MaxCount=5000 reads as 1000 and MaxCount=-3 as 50.
    const int value = ini.readInteger(kCount, key, 0);
    return value <= 0 ? defaultValue : std::min(value, FolderHistory::kLimit);
}

// Counts are unsigned 32-bit; anything else reads as 0.
quint32 readUseCount(const IniFile& ini, int index)
{
    bool ok = false;
    // toUInt in base 10 fails on "-1", on "abc" and on anything above 4294967295, and each of
    // those reads as 0.
    const quint32 count = ini.readString(kUseCount, QString::number(index)).toUInt(&ok, 10);
    return ok ? count : 0;
}

void readLimits(const IniFile& ini, int& showCount, int& maxCount)
{
    showCount = readLimit(ini, kShowCount, FolderHistory::kDefaultShowCount);
    maxCount = readLimit(ini, kMaxCount, FolderHistory::kDefaultMaxCount);
}

// Writes the limits and the entries as 0, 1, … in place of the old entry sections, then saves.
bool rewrite(IniFile& ini, int showCount, int maxCount, const QList<HistoryEntry>& entries, QString* error)
{
    ini.setInteger(kCount, kShowCount, showCount);
    ini.setInteger(kCount, kMaxCount, maxCount);
    // Emptying both sections first means that entries numbered beyond the new count in an older,
    // longer file are not left behind.
    ini.removeSection(kUseCount);
    ini.removeSection(kPath);
    // Entries past maxCount are dropped: 53 entries with MaxCount 50 write keys 0 to 49.
    const qsizetype count = std::min<qsizetype>(entries.size(), maxCount);
    for (qsizetype i = 0; i < count; ++i) {
        const QString key = QString::number(i);
        ini.setString(kUseCount, key, QString::number(entries[i].useCount));
        ini.setString(kPath, key, pathToStored(entries[i].path));
    }
    if (ini.save())
        return true;
    if (error)
        *error = ini.errorText();
    return false;
}
} // namespace

bool FolderHistory::load(const QString& path)
{
    m_entries.clear();
    m_error.clear();
    const IniFile ini(path);
    if (ini.loadFailed()) {
        m_error = ini.errorText();
        m_showCount = kDefaultShowCount;
        m_maxCount = kDefaultMaxCount;
        // These are default entries, each with an empty path and count 0.
        m_entries.resize(m_maxCount);
        return false;
    }
    readLimits(ini, m_showCount, m_maxCount);
    m_entries.reserve(m_maxCount);
    // Every slot yields an entry, empty or not, so after a successful load the list holds exactly
    // MaxCount entries.
    for (int i = 0; i < m_maxCount; ++i)
        m_entries.append({ pathFromStored(ini.readString(kPath, QString::number(i))), readUseCount(ini, i) });
    return true;
}

bool FolderHistory::save(const QString& path)
{
    // Ordering first means the cut at MaxCount in rewrite keeps the most used entries.
    orderByUse();
    m_error.clear();
    // The lock lives until the function returns, so it covers both reading and rewriting the file.
    const DataFileLock lock(folderOfFile(path));
    IniFile ini(path);
    if (ini.loadFailed()) {
        m_error = ini.errorText();
        return false;
    }
    return rewrite(ini, m_showCount, m_maxCount, m_entries, &m_error);
}

void FolderHistory::recordUse(const QString& path)
{
    // An empty path is never counted, so the empty placeholders are never matched or raised.
    if (path.isEmpty())
        return;
    for (HistoryEntry& entry : m_entries) {
        if (entry.path == path) {
            if (entry.useCount < std::numeric_limits<quint32>::max())
                ++entry.useCount;
            return;
        }
    }
    // The list can grow past MaxCount here; save trims it. At the next orderByUse, a new entry
    // with count 1 moves above the count-0 placeholders.
    m_entries.append({ path, 1 });
}

void FolderHistory::orderByUse()
{
    std::stable_sort(m_entries.begin(), m_entries.end(),
        [](const HistoryEntry& a, const HistoryEntry& b) { return a.useCount > b.useCount; });
}

QStringList FolderHistory::barPaths()
{
    orderByUse();
    QStringList paths;
    // Only the first ShowCount entries are looked at, so with 3 used entries and ShowCount 10 the
    // bar gets 3 paths, not 10.
    const qsizetype count = std::min<qsizetype>(m_entries.size(), m_showCount);
    for (qsizetype i = 0; i < count; ++i) {
        if (m_entries[i].useCount > 0 && !m_entries[i].path.isEmpty())
            paths.append(m_entries[i].path);
    }
    return paths;
}

bool readStoredHistory(const QString& path, StoredHistory& history, QString* error)
{
    history = {};
    const IniFile ini(path);
    if (ini.loadFailed()) {
        if (error)
            *error = ini.errorText();
        return false;
    }
    readLimits(ini, history.showCount, history.maxCount);
    for (int i = 0; i < history.maxCount; ++i) {
        const QString entryPath = pathFromStored(ini.readString(kPath, QString::number(i)));
        // Empty slots are skipped: a file with only Path 0 and Path 5 gives two entries, which
        // writeStoredHistory numbers 0 and 1.
        if (!entryPath.isEmpty())
            history.entries.append({ entryPath, readUseCount(ini, i) });
    }
    return true;
}

bool writeStoredHistory(const QString& path, const StoredHistory& history, QString* error)
{
    const DataFileLock lock(folderOfFile(path));
    IniFile ini(path);
    if (ini.loadFailed()) {
        if (error)
            *error = ini.errorText();
        return false;
    }
    return rewrite(ini, history.showCount, history.maxCount, history.entries, error);
}
