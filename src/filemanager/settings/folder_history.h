#pragma once
// The ranked history of folders the user worked in, and its file History.ini in the data folder:
//   [Count]    ShowCount = how many of the best entries the history bar considers (absent or 0: 10)
//              MaxCount  = how many entries are kept (absent or 0: 50)
//   [UseCount] 0 … MaxCount - 1 = use count of entry N (absent: 0)
//   [Path]     0 … MaxCount - 1 = folder path of entry N (absent: empty)
#include <QList>
#include <QString>

struct HistoryEntry {
    QString path; // empty with count 0: a placeholder
    quint32 useCount = 0;
    bool operator==(const HistoryEntry&) const = default;
};

class FolderHistory {
public:
    static constexpr const char* kFileName = "History.ini";
    static constexpr int kDefaultShowCount = 10;
    static constexpr int kDefaultMaxCount = 50;
    // A MaxCount or ShowCount above this (a damaged or hand-edited file) is taken as this, so a file cannot
    // make the program hold millions of placeholders.
    static constexpr int kLimit = 1000;

    // An empty history with the default limits and no entries (load() fills it).
    FolderHistory() = default;

    // Replaces the list with the file's MaxCount entries (placeholders included). A missing file reads as an
    // empty one: the default limits and MaxCount placeholders. False with error() when the file exists but
    // cannot be read; the history is then the empty one.
    bool load(const QString& path);
    // Orders by use, then writes the limits and the first MaxCount entries (the rest are dropped). Holds the
    // data folder's lock while it rewrites the file (atomically). False with error() when it could not.
    bool save(const QString& path);

    // One more use of a folder: the first entry whose path equals it, case-sensitively and as a whole, counts
    // one up; with none, a new entry with count 1 is appended. "/a" and "/a/" are different entries. The
    // path is kept whole (no length limit), so a long path matches its own entry again.
    void recordUse(const QString& path);
    // Sorts by use count, highest first; entries of equal count keep their order.
    void orderByUse();
    // Orders by use, then the paths of the first ShowCount entries whose use count is above 0: what the
    // history bar shows.
    QStringList barPaths();

    const QList<HistoryEntry>& entries() const { return m_entries; }
    int showCount() const { return m_showCount; }
    int maxCount() const { return m_maxCount; }
    QString error() const { return m_error; }

private:
    QList<HistoryEntry> m_entries;
    int m_showCount = kDefaultShowCount;
    int m_maxCount = kDefaultMaxCount;
    QString m_error;
};

// The limits and entries as stored, for the manager dialog, which rewrites the file from its rows.
// ShowCount and MaxCount as the file holds them (the defaults when absent, 0 or negative; at most kLimit).
struct StoredHistory {
    int showCount = FolderHistory::kDefaultShowCount;
    int maxCount = FolderHistory::kDefaultMaxCount;
    QList<HistoryEntry> entries; // non-empty paths only, in file order
};
// Reads the file; false with error when it exists but cannot be read.
bool readStoredHistory(const QString& path, StoredHistory& history, QString* error = nullptr);
// Rewrites the file with the limits and the entries as 0, 1, … (at most maxCount), after emptying the
// "UseCount" and "Path" sections. Under the data folder's lock; false with error when it could not.
bool writeStoredHistory(const QString& path, const StoredHistory& history, QString* error = nullptr);
