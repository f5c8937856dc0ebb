#include "ftp_list_view.h"

#include "ftp_connect_dialog.h"
#include "ftp_event_relay.h"
#include "ftpsync/ftp_remote_delete.h"
#include "ftpsync/ftp_workers.h"
#include "gui_conflict_question.h"
#include "ui/file_type_icon.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QThread>
#include <QTimeZone>
#include <algorithm>

namespace {

const QString kNewFolder = QStringLiteral("新建文件夹");
const QString kUp = QStringLiteral("..");
const QString kUnusableName = QStringLiteral(
    "对不起！这个名称不能用作服务器上的文件名：不能是“.”或“..”，不能含有“/”、“\\”或控制字符。请换一个名称！");

bool reconnect(FtpClient& client, const FtpConnectionValues& values)
{
    client.disconnect();
    return client.connect(values.host, values.port, values.user, values.password);
}

// Lists path into result, reconnecting and trying once more when the first attempt fails.
bool listWithRetry(FtpClient& client, const FtpConnectionValues& values, const QString& path, auto& result)
{
    QList<FtpListItem> items;
    if (!client.list(path, items)) {
        items.clear();
        if (!reconnect(client, values) || !client.list(path, items)) {
            result.error = client.lastError();
            return false;
        }
    }
    result.items = items;
    result.path = path;
    result.listed = true;
    return true;
}

// Removes a folder with everything in it; a link (also one the listing showed as a folder) goes as a link
// and is never entered. What failed and why is added to failures.
bool deleteTree(FtpClient& client, const QString& path, QStringList& failures)
{
    const FtpDeleteResult deleted = deleteRemoteEntry(client, path);
    if (!deleted.ok)
        failures << failureReasonText(deleted.item, deleted.reason);
    return deleted.ok;
}

QDateTime listedTime(const FtpListItem& item)
{
    return item.modified.toDateTime(QTimeZone::systemTimeZone()).toLocalTime();
}

} // namespace

QString parentFtpFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString freeFolderName(const QStringList& folders, int firstNumber)
{
    QString name = kNewFolder;
    for (int number = firstNumber; folders.contains(name); ++number)
        name = kNewFolder + QString::number(number);
    return name;
}

FtpListView::FtpListView(QWidget* parent)
    : QTreeWidget(parent)
    , m_client(std::make_unique<FtpClient>())
    , m_thread(new QThread(this))
    , m_worker(new QObject)
    , m_relay(new FtpEventRelay(this))
    , m_question(new GuiConflictQuestion(this, this))
{
    setColumnCount(3);
    setHeaderLabels({ QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("修改日期") });
    setColumnWidth(0, 200);
    setColumnWidth(1, 60);
    setColumnWidth(2, 120);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSortingEnabled(false); // sorted by our own order (folders first, sizes as numbers)
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(0, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, &FtpListView::sortByColumn);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &FtpListView::onDoubleClick);
    connect(this, &QTreeWidget::itemChanged, this, &FtpListView::onItemChanged);

    // The icon styles show the same items and selection in a list view laid over the detail view.
    m_iconView = new PaneIconView(this, this);
    m_iconView->setModel(model());
    m_iconView->setSelectionModel(selectionModel());
    m_iconView->setDragEnabled(false);
    m_iconView->setAcceptDrops(false);
    m_iconView->viewport()->setAcceptDrops(false);
    m_iconView->hide();
    connect(m_iconView, &QAbstractItemView::doubleClicked, this,
        [this](const QModelIndex& index) { onDoubleClick(itemFromIndex(index)); });

    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    connect(m_relay, &FtpEventRelay::ftpEvent, this, &FtpListView::handleFtpEvent);
}

FtpListView::~FtpListView()
{
    // Workers post to the relay and may wait for the question: release them before waiting for them.
    cancelQuestions();
    waitForFtpWorkers();
    // A command still running ends first: it uses the client. It is cut short, so a server that stopped
    // answering does not keep the program alive for its time-outs after the window has gone.
    m_client->abort();
    m_thread->quit();
    m_thread->wait();
}

void FtpListView::setClientOptions(const FtpClientOptions& options)
{
    if (m_busy)
        return;
    m_options = options;
    m_client = std::make_unique<FtpClient>(options);
}

void FtpListView::run(Work work, std::function<void(const Result&)> done)
{
    m_busy = true;
    setCursor(Qt::WaitCursor);
    viewport()->setCursor(Qt::WaitCursor);
    FtpClient* client = m_client.get();
    const FtpConnectionValues values = m_values;
    QMetaObject::invokeMethod(
        m_worker,
        [this, client, values, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work(*client, values);
            QMetaObject::invokeMethod(
                this,
                [this, result = std::move(result), done = std::move(done)] {
                    unsetCursor();
                    viewport()->unsetCursor();
                    if (done)
                        done(result);
                    if (!result.notice.isEmpty())
                        ShowOkBox(result.notice);
                    if (!result.error.isEmpty())
                        ShowOkBox(result.error);
                    m_busy = false;
                    emit commandFinished(result.ok);
                    if (m_relistWhenIdle && !m_busy) {
                        m_relistWhenIdle = false;
                        listFolder();
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// ---- the site file ----

void FtpListView::loadSites(const QString& path)
{
    m_sitesPath = path;
    m_sites.clear();
    m_path.clear();
    m_home.clear();
    m_mode = Mode::Sites;
    FtpSiteFile file(path, QFileInfo::exists(path) ? FtpSiteFile::ModeOpen : FtpSiteFile::ModeCreate);
    if (!file.isOpen())
        ShowOkBox(file.errorText());
    else if (file.State() == FtpSiteFile::StateValid)
        m_sites = file.readAllSites();
    showSites();
    emit sitesLoaded();
}

bool FtpListView::addSite(const QString& path, const QString& name, const QString& host, int port, const QString& user,
    const QString& password, bool askLogin)
{
    FtpSiteFile file(path, QFileInfo::exists(path) ? FtpSiteFile::ModeOpen : FtpSiteFile::ModeCreate);
    if (!file.isOpen() || file.State() != FtpSiteFile::StateValid)
        return false;
    FtpSite site;
    site.Name = name;
    site.Host = host;
    site.Port = port;
    if (!askLogin) {
        site.User = user;
        site.Password = password;
    }
    site.AskLogin = askLogin;
    return file.Append(site);
}

void FtpListView::saveSites()
{
    if (m_mode != Mode::Sites || m_sitesPath.isEmpty())
        return;
    QString error;
    if (!FtpSiteFile::saveSites(m_sitesPath, m_sites, &error))
        ShowOkBox(error);
    loadSites(m_sitesPath);
}

void FtpListView::showSites()
{
    m_filling = true;
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    for (int i = 0; i < m_sites.size(); ++i) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, m_sites[i].Name);
        item->setIcon(0, icon);
        item->setData(0, SiteRole, i);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    m_filling = false;
}

// ---- connecting ----

void FtpListView::connectWithDialog()
{
    if (m_busy)
        return;
    FtpConnectDialog dialog(this);
    if (dialog.exec() != ModalResult::Ok)
        return;
    bool number = false;
    const int port = dialog.port(&number);
    if (!number) {
        ShowOkBox(QStringLiteral("'%1' is not a valid integer value").arg(dialog.portEdit()->text()));
        return;
    }
    setPort(port);
    setHost(dialog.host());
    setUser(dialog.user());
    setPassword(dialog.password());
    const bool save = dialog.save();
    const QString name = dialog.saveName();
    const bool ask = dialog.askLogin();
    const FtpConnectionValues values = m_values;
    connectSite([this, save, name, ask, values](bool ok) {
        if (!ok || !save)
            return;
        if (!addSite(m_sitesPath, name, values.host, values.port, values.user, values.password, ask))
            ShowOkBox(QStringLiteral("对不起！文件错误，无法保存！"));
    });
}

bool FtpListView::connectSite(std::function<void(bool)> then)
{
    if (m_busy)
        return false;
    if (m_values.host.isEmpty() || m_values.port <= 0 || m_values.user.isEmpty() || m_values.password.isEmpty()) {
        ShowOkBox(QStringLiteral("对不起！缺少连接主机参数：主机名、端口、用户名、密码，请检查设置"));
        return false;
    }
    run(
        [](FtpClient& client, const FtpConnectionValues& values) {
            Result result;
            if (!reconnect(client, values)) {
                result.error = client.lastError();
                return result;
            }
            result.home = client.entryPath();
            result.ok = listWithRetry(client, values, result.home, result);
            return result;
        },
        [this, values = m_values, then = std::move(then)](const Result& result) {
            if (result.ok) {
                m_connected = values;
                m_home = result.home;
                m_path = result.path;
                showListing(result.items);
                emit pathChanged(m_path);
            }
            if (then)
                then(result.ok);
        });
    return true;
}

void FtpListView::openSite(int row)
{
    if (m_busy || row < 0 || row >= m_sites.size())
        return;
    const FtpSite& site = m_sites[row];
    setPort(site.Port);
    setHost(site.Host);
    if (site.AskLogin) {
        QString user;
        QString password;
        if (!AskNameAndPassword(QStringLiteral("请输入用户名和密码！"), user, password))
            return;
        setUser(user);
        setPassword(password);
    } else {
        setUser(site.User);
        setPassword(site.Password);
    }
    connectSite();
}

// ---- browsing ----

void FtpListView::listFolder()
{
    if (m_busy)
        return;
    if (m_mode == Mode::Sites) {
        if (!m_sitesPath.isEmpty())
            loadSites(m_sitesPath);
        return;
    }
    listPath(m_path, false);
}

void FtpListView::changeFolder(const QString& path)
{
    listPath(path, true);
}

void FtpListView::listPath(const QString& path, bool announce)
{
    if (m_busy || m_mode != Mode::Folder)
        return;
    run(
        [path](FtpClient& client, const FtpConnectionValues& values) {
            Result result;
            result.ok = listWithRetry(client, values, path, result);
            return result;
        },
        [this, announce](const Result& result) {
            if (!result.ok)
                return;
            m_path = result.path;
            showListing(result.items);
            // Listing the same folder again leaves the status bar's transfer messages standing.
            if (announce)
                emit pathChanged(m_path);
        });
}

void FtpListView::folderUp()
{
    if (m_busy || m_mode != Mode::Folder)
        return;
    if (m_path != m_home) {
        changeFolder(parentFtpFolder(m_path));
        return;
    }
    run(
        [](FtpClient& client, const FtpConnectionValues&) {
            client.disconnect();
            Result result;
            result.ok = true;
            return result;
        },
        [this](const Result&) {
            loadSites(m_sitesPath);
            emit pathChanged(QString());
        });
}

void FtpListView::showListing(const QList<FtpListItem>& items)
{
    m_filling = true;
    setUpdatesEnabled(false);
    clear();
    // The listing never holds ".." (such names are dropped as unsafe): this row is ours alone.
    auto* up = new QTreeWidgetItem(this);
    up->setText(0, kUp);
    up->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setData(0, NameRole, kUp);
    up->setData(0, KindRole, int(FtpItemKind::Folder));
    up->setFlags(Qt::ItemIsEnabled);
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const FtpListItem& entry : items) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, displayName(entry.name));
        // A size the listing could not read (beyond 64 bits) is left blank rather than shown as -1.
        item->setText(1, entry.size == FtpListItem::kUnknownSize ? QString() : QString::number(entry.size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        const QDateTime when = listedTime(entry);
        item->setText(2, when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString());
        item->setIcon(0, entry.kind == FtpItemKind::Folder ? folderIcon : iconFor(entry.name));
        item->setData(0, NameRole, entry.name);
        item->setData(0, KindRole, int(entry.kind));
        item->setData(0, SizeRole, entry.size);
        item->setData(0, TimeRole, when);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_mode = Mode::Folder;
    sortNow();
    setUpdatesEnabled(true);
    m_filling = false;
}

QIcon FtpListView::iconFor(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot).toLower();
    auto found = m_icons.constFind(extension);
    if (found != m_icons.constEnd())
        return *found;
    const QIcon icon = fileTypeIconOrDefault(displayName(name));
    m_icons.insert(extension, icon);
    return icon;
}

// ---- sorting ----

void FtpListView::sortByColumn(int column)
{
    if (m_sortColumn == column + 1 || m_sortColumn == -(column + 1))
        m_sortColumn = -m_sortColumn;
    else
        m_sortColumn = column + 1;
    sortNow();
}

void FtpListView::sortNow()
{
    const int column = std::abs(m_sortColumn) - 1;
    const bool descending = m_sortColumn < 0;
    header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (m_mode != Mode::Folder)
        return;
    QList<QTreeWidgetItem*> items;
    QTreeWidgetItem* up = nullptr; // stays on top in every order
    while (topLevelItemCount() > 0) {
        QTreeWidgetItem* item = takeTopLevelItem(0);
        if (isUpItem(item))
            up = item;
        else
            items << item;
    }
    // Folders come first in the name order only; sizes and dates compare as numbers and instants.
    auto less = [column](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        if (column == 1)
            return a->data(0, SizeRole).toLongLong() < b->data(0, SizeRole).toLongLong();
        if (column == 2)
            return a->data(0, TimeRole).toDateTime() < b->data(0, TimeRole).toDateTime();
        const bool folderA = a->data(0, KindRole).toInt() == int(FtpItemKind::Folder);
        const bool folderB = b->data(0, KindRole).toInt() == int(FtpItemKind::Folder);
        if (folderA != folderB)
            return folderA;
        return a->text(0) < b->text(0);
    };
    std::stable_sort(items.begin(), items.end(),
        [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return descending ? less(b, a) : less(a, b); });
    if (up)
        items.prepend(up);
    addTopLevelItems(items);
}

// ---- commands on entries ----

void FtpListView::onDoubleClick(QTreeWidgetItem* item)
{
    if (!item || m_busy)
        return;
    if (m_mode == Mode::Sites) {
        openSite(item->data(0, SiteRole).toInt());
        return;
    }
    if (item->data(0, KindRole).toInt() != int(FtpItemKind::Folder))
        return;
    const QString name = item->data(0, NameRole).toString();
    if (name == u".")
        changeFolder(QStringLiteral("/"));
    else if (name == u"..")
        folderUp();
    else
        changeFolder(joinFtpPath(m_path, name));
}

void FtpListView::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_filling || m_mode != Mode::Folder || column != 0)
        return;
    const QString oldName = item->data(0, NameRole).toString();
    const QString newName = item->text(0);
    const bool unchanged = newName.isEmpty() || newName == displayName(oldName);
    // A refused name goes back to the old caption at once; renameEntry says why.
    if (unchanged || !isSafeFtpName(newName)) {
        m_filling = true;
        item->setText(0, displayName(oldName));
        m_filling = false;
    }
    if (!unchanged)
        renameEntry(oldName, newName);
}

void FtpListView::renameEntry(const QString& oldName, const QString& newName)
{
    if (m_busy || m_mode != Mode::Folder)
        return;
    // A name with "/" would move the entry elsewhere, and one the listing drops as unsafe would vanish
    // from the list: only names the listing shows as they are may be given. The box waits until the
    // caption's editor has closed.
    if (!isSafeFtpName(newName)) {
        QMetaObject::invokeMethod(
            this, [] { ShowOkBox(kUnusableName); }, Qt::QueuedConnection);
        return;
    }
    const QString folder = m_path;
    run(
        [folder, oldName, newName](FtpClient& client, const FtpConnectionValues& values) {
            Result result;
            const QString from = joinFtpPath(folder, oldName);
            const QString to = joinFtpPath(folder, newName);
            if (!client.rename(from, to) && (!reconnect(client, values) || !client.rename(from, to))) {
                result.error = client.lastError();
                // The list goes back to the names the server has.
                listWithRetry(client, values, folder, result);
                return result;
            }
            result.ok = listWithRetry(client, values, folder, result);
            return result;
        },
        [this](const Result& result) {
            if (result.listed)
                showListing(result.items);
        });
}

QStringList FtpListView::folderNames() const
{
    QStringList names;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (item->data(0, KindRole).toInt() == int(FtpItemKind::Folder))
            names << item->data(0, NameRole).toString();
    }
    return names;
}

void FtpListView::newFolder()
{
    if (m_busy || m_mode != Mode::Folder)
        return;
    const QString folder = m_path;
    const QStringList listed = folderNames();
    run(
        [folder, listed](FtpClient& client, const FtpConnectionValues& values) {
            Result result;
            if (client.makeDir(joinFtpPath(folder, freeFolderName(listed, 1)))) {
                result.ok = listWithRetry(client, values, folder, result);
                return result;
            }
            // The connection may have dropped, or the listing was old: look again and try once more.
            if (!listWithRetry(client, values, folder, result))
                return result;
            QStringList folders;
            for (const FtpListItem& item : result.items) {
                if (item.kind == FtpItemKind::Folder)
                    folders << item.name;
            }
            if (!client.makeDir(joinFtpPath(folder, freeFolderName(folders, 0)))) {
                result.error = client.lastError();
                return result;
            }
            result.ok = listWithRetry(client, values, folder, result);
            return result;
        },
        [this](const Result& result) {
            if (result.listed)
                showListing(result.items);
        });
}

void FtpListView::deleteSelected()
{
    if (m_busy)
        return;
    if (m_mode == Mode::Sites) {
        QList<int> rows;
        for (QTreeWidgetItem* item : selectedItems())
            rows << item->data(0, SiteRole).toInt();
        if (rows.isEmpty())
            return;
        std::sort(rows.begin(), rows.end(), std::greater<>());
        for (int row : rows)
            m_sites.removeAt(row);
        saveSites();
        return;
    }
    if (selectedItems().isEmpty())
        return;
    if (ShowYesNoBox(QStringLiteral("你确认要删除远程计算机上的文件吗？")) != ModalResult::Yes)
        return;
    QStringList files;
    QStringList folders;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        if (!item->isSelected())
            continue;
        const int kind = item->data(0, KindRole).toInt();
        if (kind == int(FtpItemKind::File))
            files << item->data(0, NameRole).toString();
        else if (kind == int(FtpItemKind::Folder) || kind == int(FtpItemKind::Link))
            folders.prepend(item->data(0, NameRole).toString()); // bottom to top; a link goes as a link
    }
    const QString folder = m_path;
    run(
        [folder, files, folders](FtpClient& client, const FtpConnectionValues& values) {
            Result result;
            for (const QString& name : files) {
                if (!client.deleteFile(joinFtpPath(folder, name))) {
                    // The selection is gone with the new listing: the user chooses again.
                    reconnect(client, values);
                    listWithRetry(client, values, folder, result);
                    result.notice = QStringLiteral("对不起！连接超时中断。系统已重新连接。请再次选择需要删除的文件！");
                    return result;
                }
            }
            bool allGone = true;
            QStringList failures;
            for (const QString& name : folders)
                allGone = deleteTree(client, joinFtpPath(folder, name), failures) && allGone;
            const bool listed = listWithRetry(client, values, folder, result);
            if (!allGone)
                result.error = QStringLiteral("对不起！删除远程文件时出错！\n") + failures.join(u'\n');
            result.ok = allGone && listed;
            return result;
        },
        [this](const Result& result) {
            if (result.listed)
                showListing(result.items);
        });
}
