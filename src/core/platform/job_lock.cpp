#include "platform/job_lock.h"

#include "storage/data_folder.h"

#include "util/native_name.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
{
    const QByteArray path = nameToBytes(lockFilePath);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

JobLock::~JobLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the only descriptor of this open file releases the lock
}
