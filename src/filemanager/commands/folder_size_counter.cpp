/*
 * Walks a folder tree on a thread of its own, adding up the sizes of regular files and counting
 * the other entries and the folders. It emits counted with the running totals. start creates the
 * thread only once. The thread opens the folder and hands its descriptor to countIn, which opens
 * each subfolder relative to its parent and recurses into it. stop sets the shared atomic flag,
 * which countIn checks before each entry; the destructor sets it and then waits for the thread
 * before deleting it.
 */
#include "folder_size_counter.h"

#include "util/native_name.h"

#include <QElapsedTimer>
#include <QThread>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kReportEveryMs = 200;
}

FolderSizeCounter::FolderSizeCounter(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
{
}

FolderSizeCounter::~FolderSizeCounter()
{
    stop();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void FolderSizeCounter::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        Totals totals;
        qint64 lastReport = 0;
        QElapsedTimer clock;
        clock.start();
        const int fd = ::open(nameToBytes(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            countIn(fd, totals, clock, lastReport); // closes fd
        // A count that was stopped emits no final report, so a receiver sees done only for a count
        // that ran to its end.
        if (!m_stop.load())
            emit counted(totals.bytes, totals.files, totals.folders, true);
    });
    m_thread->start();
}

void FolderSizeCounter::stop()
{
    m_stop.store(true);
}

bool FolderSizeCounter::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

// Counting thread. Takes over dirFd.
void FolderSizeCounter::countIn(int dirFd, Totals& totals, const QElapsedTimer& clock, qint64& lastReport)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* d = ::readdir(dir)) {
        if (m_stop.load())
            break;
        const char* name = d->d_name;
        // Skipping "." and ".." keeps the walk from counting a folder or its parent again and from
        // recursing without end.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ++totals.folders;
            // O_NOFOLLOW, together with the fstatat that does not follow links, keeps a link to a
            // folder from being entered. A folder that cannot be opened is still counted, but adds
            // nothing beneath it.
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                countIn(sub, totals, clock, lastReport);
        } else {
            ++totals.files;
            if (S_ISREG(st.st_mode))
                totals.bytes += st.st_size;
        }
        // Reports are spaced by the time since the last one. For example, with lastReport 190 and
        // elapsed 395, the gap is 205, which is at least 200, so a report goes out and lastReport
        // becomes 395.
        if (clock.elapsed() - lastReport >= kReportEveryMs) {
            lastReport = clock.elapsed();
            emit counted(totals.bytes, totals.files, totals.folders, false);
        }
    }
    ::closedir(dir);
}
