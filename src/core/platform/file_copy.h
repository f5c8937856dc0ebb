#pragma once
// Copying and moving entries between folders, recursively. Every file is written under a temporary
// name in its target folder (platform/temp_names.h) and renamed over the final name only when complete,
// with its modification time (to the nanosecond) and permission bits kept. Symbolic links are copied as
// links and never followed; sockets, devices and pipes are skipped and count as failures. Folders are
// merged into existing folders; files replace existing files. Files of one call are copied on several
// threads (platform/copy_workers.h); the call returns when all of them are done.
#include <QString>
#include <QStringList>
#include <vector>

struct EntryOpResult {
    std::vector<bool> failed; // one flag per name given: set when that entry was not handled in full
    QStringList errors; // one line per problem, naming the path and the reason
    bool ok() const;
};

// Folders are full paths; relative ones are refused, as the process's current folder is never used.

// Copies the entries names (relative to fromFolder) into toFolder, which is created with its parents
// when missing. Stale temporary copies left in an existing target folder by a killed run are removed.
// targetNames, when given, names each entry in toFolder (same count as names): an entry paired with a
// destination item whose name differs in letter case updates that item.
EntryOpResult copyEntries(const QString& fromFolder, const QStringList& names, const QString& toFolder,
    const QStringList* targetNames = nullptr);

// Moves the entries into toFolder (created when missing): a rename where possible; across file systems
// or onto an existing folder a copy as above, after which the source is removed only when it was copied
// in full.
EntryOpResult moveEntries(const QString& fromFolder, const QStringList& names, const QString& toFolder);

// Renames one entry; fails when something already has the new name.
bool renameEntry(const QString& from, const QString& to, QString* error = nullptr);
