#include "platform/job_lock.h"

#include "storage/data_folder.h"

#include "util/native_name.h"
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

QString JobLock::defaultPath()
{
    return dataFilePath(QStringLiteral("FileBackup.lock"));
}

JobLock::JobLock()
    : JobLock(defaultPath())
{
}

JobLock::JobLock(const QString& lockFilePath)
    : JobLock(lockFilePath, nullptr)
{
}

JobLock::JobLock(const std::function<bool()>& giveUp)
    : JobLock(defaultPath(), giveUp)
{
}

namespace {

// Blocks until fd holds the lock; 0 or the errno value.
int lockBlocking(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

struct AbandonableWait {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int error = 0;
    int fd = -1;
};

enum class WaitEnd { Locked, Failed, GivenUp };

// Waits for the lock on fd until it is held or giveUp() says true. The wait itself blocks in flock on a
// helper thread, so it keeps its place among the other waiters (and shows in /proc/locks) as any wait;
// this thread only watches giveUp. A wait given up leaves fd to the helper, which closes it (letting the
// lock go again at once, should it have got it) when its flock returns.
WaitEnd waitGivingUp(int fd, const std::function<bool()>& giveUp)
{
    auto wait = std::make_shared<AbandonableWait>();
    wait->fd = fd;
    try {
        std::thread([wait] {
            const int result = lockBlocking(wait->fd);
            std::lock_guard lock(wait->mutex);
            wait->done = true;
            wait->error = result;
            if (wait->abandoned)
                ::close(wait->fd);
            wait->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return lockBlocking(fd) == 0 ? WaitEnd::Locked : WaitEnd::Failed; // no thread: an ordinary wait
    }
    std::unique_lock lock(wait->mutex);
    while (!wait->done && !giveUp())
        wait->finished.wait_for(lock, std::chrono::milliseconds(50));
    if (wait->done)
        return wait->error == 0 ? WaitEnd::Locked : WaitEnd::Failed;
    wait->abandoned = true;
    return WaitEnd::GivenUp;
}

} // namespace

JobLock::JobLock(const QString& lockFilePath, const std::function<bool()>& giveUp)
{
    const QByteArray path = nameToBytes(lockFilePath);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    WaitEnd end = WaitEnd::Locked;
    if (!giveUp) {
        end = lockBlocking(m_fd) == 0 ? WaitEnd::Locked : WaitEnd::Failed;
    } else if (giveUp()) {
        end = WaitEnd::Failed;
        m_abandoned = true;
    } else if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        end = errno == EWOULDBLOCK || errno == EINTR ? waitGivingUp(m_fd, giveUp) : WaitEnd::Failed;
    }
    if (end == WaitEnd::GivenUp) {
        m_fd = -1; // the helper's now
        m_abandoned = true;
    } else if (end == WaitEnd::Failed) {
        ::close(m_fd);
        m_fd = -1;
    }
}

JobLock::~JobLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor of this open file releases the lock
}
