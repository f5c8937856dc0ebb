#pragma once
// Backup tasks in FTP download (SyncMode 1) or FTP upload (SyncMode 2) mode run as tree runs.
#include "engine/progress.h"
#include "ftpsync/ftp_params.h"
#include "storage/task_file.h"

// The start record of a task's tree run. Only the filter bits of FilterFlags become FilterKind, so
// "copy all" beside a filter keeps that filter, and both filters together apply both.
FtpTreeRunParams ftpTreeRunParamsFromTask(ProgressSink* sink, const BackupTask& task);

// Starts the task's tree run (codes 203 and 204 around it); returns once the worker has copied the
// record. False when the task is not in an FTP mode or no worker could be started.
bool StartFtpSyncThread(ProgressSink* sink, const BackupTask& task);
