/*
 * Opens a path only when it names a regular file and reads it up to a size cap, turning each
 * failure into a text a person reads. The constructor opens without blocking, checks the opened
 * descriptor's type with fstat, then clears O_NONBLOCK; read() drains the descriptor in 64 KiB
 * chunks; readRegularFile chains the two and copies out the reason. A RegularFile owns its
 * descriptor until release() hands it over, and the destructor closes whatever it still holds.
 */
#include "util/regular_file.h"

#include "util/native_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    // strerror gives the text in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString fileTypeText(mode_t mode)
{
    // Only the type bits are compared; any type not listed, a regular file included, falls to the
    // default.
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return QStringLiteral("命名管道");
    case S_IFSOCK:
        return QStringLiteral("套接字");
    case S_IFCHR:
        return QStringLiteral("字符设备");
    case S_IFBLK:
        return QStringLiteral("块设备");
    case S_IFDIR:
        return QStringLiteral("文件夹");
    case S_IFLNK:
        return QStringLiteral("链接");
    default:
        return QStringLiteral("特殊文件");
    }
}

RegularFile::RegularFile(const QString& path)
{
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO): say what it is rather than the bare error.
        const int error = errno;
        // errno is saved first because stat may overwrite it; when stat fails too, or finds a
        // regular file, the open's own error is reported.
        struct stat st { };
        m_error = ::stat(nameToBytes(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)
            ? QStringLiteral("不是普通文件：") + fileTypeText(st.st_mode)
            : errnoText(error);
        return;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        m_error = errnoText(errno);
        ::close(fd);
        return;
    }
    // The type is taken from the descriptor rather than the path, so it is that of what was
    // actually opened.
    if (!S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("不是普通文件：") + fileTypeText(st.st_mode);
        ::close(fd);
        return;
    }
    // Regular files never block; clearing the flag keeps later readers (a library's own reads) plain.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_size = st.st_size;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int RegularFile::release()
{
    // Leaving -1 behind stops the destructor from closing a descriptor the caller now owns.
    return std::exchange(m_fd, -1);
}

bool RegularFile::read(qint64 maxBytes, QByteArray* data, bool* cut)
{
    data->clear();
    *cut = false;
    if (m_fd < 0)
        return false;
    // The size is a hint only (the file may grow or shrink while read), but saves regrowing the buffer.
    data->reserve(static_cast<qsizetype>(std::clamp<qint64>(m_size, 0, maxBytes)));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = errnoText(errno);
            return false;
        }
        if (n == 0)
            return true;
        // With maxBytes 100000 and 65536 bytes held, a full chunk leaves room 34464: that much is
        // kept and *cut is set. A file of exactly maxBytes ends with n == room, so the next read
        // returns 0 and *cut stays false.
        const qint64 room = maxBytes - data->size();
        data->append(buffer, static_cast<qsizetype>(std::min<qint64>(n, room)));
        if (n > room) {
            *cut = true;
            return true;
        }
    }
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, bool* cut, QString* error)
{
    RegularFile file(path);
    if (file.isOpen() && file.read(maxBytes, data, cut))
        return true;
    // Partial data is dropped so a caller never sees half a file; error() is set by whichever step
    // failed.
    data->clear();
    *cut = false;
    if (error)
        *error = file.error();
    return false;
}
