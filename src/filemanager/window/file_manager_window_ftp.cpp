// FileManagerWindow's side of the "远程FTP" page: the site combo, the copy and update commands as FTP
// transfers, the transfer events in the status bar, and no closing while a transfer runs.
#include "copy/copy_commands.h"
#include "file_manager_window.h"
#include "ftp/ftp_copy_commands.h"
#include "ftp/ftp_list_view.h"
#include "ftp/ftp_progress_texts.h"
#include "ftp_tab.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_workers.h"
#include "panes/local_pane.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>

void FileManagerWindow::connectFtpList()
{
    connect(m_actions.ftpConnect, &QAction::triggered, m_ftpList, &FtpListView::connectWithDialog);
    connect(m_actions.ftpUp, &QAction::triggered, m_ftpList, &FtpListView::folderUp);
    // The pane's folder is shown in the status bar and in the site combo; back at the site list the combo
    // shows its hint again.
    connect(m_ftpList, &FtpListView::pathChanged, this, [this](const QString& path) {
        m_status[1]->setText(displayName(path));
        fillSiteCombo();
    });
    connect(m_ftpList, &FtpListView::sitesLoaded, this, &FileManagerWindow::fillSiteCombo);
    // A site chosen in the combo whose connection failed or was cancelled: the combo shows the state again.
    connect(m_ftpList, &FtpListView::commandFinished, this, &FileManagerWindow::fillSiteCombo);
    connect(m_ftpTab->siteCombo(), &QComboBox::activated, this, &FileManagerWindow::siteChosen);
    connect(m_ftpList, &FtpListView::ftpEvent, this, &FileManagerWindow::ftpEventArrived);
}

void FileManagerWindow::fillSiteCombo()
{
    QComboBox* combo = m_ftpTab->siteCombo();
    const bool connected = m_ftpList->mode() == FtpListView::Mode::Folder;
    combo->clear();
    if (connected)
        combo->addItem(displayName(m_ftpList->path()));
    const QList<FtpSite>& sites = m_ftpList->sites();
    for (int i = 0; i < sites.size(); ++i)
        combo->addItem(sites[i].Name, i);
    combo->setCurrentIndex(connected ? 0 : -1);
}

void FileManagerWindow::siteChosen(int index)
{
    const QVariant row = m_ftpTab->siteCombo()->itemData(index);
    if (row.isValid())
        m_ftpList->openSite(row.toInt());
    if (!m_ftpList->isBusy())
        fillSiteCombo(); // nothing started (the login prompt was cancelled)
}

void FileManagerWindow::ftpTransfer(int from, bool update)
{
    if (PaneSide(from) == PaneSide::Left) {
        const QStringList selected = m_leftPane->selectedPaths();
        update ? ftpUpdateRight(*m_ftpList, selected) : ftpCopyToRight(*m_ftpList, selected);
    } else {
        const QString folder = m_leftPane->folder();
        update ? ftpUpdateLeft(*m_ftpList, folder) : ftpCopyToLeft(*m_ftpList, folder);
    }
}

void FileManagerWindow::ftpEventArrived(const ProgressEvent& event)
{
    if (event.code == FtpCode::PaneFolderChanged)
        return; // the folder arrives through pathChanged
    if (const std::optional<QString> text = ftpStatusText(event))
        m_status[1]->setText(*text);
    // An upload that ended short may still have placed some of its files.
    if ((event.code == FtpCode::TransferRunEnded || event.code == FtpCode::TransferRunFailed)
        && event.number == FtpFileListRunParams::ModeUpload)
        m_ftpList->listFolder();
    // The left folder may have received downloads.
    if (event.code == FtpCode::AllWorkersEnded)
        m_leftPane->reread();
}

void FileManagerWindow::closeEvent(QCloseEvent* event)
{
    if (FtpWorkerCount() > 0) {
        event->ignore();
        ShowOkBox(QStringLiteral("对不起！文件正在传输中，请稍后关闭"));
        m_ftpList->handleFtpEvent({ Channel::Ftp, FtpCode::ShowProgress, 0, {} });
        return;
    }
    QMainWindow::closeEvent(event);
}
