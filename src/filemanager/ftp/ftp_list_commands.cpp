// FtpListView's commands on entries: rename, new folder and delete on the server, and deleting saved sites.
#include "ftp_list_steps.h"
#include "ftp_list_view.h"
#include "ftpsync/ftp_remote_delete.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <algorithm>

using ftp_list::listWithRetry;
using ftp_list::reconnect;

namespace {
const QString kUnusableName = QStringLiteral(
    "对不起！这个名称不能用作服务器上的文件名：不能是“.”或“..”，不能含有“/”、“\\”或控制字符。请换一个名称！");

// Removes a folder with everything in it; a link (also one the listing showed as a folder) goes as a link
// and is never entered. What failed and why is added to failures.
bool deleteTree(FtpClient& client, const QString& path, QStringList& failures)
{
    const FtpDeleteResult deleted = deleteRemoteEntry(client, path);
    if (!deleted.ok)
        failures << failureReasonText(deleted.item, deleted.reason);
    return deleted.ok;
}
} // namespace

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
