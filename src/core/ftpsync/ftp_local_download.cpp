/*
 * Runs the local half of a download in an order the caller must keep. startLocalDownload opens a
 * new temporary file beside the target. writeAllLocal and setLocalDownloadTime then work on its
 * descriptor. finishLocalDownload closes it and either moves it to the target name or deletes it.
 * The LocalDownload record carries the state between calls: start sets temp and fd, and finish
 * resets fd to -1.
 */
#include "ftpsync/ftp_local_download.h"

#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_temp_name.h"
#include "util/native_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
} // namespace

FtpGetResult startLocalDownload(LocalDownload& download, QString& error)
{
    const QString& localPath = download.localPath;
    if (!download.mayOverwrite && localPathExists(localPath)) {
        error = QStringLiteral("get: the local file already exists");
        return FtpGetResult::AlreadyExists;
    }
    const qsizetype slash = localPath.lastIndexOf(u'/');
    // The temporary's folder: "a/b.txt" gives "a", "/b.txt" gives "/", "b.txt" gives ".". Sharing
    // the target's folder keeps the final rename on one file system.
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : localPath.left(slash));
    int fd = -1;
    // O_EXCL makes each try a brand-new file. Only a name clash (EEXIST) draws a fresh name, for
    // up to eight tries; errno from the last open feeds the message below.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        download.temp = folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + ftpTempName();
        fd = ::open(nameToBytes(download.temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = QStringLiteral("get: cannot create a file in the local folder: ") + systemError(errno);
        return FtpGetResult::Failed;
    }
    download.fd = fd;
    return FtpGetResult::Ok;
}

bool writeAllLocal(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void setLocalDownloadTime(const LocalDownload& download, const timespec& modified)
{
    // futimens takes the access time first; UTIME_NOW in tv_nsec sets it to now and ignores
    // tv_sec.
    const timespec times[2] = { { 0, UTIME_NOW }, modified };
    ::futimens(download.fd, times);
}

FtpGetResult finishLocalDownload(LocalDownload& download, bool ok, QString& error)
{
    const QByteArray tempBytes = nameToBytes(download.temp);
    // close can report a delayed write error. It turns ok false only while ok is still true, so a
    // reason the caller already gave stays.
    if (::close(download.fd) != 0 && ok) {
        error = QStringLiteral("get: writing the local file failed: ") + systemError(errno);
        ok = false;
    }
    download.fd = -1;
    if (!ok) {
        ::unlink(tempBytes.constData());
        return FtpGetResult::Failed;
    }
    int err = 0;
    if (download.mayOverwrite ? ::rename(tempBytes.constData(), nameToBytes(download.localPath).constData()) == 0
                              : renameLocalNoReplace(download.temp, download.localPath, &err))
        return FtpGetResult::Ok;
    if (download.mayOverwrite)
        err = errno;
    ::unlink(tempBytes.constData());
    // EEXIST becomes AlreadyExists so the caller can apply its conflict policy; the temporary is
    // already removed by then.
    if (err == EEXIST) {
        error = QStringLiteral("get: the local file already exists");
        return FtpGetResult::AlreadyExists;
    }
    error = QStringLiteral("get: cannot store the local file: ") + systemError(err);
    return FtpGetResult::Failed;
}
