/*
 * Thin wrappers over POSIX calls on full local paths, each passing the name as the bytes
 * nameToBytes gives. Existence checks use lstat, so links are not followed. The no-replace rename
 * falls back from renameat2 to a hard link. The folder listing reads all names first and then
 * stats each one relative to the open folder. Opening for reading refuses links and anything that
 * is not a regular file.
 */
#include "ftpsync/ftp_local_file.h"

#include "util/native_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool localPathExists(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

namespace {
bool renameBytes(const QByteArray& from, const QByteArray& to)
{
    // RENAME_NOREPLACE does the check and the rename in one step and fails with EEXIST when to
    // exists.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the flag is not supported; every other error, EEXIST included, is
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails on an existing name just the same.
    struct stat st;
    // Only a regular file is linked. link fails with EEXIST on an existing name, so the check
    // stays in one step; unlinking from then leaves the file under to alone.
    if (::lstat(from.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Here the existence check and the rename are two separate steps.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}
} // namespace

bool renameLocalNoReplace(const QString& from, const QString& to, int* errorCode)
{
    const bool ok = renameBytes(nameToBytes(from), nameToBytes(to));
    if (errorCode)
        *errorCode = ok ? 0 : errno;
    return ok;
}

bool listLocalFolder(const QString& folder, QList<LocalFtpEntry>& entries, int* errorCode)
{
    entries.clear();
    const QByteArray path = nameToBytes(folder);
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success fdopendir takes over dirFd, and closedir closes it; if fdopendir fails, dirFd is
    // closed by hand below.
    DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
    if (!dir) {
        if (errorCode)
            *errorCode = errno;
        if (dirFd >= 0)
            ::close(dirFd);
        return false;
    }
    QList<QByteArray> names;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    entries.reserve(names.size());
    for (const QByteArray& name : std::as_const(names)) {
        struct stat st;
        // AT_SYMLINK_NOFOLLOW describes a link as a link; its st_size is the length of the path it
        // holds.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        LocalFtpEntry e;
        e.name = nameFromBytes(name);
        e.type = S_ISDIR(st.st_mode) ? LocalFtpEntry::Folder
            : S_ISREG(st.st_mode)    ? LocalFtpEntry::File
            : S_ISLNK(st.st_mode)    ? LocalFtpEntry::Link
                                     : LocalFtpEntry::Other;
        e.size = st.st_size;
        e.modified = st.st_mtim;
        entries.append(std::move(e));
    }
    ::closedir(dir);
    return true;
}

bool removeLocalFile(const QString& path)
{
    return ::unlink(nameToBytes(path).constData()) == 0;
}

bool makeLocalPath(const QString& path)
{
    const QByteArray bytes = nameToBytes(path);
    // A prefix is made at each '/' and at the end: "a/b/c" makes "a", "a/b", "a/b/c". Starting at
    // 1 skips the root of an absolute path.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        const QByteArray part = bytes.left(i);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // mkdir's EEXIST also covers a file of that name, so this final stat decides. It follows
    // links, so a link to a folder counts.
    return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int openLocalRegularFile(const QString& path, struct stat& st, int* errorCode)
{
    // O_NOFOLLOW fails on a link in the last component. A folder opens read-only, so the fstat
    // test is what rejects it.
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    // A failed fstat and a file that is not regular both give EINVAL.
    const int err = fd < 0 ? errno : EINVAL;
    if (fd >= 0)
        ::close(fd);
    if (errorCode)
        *errorCode = err;
    return -1;
}
