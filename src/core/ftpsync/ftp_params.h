#pragma once
// Start records of FTP workers. A worker copies its record before its starter returns, so the starter
// may change or drop the record afterwards.
#include "engine/progress.h"
#include "ftpsync/ftp_client.h"
#include "ftpsync/ftp_question.h"

#include <QString>
#include <QStringList>

// A tree run.
struct FtpTreeRunParams {
    qint32 TaskId = -1; // the backup task's id, or -1 for a run started by the user
    ProgressSink* Window = nullptr; // receives every event of the run; must outlive the worker
    qint32 Direction = 1; // 1 upload (local to server), 2 download
    qint32 CompareFlags = 0; // 0 every file; bit 0 newer source; bit 1 other size
    qint32 FilterKind = 0; // 1 age, 2 name, 3 both; any other value no filter
    quint16 FilterDays = 0; // minimum age in days for the age filter
    QString FilterPattern; // "|"-separated wildcard patterns for the name filter
    qint32 Policy = 0; // conflict policy, 0 to 2
    QString RemoteFolder;
    QString LocalFolder;
    QString Host; // "ftp://", "ftpes://" (explicit TLS), "ftps://" (implicit TLS), "sftp://" or bare
    qint32 Port = 21;
    QString User;
    QString Password; // never logged or posted
    FtpClientOptions Options; // time-out and extra trusted certificates
};

// A file-list run: the given files, no recursion, no comparison.
struct FtpFileListRunParams {
    enum : quint16 { ModeDownload = 1, ModeUpload = 2 };

    ProgressSink* Window = nullptr;
    QString Folder; // remote folder for an upload, local folder for a download
    QStringList Files; // full local paths for an upload, full remote paths for a download
    QString Host;
    quint16 Port = 21;
    quint16 Mode = ModeDownload;
    QString User;
    QString Password;
    qint32 Policy = 0; // 0 to 2, or any other value to ask per file
    // Asked per conflicting file when Policy is not 0 to 2; must outlive the worker. Without one,
    // a conflicting file is transferred under its stamped name, so nothing is overwritten unasked.
    FtpConflictQuestion* Question = nullptr;
    FtpClientOptions Options;
};
