// FileManagerWindow's commands as actions, and the menus and tool bars that show them.
#include "file_manager_window.h"
#include "viewers/dock_preview.h"
#include "window_icons.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

// Builds every window command once into m_actions with its caption, tip, shortcut and icon, and
// wires the ones the window carries out itself. The menus and tool bars made afterwards only place
// these same objects, so enabling or checking an action shows everywhere it appears. The copy,
// update and backup commands are wired later, in connectCopyCommands.
void FileManagerWindow::createActions()
{
    // Every action is parented to the window, which owns it. A hint becomes both the tool tip and
    // the icon text, and the icon text is what the main tool bar shows under the icon, so the
    // delete button reads 删除 rather than the menu caption with its mnemonic.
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
    // The three bars start visible, so their toggles start checked. setChecked emits toggled here,
    // but the toggles are only connected to setVisible in createToolBars, so nothing reacts yet.
    for (QAction* toggle : { a.showToolBar, a.showQuickFolderBar, a.showHistoryBar }) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    // These two actions belong to the preview dock and are taken, not made, so m_previewDock must
    // already exist; the constructor creates it before calling createActions. Setting the icon
    // changes the dock's action wherever it is shown.
    a.viewerFullScreen = m_previewDock->fullScreenAction();
    a.viewerToggle = m_previewDock->toggleAction();
    a.viewerToggle->setIcon(themeIcon("system-search", QStyle::SP_FileDialogContentsView));
    a.largeIcons = make("大图标[&G]");
    a.smallIcons = make("小图标[&M]");
    a.listView = make("列表[&L]");
    a.reportView = make("详细列表[&D]");
    // In an exclusive group, checking one style unchecks the other three, and the group's
    // triggered signal passes the chosen action to setViewStyle. setChecked does not emit
    // triggered, so the starting report view never runs setViewStyle.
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
    // Goes through QWidget::close so that closeEvent runs and has the final say.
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
    // Putting these five on the window ties their shortcuts (Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+A and
    // F6) to the main window itself. Select all and align panes are on no tool bar at all.
    addActions({ a.cut, a.copy, a.paste, a.selectAll, a.alignPanes });
}

// Lays out the five menus over the existing actions. The tool-bar, viewer, quick folder and
// history submenus are the only new objects, and they are kept in members.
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
    // The icon is copied once, and enabledChanged keeps the enabled state in step. Choosing the
    // item calls trigger on the command, which emits its own triggered, so everything wired to it
    // runs as for the command itself: the preview dock frees its file and
    // CopyCommands::autoBothWays runs.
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
    // The dock's menu actions are copied as they are at this moment. Both menus share those
    // objects, so checks show in both, but an action added to the dock's menu later does not
    // appear here.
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
    // Builds one labelled bar: a caption, then a combo that expands across the bar. The title is
    // also the object name, which QMainWindow uses to tell bars apart when it saves and restores
    // its state.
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
    // The history bar needs at least 300 pixels and the quick folder bar 700, and the quick bar
    // also gets the add-quick-folder button after its combo.
    std::tie(m_historyBar, m_historyCombo) = labelled(QStringLiteral("历史文件夹"), QStringLiteral("历史:  "), 300);
    std::tie(m_quickBar, m_quickCombo) = labelled(QStringLiteral("快捷文件夹"), QStringLiteral("快捷: "), 700);
    m_quickBar->addAction(a.addQuickFolder);

    m_toolBar = new QToolBar(QStringLiteral("工具条"), this);
    m_toolBar->setObjectName(QStringLiteral("工具条"));
    // Icons are 32 pixels with the icon text under them, and together with the minimum size below,
    // each button is at least 67 by 51.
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
    // If the action's widget is not a QToolButton, the cast yields null and the drop-down is
    // skipped. With MenuButtonPopup, a click on the button triggers viewerToggle, while its arrow
    // opens the dock's drop-down menu.
    if (auto* viewerButton = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(a.viewerToggle))) {
        viewerButton->setMenu(m_previewDock->dropDownMenu());
        viewerButton->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // Separators are in actions() too, but their widgets are not tool buttons, so the cast skips
    // them and only real buttons get the common minimum size.
    for (QAction* action : m_toolBar->actions()) {
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)))
            button->setMinimumSize(67, 51);
    }

    // Three rows: the history bar beside the menu, the quick folders, the tool bar; each may be dragged.
    addToolBar(Qt::TopToolBarArea, m_historyBar);
    // Without these breaks the three bars would share one row; the order of the calls gives their
    // order from top to bottom.
    addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, m_quickBar);
    addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // These are connected only now that the bars exist: unchecking a toggle in the tool-bar
    // submenu hides its bar, and checking it shows the bar again.
    connect(a.showToolBar, &QAction::toggled, m_toolBar, &QWidget::setVisible);
    connect(a.showQuickFolderBar, &QAction::toggled, m_quickBar, &QWidget::setVisible);
    connect(a.showHistoryBar, &QAction::toggled, m_historyBar, &QWidget::setVisible);
}
