#pragma once
// brindle's main window: the left pane with its button strip, the right pane with its local and FTP pages,
// the menus and tool bars over one set of actions, the status bar, and room at the bottom for the viewers'
// dock. The window decides which list a command works on and carries the command out through FileCommands.
#include <QMainWindow>
#include <array>
#include <memory>

class CopyCommands;
class FileCommands;
class PreviewDock;
class FolderWatcher;
class FtpListView;
class FtpTab;
class LocalPane;
class PaneCopyHost;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class WindowSettings;
enum class PaneCommand;
struct ProgressEvent;

// Which list the list commands (select all, rename, new folder, delete, cut, copy, paste ...) work on.
enum class ActiveList { None, Left, Right, Ftp };

// Every command of the window; the menus, the tool bar and the button strip show these same actions.
struct BrindleActions {
    // 文件
    QAction* newFolder = nullptr;
    QAction* newShortcut = nullptr;
    QAction* deleteItems = nullptr;
    QAction* rename = nullptr;
    QAction* properties = nullptr;
    QAction* close = nullptr;
    // 编辑
    QAction* cut = nullptr;
    QAction* copy = nullptr;
    QAction* paste = nullptr;
    QAction* selectAll = nullptr;
    QAction* invertSelection = nullptr;
    QAction* copyToRight = nullptr;
    QAction* copyToLeft = nullptr;
    QAction* updateRight = nullptr;
    QAction* updateLeft = nullptr;
    QAction* updateBoth = nullptr;
    QAction* addBackup = nullptr;
    QAction* manageBackups = nullptr;
    // 查看
    QAction* alignPanes = nullptr;
    QAction* closeCopyPane = nullptr;
    QAction* showToolBar = nullptr;
    QAction* showQuickFolderBar = nullptr;
    QAction* showHistoryBar = nullptr;
    QAction* viewerFullScreen = nullptr;
    QAction* viewerToggle = nullptr;
    QAction* largeIcons = nullptr;
    QAction* smallIcons = nullptr;
    QAction* listView = nullptr;
    QAction* reportView = nullptr;
    QAction* up = nullptr;
    QAction* refresh = nullptr;
    QAction* options = nullptr;
    // 快捷
    QAction* addQuickFolder = nullptr;
    QAction* manageQuickFolders = nullptr;
    // 帮助
    QAction* help = nullptr;
    QAction* about = nullptr;
    // the FTP page's buttons
    QAction* ftpConnect = nullptr;
    QAction* ftpUp = nullptr;
};

class FileManagerWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(bool autoRefresh READ autoRefresh NOTIFY autoRefreshChanged)

public:
    static constexpr int kDesignWidth = 811;
    static constexpr int kDesignHeight = 683;
    static constexpr int kLeftDesignWidth = 233;
    static constexpr int kSplitterWidth = 3;

    // Both panes start in their folder; an empty one means the default start folder.
    explicit FileManagerWindow(
        const QString& leftFolder = {}, const QString& rightFolder = {}, QWidget* parent = nullptr);
    ~FileManagerWindow() override;

    const BrindleActions& actions() const { return m_actions; }
    LocalPane* leftPane() const { return m_leftPane; }
    LocalPane* rightPane() const { return m_rightPane; }
    QTabWidget* leftTabs() const { return m_leftTabs; }
    QTabWidget* rightTabs() const { return m_rightTabs; }
    FtpTab* ftpTab() const { return m_ftpTab; }
    FtpListView* ftpList() const { return m_ftpList; }
    QWidget* leftPanel() const { return m_leftPanel; }
    QWidget* buttonStrip() const { return m_strip; }
    QSplitter* splitter() const { return m_splitter; }
    QToolBar* mainToolBar() const { return m_toolBar; }
    QToolBar* quickFolderBar() const { return m_quickBar; }
    QToolBar* historyBar() const { return m_historyBar; }
    QComboBox* quickFolderCombo() const { return m_quickCombo; }
    QComboBox* historyCombo() const { return m_historyCombo; }
    QMenu* quickFolderMenu() const { return m_quickFolderMenu; }
    QMenu* historyMenu() const { return m_historyMenu; }
    QMenu* viewerMenu() const { return m_viewerMenu; }
    FileCommands* commands() const { return m_commands; }
    PreviewDock* previewDock() const { return m_previewDock; }
    // The quick folders, the folder history and the options.
    WindowSettings* settings() const { return m_settings; }
    // The copy and auto-update commands between the panes.
    CopyCommands* copyCommands() const { return m_copyCommands; }

    // The text of status panel 0 (left folder) or 1 (right folder, FTP messages).
    QString statusText(int panel) const;
    QLabel* statusPanel(int panel) const { return m_status[size_t(panel)]; }

    ActiveList activeList() const { return m_active; }
    void setActiveList(ActiveList list);
    // The active list when it is one of the local lists, else nullptr.
    LocalPane* activeLocalPane() const;

    // Whether a local list is re-read when its folder changes on disk.
    bool autoRefresh() const { return m_autoRefresh; }
    // Folder watching on or off: on starts a watcher on each local list's folder, off stops both.
    void setFolderWatching(bool on);
    // Whether the pane (0 left, 1 right) has a running watcher, and on which folder.
    bool isWatching(int pane) const;
    QString watchedFolder(int pane) const;

    // The button strip's "向上": the left list to its parent, then the right list or the FTP list,
    // whichever page is showing.
    void allUp();

signals:
    void activeListChanged(ActiveList list);
    void autoRefreshChanged(bool on);

protected:
    // Refused while an FTP transfer runs: the user is told and the progress window comes back.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    QWidget* createLeftPanel();
    QWidget* createRightPanel();
    QWidget* createButtonStrip();
    void createStatusBar();
    void connectPane(LocalPane* pane, int index);
    void connectCopyCommands();
    void connectFtpList();
    void ftpTransfer(int from, bool update);
    void ftpEventArrived(const ProgressEvent& event);
    // The site combo: the shown folder (folder mode) and the saved sites to choose from.
    void fillSiteCombo();
    void siteChosen(int index);

    void setAutoRefreshFlag(bool on);
    void paneFilled(int index);
    void paneFolderChanged(int index);
    void restartWatcher(int index);
    void stopWatcher(int index);
    void runPaneCommand(LocalPane* pane, PaneCommand command);
    // Cut, copy and paste count as a use of the list's folder in the folder history.
    void recordFolderUse(LocalPane* pane);
    void showDeleteFailure();

    // The commands; each does nothing while no list of the kind it needs is active.
    void newFolder();
    void newShortcut();
    void deleteSelected();
    void renameFocused();
    void showProperties();
    void cutSelected();
    void copySelected();
    void paste();
    void selectAll();
    void invertSelection();
    void alignPanes();
    void closeCopyPane();
    void bothUp();
    void refreshBoth();
    void setViewStyle(QAction* action);
    void openHelp();
    void showAbout();
    void transferDone(const QString& targetFolder, bool moved);

    BrindleActions m_actions;
    QActionGroup* m_viewStyles = nullptr;
    QMenu* m_toolBarsMenu = nullptr;
    QMenu* m_viewerMenu = nullptr;
    QMenu* m_quickFolderMenu = nullptr;
    QMenu* m_historyMenu = nullptr;
    QToolBar* m_historyBar = nullptr;
    QToolBar* m_quickBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QComboBox* m_quickCombo = nullptr;
    QComboBox* m_historyCombo = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_leftPanel = nullptr;
    QWidget* m_strip = nullptr;
    QTabWidget* m_leftTabs = nullptr;
    QTabWidget* m_rightTabs = nullptr;
    LocalPane* m_leftPane = nullptr;
    LocalPane* m_rightPane = nullptr;
    FtpTab* m_ftpTab = nullptr;
    FtpListView* m_ftpList = nullptr;
    std::array<QLabel*, 2> m_status {};
    FileCommands* m_commands = nullptr;
    PreviewDock* m_previewDock = nullptr;
    WindowSettings* m_settings = nullptr;
    bool m_shown = false;
    std::unique_ptr<PaneCopyHost> m_copyHost;
    CopyCommands* m_copyCommands = nullptr;
    std::array<FolderWatcher*, 2> m_watchers {};

    ActiveList m_active = ActiveList::None;
    bool m_autoRefresh = false;
};
