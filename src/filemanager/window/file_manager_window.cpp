// FileManagerWindow: building the window, the copy commands between the panes, the status bar's texts and
// which list is active.
#include "file_manager_window.h"

#include "command_line.h"
#include "commands/file_commands.h"
#include "copy/copy_commands.h"
#include "copy/pane_copy_host.h"
#include "ftp/ftp_list_view.h"
#include "panes/folder_watcher.h"
#include "panes/local_pane.h"
#include "ui/backup_task_manager.h"
#include "ui/file_type_icon.h"
#include "viewers/dock_preview.h"
#include "window_settings.h"

#include <QAction>
#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>

FileManagerWindow::FileManagerWindow(const QString& leftFolder, const QString& rightFolder, QWidget* parent)
    : QMainWindow(parent)
{
    ensureDesktopIconTheme();
    setWindowTitle(QStringLiteral("Brindle"));
    resize(kDesignWidth, kDesignHeight);
    // The window itself holds the focus at start, so no list is active until the user enters one.
    setFocusPolicy(Qt::StrongFocus);

    m_commands = new FileCommands(this);
    connect(m_commands, &FileCommands::transferFinished, this, &FileManagerWindow::transferDone);

    m_previewDock = new PreviewDock(this);
    createActions();
    createMenus();
    createToolBars();

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(kSplitterWidth);
    m_splitter->setChildrenCollapsible(true);
    m_splitter->addWidget(createLeftPanel());
    m_splitter->addWidget(createRightPanel());
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({ kLeftDesignWidth, kDesignWidth - kLeftDesignWidth - kSplitterWidth });
    setCentralWidget(m_splitter);
    createStatusBar();

    const QString fallback = defaultStartFolder();
    for (auto [pane, folder] : { std::pair { m_leftPane, leftFolder }, std::pair { m_rightPane, rightFolder } }) {
        if (folder.isEmpty() || !pane->setFolder(folder))
            pane->setFolder(fallback);
    }
    m_settings = new WindowSettings(this);
    connectCopyCommands();
    setFocus();
}

void FileManagerWindow::connectCopyCommands()
{
    m_copyHost = std::make_unique<PaneCopyHost>(m_leftPane, m_rightPane, m_rightTabs, this);
    m_copyHost->onFolderUsed = [this](const QString& folder) { m_settings->recordUse(folder); };
    m_copyHost->onFtpTransfer = [this](PaneSide from, bool update) { ftpTransfer(int(from), update); };
    m_copyCommands = new CopyCommands(*m_copyHost, CopySettings::defaultPath(), this);
    connect(m_settings, &WindowSettings::copySettingsChanged, m_copyCommands, &CopyCommands::setSettings);
    const BrindleActions& a = m_actions;
    // The viewers free the files they hold before any copy or update between the local panes.
    for (QAction* command : { a.copyToRight, a.copyToLeft, a.updateRight, a.updateLeft, a.updateBoth })
        connect(command, &QAction::triggered, m_previewDock, &PreviewDock::releaseFile);
    // The backup tasks: a new one preset with the two folders, and the manager of all of them. With the FTP
    // page connected the task uploads to its current folder on its site; on the site list there is no
    // remote folder yet, so the destination is left for the user.
    connect(a.addBackup, &QAction::triggered, this, [this] {
        if (!m_copyHost->rightShowsFtp()) {
            addBackupTask(this, m_leftPane->folder(), m_rightPane->folder());
        } else if (m_ftpList->mode() == FtpListView::Mode::Folder) {
            const FtpConnectionValues site = m_ftpList->connectedSite();
            addUploadTask(this, m_leftPane->folder(), m_ftpList->path(),
                UploadSite { site.host, site.port, site.user, site.password });
        } else {
            addBackupTask(this, m_leftPane->folder(), QString());
        }
    });
    connect(a.manageBackups, &QAction::triggered, this, [this] { manageBackupTasks(this); });
    connect(a.copyToRight, &QAction::triggered, m_copyCommands, &CopyCommands::copyToRight);
    connect(a.copyToLeft, &QAction::triggered, m_copyCommands, &CopyCommands::copyToLeft);
    connect(a.updateRight, &QAction::triggered, m_copyCommands, &CopyCommands::autoRight);
    connect(a.updateLeft, &QAction::triggered, m_copyCommands, &CopyCommands::autoLeft);
    connect(a.updateBoth, &QAction::triggered, m_copyCommands, &CopyCommands::autoBothWays);
}

FileManagerWindow::~FileManagerWindow()
{
    m_settings->saveHistory();
    stopWatcher(0);
    stopWatcher(1);
}

void FileManagerWindow::connectPane(LocalPane* pane, int index)
{
    const ActiveList list = index == 0 ? ActiveList::Left : ActiveList::Right;
    connect(pane, &LocalPane::entered, this, [this, list] { setActiveList(list); });
    connect(pane, &LocalPane::listFilled, this, [this, index] { paneFilled(index); });
    connect(
        pane, &LocalPane::commandRequested, this, [this, pane](PaneCommand command) { runPaneCommand(pane, command); });
    // Queued: the transfer shows a modal progress window, which must not run inside the drop event and the
    // other pane's drag loop; the queued call holds copies of the paths.
    connect(pane, &LocalPane::filesDropped, m_commands, &FileCommands::transfer, Qt::QueuedConnection);
    // The file the user chooses is previewed; running an item (a double click) lets the viewers free their files.
    connect(pane, &LocalPane::fileChosen, m_previewDock, &PreviewDock::dispatch);
    connect(pane, &LocalPane::shellRun, m_previewDock, &PreviewDock::releaseFile);
    // An item run or its context menu shown: its folder (ending in "/") is a use.
    connect(pane, &LocalPane::shellRun, this, [this](const QString& workDir) { m_settings->recordUse(workDir); });
}

void FileManagerWindow::recordFolderUse(LocalPane* pane)
{
    m_settings->recordUse(pane->folder());
}

void FileManagerWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        m_settings->firstShow();
    }
}

QString FileManagerWindow::statusText(int panel) const
{
    return m_status[size_t(panel)]->text();
}

void FileManagerWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Panel 0 takes half the bar, panel 1 the rest.
    const int half = statusBar()->width() / 2;
    m_status[0]->setFixedWidth(half);
}

void FileManagerWindow::setActiveList(ActiveList list)
{
    if (m_active == list)
        return;
    m_active = list;
    emit activeListChanged(list);
}

LocalPane* FileManagerWindow::activeLocalPane() const
{
    switch (m_active) {
    case ActiveList::Left:
        return m_leftPane;
    case ActiveList::Right:
        return m_rightPane;
    case ActiveList::None:
    case ActiveList::Ftp:
        break;
    }
    return nullptr;
}
