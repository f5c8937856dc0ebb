/*
 * Lists a folder with readdir and statx, without following symlinks. Each entry is handed to a
 * callback as one reused DirEntry. The entry carries a kind, a size, an attribute word packed from
 * the mode bits, the modification time, and the device and inode.
 */
#include "platform/dir_listing.h"

#include "platform/temp_names.h"
#include "util/native_name.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
// The fields a listing uses; the file system need not fill in the rest.
constexpr unsigned kListedFields = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO;
} // namespace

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

const char* specialFileReason(mode_t mode)
{
    // Mode bits that are not a FIFO or a socket fall through to the device-file text, whatever
    // else they are.
    if (S_ISFIFO(mode))
        return "命名管道不是普通文件，已跳过";
    if (S_ISSOCK(mode))
        return "套接字不是普通文件，已跳过";
    return "设备文件不是普通文件，已跳过";
}

quint32 attributeWord(const char* name, mode_t mode)
{
    // The mode's permission, setuid, setgid and sticky bits go into the high 16 bits: 0644 gives
    // 0x01A40000, and a regular file then adds Archive.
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

bool listDirectory(const QString& folder, const std::function<void(DirEntry&)>& visit, int* error)
{
    auto failWith = [error](int err) {
        if (error)
            *error = err;
        return false;
    };
    if (!folder.startsWith(QLatin1Char('/')))
        return failWith(ENOENT); // full paths only: never the process's current folder
    const QByteArray native = nameToBytes(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return failWith(errno);
    const int fd = ::dirfd(dir);
    DirEntry entry;
    int readError = 0;
    for (;;) {
        // readdir returns null both at the end and on error. Clearing errno first is the only way
        // to tell the two apart.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            readError = errno;
            break;
        }
        const char* name = d->d_name;
        // "." and ".." are skipped. Only names beginning with a dot are tested by
        // isOurTemporaryName.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0) || isOurTemporaryName(name)))
            continue;
        struct statx st;
        // The name is looked up relative to the open folder's descriptor, so the path is not
        // parsed again. A failed statx drops the entry silently.
        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kListedFields, &st) != 0)
            continue; // gone since readdir
        const mode_t mode = st.stx_mode;
        entry.name = nameFromBytes(name);
        entry.kind = entryKindOf(mode);
        entry.fileType = static_cast<quint16>(mode & S_IFMT);
        entry.size = entry.kind == EntryKind::Folder ? 0 : static_cast<qint64>(st.stx_size);
        entry.attributes = attributeWord(name, mode);
        entry.modified = fileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
        entry.device = makedev(st.stx_dev_major, st.stx_dev_minor);
        entry.inode = st.stx_ino;
        // visit receives the same DirEntry object on every call, so it must copy out anything it
        // keeps.
        visit(entry);
    }
    ::closedir(dir);
    // Entries visited before a read error have already been delivered, even though the call then
    // returns false with that error.
    return readError == 0 ? true : failWith(readError);
}

QByteArray nearestExistingPath(const QByteArray& path, struct stat* st)
{
    QByteArray existing = path;
    // On success st holds the stat of the returned path. For "/a/b/c" where only "/a" exists, the
    // loop tries "/a/b/c", then "/a/b", then "/a". When "/x" does not exist, the slash sits at
    // index 0 and the result is empty; "/" itself is never tried.
    while (::stat(existing.constData(), st) != 0) {
        const qsizetype slash = existing.lastIndexOf('/');
        if (slash <= 0)
            return {};
        existing.truncate(slash);
    }
    return existing;
}
