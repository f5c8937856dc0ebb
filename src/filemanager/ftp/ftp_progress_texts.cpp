/*
 * Turns progress events of the FTP channel into the Chinese text of two places: a line of the
 * progress window and the text of the status bar's transfer panel. Both public text functions
 * return nothing for events of any other channel. Each first handles the codes only it shows, then
 * falls back to sharedText for the codes both show. isFtpFailure and isFtpShortRun sort the same
 * events so the progress window can count failures next to the lines it appends.
 */
#include "ftp_progress_texts.h"

#include "ftpsync/ftp_codes.h"

namespace {

// before and after are decoded as UTF-8 so the Chinese literals around the event text survive.
QString around(const char* before, const QString& middle, const char* after)
{
    return QString::fromUtf8(before) + middle + QString::fromUtf8(after);
}

// The line both the progress window and the status bar show; empty for codes of neither or of one only.
QString sharedText(const ProgressEvent& e)
{
    // Used only by the worker start and end codes, where the event's number is the thread's
    // number.
    const QString number = QString::number(e.number);
    switch (e.code) {
    case FtpCode::ConnectFailed:
        return QStringLiteral("连接意外中断！！");
    case FtpCode::FileStarted:
        return around("正在传输文件【", e.text, "】...");
    case FtpCode::FileFinished:
        return around("文件【", e.text, "】传输结束！");
    case FtpCode::TransferRunEnded:
        return QStringLiteral("传输文件成功完成！！");
    case FtpCode::TransferRunFailed:
        return QStringLiteral("传输文件未能全部完成！！");
    case FtpCode::FolderListed:
        return around("比较远程目录【", e.text, "】...");
    case FtpCode::RemoteFolderMade:
        return around("FTP服务器创建目录【", e.text, "】...");
    case FtpCode::FolderListing:
        return around("查询远程目录【", e.text, "】...");
    case FtpCode::FolderUploading:
        return around("开始上传目录【", e.text, "】...");
    case FtpCode::FolderUploaded:
        return around("完成目录【", e.text, "】上传");
    case FtpCode::TreeRunStarted:
        return around("同步更新目录【", e.text, "】...");
    case FtpCode::TreeRunEnded:
        return around("同步更新目录【", e.text, "】完成");
    case FtpCode::LocalFolderMade:
        return around("本地创建目录【", e.text, "】...");
    case FtpCode::FolderDownloading:
        return around("开始下载目录【", e.text, "】...");
    case FtpCode::FolderDownloaded:
        return around("完成目录【", e.text, "】下载");
    case FtpCode::WorkerStarted:
        return around("开启新线程【", number, "】");
    case FtpCode::WorkerEnded:
        return around("关闭线程【", number, "】");
    // Any other code, such as FileFailed or a pane folder change, gives an empty string, which
    // both callers read as no shared text.
    default:
        return {};
    }
}

} // namespace

bool isFtpFailure(const ProgressEvent& e)
{
    // Only these two codes count as failed items; events of other channels never do.
    return e.channel == Channel::Ftp && (e.code == FtpCode::ConnectFailed || e.code == FtpCode::FileFailed);
}

bool isFtpShortRun(const ProgressEvent& e)
{
    // Marks a run that ended without finishing its work, whether it was a tree run or a file-list
    // run.
    return e.channel == Channel::Ftp && (e.code == FtpCode::TreeRunFailed || e.code == FtpCode::TransferRunFailed);
}

QString ftpProgressLine(const ProgressEvent& e)
{
    if (e.channel != Channel::Ftp)
        return {};
    // The window-only codes are tried first; every other code takes the shared line, which may be
    // empty.
    switch (e.code) {
    case FtpCode::FileFailed:
        return around("传输目录【", e.text, "】时出现意外错误！请重新传输");
    case FtpCode::ItemFailureReason:
        // The event's text is handed on whole to build the reason and skip lines.
        return failureReasonLine(e.text);
    case FtpCode::ItemSkipped:
        return skipNoteLine(e.text);
    case FtpCode::TreeRunFailed:
        return QStringLiteral("同步更新结束：有文件上传失败，请重新传输！");
    default:
        return sharedText(e);
    }
}

std::optional<QString> ftpStatusText(const ProgressEvent& e)
{
    if (e.channel != Channel::Ftp)
        return std::nullopt;
    switch (e.code) {
    case FtpCode::PaneFolderChanged:
        return e.text;
    // With number 3 the text reads "有3处出错"; zero or a negative count gives the OK text.
    case FtpCode::AllWorkersEnded:
        if (e.number > 0)
            return QStringLiteral("文件传输全部结束，有%1处出错，请查看传输进度！！").arg(e.number);
        return QStringLiteral("OK!文件传输全部结束！！");
    default:
        break;
    }
    // An empty shared line becomes nullopt so the panel keeps its text, while a pane folder change
    // with empty text above still sets the panel to empty.
    QString text = sharedText(e);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
