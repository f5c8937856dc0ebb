// Renders the FTP transfer progress window during an upload and the conflict question of a file-list upload
// to PNG files for a person to look at. Usage: brindle_ftp_screenshots OUTPUT_FOLDER
#include "filemanager/ftp/copy_animation.h"
#include "filemanager/ftp/ftp_progress_window.h"
#include "ftpsync/ftp_codes.h"
#include "ui/banner.h"
#include "ui/tools/window_shot.h"
#include "ui/transfer_policy_dialog.h"

#include <QApplication>
#include <QDir>

namespace {

ProgressEvent ftp(int code, qint64 number, const QString& text = {})
{
    return { Channel::Ftp, code, number, text };
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();

    {
        // The events of a tree upload followed by a file-list upload, as the workers post them.
        FtpProgressWindow window;
        window.startShowing();
        const QString root = QStringLiteral("/www/htdocs");
        for (const ProgressEvent& e : { ftp(FtpCode::WorkerStarted, 1), ftp(FtpCode::TreeRunStarted, 0, root),
                 ftp(FtpCode::FolderListing, 0, root), ftp(FtpCode::FolderListed, 0, root),
                 ftp(FtpCode::FolderUploading, 0, root), ftp(FtpCode::FileStarted, 0, QStringLiteral("index.html")),
                 ftp(FtpCode::FileFinished, 0, QStringLiteral("index.html")),
                 ftp(FtpCode::FileStarted, 0, QStringLiteral("产品介绍.html")) })
            window.handleEvent(e);
        // A frame with the sheet in flight.
        while (window.animation()->frame() < 12)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shots.save(&window, QStringLiteral("ftp_progress_running"));
    }
    {
        // A file-list upload whose second file the server refused, after its last worker ended.
        FtpProgressWindow window;
        window.startShowing();
        const QString second = QStringLiteral("/home/user/报表.xls");
        for (const ProgressEvent& e :
            { ftp(FtpCode::WorkerStarted, 1), ftp(FtpCode::FileStarted, 0, QStringLiteral("/home/user/index.html")),
                ftp(FtpCode::FileFinished, 0, QStringLiteral("/home/user/index.html")),
                ftp(FtpCode::FileStarted, 0, second), ftp(FtpCode::FileFailed, 0, second),
                ftp(FtpCode::ItemFailureReason, 0, QStringLiteral("报表.xls：553 Permission denied")),
                ftp(FtpCode::TransferRunFailed, 2), ftp(FtpCode::WorkerEnded, 1) })
            window.handleEvent(e);
        window.finishShowing();
        shots.save(&window, QStringLiteral("ftp_progress_failed"));
    }
    {
        TransferPolicyDialog dialog;
        dialog.m_banner->setMessage(
            QStringLiteral("远程主机已存在文件【/www/htdocs/产品介绍.html】，请选择传输方式！"));
        shots.save(&dialog, QStringLiteral("ftp_policy_question"));
    }
    return shots.exitCode();
}
