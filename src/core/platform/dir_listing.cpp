#include "platform/dir_listing.h"

#include "platform/temp_names.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

EntryKind entryKindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Special;
}

quint32 attributeWord(const char* name, mode_t mode)
{
    quint32 word = static_cast<quint32>(mode & 07777) << 16;
    if (S_ISDIR(mode))
        word |= FileAttribute::Folder;
    else if (S_ISREG(mode))
        word |= FileAttribute::Archive;
    if (!(mode & S_IWUSR))
        word |= FileAttribute::ReadOnly;
    if (name[0] == '.')
        word |= FileAttribute::Hidden;
    return word;
}

bool listDirectory(const QString& folder, const std::function<void(DirEntry&)>& visit)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return false; // full paths only: never the process's current folder
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return false;
    const int fd = ::dirfd(dir);
    DirEntry entry;
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (name[0] == '.' && isTemporaryCopyName(name))
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since readdir
        entry.name = QFile::decodeName(name);
        entry.kind = entryKindOf(st.st_mode);
        entry.size = entry.kind == EntryKind::Folder ? 0 : static_cast<qint64>(st.st_size);
        entry.attributes = attributeWord(name, st.st_mode);
        entry.modified = fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        visit(entry);
    }
    ::closedir(dir);
    return true;
}
