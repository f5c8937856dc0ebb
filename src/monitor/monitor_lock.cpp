/*
 * Keeps one monitor per data folder with a POSIX record lock on the whole pid file. acquire opens
 * the file, takes a non-blocking write lock and keeps the descriptor, so the lock lasts until the
 * destructor closes it, and write then rewrites the state text. runningMonitor asks the kernel for
 * the lock's holder and parses the text.
 */
#include "monitor_lock.h"

#include "storage/data_folder.h"
#include "util/native_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
struct flock wholeFile(short type)
{
    struct flock lock { };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 covers the file to its end, however far it grows.
    lock.l_len = 0;
    return lock;
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

QString monitorLockPath()
{
    return dataFilePath(QStringLiteral("keepwell.pid"));
}

MonitorLock::~MonitorLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MonitorLock::acquire(QString* problem)
{
    const QString path = monitorLockPath();
    const int fd = ::open(nameToBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *problem = QStringLiteral("%1: %2").arg(printableName(path), systemReason());
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    // F_SETLK fails at once instead of waiting. F_GETLK then reports the conflicting holder and
    // its pid, or no holder if the lock was freed in between.
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        struct flock holder = wholeFile(F_WRLCK);
        const bool known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
        *problem = known ? QStringLiteral("a monitor (pid %1) is already running on this data folder").arg(holder.l_pid)
                         : QStringLiteral("%1: %2").arg(printableName(path), systemReason());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void MonitorLock::write(const MonitorState& state)
{
    if (m_fd < 0)
        return;
    QStringList ids;
    for (const qint32 id : state.runningTasks) {
        if (!ids.contains(QString::number(id)))
            ids.append(QString::number(id)); // a task started again while it runs shows once
    }
    const QByteArray text = QStringLiteral("pid %1\nstarted %2\nrunning %3\n")
                                .arg(::getpid())
                                .arg(state.started.toMSecsSinceEpoch())
                                .arg(ids.join(QLatin1Char(' ')))
                                .toUtf8();
    // Written over the old text, then cut: a reader never finds the file empty.
    if (::pwrite(m_fd, text.constData(), static_cast<size_t>(text.size()), 0) == text.size()) {
        // The cut drops the leftover bytes of a longer earlier text.
        [[maybe_unused]] const int cut = ::ftruncate(m_fd, text.size());
    }
}

std::optional<MonitorState> runningMonitor()
{
    const int fd = ::open(nameToBytes(monitorLockPath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Asking for a read lock's conflicts needs only a read-only descriptor.
    struct flock holder = wholeFile(F_RDLCK);
    // A missing file, a failed query and a lock with no holder all read as no monitor running.
    if (::fcntl(fd, F_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray text(4096, '\0');
    const ssize_t got = ::pread(fd, text.data(), static_cast<size_t>(text.size()), 0);
    ::close(fd);
    // At most 4096 bytes are read, and a read error leaves empty text, so only the pid is filled.
    text.truncate(got > 0 ? got : 0);

    MonitorState state;
    state.pid = holder.l_pid; // the lock's owner, whatever the text says
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("started "))
            state.started = QDateTime::fromMSecsSinceEpoch(line.mid(8).toLongLong());
        else if (line.startsWith("running ")) {
            // An empty running list splits into one empty item, which fails toInt and is skipped.
            for (const QByteArray& id : line.mid(8).split(' ')) {
                bool ok = false;
                const qint32 value = id.toInt(&ok);
                if (ok)
                    state.runningTasks.append(value);
            }
        }
    }
    return state;
}
