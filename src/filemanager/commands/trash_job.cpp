/*
 * Trashes the paths in order through one TrashSession. The current path and the count are
 * published under the mutex for progress(), and the result is stored once the loop ends.
 */
#include "trash_job.h"

#include "platform/trash.h"

#include <QMutexLocker>

TrashJob::TrashJob(const QStringList& paths)
    : m_paths(paths)
{
    m_progress.total = static_cast<int>(paths.size());
}

TrashJob::~TrashJob()
{
    cancel();
    wait();
}

TrashResult TrashJob::result() const
{
    QMutexLocker lock(&m_mutex);
    return m_result;
}

TrashJob::Progress TrashJob::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

TrashResult TrashJob::run()
{
    TrashResult result;
    // An empty list is reported as one problem with an empty path, so ok() is false; the loop then
    // does nothing.
    if (m_paths.isEmpty())
        result.problems.push_back({ {}, QStringLiteral("没有选定的项目") });
    TrashSession session;
    bool stopped = false;
    for (int i = 0; i < m_paths.size(); ++i) {
        if (m_beforeEach)
            m_beforeEach(i);
        // The cancel is checked after the hook, so a test that holds the job in beforeEach can
        // cancel before entry i starts.
        if (isCancelled()) {
            stopped = true;
            break;
        }
        const QString& path = m_paths[i];
        {
            QMutexLocker lock(&m_mutex);
            m_progress.currentPath = path;
        }
        QString reason;
        if (session.moveToTrash(path, &reason))
            ++result.trashed;
        else
            result.problems.push_back({ path, reason });
        QMutexLocker lock(&m_mutex);
        // Counts each handled entry, failed ones included.
        m_progress.done = i + 1;
    }
    result.cancelled = stopped;
    QMutexLocker lock(&m_mutex);
    m_result = result;
    return result;
}
