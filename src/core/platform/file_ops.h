#pragma once
// File operations of both programs: copy, move, delete and rename on lists of names, in the shape of a
// shell file operation (an operation code, flags, a list of sources and a target).
//
// Copy and move put the sources into the target folder, which is created with its parents when missing;
// folders are merged into existing folders and files replace existing files (platform/file_copy.h).
// Delete moves every source to the freedesktop trash and fails, deleting nothing for good, when the
// trash cannot be reached (platform/trash.h). Rename gives one entry a new full path and fails when that
// path exists. There is no window and no question: the confirmation and silence flags are accepted and
// have nothing to switch off, and every delete can be undone from the trash whether or not AllowUndo is
// given.
//
// A name buffer holds at most kNameListBytesLimit bytes: each name's bytes (those the file system
// stores) followed by a zero byte, and one more zero byte at the end. A longer list is carried out as
// several operations, in order, each within the bound; an empty list does nothing and fails.
#include "platform/file_copy.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace FileOp {
enum : int { Move = 1, Copy = 2, Delete = 3, Rename = 4 };
}

namespace FileOpFlag {
enum : quint32 { Silent = 0x0004, NoConfirmation = 0x0010, AllowUndo = 0x0040, NoConfirmMkdir = 0x0200 };
}

inline constexpr qint64 kNameListBytesLimit = 65536;

// The size of the name buffer for names (see above).
qint64 nameListBytes(const QStringList& names);

struct FileOpResult {
    bool ok = false; // every source was handled in full
    std::vector<bool> failed; // per source, in the order given
    ItemProblems problems; // what failed, each with the item and the reason
    ItemProblems skipped; // what a copy left out on purpose (sockets, pipes, devices)
    QStringList errorLines() const; // the problems, one line each
};

// The operation on names inside fromFolder (names are relative to it, as a shell operation's names are
// relative to the current folder); the name-list bound counts the names as given. For Rename, to is the
// new full path of the single name. options (Copy only): target names and a folder to leave out.
FileOpResult runFileOp(int operation, const QString& fromFolder, const QStringList& names, const QString& to,
    quint32 flags, const CopyOptions& options = {});

// The operation on full paths; the name-list bound counts the paths as given.
FileOpResult runFileOp(int operation, const QStringList& paths, const QString& to, quint32 flags);

// True only when the whole operation succeeded. from is one full path.
bool ShellFileOp(const QString& from, const QString& to, quint32 flags, int operation);
// The same with AllowUndo as the only flag.
bool ShellFileOpUndo(const QString& from, const QString& to, int operation);
// The same for a list of full paths.
bool ShellFileOpList(const QStringList& from, const QString& to, quint32 flags, int operation);
bool ShellFileOpListUndo(const QStringList& from, const QString& to, int operation);
