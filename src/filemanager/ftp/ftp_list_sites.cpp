// FtpListView's site list: the site file read and written, and connecting to a site from the dialog or
// from the list.
#include "ftp_connect_dialog.h"
#include "ftp_list_steps.h"
#include "ftp_list_view.h"
#include "ui/framed_dialog.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>

using ftp_list::listWithRetry;
using ftp_list::reconnect;

// ---- the site file ----

void FtpListView::loadSites(const QString& path)
{
    // Clearing the path and home and switching to site mode ends any folder view, so a later
    // folder command finds no current folder.
    m_sitesPath = path;
    m_sites.clear();
    m_path.clear();
    m_home.clear();
    m_mode = Mode::Sites;
    // An absent file is created, so a first run gets an empty, valid site list rather than an
    // error.
    FtpSiteFile file(path, QFileInfo::exists(path) ? FtpSiteFile::ModeOpen : FtpSiteFile::ModeCreate);
    // A file that opens but is not in a valid state leaves the list empty without a message.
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
    // Opens the file on its own rather than using m_sites, so the list shows the new site only
    // after the next loadSites.
    FtpSiteFile file(path, QFileInfo::exists(path) ? FtpSiteFile::ModeOpen : FtpSiteFile::ModeCreate);
    if (!file.isOpen() || file.State() != FtpSiteFile::StateValid)
        return false;
    FtpSite site;
    site.Name = name;
    site.Host = host;
    site.Port = port;
    // A site that asks for the login at connect time keeps no user or password in the file.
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
    // Reloads even after a failed save, so the list shows what the file really holds and each
    // item's SiteRole matches its index again.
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
        // SiteRole is the index into m_sites; deleteSelected removes these indexes from the
        // highest down so earlier removals do not shift later ones.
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
    // Copied now, so the site saved after a successful connect is the one tried, even if the
    // values change meanwhile.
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
    // An empty password is refused too, so every site must have one.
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
    // True means the work was queued, not that the connection succeeded; then(ok) reports that.
    return true;
}

void FtpListView::openSite(int row)
{
    if (m_busy || row < 0 || row >= m_sites.size())
        return;
    const FtpSite& site = m_sites[row];
    setPort(site.Port);
    setHost(site.Host);
    // Host and port are already set when the prompt is cancelled, though nothing connects.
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
