// FtpListView's transfers: the starters that hand a local folder or the shown folder to FTP workers, and
// the handling of the workers' events on the GUI thread.
#include "ftp_event_relay.h"
#include "ftp_list_view.h"
#include "ftp_progress_window.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_workers.h"
#include "gui_conflict_question.h"

namespace {

// A local folder and a name (lossless strings, never through QDir, which would lose raw bytes).
QString joinLocalPath(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

void FtpListView::cancelQuestions()
{
    m_question->cancelPending();
}

bool FtpListView::startTree(int direction, int compareFlags, const QString& remote, const QString& local)
{
    if (m_mode != Mode::Folder || m_path.isEmpty())
        return false;
    FtpTreeRunParams param;
    param.TaskId = -1;
    param.Window = m_relay;
    param.Direction = direction;
    param.CompareFlags = compareFlags;
    param.FilterKind = 0;
    param.Policy = m_policy;
    param.RemoteFolder = remote;
    param.LocalFolder = local;
    param.Host = m_connected.host;
    param.Port = m_connected.port;
    param.User = m_connected.user;
    param.Password = m_connected.password;
    param.Options = m_options;
    return StartFtpSync(param) == 0;
}

bool FtpListView::startFileList(quint16 mode, const QString& folder, const QStringList& files)
{
    if (m_mode != Mode::Folder || m_path.isEmpty() || folder.isEmpty())
        return false;
    FtpFileListRunParams param;
    param.Window = m_relay;
    param.Folder = folder;
    param.Files = files;
    param.Host = m_connected.host;
    param.Port = quint16(m_connected.port);
    param.Mode = mode;
    param.User = m_connected.user;
    param.Password = m_connected.password;
    param.Policy = m_policy;
    param.Question = m_question;
    param.Options = m_options;
    return StartFtpTransfer(param);
}

bool FtpListView::downloadFilesTo(const QString& localFolder, const QStringList& remotePaths)
{
    return startFileList(FtpFileListRunParams::ModeDownload, localFolder, remotePaths);
}

bool FtpListView::downloadTreeTo(const QString& localFolder, const QString& name)
{
    return startTree(2, 0, joinFtpPath(m_path, name), joinLocalPath(localFolder, name));
}

bool FtpListView::updateTreeTo(const QString& localFolder, const QString& name)
{
    return startTree(2, 1, joinFtpPath(m_path, name), joinLocalPath(localFolder, name));
}

bool FtpListView::uploadFilesHere(const QStringList& localPaths)
{
    return startFileList(FtpFileListRunParams::ModeUpload, m_path, localPaths);
}

bool FtpListView::uploadTreeHere(const QString& localPath)
{
    return startTree(1, 0, joinFtpPath(m_path, lastComponent(localPath)), localPath);
}

bool FtpListView::updateTreeHere(const QString& localPath)
{
    return startTree(1, 1, joinFtpPath(m_path, lastComponent(localPath)), localPath);
}

bool FtpListView::transfersRunning() const
{
    return m_runningWorkers > 0 || FtpWorkerCount() > 0;
}

void FtpListView::settleAfterStart(bool started)
{
    // A command that started nothing leaves no worker to end the window's running state.
    if (!started && !transfersRunning() && m_progressWindow && !m_progressWindow->isFinished())
        m_progressWindow->finishShowing();
}

void FtpListView::handleFtpEvent(const ProgressEvent& event)
{
    switch (event.code) {
    case FtpCode::TransferStarting:
        if (!m_progressWindow) {
            m_progressWindow = new FtpProgressWindow(this);
            m_progressWindow->startShowing();
        } else if (m_progressWindow->isFinished()) {
            m_progressWindow->startShowing();
        } else {
            // Another transfer while one runs: its lines join the running ones.
            m_progressWindow->show();
            m_progressWindow->raise();
        }
        break;
    case FtpCode::ShowProgress:
        if (m_progressWindow) {
            m_progressWindow->show();
            m_progressWindow->raise();
            m_progressWindow->activateWindow();
        }
        break;
    case FtpCode::WorkerStarted:
        ++m_runningWorkers;
        break;
    case FtpCode::WorkerEnded:
        m_runningWorkers = qMax(0, m_runningWorkers - 1);
        break;
    default:
        break;
    }
    if (m_progressWindow)
        m_progressWindow->handleEvent(event);
    emit ftpEvent(event);

    // The last worker's end: the count of running workers is already down when its event is posted, and
    // the events of this list's workers say whether a later one has started meanwhile.
    if (event.code == FtpCode::WorkerEnded && !transfersRunning() && m_progressWindow) {
        m_progressWindow->finishShowing();
        if (m_busy)
            m_relistWhenIdle = true;
        else
            listFolder();
        emit ftpEvent({ Channel::Ftp, FtpCode::AllWorkersEnded, m_progressWindow->failures(), {} });
    }
}

QList<FtpListView::Entry> FtpListView::entries(bool selectedOnly) const
{
    QList<Entry> result;
    if (m_mode != Mode::Folder)
        return result;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (isUpItem(item) || (selectedOnly && !item->isSelected()))
            continue;
        result.append({ item->data(0, NameRole).toString(), FtpItemKind(item->data(0, KindRole).toInt()),
            item->data(0, SizeRole).toLongLong(), item->data(0, TimeRole).toDateTime() });
    }
    return result;
}
