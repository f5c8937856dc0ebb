#pragma once
// Copying and moving entries between folders, recursively. Every file is written under a temporary
// name in its target folder (platform/temp_names.h) and renamed over the final name only when complete,
// with its modification time (to the nanosecond), permission bits and holes kept. The owner and group
// are kept where the process may set them (as root); where it cannot, the set-user-id and set-group-id
// bits are cleared, so a copy never becomes a privileged program of someone else. Symbolic links are
// copied as links and never followed, in the source and in the target: a link in the target where a
// folder goes fails that folder. Sockets, devices and pipes are skipped with a note, not copied. Folders
// are merged into existing folders; files replace existing files. Files of one call are copied on
// several threads (platform/copy_workers.h); the call returns when all of them are done. Names are
// bytes (util/native_name.h).
#include <QString>
#include <QStringList>
#include <vector>

// What went wrong with one item, or why it was left out: its full path and the reason.
struct ItemProblem {
    QString item;
    QString reason;
    QString line() const { return item + QStringLiteral("：") + reason; }
    bool operator==(const ItemProblem&) const = default;
};
using ItemProblems = std::vector<ItemProblem>;

struct EntryOpResult {
    std::vector<bool> failed; // one flag per name given: set when that entry was not handled in full
    ItemProblems problems; // what failed and why
    ItemProblems skipped; // items left out on purpose (sockets, pipes, devices), not failures
    // The observer asked to stop; entries not started, or broken off, are marked failed, without a problem.
    bool stopped = false;
    // One flag per name given with CopyOptions::mayReplace: set when that entry's final name was taken
    // meanwhile; the entry is then marked failed, without a problem, and nothing of it was placed.
    std::vector<bool> taken;
    bool ok() const;
};

// Watches a copy while it runs, and may stop it. Called on the copying threads, several at once.
class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // Asked before each entry is started: true stops the copy. Files already being written are finished
    // (never left half-written under any name); nothing new is started.
    virtual bool stopRequested() const { return false; }
    // True: stopRequested() is also asked every few megabytes within a file, and a stop there breaks the
    // file off: its temporary is removed and whatever had its final name stays as it was. For a user's
    // cancel, which must not wait for the end of a large file.
    virtual bool stopInsideFiles() const { return false; }
    // A file (full source path) is about to be copied.
    virtual void fileStarted(const QString& source) { }
    // Bytes of a file in progress were written (every few megabytes); a file that then fails counted too.
    virtual void bytesCopied(qint64 bytes) { }
    // A file was copied in full and renamed to its final name.
    virtual void fileCopied(const QString& source, qint64 bytes) { }
};

// Options of a copy.
struct CopyOptions {
    // Names each entry in the target folder (same count as the names): an entry paired with a
    // destination item whose name differs in letter case updates that item.
    const QStringList* targetNames = nullptr;
    // A folder never copied, wherever it is met (the destination of a run inside its own source);
    // inode 0: none.
    quint64 leaveOutDevice = 0;
    quint64 leaveOutInode = 0;
    // Told of every file and asked whether to go on; nullptr: none.
    CopyObserver* observer = nullptr;
    // One flag per name: false where the entry's final name was free when the caller looked. Such an
    // entry never takes the place of what another program put there meanwhile (it is then flagged in
    // EntryOpResult::taken), and nothing in a folder it makes is replaced or merged into either.
    // nullptr: every entry replaces files and merges into folders.
    const std::vector<bool>* mayReplace = nullptr;
    // Whether the stale temporaries a killed run left in the target folder are removed first; a caller
    // that makes many calls into one folder has that done by the first only.
    bool removeStale = true;
};

// Folders are full paths; relative ones are refused, as the process's current folder is never used.

// Copies the entries names (relative to fromFolder) into toFolder, which is created with its parents
// when missing. Stale temporary copies left in an existing target folder by a killed run are removed.
EntryOpResult copyEntries(
    const QString& fromFolder, const QStringList& names, const QString& toFolder, const CopyOptions& options = {});

// Moves the entries into toFolder (created when missing): a rename where possible; across file systems
// or onto an existing folder a copy as above, after which the source is removed only when it was copied
// in full. options.observer watches such copies and can stop the move between entries (or within a file,
// where it says so: that entry's source then stays); options.mayReplace and options.removeStale apply too.
EntryOpResult moveEntries(
    const QString& fromFolder, const QStringList& names, const QString& toFolder, const CopyOptions& options = {});

// Renames one entry; fails when something already has the new name.
bool renameEntry(const QString& from, const QString& to, QString* error = nullptr);
