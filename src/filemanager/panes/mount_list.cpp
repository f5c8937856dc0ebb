#include "filemanager/panes/mount_list.h"

#include "util/native_name.h"

#include <QCoreApplication>
#include <QPointer>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Decodes the \NNN escapes the kernel writes for spaces, tabs, new lines and backslashes in paths.
QByteArray unescapeMountPath(QByteArrayView field)
{
    QByteArray path;
    path.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool octal = true;
            int value = 0;
            for (char d : digits) {
                octal = octal && d >= '0' && d <= '7';
                value = value * 8 + (d - '0');
            }
            if (octal && value < 256) {
                path += char(value);
                i += 3;
                continue;
            }
        }
        path += c;
    }
    return path;
}

// The whole text of the open table, read from its start.
bool readTable(int fd, QByteArray& table)
{
    table.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        table.append(buffer, got);
    }
}

} // namespace

QStringList volumesOfMountTable(const QByteArray& table)
{
    QStringList volumes;
    for (const QByteArray& line : table.split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 6 || dash < 0 || dash + 2 >= fields.size())
            continue;
        const QByteArray& type = fields[dash + 1];
        const QByteArray source = unescapeMountPath(fields[dash + 2]);
        if (!source.startsWith("/dev/") || type == "squashfs")
            continue;
        const QString point = nameFromBytes(unescapeMountPath(fields[4]));
        if (!point.startsWith(u'/') || volumes.contains(point))
            continue;
        volumes.append(point);
    }
    return volumes;
}

MountList* MountList::instance()
{
    static QPointer<MountList> list;
    if (!list) {
        list = new MountList(
            QStringLiteral("/proc/self/mountinfo"), std::chrono::seconds(10), QCoreApplication::instance());
    }
    return list;
}

MountList::MountList(const QString& tablePath, std::chrono::milliseconds rescan, QObject* parent)
    : QObject(parent)
    , m_tablePath(tablePath)
    , m_rescan(rescan)
    , m_stopFd(::eventfd(0, EFD_CLOEXEC))
{
    m_thread = std::thread([this] { watch(); });
}

MountList::~MountList()
{
    // Without an eventfd the thread ended after its first reading.
    const quint64 one = 1;
    if (m_stopFd >= 0)
        (void)!::write(m_stopFd, &one, sizeof one);
    m_thread.join();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void MountList::publish(const QStringList& volumes)
{
    if (volumes == m_volumes)
        return;
    m_volumes = volumes;
    emit changed();
}

void MountList::watch()
{
    const QByteArray path = nameToBytes(m_tablePath);
    int fd = -1;
    QByteArray last;
    bool first = true;
    for (;;) {
        if (fd < 0)
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QByteArray table;
        if (fd >= 0 && !readTable(fd, table)) {
            ::close(fd);
            fd = -1;
        }
        if (first || table != last) {
            first = false;
            last = table;
            // Queued to the list on the window thread; the destructor joins this thread before the list
            // goes, and posted calls to a deleted object are dropped.
            QMetaObject::invokeMethod(
                this, [this, volumes = volumesOfMountTable(table)] { publish(volumes); }, Qt::QueuedConnection);
        }
        // The kernel flags a change of the mount table with POLLPRI (and POLLERR) on it.
        pollfd watched[2] = { { m_stopFd, POLLIN, 0 }, { fd, POLLPRI, 0 } };
        const int ready = ::poll(watched, fd >= 0 ? 2 : 1, int(m_rescan.count()));
        if (ready < 0 && errno != EINTR)
            break;
        if (watched[0].revents != 0 || m_stopFd < 0)
            break;
    }
    if (fd >= 0)
        ::close(fd);
}
