#pragma once
// Deleting to the freedesktop trash. A delete never removes anything for good: when the trash cannot
// be reached the entry stays where it is and the delete fails. Names are bytes (util/native_name.h):
// an entry whose name is not UTF-8 is trashed under its own bytes, and its original path is recorded
// percent-encoded, as the trash format asks.
#include <QString>

#include <memory>

// Moves the file, link or folder at path to the trash: the home trash under $XDG_DATA_HOME/Trash for
// entries on the home trash's file system, the file system's own .Trash-$uid at its top for others.
// False with *error (the reason) when the entry is missing or could not be trashed; then it is untouched.
bool moveEntryToTrash(const QString& path, QString* error = nullptr);

// Trashes entries one after another, finding and opening each trash once instead of once per entry.
// Use on one thread at a time.
class TrashSession {
public:
    TrashSession();
    ~TrashSession();
    TrashSession(const TrashSession&) = delete;
    TrashSession& operator=(const TrashSession&) = delete;

    // As moveEntryToTrash.
    bool moveToTrash(const QString& path, QString* error = nullptr);

    struct Cache; // what the session keeps; trash.cpp only

private:
    std::unique_ptr<Cache> m_cache;
};
