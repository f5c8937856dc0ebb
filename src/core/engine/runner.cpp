#include "engine/runner.h"

#include "engine/copy_engine.h"
#include "engine/zip_backup.h"
#include "platform/copy_workers.h"
#include "platform/dir_listing.h"
#include "platform/job_lock.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <list>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The worker threads of this process. Never destroyed: runs still going at exit end with the process.
class WorkerRegistry {
public:
    static WorkerRegistry& instance()
    {
        static auto* registry = new WorkerRegistry;
        return *registry;
    }

    bool start(std::function<void(std::latch&)> body)
    {
        reapFinished();
        auto handedOver = std::make_shared<std::latch>(1);
        {
            std::lock_guard lock(m_mutex);
            m_workers.emplace_back();
            auto worker = std::prev(m_workers.end());
            try {
                worker->thread = std::thread([this, worker, handedOver, body = std::move(body)] {
                    try {
                        body(*handedOver);
                    } catch (...) {
                        // Nothing may escape a worker; the run simply ends.
                    }
                    if (!handedOver->try_wait())
                        handedOver->count_down();
                    std::lock_guard doneLock(m_mutex);
                    worker->done = true;
                });
            } catch (const std::system_error&) {
                m_workers.erase(worker);
                return false;
            }
        }
        handedOver->wait();
        return true;
    }

    void waitAll()
    {
        for (;;) {
            std::list<Worker> taken;
            {
                std::lock_guard lock(m_mutex);
                if (m_workers.empty())
                    return;
                taken.splice(taken.end(), m_workers);
            }
            for (Worker& w : taken)
                w.thread.join();
        }
    }

    int running()
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const Worker& w : m_workers)
            count += w.done ? 0 : 1;
        return count;
    }

    void setFtpStarter(FtpSyncStarter starter)
    {
        std::lock_guard lock(m_mutex);
        m_ftpStarter = std::move(starter);
    }
    FtpSyncStarter ftpStarter()
    {
        std::lock_guard lock(m_mutex);
        return m_ftpStarter;
    }

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    void reapFinished()
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->done) {
                it->thread.join(); // it has nothing left to do but return
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<Worker> m_workers;
    FtpSyncStarter m_ftpStarter;
};

// 0 nothing asked, 1 runs not started yet give up, 2 runs in progress stop too. Lock-free, for signal handlers.
std::atomic<int> g_runStop { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

void raiseRunStop(int level)
{
    int now = g_runStop.load();
    while (now < level && !g_runStop.compare_exchange_weak(now, level)) { }
}

// Stops the engine's copies between files once runs are to stop. Called on the copying threads.
class StopObserver : public CopyObserver {
public:
    bool stopRequested() const override { return runsStopping(); }
};

// Stops the listing of a large tree between folders once runs are to stop: nothing of the run would be
// copied anyway. Called on the listing threads.
class ListingStopObserver : public ScanObserver {
public:
    bool stopRequested() const override { return runsStopping(); }
};

// A worker that got no further than the job lock: its start, why, and its failed end, so the log and the
// records say that this run did not take place.
void postNotStarted(ProgressSink* sink, const BackupTask& task)
{
    const bool zip = task.SyncMode == 3;
    postNumber(sink, Channel::Backup, zip ? BackupCode::ZipRunStarted : BackupCode::RunStarted, task.TaskId);
    postFailureReason(sink, Channel::Backup, task.sourceFolder, runNotStartedReason());
    if (zip) {
        postNumber(sink, Channel::Backup, BackupCode::ZipFailed, task.TaskId);
        postNumber(sink, Channel::Backup, BackupCode::ZipRunEnded, task.TaskId);
        return;
    }
    postNumber(sink, Channel::Backup, BackupCode::CopyFailed, task.TaskId);
    postNumber(sink, Channel::Backup, BackupCode::CopyPhaseEnded, task.TaskId);
    if (task.DeleteMode != 0)
        postNumber(sink, Channel::Backup, BackupCode::DeleteFailed, task.TaskId); // nothing was deleted either
    postNumber(sink, Channel::Backup, BackupCode::RunEnded, task.TaskId);
}

} // namespace

void cancelWaitingRuns()
{
    raiseRunStop(1);
}

void stopAllRuns()
{
    raiseRunStop(2);
}

bool waitingRunsCancelled()
{
    return g_runStop.load() >= 1;
}

bool runsStopping()
{
    return g_runStop.load() >= 2;
}

void resetRunStops()
{
    g_runStop.store(0);
}

QString runNotStartedReason()
{
    return QStringLiteral("已停止，此次备份没有开始");
}

QString runStoppedReason()
{
    return QStringLiteral("已停止，其余文件没有备份");
}

bool startBackupWorker(std::function<void(std::latch& handedOver)> body)
{
    return WorkerRegistry::instance().start(std::move(body));
}

void waitForBackupRuns()
{
    WorkerRegistry::instance().waitAll();
}

int runningBackupRuns()
{
    return WorkerRegistry::instance().running();
}

void setFtpSyncStarter(FtpSyncStarter starter)
{
    WorkerRegistry::instance().setFtpStarter(std::move(starter));
}

bool RunBackupTask(ProgressSink* sink, const BackupTask& task)
{
    switch (task.SyncMode) {
    case 0:
        return StartLocalSyncThread(sink, task);
    case 3:
        return StartZipBackupThread(sink, task);
    case 1:
    case 2: {
        // FTP download (1) and upload (2): the FTP tree run registers its starter; until it has, an FTP
        // task starts nothing.
        const FtpSyncStarter starter = WorkerRegistry::instance().ftpStarter();
        return starter ? starter(sink, task) : false;
    }
    default:
        return false;
    }
}

// Worker thread: copies the task, hands over, then runs under the job lock.
bool StartLocalSyncThread(ProgressSink* sink, const BackupTask& task)
{
    return startBackupWorker([sink, &task](std::latch& handedOver) {
        const BackupTask copy = task;
        handedOver.count_down();
        JobLock lock(waitingRunsCancelled);
        if (lock.abandoned() || waitingRunsCancelled())
            postNotStarted(sink, copy);
        else
            RunLocalSync(sink, copy);
    });
}

// Worker thread: copies the task, hands over, then builds the archive under the job lock.
bool StartZipBackupThread(ProgressSink* sink, const BackupTask& task)
{
    return startBackupWorker([sink, &task](std::latch& handedOver) {
        const BackupTask copy = task;
        handedOver.count_down();
        if (copy.SyncMode != 3)
            return;
        JobLock lock(waitingRunsCancelled);
        if (lock.abandoned() || waitingRunsCancelled())
            postNotStarted(sink, copy);
        else
            RunZipBackup(copy, sink, {}, runsStopping);
    });
}

namespace {

// When the destination folder lies inside the source folder (at any depth, by whatever path), gives
// its device and inode, making it first when it is missing, so the listings can leave it out. Walks up
// from the destination (or its nearest existing parent) through "..", comparing each folder with the
// source, so links and repeated slashes cannot hide it.
bool destinationInsideSource(const QString& source, const QString& dest, quint64* device, quint64* inode)
{
    if (source.isEmpty() || dest.isEmpty())
        return false;
    struct stat sourceStat;
    if (::stat(nameToBytes(source).constData(), &sourceStat) != 0)
        return false;
    const QByteArray destPath = nameToBytes(dest);
    struct stat st;
    const QByteArray existing = nearestExistingPath(destPath, &st);
    if (existing.isEmpty())
        return false;
    UniqueFd folder(::open(existing.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool inside = false;
    while (folder && !inside) {
        if (::fstat(folder.get(), &st) != 0)
            break;
        inside = st.st_dev == sourceStat.st_dev && st.st_ino == sourceStat.st_ino;
        UniqueFd parent(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat parentStat;
        if (!parent || ::fstat(parent.get(), &parentStat) != 0
            || (parentStat.st_dev == st.st_dev && parentStat.st_ino == st.st_ino))
            break; // the root
        folder = std::move(parent);
    }
    if (!inside)
        return false;
    if (existing != destPath) {
        // Made now, so that it has an identity to leave out; the copy would make it anyway.
        for (qsizetype at = existing.size() + 1; at <= destPath.size(); ++at) {
            if (at == destPath.size() || destPath[at] == '/')
                ::mkdir(destPath.left(at).constData(), 0777);
        }
    }
    if (::stat(destPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

// Puts the copied data of the destination's file system on disk before the run may report success.
// Returns 0, or the errno value of a failed write-out; a destination that does not exist has nothing
// to write.
int flushDestination(const QString& dest)
{
    if (dest.isEmpty())
        return 0;
    UniqueFd folder(::open(nameToBytes(dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return 0;
    return ::syncfs(folder.get()) == 0 ? 0 : errno;
}

} // namespace

void RunLocalSync(ProgressSink* sink, const BackupTask& task)
{
    // A folder path ends in "/", added even when the stored folder already ends in one. An empty folder
    // stays empty rather than becoming "/", the root.
    CopyFolderPair top;
    top.Direction = 0;
    if (!task.sourceFolder.isEmpty())
        top.SourceDir = task.sourceFolder + QLatin1Char('/');
    if (!task.destFolder.isEmpty())
        top.DestDir = task.destFolder + QLatin1Char('/');

    postNumber(sink, Channel::Backup, BackupCode::RunStarted, task.TaskId);

    CopyTaskContext context = CopyTaskContext::fromTask(task);
    ItemProblems notes;
    context.notes = &notes;
    StopObserver stopObserver;
    context.observer = &stopObserver;
    ListingStopObserver listingStopObserver;
    context.scan = &listingStopObserver;
    const bool destInside
        = destinationInsideSource(task.sourceFolder, task.destFolder, &context.leaveOutDevice, &context.leaveOutInode);

    // The two top listings run on both cores.
    CopyItemList sourceItems;
    CopyItemList destItems;
    int sourceError = 0;
    bool sourceListed = false;
    int destError = 0;
    bool destListed = true;
    {
        CopyBatch batch(1);
        batch.add([&] { destListed = listDestinationItems(top.DestDir, destItems, &destError); });
        sourceListed = listFolderItems(top.SourceDir, &context, sourceItems, &sourceError);
        batch.wait();
    }
    if (!destListed)
        setListFailure(top, top.DestDir, destError);
    if (!sourceListed) {
        postNumber(sink, Channel::Backup, BackupCode::SourceMissing, task.TaskId);
        postFailureReason(sink, Channel::Backup, task.sourceFolder,
            task.sourceFolder.isEmpty() ? QStringLiteral("没有设置源目录")
                                        : QStringLiteral("无法列出目录：") + qt_error_string(sourceError));
    }
    if (destInside)
        postSkipNote(sink, Channel::Backup, task.destFolder, QStringLiteral("目标目录在源目录之中，备份时跳过它"));

    const int compareFlags = (task.FilterFlags & BackupTask::FilterCopyAll) ? 0 : CompareFlag::Newer;
    CopyPlan plan;
    CompareFolderItems(plan, std::move(top), sourceItems, &context, compareFlags, destItems);
    context.notes = nullptr;
    for (const ItemProblem& note : notes)
        postSkipNote(sink, Channel::Backup, note.item, note.reason);

    const CopyPlanResult copied = RunCopyPlan(sink, task.TaskId, plan, kMonitorCopyFlags, false, &context);
    // Asked to stop: the files copied so far are whole, the rest is not copied and no source is deleted.
    const bool stopped = runsStopping();
    if (stopped) {
        postFailureReason(sink, Channel::Backup, task.sourceFolder, runStoppedReason());
        postNumber(sink, Channel::Backup, BackupCode::CopyFailed, task.TaskId);
    }
    if (copied.copiedFolders + copied.failedFolders > 0) {
        if (const int err = flushDestination(task.destFolder)) {
            postText(sink, Channel::Backup, BackupCode::FolderCopyFailed, printableName(task.destFolder + '/'));
            postFailureReason(
                sink, Channel::Backup, task.destFolder, QStringLiteral("无法写入磁盘：") + qt_error_string(err));
            postNumber(sink, Channel::Backup, BackupCode::CopyFailed, task.TaskId);
        }
    }
    postNumber(sink, Channel::Backup, BackupCode::CopyPhaseEnded, task.TaskId);
    if (!stopped) {
        DeletePlanSources(sink, task.TaskId, plan, kMonitorDeleteFlags);
    } else if (task.DeleteMode != 0) {
        postFailureReason(sink, Channel::Backup, task.sourceFolder, QStringLiteral("已停止，源文件没有删除"));
        postNumber(sink, Channel::Backup, BackupCode::DeleteFailed, task.TaskId);
    }
    postNumber(sink, Channel::Backup, BackupCode::RunEnded, task.TaskId);

    FreePlan(plan);
    FreeItemList(sourceItems);
    FreeItemList(destItems);
}
