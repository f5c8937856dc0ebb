#include "file_manager_window.h"

#include "brindle_about_box.h"
#include "command_line.h"
#include "commands/file_commands.h"
#include "copy/copy_commands.h"
#include "copy/pane_copy_host.h"
#include "ftp/ftp_list_view.h"
#include "ftp_tab.h"
#include "help_page.h"
#include "panes/folder_watcher.h"
#include "panes/local_pane.h"
#include "storage/data_folder.h"
#include "ui/backup_task_manager.h"
#include "ui/file_type_icon.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"
#include "viewers/dock_preview.h"
#include "window_settings.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

QToolButton* stripButton(QWidget* parent, QLayout* layout)
{
    auto* button = new QToolButton(parent);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

void addStripSeparator(QWidget* parent, QVBoxLayout* layout)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedSize(32, 8);
    layout->addWidget(line);
}
} // namespace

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

void FileManagerWindow::createActions()
{
    const auto make = [this](const char* caption, const char* hint = nullptr) {
        auto* action = new QAction(QString::fromUtf8(caption), this);
        if (hint) {
            action->setToolTip(QString::fromUtf8(hint));
            action->setIconText(QString::fromUtf8(hint));
        }
        return action;
    };
    BrindleActions& a = m_actions;
    a.newFolder = make("新建文件夹[&N]", "新建文件夹");
    a.newFolder->setIcon(themeIcon("folder-new", QStyle::SP_FileDialogNewFolder));
    a.newShortcut = make("新建快捷方式[&S]");
    a.deleteItems = make("删除[&D]", "删除");
    a.deleteItems->setIcon(themeIcon("edit-delete", QStyle::SP_TrashIcon));
    a.rename = make("重命名[&M]");
    a.properties = make("属性[&R]", "属性");
    a.properties->setIcon(themeIcon("document-properties", QStyle::SP_FileDialogInfoView));
    a.close = make("关闭[&C]");

    a.cut = make("剪切[&T]", "剪切");
    a.cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    a.cut->setIcon(themeIcon("edit-cut", QStyle::SP_DialogDiscardButton));
    a.copy = make("复制[&C]", "复制");
    a.copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    a.copy->setIcon(themeIcon("edit-copy", QStyle::SP_FileIcon));
    a.paste = make("粘贴[&P]", "粘贴");
    a.paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    a.paste->setIcon(themeIcon("edit-paste", QStyle::SP_DialogSaveButton));
    a.selectAll = make("全部选定[&A]");
    a.selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    a.invertSelection = make("反向选择[&I]");
    a.copyToRight = make("向右复制[&R]", "向右复制");
    a.copyToRight->setIcon(themeIcon("go-next", QStyle::SP_ArrowRight));
    a.copyToLeft = make("向左复制[&L]", "向左复制");
    a.copyToLeft->setIcon(themeIcon("go-previous", QStyle::SP_ArrowLeft));
    a.updateRight = make("向右自动更新[&Y]", "向右自动更新");
    a.updateRight->setIcon(themeIcon("media-seek-forward", QStyle::SP_MediaSeekForward));
    a.updateLeft = make("向左自动更新[&Z]", "向左自动更新");
    a.updateLeft->setIcon(themeIcon("media-seek-backward", QStyle::SP_MediaSeekBackward));
    a.updateBoth = make("自动双向更新.. [&D]", "自动双向更新");
    a.updateBoth->setIcon(themeIcon("media-playlist-repeat", QStyle::SP_BrowserReload));
    a.addBackup = make("添加备份文件夹[&B]", "自动备份");
    a.addBackup->setIcon(themeIcon("document-save", QStyle::SP_DialogSaveButton));
    a.manageBackups = make("管理备份设置[&S]");

    a.alignPanes = make("排列窗口[&W]", "排列窗口");
    a.alignPanes->setShortcut(QKeySequence(Qt::Key_F6));
    a.alignPanes->setIcon(themeIcon("view-restore", QStyle::SP_TitleBarNormalButton));
    a.closeCopyPane = make("关闭复制窗口[&C]", "关闭复制窗口");
    a.closeCopyPane->setIcon(themeIcon("view-fullscreen", QStyle::SP_TitleBarMaxButton));
    a.showToolBar = make("工具条[&T]");
    a.showQuickFolderBar = make("快捷文件夹[&S]");
    a.showHistoryBar = make("历史文件夹[&H]");
    for (QAction* toggle : { a.showToolBar, a.showQuickFolderBar, a.showHistoryBar }) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    a.viewerFullScreen = m_previewDock->fullScreenAction();
    a.viewerToggle = m_previewDock->toggleAction();
    a.viewerToggle->setIcon(themeIcon("system-search", QStyle::SP_FileDialogContentsView));
    a.largeIcons = make("大图标[&G]");
    a.smallIcons = make("小图标[&M]");
    a.listView = make("列表[&L]");
    a.reportView = make("详细列表[&D]");
    m_viewStyles = new QActionGroup(this);
    m_viewStyles->setExclusive(true);
    for (QAction* style : { a.largeIcons, a.smallIcons, a.listView, a.reportView }) {
        style->setCheckable(true);
        m_viewStyles->addAction(style);
    }
    a.reportView->setChecked(true);
    a.up = make("向上[&U]");
    a.refresh = make("刷新[&R]");
    a.options = make("选项...[&O]");

    a.addQuickFolder = make("添加为快捷文件夹[&A]", "添加为快捷文件夹");
    a.addQuickFolder->setIcon(themeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    a.manageQuickFolders = make("管理快捷文件夹...[&M]", "管理快捷");
    a.manageQuickFolders->setIcon(themeIcon("bookmark-new", QStyle::SP_DirLinkIcon));
    a.help = make("帮助主题[&H]");
    a.about = make("关于...[&A]");
    a.ftpConnect = make("连接站点[&C]");
    a.ftpUp = make("向上");

    connect(a.newFolder, &QAction::triggered, this, &FileManagerWindow::newFolder);
    connect(a.newShortcut, &QAction::triggered, this, &FileManagerWindow::newShortcut);
    connect(a.deleteItems, &QAction::triggered, this, &FileManagerWindow::deleteSelected);
    connect(a.rename, &QAction::triggered, this, &FileManagerWindow::renameFocused);
    connect(a.properties, &QAction::triggered, this, &FileManagerWindow::showProperties);
    connect(a.close, &QAction::triggered, this, &QWidget::close);
    connect(a.cut, &QAction::triggered, this, &FileManagerWindow::cutSelected);
    connect(a.copy, &QAction::triggered, this, &FileManagerWindow::copySelected);
    connect(a.paste, &QAction::triggered, this, &FileManagerWindow::paste);
    connect(a.selectAll, &QAction::triggered, this, &FileManagerWindow::selectAll);
    connect(a.invertSelection, &QAction::triggered, this, &FileManagerWindow::invertSelection);
    connect(a.alignPanes, &QAction::triggered, this, &FileManagerWindow::alignPanes);
    connect(a.closeCopyPane, &QAction::triggered, this, &FileManagerWindow::closeCopyPane);
    connect(a.up, &QAction::triggered, this, &FileManagerWindow::bothUp);
    connect(a.refresh, &QAction::triggered, this, &FileManagerWindow::refreshBoth);
    connect(m_viewStyles, &QActionGroup::triggered, this, &FileManagerWindow::setViewStyle);
    connect(a.help, &QAction::triggered, this, &FileManagerWindow::openHelp);
    connect(a.about, &QAction::triggered, this, &FileManagerWindow::showAbout);
    addActions({ a.cut, a.copy, a.paste, a.selectAll, a.alignPanes });
}

void FileManagerWindow::createMenus()
{
    const BrindleActions& a = m_actions;
    QMenuBar* bar = menuBar();
    bar->setMinimumWidth(270);

    QMenu* file = bar->addMenu(QStringLiteral("文件[&F]"));
    file->addActions({ a.newFolder, a.newShortcut });
    file->addSeparator();
    file->addActions({ a.deleteItems, a.rename, a.properties });
    file->addSeparator();
    file->addAction(a.close);

    QMenu* edit = bar->addMenu(QStringLiteral("编辑[&E]"));
    edit->addActions({ a.cut, a.copy, a.paste });
    edit->addSeparator();
    edit->addActions({ a.selectAll, a.invertSelection });
    edit->addSeparator();
    edit->addActions({ a.copyToRight, a.copyToLeft, a.updateRight, a.updateLeft });
    // The menu item reads "自动双向更新...[&D]" while the command's own caption is "自动双向更新.. [&D]": an
    // item of the menu's own that runs the command and follows whether it is available.
    auto* updateBothItem = edit->addAction(QStringLiteral("自动双向更新...[&D]"));
    updateBothItem->setIcon(a.updateBoth->icon());
    updateBothItem->setEnabled(a.updateBoth->isEnabled());
    connect(a.updateBoth, &QAction::enabledChanged, updateBothItem, &QAction::setEnabled);
    connect(updateBothItem, &QAction::triggered, a.updateBoth, &QAction::trigger);
    edit->addSeparator();
    edit->addActions({ a.addBackup, a.manageBackups });

    QMenu* view = bar->addMenu(QStringLiteral("查看[&V]"));
    view->addActions({ a.alignPanes, a.closeCopyPane });
    view->addSeparator();
    m_toolBarsMenu = view->addMenu(QStringLiteral("工具栏[&T]"));
    m_toolBarsMenu->addActions({ a.showToolBar, a.showQuickFolderBar, a.showHistoryBar });
    m_viewerMenu = view->addMenu(QStringLiteral("浏览窗口[&V]"));
    m_viewerMenu->addActions(m_previewDock->viewerMenu()->actions());
    view->addAction(a.viewerFullScreen);
    view->addSeparator();
    view->addActions({ a.largeIcons, a.smallIcons, a.listView, a.reportView });
    view->addSeparator();
    view->addActions({ a.up, a.refresh });
    view->addSeparator();
    view->addAction(a.options);

    QMenu* quick = bar->addMenu(QStringLiteral("快捷[&S]"));
    m_quickFolderMenu = quick->addMenu(QStringLiteral("快捷文件夹[&S]"));
    m_historyMenu = quick->addMenu(QStringLiteral("历史文件夹[&H]"));
    quick->addSeparator();
    quick->addAction(a.addQuickFolder);
    quick->addSeparator();
    quick->addAction(a.manageQuickFolders);

    QMenu* help = bar->addMenu(QStringLiteral("帮助[&H]"));
    help->addAction(a.help);
    help->addSeparator();
    help->addAction(a.about);
}

void FileManagerWindow::createToolBars()
{
    const BrindleActions& a = m_actions;
    const auto labelled = [this](const QString& title, const QString& label, int minimumWidth) {
        auto* bar = new QToolBar(title, this);
        bar->setObjectName(title);
        bar->setMinimumWidth(minimumWidth);
        auto* caption = new QLabel(label, bar);
        caption->setContentsMargins(4, 0, 0, 0);
        bar->addWidget(caption);
        auto* combo = new QComboBox(bar);
        combo->setMinimumHeight(22);
        combo->setMaxVisibleItems(15);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bar->addWidget(combo);
        return std::pair { bar, combo };
    };
    std::tie(m_historyBar, m_historyCombo) = labelled(QStringLiteral("历史文件夹"), QStringLiteral("历史:  "), 300);
    std::tie(m_quickBar, m_quickCombo) = labelled(QStringLiteral("快捷文件夹"), QStringLiteral("快捷: "), 700);
    m_quickBar->addAction(a.addQuickFolder);

    m_toolBar = new QToolBar(QStringLiteral("工具条"), this);
    m_toolBar->setObjectName(QStringLiteral("工具条"));
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->addAction(a.newFolder);
    m_toolBar->addSeparator();
    m_toolBar->addActions({ a.cut, a.copy, a.paste, a.deleteItems });
    m_toolBar->addSeparator();
    m_toolBar->addAction(a.addBackup);
    m_toolBar->addSeparator();
    m_toolBar->addActions({ a.properties, a.manageQuickFolders });
    m_toolBar->addSeparator();
    m_toolBar->addAction(a.viewerToggle);
    if (auto* viewerButton = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(a.viewerToggle))) {
        viewerButton->setMenu(m_previewDock->dropDownMenu());
        viewerButton->setPopupMode(QToolButton::MenuButtonPopup);
    }
    for (QAction* action : m_toolBar->actions()) {
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)))
            button->setMinimumSize(67, 51);
    }

    // Three rows: the history bar beside the menu, the quick folders, the tool bar; each may be dragged.
    addToolBar(Qt::TopToolBarArea, m_historyBar);
    addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, m_quickBar);
    addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    connect(a.showToolBar, &QAction::toggled, m_toolBar, &QWidget::setVisible);
    connect(a.showQuickFolderBar, &QAction::toggled, m_quickBar, &QWidget::setVisible);
    connect(a.showHistoryBar, &QAction::toggled, m_historyBar, &QWidget::setVisible);
}

QWidget* FileManagerWindow::createLeftPanel()
{
    m_leftPanel = new QWidget(this);
    auto* layout = new QHBoxLayout(m_leftPanel);
    layout->setContentsMargins(2, 2, 0, 2);
    layout->setSpacing(2);
    m_leftTabs = new QTabWidget(m_leftPanel);
    m_leftPane = new LocalPane(m_leftTabs);
    m_leftTabs->addTab(m_leftPane, QStringLiteral("本地"));
    layout->addWidget(m_leftTabs, 1);
    layout->addWidget(createButtonStrip());
    connectPane(m_leftPane, 0);
    return m_leftPanel;
}

QWidget* FileManagerWindow::createRightPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    m_rightTabs = new QTabWidget(panel);
    m_rightPane = new LocalPane(m_rightTabs);
    m_ftpTab = new FtpTab(m_rightTabs);
    m_rightTabs->addTab(m_rightPane, QStringLiteral("本地"));
    m_rightTabs->addTab(m_ftpTab, QStringLiteral("远程FTP"));
    layout->addWidget(m_rightTabs);
    connectPane(m_rightPane, 1);
    connect(m_rightTabs, &QTabWidget::currentChanged, this,
        [this](int page) { setActiveList(page == 1 ? ActiveList::Ftp : ActiveList::Right); });
    m_ftpList = new FtpListView(m_ftpTab->listArea());
    m_ftpTab->listArea()->layout()->addWidget(m_ftpList);
    // A click into the FTP list makes it the list the commands work on, as for the local lists.
    connect(m_ftpList, &FtpListView::entered, this, [this] { setActiveList(ActiveList::Ftp); });
    connectFtpList();
    m_ftpList->loadSites(dataFilePath(QStringLiteral("FtpSet.dat")));
    connect(m_ftpTab->connectButton(), &QPushButton::clicked, m_actions.ftpConnect, &QAction::trigger);
    connect(m_ftpTab->upButton(), &QToolButton::clicked, m_actions.ftpUp, &QAction::trigger);
    const auto followEnabled = [](QAction* action, QWidget* button) {
        button->setEnabled(action->isEnabled());
        QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    };
    followEnabled(m_actions.ftpConnect, m_ftpTab->connectButton());
    followEnabled(m_actions.ftpUp, m_ftpTab->upButton());
    return panel;
}

QWidget* FileManagerWindow::createButtonStrip()
{
    const BrindleActions& a = m_actions;
    m_strip = new QWidget(m_leftPanel);
    m_strip->setFixedWidth(40);
    auto* layout = new QVBoxLayout(m_strip);
    layout->setContentsMargins(4, 28, 4, 0);
    layout->setSpacing(2);
    QToolButton* up = stripButton(m_strip, layout);
    up->setIcon(themeIcon("go-up", QStyle::SP_FileDialogToParent));
    up->setToolTip(QStringLiteral("向上"));
    connect(up, &QToolButton::clicked, this, &FileManagerWindow::allUp);
    addStripSeparator(m_strip, layout);
    stripButton(m_strip, layout)->setDefaultAction(a.copyToLeft);
    stripButton(m_strip, layout)->setDefaultAction(a.copyToRight);
    addStripSeparator(m_strip, layout);
    stripButton(m_strip, layout)->setDefaultAction(a.updateLeft);
    stripButton(m_strip, layout)->setDefaultAction(a.updateRight);
    stripButton(m_strip, layout)->setDefaultAction(a.updateBoth);
    addStripSeparator(m_strip, layout);
    stripButton(m_strip, layout)->setDefaultAction(a.alignPanes);
    stripButton(m_strip, layout)->setDefaultAction(a.closeCopyPane);
    layout->addStretch(1);
    return m_strip;
}

void FileManagerWindow::createStatusBar()
{
    for (size_t i = 0; i < m_status.size(); ++i) {
        m_status[i] = new QLabel(this);
        m_status[i]->setMinimumWidth(0);
        m_status[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(m_status[i], 1);
    }
    statusBar()->setSizeGripEnabled(false);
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

// --- folder watching -------------------------------------------------------------------------------------

void FileManagerWindow::setAutoRefreshFlag(bool on)
{
    if (m_autoRefresh == on)
        return;
    m_autoRefresh = on;
    emit autoRefreshChanged(on);
}

void FileManagerWindow::setFolderWatching(bool on)
{
    setAutoRefreshFlag(on);
    for (int i = 0; i < 2; ++i) {
        if (on)
            restartWatcher(i);
        else
            stopWatcher(i);
    }
}

bool FileManagerWindow::isWatching(int pane) const
{
    const FolderWatcher* watcher = m_watchers[size_t(pane)];
    return watcher && watcher->isWatching();
}

QString FileManagerWindow::watchedFolder(int pane) const
{
    return isWatching(pane) ? m_watchers[size_t(pane)]->folder() : QString();
}

void FileManagerWindow::restartWatcher(int index)
{
    FolderWatcher*& watcher = m_watchers[size_t(index)];
    if (!watcher) {
        watcher = new FolderWatcher(this);
        connect(watcher, &FolderWatcher::changed, this, [this, index] { paneFolderChanged(index); });
    }
    watcher->stop();
    watcher->start(index == 0 ? m_leftPane->folder() : m_rightPane->folder());
}

void FileManagerWindow::stopWatcher(int index)
{
    if (FolderWatcher* watcher = m_watchers[size_t(index)])
        watcher->stop();
}

void FileManagerWindow::paneFilled(int index)
{
    LocalPane* pane = index == 0 ? m_leftPane : m_rightPane;
    m_status[size_t(index)]->setText(displayName(pane->folder()));
    // A re-read of the watched folder keeps its watcher; a new folder gets a new one.
    if (m_autoRefresh && watchedFolder(index) != pane->folder())
        restartWatcher(index);
}

void FileManagerWindow::paneFolderChanged(int index)
{
    if (!m_autoRefresh)
        return;
    setAutoRefreshFlag(false);
    (index == 0 ? m_leftPane : m_rightPane)->reread();
    setAutoRefreshFlag(true);
}

// --- commands --------------------------------------------------------------------------------------------

void FileManagerWindow::newFolder()
{
    if (m_active == ActiveList::Ftp) {
        m_ftpList->newFolder();
        return;
    }
    LocalPane* pane = activeLocalPane();
    if (!pane)
        return;
    // The folder's own change must not restart the watcher while the list is re-read for it.
    const bool wasOn = m_autoRefresh;
    setAutoRefreshFlag(false);
    m_commands->newFolder(pane);
    setAutoRefreshFlag(wasOn);
}

void FileManagerWindow::newShortcut()
{
    if (LocalPane* pane = activeLocalPane(); pane && !pane->focusedPath().isEmpty())
        m_commands->newShortcut(pane);
}

void FileManagerWindow::showDeleteFailure()
{
    ShowOkBox(QStringLiteral("对不起！删除文件时出错！"));
}

void FileManagerWindow::deleteSelected()
{
    if (m_active == ActiveList::Ftp) {
        m_ftpList->deleteSelected();
        return;
    }
    if (LocalPane* pane = activeLocalPane()) {
        if (!m_commands->deleteSelected(pane, true))
            showDeleteFailure();
    }
}

void FileManagerWindow::renameFocused()
{
    if (m_active == ActiveList::Ftp) {
        m_ftpList->startRename();
        return;
    }
    if (LocalPane* pane = activeLocalPane()) {
        m_previewDock->releaseFile();
        pane->startRename();
    }
}

void FileManagerWindow::showProperties()
{
    if (LocalPane* pane = activeLocalPane()) {
        const QString path = pane->focusedPath();
        if (!path.isEmpty())
            m_commands->showProperties(path);
    }
}

void FileManagerWindow::cutSelected()
{
    if (LocalPane* pane = activeLocalPane()) {
        m_commands->cut(pane);
        recordFolderUse(pane);
    }
}

void FileManagerWindow::copySelected()
{
    if (LocalPane* pane = activeLocalPane()) {
        m_commands->copy(pane);
        recordFolderUse(pane);
    }
}

void FileManagerWindow::paste()
{
    if (LocalPane* pane = activeLocalPane()) {
        m_commands->paste(pane);
        recordFolderUse(pane);
    }
}

void FileManagerWindow::selectAll()
{
    if (m_active == ActiveList::Ftp)
        m_ftpList->selectAll();
    else if (LocalPane* pane = activeLocalPane())
        pane->selectAll();
}

void FileManagerWindow::invertSelection()
{
    if (m_active == ActiveList::Ftp)
        m_ftpList->invertSelection();
    else if (LocalPane* pane = activeLocalPane())
        pane->invertSelection();
}

void FileManagerWindow::runPaneCommand(LocalPane* pane, PaneCommand command)
{
    switch (command) {
    case PaneCommand::Cut:
        m_commands->cut(pane);
        recordFolderUse(pane);
        break;
    case PaneCommand::Copy:
        m_commands->copy(pane);
        recordFolderUse(pane);
        break;
    case PaneCommand::Paste:
        m_commands->paste(pane);
        recordFolderUse(pane);
        break;
    case PaneCommand::Delete:
        m_commands->deleteSelected(pane, true); // the Delete key reports nothing
        break;
    case PaneCommand::Properties:
        if (const QString path = pane->focusedPath(); !path.isEmpty())
            m_commands->showProperties(path);
        break;
    }
}

void FileManagerWindow::transferDone(const QString& targetFolder, bool moved)
{
    for (LocalPane* pane : { m_leftPane, m_rightPane }) {
        if (moved || pane->folder() == targetFolder)
            pane->reread();
    }
}

void FileManagerWindow::alignPanes()
{
    const int left = width() / 2;
    m_splitter->setSizes({ left, qMax(0, m_splitter->width() - left - m_splitter->handleWidth()) });
}

void FileManagerWindow::closeCopyPane()
{
    m_splitter->setSizes({ 0, m_splitter->width() });
}

void FileManagerWindow::allUp()
{
    m_leftPane->goUp();
    if (m_rightTabs->currentIndex() == 0)
        m_rightPane->goUp();
    else
        m_actions.ftpUp->trigger();
}

void FileManagerWindow::bothUp()
{
    m_leftPane->goUp();
    m_rightPane->goUp();
}

void FileManagerWindow::refreshBoth()
{
    m_leftPane->reread();
    m_rightPane->reread();
}

void FileManagerWindow::setViewStyle(QAction* action)
{
    const BrindleActions& a = m_actions;
    const ViewStyle style = action == a.largeIcons ? ViewStyle::LargeIcons
        : action == a.smallIcons                   ? ViewStyle::SmallIcons
        : action == a.listView                     ? ViewStyle::List
                                                   : ViewStyle::Report;
    m_leftPane->setViewStyle(style);
    m_rightPane->setViewStyle(style);
    m_ftpList->setViewStyle(style);
}

void FileManagerWindow::openHelp()
{
    if (!openHelpPage(QCoreApplication::applicationDirPath()))
        ShowOkBox(QStringLiteral("对不起！找不到或打不开帮助文件 help.html。"));
}

void FileManagerWindow::showAbout()
{
    BrindleAboutBox box(this);
    box.exec();
}
