/*
 * Turns a stored backup task into the start record of a tree run and hands it to a worker. Mode 1
 * reads from the task's source site into its destination folder, and mode 2 sends its source
 * folder to the destination site.
 */
#include "ftpsync/ftp_task_start.h"

#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"

FtpTreeRunParams ftpTreeRunParamsFromTask(ProgressSink* sink, const BackupTask& task)
{
    const bool download = task.SyncMode == 1;
    const TaskFtpSite& site = download ? task.sourceSite : task.destSite;
    FtpTreeRunParams param;
    param.TaskId = task.TaskId;
    param.Window = sink;
    param.Direction = download ? FtpDownload : FtpUpload;
    // Copy-all clears the compare flags, so every file found on both sides goes over; otherwise
    // only a newer source copy does.
    param.CompareFlags = (task.FilterFlags & BackupTask::FilterCopyAll) ? 0 : FtpSynchroniser::CompareNewer;
    param.FilterKind = task.FilterFlags & (BackupTask::FilterOlderThan | BackupTask::FilterNames);
    param.FilterDays = static_cast<quint16>(task.OlderThanDays);
    param.FilterPattern = task.NameFilter;
    param.Policy = 0;
    param.RemoteFolder = download ? task.sourceFolder : task.destFolder;
    param.LocalFolder = download ? task.destFolder : task.sourceFolder;
    param.Host = site.host;
    param.Port = static_cast<quint16>(site.port); // stored as 16 bits: ports above 32767 read back negative
    param.User = site.user;
    param.Password = site.password;
    return param;
}

bool StartFtpSyncThread(ProgressSink* sink, const BackupTask& task)
{
    if (task.SyncMode != 1 && task.SyncMode != 2)
        return false;
    const FtpTreeRunParams param = ftpTreeRunParamsFromTask(sink, task);
    return StartFtpSync(param) == 0;
}
