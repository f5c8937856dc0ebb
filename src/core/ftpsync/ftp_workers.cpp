#include "ftpsync/ftp_workers.h"

#include "engine/runner.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_transfer.h"
#include "platform/job_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

std::atomic<int> g_workerCount { 0 };

// Worker threads not yet ended, for waitForFtpWorkers().
std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_liveThreads = 0;

void liveAdd()
{
    std::lock_guard lock(g_liveMutex);
    ++g_liveThreads;
}

void liveDone()
{
    std::lock_guard lock(g_liveMutex);
    --g_liveThreads;
    g_liveChanged.notify_all();
}

// A tree run of a backup task that gave up waiting for the job lock (keepwell is stopping): why, and the
// failed end, so its record says it did not run.
void postNotStarted(const FtpTreeRunParams& param)
{
    postFailureReason(param.Window, Channel::Ftp, param.RemoteFolder, runNotStartedReason());
    postFtpNumber(param.Window, FtpCode::TreeRunFailed, param.TaskId);
}
void postNotStarted(const FtpFileListRunParams&) { } // their waits are never given up

// Runs on the worker thread: count in, post the start code, copy the record and release the starter,
// then the run under the job lock.
template <typename Param, typename Body>
void workerMain(const Param* shared, std::promise<void> copied, qint32 taskId, Body body)
{
    const int number = ++g_workerCount;
    ProgressSink* sink = shared->Window;
    if (taskId < 0)
        postFtpNumber(sink, FtpCode::WorkerStarted, number);
    else
        postFtpNumber(sink, FtpCode::TaskWorkerStarted, taskId);
    std::optional<Param> own;
    try {
        own.emplace(*shared);
    } catch (...) {
    }
    copied.set_value(); // from here on the starter's record may go away
    {
        // Only the runs of backup tasks give up waiting, when keepwell stops.
        const bool task = taskId >= 0;
        JobLock lock(task ? std::function<bool()>(waitingRunsCancelled) : std::function<bool()>());
        try {
            if (own && task && (lock.abandoned() || waitingRunsCancelled()))
                postNotStarted(*own);
            else if (own)
                body(*own);
        } catch (...) {
            // A failure escaping the run must not keep later workers waiting.
        }
        own.reset();
        --g_workerCount;
        if (taskId < 0)
            postFtpNumber(sink, FtpCode::WorkerEnded, number);
        else
            postFtpNumber(sink, FtpCode::TaskWorkerEnded, taskId);
    }
    liveDone();
}

template <typename Param, typename Body> bool startWorker(const Param& param, qint32 taskId, Body body)
{
    std::promise<void> copied;
    std::future<void> ready = copied.get_future();
    liveAdd();
    try {
        std::thread(workerMain<Param, Body>, &param, std::move(copied), taskId, body).detach();
    } catch (const std::system_error&) {
        liveDone();
        return false;
    }
    ready.wait();
    return true;
}

} // namespace

int FtpWorkerCount()
{
    return g_workerCount.load();
}

int RunFtpSync(const FtpTreeRunParams& param)
{
    FtpSynchroniser sync(param.Window, param.Options);
    sync.m_compareFlags = param.CompareFlags;
    sync.m_policy = param.Policy;
    sync.m_filterKind = param.FilterKind;
    sync.m_filterDays = param.FilterDays;
    sync.m_filterPattern = param.FilterPattern;
    sync.m_taskId = param.TaskId;
    if (sync.Connect(param.Host, param.Port, param.User, param.Password) != 0) {
        postFtpNumber(param.Window, FtpCode::ConnectFailed, param.TaskId);
        // Why: a refused host key says how to accept it, and only the log shows it to the user.
        postFailureReason(param.Window, Channel::Ftp, param.Host, sync.client().lastError());
        return -1;
    }
    return sync.SyncTree(param.RemoteFolder, param.LocalFolder, param.Direction);
}

int StartFtpSync(const FtpTreeRunParams& param)
{
    return startWorker(param, param.TaskId, [](const FtpTreeRunParams& own) { RunFtpSync(own); }) ? 0 : -1;
}

bool StartFtpTransfer(const FtpFileListRunParams& param)
{
    return startWorker(param, -1, [](const FtpFileListRunParams& own) { RunFtpTransfer(own); });
}

bool waitForFtpWorkers(int timeoutMs)
{
    std::unique_lock lock(g_liveMutex);
    auto none = [] { return g_liveThreads == 0; };
    if (timeoutMs < 0) {
        g_liveChanged.wait(lock, none);
        return true;
    }
    return g_liveChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), none);
}
