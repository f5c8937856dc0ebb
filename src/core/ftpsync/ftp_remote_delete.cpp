#include "ftpsync/ftp_remote_delete.h"

#include "ftpsync/ftp_listing.h"
#include "ftpsync/ftp_synchroniser.h"

namespace {

const QString kKindUnknown = QStringLiteral("服务器的列表分不出是文件夹还是指向文件夹的链接，未删除");
const QString kNotThere = QStringLiteral("服务器上没有此项");

class RemoteDelete {
public:
    explicit RemoteDelete(FtpClient& client)
        : m_client(client)
    {
    }

    FtpDeleteResult result() const { return m_result; }

    // The listing of folder that shows links; false (and the failure) when it cannot be read.
    bool list(const QString& folder, FtpListing& listing)
    {
        if (!m_client.listShowingLinks(folder, listing))
            return fail(folder, m_client.lastError());
        return true;
    }

    // Removes one entry of a known kind; kindTold says whether its listing could have shown a link.
    bool remove(const QString& path, FtpItemKind kind, bool kindTold)
    {
        if (kind != FtpItemKind::Folder) {
            // A link goes as itself: DELE and SFTP's remove never follow it.
            if (!m_client.deleteFile(path))
                return fail(path, m_client.lastError());
            return true;
        }
        if (!kindTold)
            return fail(path, kKindUnknown);
        return removeFolder(path);
    }

    bool fail(const QString& item, const QString& reason)
    {
        m_result = { false, item, reason };
        return false;
    }

private:
    bool removeFolder(const QString& path)
    {
        FtpListing listing;
        if (!list(path, listing))
            return false;
        // A line nobody could read may be an entry of any kind: nothing is removed blind.
        if (!listing.isComplete())
            return fail(path, unreadableListingReason(listing));
        const QList<FtpListItem>& items = listing.items;
        // Nothing of a folder goes before each of its folders is known to be one.
        if (!listing.linksShown)
            for (const FtpListItem& item : items)
                if (item.kind == FtpItemKind::Folder)
                    return fail(joinFtpPath(path, item.name), kKindUnknown);
        for (auto it = items.crbegin(); it != items.crend(); ++it)
            if (it->kind != FtpItemKind::Folder && !remove(joinFtpPath(path, it->name), it->kind, true))
                return false;
        for (auto it = items.crbegin(); it != items.crend(); ++it)
            if (it->kind == FtpItemKind::Folder && !remove(joinFtpPath(path, it->name), it->kind, true))
                return false;
        if (!m_client.removeDir(path))
            return fail(path, m_client.lastError());
        return true;
    }

    FtpClient& m_client;
    FtpDeleteResult m_result;
};

} // namespace

FtpDeleteResult deleteRemoteEntry(FtpClient& client, const QString& path)
{
    RemoteDelete remote(client);
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
    const QString name = trimmed.mid(slash + 1);
    if (!isSafeFtpName(name)) {
        remote.fail(path, kNotThere);
        return remote.result();
    }
    // The list the entry was chosen from may call a link a folder: its own folder's listing says what it is.
    FtpListing listing;
    if (!remote.list(parent, listing))
        return remote.result();
    for (const FtpListItem& item : std::as_const(listing.items)) {
        if (item.name == name) {
            remote.remove(trimmed, item.kind, listing.linksShown);
            return remote.result();
        }
    }
    remote.fail(path, kNotThere);
    return remote.result();
}
