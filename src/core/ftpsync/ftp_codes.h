#pragma once
// Codes of the FTP progress channel (Channel::Ftp). Every event carries its own number or text, so
// nothing a worker reports can be lost to a shared list being cleared.
#include "engine/progress.h"

namespace FtpCode {
enum : int {
    ConnectFailed = 1, // number: tree run TaskId, file-list run 0
    FileStarted = 2, // text: tree run bare name, file-list run the path as given
    FileFinished = 3, // text: as for 2 (also after a failed download)
    TransferRunEnded = 4, // number: the file-list run's Mode (1 or 2); every file went over
    PaneFolderChanged = 20, // number 0; posted by the FTP pane
    FolderListed = 101, // text: remote folder; comparing
    RemoteFolderMade = 102, // text: folder name
    FolderListing = 103, // text: remote folder
    FolderUploading = 104, // text: remote folder
    FolderUploaded = 105, // text: remote folder
    TreeRunStarted = 106, // text: remote root
    TreeRunEnded = 107, // text: remote root; no upload failed
    LocalFolderMade = 108, // text: local path
    FolderDownloading = 109, // text: remote folder
    FolderDownloaded = 110, // text: remote folder
    WorkerStarted = 201, // number: worker number
    WorkerEnded = 202, // number: worker number
    TaskWorkerStarted = 203, // number: TaskId
    TaskWorkerEnded = 204, // number: TaskId
    AllWorkersEnded = 301, // number: how many failures the transfer met; posted by the FTP pane
    ShowProgress = 401, // number 0; posted by the main window
    FileFailed = 501, // text: file name
    TransferStarting = 502, // number 0; posted by the main window or the FTP pane
    TreeRunFailed = 503, // number: TaskId; the run ends after a failed upload (instead of 107)
    TransferRunFailed = 504, // number: Mode; a file-list run that ended short (instead of 4)
    ItemFailureReason = BackupCode::ItemFailureReason, // text: failureReasonText(item, reason)
    ItemSkipped = BackupCode::ItemSkipped, // text: an item left out on purpose and why; not a failure
};
}

inline void postFtpNumber(ProgressSink* sink, int code, qint64 number)
{
    postNumber(sink, Channel::Ftp, code, number);
}
inline void postFtpText(ProgressSink* sink, int code, const QString& text)
{
    postText(sink, Channel::Ftp, code, text);
}
