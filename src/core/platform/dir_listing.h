#pragma once
// Folder listing: one pass over the folder with readdir and fstatat on the open folder, so no path is
// rebuilt per entry and each entry is stat'ed once, without following symbolic links.
#include "util/file_time.h"

#include <QString>
#include <functional>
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
};

EntryKind entryKindOf(mode_t mode);
// 0x10 folder, 0x01 read-only (no owner write bit), 0x02 hidden (name starts with "."), 0x20 archive
// (regular files), plus (mode & 07777) << 16.
quint32 attributeWord(const char* name, mode_t mode);

// Calls visit for every entry of folder in directory order, leaving out "." and "..", temporary copy
// names (platform/temp_names.h) and entries that vanish while being listed. Returns false, calling
// visit for nothing, when the folder cannot be opened or is not a full path; a read error midway ends the listing
// early.
bool listDirectory(const QString& folder, const std::function<void(DirEntry&)>& visit);
