// Bench driver: one FTP tree run (compare flags 0, every file) against a server, for hyperfine.
//   ftp_driver upload|download HOST PORT USER PASSWORD REMOTE LOCAL
// Exits 0 only when the run connected and no file failed.
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
class FailureCount : public ProgressSink {
public:
    void post(ProgressEvent event) override
    {
        if (event.code == FtpCode::ConnectFailed || event.code == FtpCode::FileFailed
            || event.code == FtpCode::TreeRunFailed)
            ++failures;
    }
    std::atomic<int> failures { 0 };
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 8 || (std::strcmp(argv[1], "upload") != 0 && std::strcmp(argv[1], "download") != 0)) {
        std::fprintf(stderr, "usage: ftp_driver upload|download HOST PORT USER PASSWORD REMOTE LOCAL\n");
        return 2;
    }
    FailureCount sink;
    FtpTreeRunParams p;
    p.Window = &sink;
    p.Direction = std::strcmp(argv[1], "upload") == 0 ? FtpUpload : FtpDownload;
    p.Host = QString::fromLocal8Bit(argv[2]);
    p.Port = QByteArray(argv[3]).toInt();
    p.User = QString::fromLocal8Bit(argv[4]);
    p.Password = QString::fromLocal8Bit(argv[5]);
    p.RemoteFolder = QString::fromLocal8Bit(argv[6]);
    p.LocalFolder = QString::fromLocal8Bit(argv[7]);
    RunFtpSync(p);
    return sink.failures == 0 ? 0 : 1;
}
