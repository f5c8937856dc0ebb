#pragma once
// The local side of a download: the bytes go to a new temporary file in the target's folder, which takes
// the target's name only once it is complete, so a failed or short transfer never shows under that name.
// Names are the lossless name type (util/native_name.h).
#include "ftpsync/ftp_client.h"

#include <QString>
#include <cstddef>
#include <ctime>

struct LocalDownload {
    LocalDownload(const QString& localPath, bool mayOverwrite)
        : localPath(localPath)
        , mayOverwrite(mayOverwrite)
    {
    }

    QString localPath;
    bool mayOverwrite = false;
    QString temp; // the temporary file's path once started
    int fd = -1; // open on the temporary file between start and finish
};

// Opens the temporary file for download.localPath. Ok when the bytes can come; AlreadyExists when the
// target exists and may not be overwritten; Failed when no temporary can be made. error says why.
FtpGetResult startLocalDownload(LocalDownload& download, QString& error);

// Writes all size bytes to fd, again after an interrupted write; false with errno kept on failure.
bool writeAllLocal(int fd, const char* data, size_t size);

// Gives the temporary file the remote file's modification time (the access time becomes now).
void setLocalDownloadTime(const LocalDownload& download, const timespec& modified);

// Closes the temporary file and, when ok, gives it the target's name; otherwise, or when that fails, it is
// removed. On failure error says why, except when ok was already false (the caller's reason stays).
FtpGetResult finishLocalDownload(LocalDownload& download, bool ok, QString& error);
