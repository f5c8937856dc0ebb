// Runs one local synchronisation task through the job runner, as the monitor does, and exits 0 when
// no folder failed. For timing against rsync and cp: engine_driver [--copy-all] SOURCE DEST
#include "engine/runner.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
class CountingSink : public ProgressSink {
public:
    void post(ProgressEvent event) override
    {
        if (event.code == BackupCode::FolderCopyFailed || event.code == BackupCode::FolderDeleteFailed
            || event.code == BackupCode::SourceMissing)
            ++failures;
        else if (event.code == BackupCode::ItemCopied)
            ++copied;
    }
    std::atomic<int> failures { 0 };
    std::atomic<int> copied { 0 };
};
} // namespace

int main(int argc, char** argv)
{
    bool copyAll = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--copy-all") == 0) {
        copyAll = true;
        ++arg;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--copy-all] SOURCE DEST\n", argv[0]);
        return 2;
    }
    BackupTask task;
    task.sourceFolder = QString::fromLocal8Bit(argv[arg]);
    task.destFolder = QString::fromLocal8Bit(argv[arg + 1]);
    task.SyncMode = 0;
    task.TaskId = 1;
    task.FilterFlags = copyAll ? BackupTask::FilterCopyAll : 0;

    CountingSink sink;
    if (!RunBackupTask(&sink, task)) {
        std::fprintf(stderr, "no worker could be started\n");
        return 1;
    }
    waitForBackupRuns();
    if (std::getenv("ENGINE_DRIVER_VERBOSE"))
        std::fprintf(stderr, "%d items copied, %d failures\n", sink.copied.load(), sink.failures.load());
    return sink.failures == 0 ? 0 : 1;
}
