#include "ftpsync/ftp_local_file.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool localPathExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {
bool renameBytes(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails on an existing name just the same.
    struct stat st;
    if (::lstat(from.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}
} // namespace

bool renameLocalNoReplace(const QString& from, const QString& to, int* errorCode)
{
    const bool ok = renameBytes(QFile::encodeName(from), QFile::encodeName(to));
    if (errorCode)
        *errorCode = ok ? 0 : errno;
    return ok;
}
