#pragma once
// The list on the "远程FTP" page. In site-list mode it shows the sites saved in FtpSet.dat; opening one
// connects to it. In folder mode it shows one folder of the connected server (name, size, date) and lets
// the user move between folders, rename, delete and create folders there.
//
// Every server command runs on the list's own worker thread with the list's own connection, so a slow or
// silent server never freezes the window: while a command runs the list shows the busy cursor and takes
// no other command. A command that fails is retried once after reconnecting; a second failure is shown in
// an error box and the list keeps its previous items.
//
// Transfers between a local folder and the shown folder run on FTP workers, each with a connection of its
// own to the connected site. Their events reach the list on the GUI thread; it keeps the progress window
// up to date, passes every event on through ftpEvent and lists its folder again when the last worker ends.
//
// In folder mode the first row is "..", which goes up on a double click; it is never selected, renamed or
// transferred. Besides the detail columns the list can show its items as large icons, small icons or a
// list: an icon view over the same items and selection then covers the detail view.
#include "engine/progress.h"
#include "ftpsync/ftp_client.h"
#include "ftpsync/ftp_synchroniser.h"
#include "panes/pane_views.h"
#include "storage/ftp_site_file.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <memory>

class FtpEventRelay;
class FtpProgressWindow;
class GuiConflictQuestion;
class QThread;

// Where a connection goes and who logs in; copied into each command, never shared with the worker.
struct FtpConnectionValues {
    QString host;
    int port = 0;
    QString user;
    QString password;
};

class FtpListView : public QTreeWidget, private PaneViewHost {
    Q_OBJECT
public:
    enum class Mode { Sites, Folder };
    // Item data roles of folder mode.
    enum Role { NameRole = Qt::UserRole + 1, KindRole, SizeRole, TimeRole, SiteRole };

    explicit FtpListView(QWidget* parent = nullptr);
    ~FtpListView() override;

    // Options of the browsing connection (tests shorten its time-out and trust their own certificate).
    void setClientOptions(const FtpClientOptions& options);

    void setHost(const QString& host) { m_values.host = host; }
    void setPort(int port) { m_values.port = port; }
    void setUser(const QString& user) { m_values.user = user; }
    void setPassword(const QString& password) { m_values.password = password; }
    QString host() const { return m_values.host; }
    int port() const { return m_values.port; }
    QString user() const { return m_values.user; }
    QString password() const { return m_values.password; }

    // The site the shown folder was listed from, as it was when the connection succeeded (the values above
    // may since have been changed for a connection that failed). Meaningful in folder mode only.
    FtpConnectionValues connectedSite() const { return m_connected; }

    Mode mode() const { return m_mode; }
    // The current remote folder, absolute; empty in site-list mode.
    QString path() const { return m_path; }
    // The folder the server put us in at login; going up from it returns to the site list.
    QString homePath() const { return m_home; }
    QString sitesPath() const { return m_sitesPath; }
    // True while a caption is being edited (in either view).
    bool isEditing() const;
    // True while a server command runs.
    bool isBusy() const { return m_busy; }
    // The sites of the list (site-list mode), in list order.
    const QList<FtpSite>& sites() const { return m_sites; }
    // +-(column + 1); negative is descending.
    int sortColumn() const { return m_sortColumn; }

    // The site file: list it (creating an empty one where there is none), add a site to it, and rewrite it
    // with the sites the list holds now.
    void loadSites(const QString& path);
    bool addSite(const QString& path, const QString& name, const QString& host, int port, const QString& user,
        const QString& password, bool askLogin);
    void saveSites();

    // The connect command: the connect dialog, then connecting and, when asked for, saving the site.
    void connectWithDialog();
    // Connects with the values set and lists the login folder. False (after telling the user) when a value
    // is missing; otherwise the work starts and then(ok) runs when it has ended.
    bool connectSite(std::function<void(bool)> then = {});
    // Connects to the saved site of that row of the site list (asking for the login first when the site
    // says so); from folder mode too, which leaves the shown site.
    void openSite(int row);
    // Lists the current folder again (the site file in site-list mode).
    void listFolder();
    void changeFolder(const QString& path);
    // One folder up; from the login folder back to the site list, disconnected.
    void folderUp();
    // Site-list mode: removes the selected sites from the file. Folder mode: asks, then deletes the
    // selected files and folders (folders with everything in them) on the server.
    void deleteSelected();
    // Creates "新建文件夹" (or the first free "新建文件夹N") in the current folder.
    void newFolder();
    // Renames a listed entry (by its name as the server sent it) in the current folder.
    void renameEntry(const QString& oldName, const QString& newName);
    // Sorts by a column as a click on its header does.
    void sortByColumn(int column);
    // Starts editing the caption of the current entry in the view shown (folder mode only).
    void startRename();
    // Selects exactly the entries that were not selected.
    void invertSelection();

    // Detail columns (Report) or the icon view in one of its styles.
    ViewStyle viewStyle() const { return m_style; }
    void setViewStyle(ViewStyle style);
    // The view the user sees now: the list itself, or the icon view over it.
    QAbstractItemView* shownView();
    // The row of "..", the first of folder mode: a double click goes up; never selected or renamed.
    static bool isUpItem(const QTreeWidgetItem* item);

    // ---- transfers ----

    // One listed entry of folder mode.
    struct Entry {
        QString name; // the server's bytes, lossless
        FtpItemKind kind = FtpItemKind::File;
        qint64 size = 0;
        QDateTime modified; // local time; invalid when the listing gave none
    };
    // The listed entries, top to bottom; only the selected ones when selectedOnly.
    QList<Entry> entries(bool selectedOnly) const;

    // Conflict policy of the transfers started next (0 overwrite, 1 rename the existing file, 2 the new
    // file under a stamped name).
    int policy() const { return m_policy; }
    void setPolicy(int policy) { m_policy = policy; }

    // The starters: each starts one worker on the connected site with the list's policy. Local paths and
    // remote names are of the lossless name type. Nothing starts in site-list mode. True when a worker
    // was started.
    // Files of the server (full remote paths) into a local folder.
    bool downloadFilesTo(const QString& localFolder, const QStringList& remotePaths);
    // The shown folder's sub-folder name into localFolder/name: everything, or what is newer on the server.
    bool downloadTreeTo(const QString& localFolder, const QString& name);
    bool updateTreeTo(const QString& localFolder, const QString& name);
    // Local files into the shown folder.
    bool uploadFilesHere(const QStringList& localPaths);
    // A local folder into the shown folder's sub-folder of its name: everything, or what is newer here.
    bool uploadTreeHere(const QString& localPath);
    bool updateTreeHere(const QString& localPath);

    // A transfer command has called its starters; started: at least one worker was started. A command
    // that started none ends the progress window's running state when no other worker runs.
    void settleAfterStart(bool started);
    // Workers of this process still running (or their end not yet handled here).
    bool transfersRunning() const;

    // Answers a question still waiting with "overwrite" and every later one at once the same way; for
    // the end of the program, before waiting for workers.
    void cancelQuestions();
    // The progress window; nullptr until the first transfer.
    FtpProgressWindow* progressWindow() const { return m_progressWindow; }
    // One event of a transfer (from a worker, or the main window's 502 and 401), on the GUI thread.
    void handleFtpEvent(const ProgressEvent& event);

signals:
    // The list (either view) got the focus: it is the list the window's commands work on.
    void entered();
    // A command has ended (after any error box it showed was closed).
    void commandFinished(bool ok);
    void pathChanged(const QString& path);
    // The site list was read again (site-list mode).
    void sitesLoaded();
    // Every transfer event, after the list and its progress window have seen it; the last worker's end is
    // followed by AllWorkersEnded.
    void ftpEvent(const ProgressEvent& event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Result {
        bool ok = false;
        QString error; // shown in an error box when not empty
        QString notice; // shown in an OK box when not empty
        bool listed = false; // items and path hold a new listing
        QList<FtpListItem> items;
        QString path;
        QString home;
    };
    using Work = std::function<Result(FtpClient&, const FtpConnectionValues&)>;

    // The icon view's keys, focus and menus (it has no menu and takes no drops).
    bool paneKeyPress(QAbstractItemView* view, QKeyEvent* event) override;
    void paneContextMenu(QAbstractItemView*, const QPoint&) override { }
    void paneDragMove(QAbstractItemView*, QDropEvent* event) override;
    void paneDrop(QAbstractItemView*, QDropEvent* event) override;
    void paneFocusIn() override { emit entered(); }
    // Delete and F5 of either view; true when the key was one of them.
    bool listKey(QKeyEvent* event);

    void run(Work work, std::function<void(const Result&)> done);
    void showListing(const QList<FtpListItem>& items);
    void showSites();
    void sortNow();
    QIcon iconFor(const QString& name);
    void onDoubleClick(QTreeWidgetItem* item);
    void onItemChanged(QTreeWidgetItem* item, int column);
    QStringList folderNames() const;
    void listPath(const QString& path, bool announce);
    bool startTree(int direction, int compareFlags, const QString& remote, const QString& local);
    bool startFileList(quint16 mode, const QString& folder, const QStringList& files);

    FtpConnectionValues m_values;
    FtpConnectionValues m_connected;
    FtpClientOptions m_options;
    std::unique_ptr<FtpClient> m_client; // used on the worker thread only, one command at a time
    QThread* m_thread;
    QObject* m_worker; // lives on m_thread; commands run in its context
    Mode m_mode = Mode::Sites;
    QString m_path;
    QString m_home;
    QString m_sitesPath;
    QList<FtpSite> m_sites;
    int m_sortColumn = 1;
    bool m_busy = false;
    bool m_filling = false; // items are being added: their changes are no renames
    QHash<QString, QIcon> m_icons; // by lower-case extension
    int m_policy = 0;
    FtpEventRelay* m_relay;
    GuiConflictQuestion* m_question;
    FtpProgressWindow* m_progressWindow = nullptr;
    PaneIconView* m_iconView; // covers the detail view in the icon styles
    ViewStyle m_style = ViewStyle::Report;
    int m_runningWorkers = 0; // started minus ended, as their events arrived
    bool m_relistWhenIdle = false; // the last worker ended while a command ran
};

// The parent folder of an absolute FTP path; "/" for "/" and for entries of the root.
QString parentFtpFolder(const QString& path);
// "新建文件夹", or while a folder of that name is listed, the name followed by firstNumber, firstNumber + 1 ...
QString freeFolderName(const QStringList& folders, int firstNumber);
