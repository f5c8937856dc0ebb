#pragma once
// The backup job runner: turns one task record into one run on a worker thread of its own, chosen by
// the task's SyncMode. Every worker holds the job lock (platform/job_lock.h) for its whole run, so runs
// of this and the other program, local, zip and FTP, happen one at a time. Progress goes to the sink,
// which must outlive the runs (waitForBackupRuns()).
#include "engine/progress.h"
#include "storage/task_file.h"

#include <functional>
#include <latch>

// By SyncMode: 0 local synchronisation, 3 zip backup, 1 and 2 the FTP tree run (through the starter
// set with setFtpSyncStarter), anything else nothing. Returns once the worker has its copy of task;
// true when a worker was started.
bool RunBackupTask(ProgressSink* sink, const BackupTask& task);

// Start the local or zip worker and return once it has copied task; false (and nothing posted) when no
// thread could be made.
bool StartLocalSyncThread(ProgressSink* sink, const BackupTask& task);
bool StartZipBackupThread(ProgressSink* sink, const BackupTask& task);

// The body of the local worker: posts 1, lists and compares the two folders (13 when the source folder
// cannot be listed), copies (4 … 7 or 9, 11 per folder), posts 2, deletes the marked source files
// (6 … 5 or 10, 12 per folder), posts 8. Runs on the calling thread; takes no lock.
void RunLocalSync(ProgressSink* sink, const BackupTask& task);

// Starts body on a tracked worker thread and returns once body has counted down its latch (or ended).
// false when no thread could be made. For the workers of every run mode.
bool startBackupWorker(std::function<void(std::latch& handedOver)> body);
// Blocks until every worker started so far, and any started meanwhile, has ended. Call it before
// leaving main: workers still running at exit end with the process.
void waitForBackupRuns();
// Workers that have not ended yet.
int runningBackupRuns();

// Stopping the runs of this process, as keepwell does when it is ended by SIGTERM or SIGINT. Each call is
// safe in a signal handler; a request stays until resetRunStops().
// Runs still waiting for the job lock, and runs started from now on, give up without starting: each still
// posts its start, the reason and its failed end, so its record says it did not run. Runs in progress go on.
void cancelWaitingRuns();
// As cancelWaitingRuns, and runs in progress stop between files: a local run starts no further file and
// deletes no source file, a zip run writes no archive, an FTP tree run transfers no further file; each
// then ends as failed with the reason. Files already being written are finished under their final names.
void stopAllRuns();
// Whether runs that have not started yet must not start (either request above).
bool waitingRunsCancelled();
// Whether runs in progress must stop (stopAllRuns).
bool runsStopping();
// Forgets both requests; for tests.
void resetRunStops();

// The reasons the logs give for runs cut short by the requests above.
QString runNotStartedReason();
QString runStoppedReason();

// The FTP modes' starter (the FTP tree run registers it); without one, FTP tasks start nothing.
using FtpSyncStarter = std::function<bool(ProgressSink* sink, const BackupTask& task)>;
void setFtpSyncStarter(FtpSyncStarter starter);
