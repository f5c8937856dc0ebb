#include "storage/data_lock.h"

#include "util/native_name.h"

#include <QFileInfo>
#include <QHash>
#include <QRecursiveMutex>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// flock belongs to an open file: a second open in the same process would wait on itself. So the process
// keeps one open lock file per folder with a nesting depth, and its threads take turns on one mutex.
struct HeldLock {
    int fd = -1;
    int depth = 0;
};
QRecursiveMutex g_mutex;
QHash<QString, HeldLock> g_held;
} // namespace

QString folderOfFile(const QString& filePath)
{
    return QFileInfo(filePath).path();
}

DataFileLock::DataFileLock(const QString& folder)
    : m_path(folder + QLatin1Char('/') + QLatin1String(kFileName))
{
    g_mutex.lock();
    HeldLock& held = g_held[m_path];
    if (held.depth == 0) {
        const QByteArray native = nameToBytes(m_path);
        held.fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (held.fd >= 0) {
            int rc;
            do
                rc = ::flock(held.fd, LOCK_EX);
            while (rc != 0 && errno == EINTR);
        }
    }
    ++held.depth;
    m_locked = held.fd >= 0;
}

DataFileLock::~DataFileLock()
{
    HeldLock& held = g_held[m_path];
    if (--held.depth == 0) {
        if (held.fd >= 0)
            ::close(held.fd); // releases the flock
        g_held.remove(m_path);
    }
    g_mutex.unlock();
}
