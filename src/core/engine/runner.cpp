#include "engine/runner.h"

#include "engine/backup_zip.h"
#include "engine/copy_engine.h"
#include "platform/job_lock.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

} // namespace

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

bool RunBackupTask(ProgressSink* sink, const DQFBackupData& task)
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
bool StartLocalSyncThread(ProgressSink* sink, const DQFBackupData& task)
{
    return startBackupWorker([sink, &task](std::latch& handedOver) {
        const DQFBackupData copy = task;
        handedOver.count_down();
        JobLock lock;
        RunLocalSync(sink, copy);
    });
}

// Worker thread: copies the task, hands over, then builds the archive under the job lock.
bool StartZipBackupThread(ProgressSink* sink, const DQFBackupData& task)
{
    return startBackupWorker([sink, &task](std::latch& handedOver) {
        const DQFBackupData copy = task;
        handedOver.count_down();
        if (copy.SyncMode != 3)
            return;
        JobLock lock;
        RunZipBackup(copy, sink);
    });
}

void RunLocalSync(ProgressSink* sink, const DQFBackupData& task)
{
    // A folder path ends in "/", added even when the stored folder already ends in one. An empty folder
    // stays empty rather than becoming "/", the root.
    DQFCopyDirData top;
    top.Direction = 0;
    if (!task.sourceFolder.isEmpty())
        top.SourceDir = task.sourceFolder + QLatin1Char('/');
    if (!task.destFolder.isEmpty())
        top.DestDir = task.destFolder + QLatin1Char('/');

    postNumber(sink, Channel::Backup, BackupCode::RunStarted, task.TaskId);

    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    DQFCopyItemList sourceItems;
    DQFCopyItemList destItems;
    if (!listFolderItems(top.SourceDir, &context, sourceItems))
        postNumber(sink, Channel::Backup, BackupCode::SourceMissing, task.TaskId);
    listFolderItems(top.DestDir, nullptr, destItems);

    const int compareFlags = (task.FilterFlags & DQFBackupData::FilterCopyAll) ? 0 : CompareFlag::Newer;
    DQFCopyPlan plan;
    CompareFolderItems(plan, std::move(top), sourceItems, &context, compareFlags, destItems);
    CopyPlan(sink, task.TaskId, plan, kMonitorCopyFlags);
    postNumber(sink, Channel::Backup, BackupCode::CopyPhaseEnded, task.TaskId);
    DeletePlanSources(sink, task.TaskId, plan, kMonitorDeleteFlags);
    postNumber(sink, Channel::Backup, BackupCode::RunEnded, task.TaskId);

    FreePlan(plan);
    FreeItemList(sourceItems);
    FreeItemList(destItems);
}
