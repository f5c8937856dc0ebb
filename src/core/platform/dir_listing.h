#pragma once
// Folder listing: one pass over the folder with readdir and statx on the open folder, so no path is
// rebuilt per entry and each entry is stat'ed once, asking only for the fields used, without following
// symbolic links. Names keep their bytes (util/native_name.h).
#include "util/file_time.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

enum class EntryKind : quint8 { File, Folder, Symlink, Special };

// The attribute word: Windows-style flags in the low bits and the POSIX permission bits
// (mode & 07777) in bits 16-27, so a chmod changes the word.
namespace FileAttribute {
enum : quint32 { ReadOnly = 0x01, Hidden = 0x02, Folder = 0x10, Archive = 0x20 };
}

struct DirEntry {
    QString name;
    qint64 size = 0; // bytes; 0 for folders
    quint32 attributes = 0; // attributeWord()
    FileTime modified = 0; // last-write time, from st_mtim
    EntryKind kind = EntryKind::File;
    quint16 fileType = 0; // mode & S_IFMT
    quint64 device = 0; // with inode: which folder this is, whatever path leads to it
    quint64 inode = 0;
};

EntryKind entryKindOf(mode_t mode);
// Why a socket, pipe or device (by its mode) is left out of a backup, for the log.
const char* specialFileReason(mode_t mode);
// 0x10 folder, 0x01 read-only (no owner write bit), 0x02 hidden (name starts with "."), 0x20 archive
// (regular files), plus (mode & 07777) << 16.
quint32 attributeWord(const char* name, mode_t mode);

// Calls visit for every entry of folder in directory order, leaving out "." and "..", our temporary
// names (platform/temp_names.h) and entries that vanish while being listed. Returns false, calling
// visit for nothing, when the folder cannot be opened or is not a full path, and false after a read
// error midway; *error (when given) then holds the errno value.
// The longest leading part of path, cut at a "/", that exists, with its stat in *st; empty when nothing
// below the root does.
QByteArray nearestExistingPath(const QByteArray& path, struct stat* st);

bool listDirectory(const QString& folder, const std::function<void(DirEntry&)>& visit, int* error = nullptr);
