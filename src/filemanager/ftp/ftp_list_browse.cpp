// FtpListView's browsing: listing a folder, going up and in, the rows of a listing and their order.
#include "ftp_list_steps.h"
#include "ftp_list_view.h"
#include "ui/file_type_icon.h"
#include "util/native_name.h"

#include <QHeaderView>
#include <QStyle>
#include <QTimeZone>
#include <algorithm>

using ftp_list::listWithRetry;

namespace {
// Serves both as the parent row's shown text and as its NameRole, which onDoubleClick checks.
const QString kUp = QStringLiteral("..");

QDateTime listedTime(const FtpListItem& item)
{
    // The listed time is read in the system zone and then shown as local time. An unreadable time
    // gives an invalid QDateTime, which leaves the date cell blank.
    return item.modified.toDateTime(QTimeZone::systemTimeZone()).toLocalTime();
}
} // namespace

// ---- browsing ----

void FtpListView::listFolder()
{
    // Requests arriving while a run is busy are dropped, not queued. In site mode the site list is
    // reloaded, but only when a sites path is set.
    if (m_busy)
        return;
    if (m_mode == Mode::Sites) {
        if (!m_sitesPath.isEmpty())
            loadSites(m_sitesPath);
        return;
    }
    // announce is false, so refreshing the current folder does not emit pathChanged.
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
    // The first lambda does the work with the client; the second gets its Result. m_path is taken
    // from result.path, which listWithRetry fills in, not from the requested path.
    run(
        [path](FtpClient& client, const FtpConnectionValues& values) {
            Result result;
            result.ok = listWithRetry(client, values, path, result);
            return result;
        },
        [this, announce](const Result& result) {
            // A failed listing leaves m_path and the shown rows as they were.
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
    // Going up from the home folder leaves the site: the client disconnects, the site list is
    // loaded, and pathChanged is emitted with an empty path.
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
    // Repainting stays off during the rebuild, so the rows are not drawn one by one. It is turned
    // back on after the sort.
    setUpdatesEnabled(false);
    clear();
    // The listing never holds ".." (such names are dropped as unsafe): this row is ours alone.
    auto* up = new QTreeWidgetItem(this);
    up->setText(0, kUp);
    up->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setData(0, NameRole, kUp);
    up->setData(0, KindRole, int(FtpItemKind::Folder));
    // The parent row is only enabled: it cannot be selected or edited, so it is never renamed or
    // taken as a selected entry.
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
        // The raw size, kUnknownSize included, is stored for sorting, while the cell text above
        // shows that size as blank.
        item->setData(0, SizeRole, entry.size);
        item->setData(0, TimeRole, when);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // The mode must be Folder before sortNow, which reorders rows only in folder mode.
    m_mode = Mode::Folder;
    sortNow();
    setUpdatesEnabled(true);
    m_filling = false;
}

QIcon FtpListView::iconFor(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // The cache key is the lowercased extension, dot included: "Report.PDF" gives ".pdf" and
    // "a.tar.gz" gives ".gz". Names without a dot share the empty key.
    const QString extension = dot < 0 ? QString() : name.mid(dot).toLower();
    auto found = m_icons.constFind(extension);
    if (found != m_icons.constEnd())
        return *found;
    // The first name seen with a given extension decides the icon for every later name with that
    // extension.
    const QIcon icon = fileTypeIconOrDefault(displayName(name));
    m_icons.insert(extension, icon);
    return icon;
}

// ---- sorting ----

void FtpListView::sortByColumn(int column)
{
    // m_sortColumn holds column + 1, negated for descending order. Clicking column 2 sets 3,
    // clicking it again sets -3, and clicking another column sorts it ascending.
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
    // The header indicator is updated even in site mode, where the rows are left in their order.
    header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (m_mode != Mode::Folder)
        return;
    QList<QTreeWidgetItem*> items;
    QTreeWidgetItem* up = nullptr; // stays on top in every order
    // Every row is taken out; the parent row is kept apart so it can go back on top.
    while (topLevelItemCount() > 0) {
        QTreeWidgetItem* item = takeTopLevelItem(0);
        if (isUpItem(item))
            up = item;
        else
            items << item;
    }
    // Folders come first in the name order only; sizes and dates compare as numbers and instants.
    auto less = [column](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        // Sizes compare as signed 64-bit numbers and times as instants. Neither comparison puts
        // folders first.
        if (column == 1)
            return a->data(0, SizeRole).toLongLong() < b->data(0, SizeRole).toLongLong();
        if (column == 2)
            return a->data(0, TimeRole).toDateTime() < b->data(0, TimeRole).toDateTime();
        const bool folderA = a->data(0, KindRole).toInt() == int(FtpItemKind::Folder);
        const bool folderB = b->data(0, KindRole).toInt() == int(FtpItemKind::Folder);
        if (folderA != folderB)
            return folderA;
        // text(0) is the display name, so names compare as shown and letter case counts.
        return a->text(0) < b->text(0);
    };
    // Descending order swaps the arguments instead of reversing the list, so equal items keep
    // their order. By name, descending puts files before folders.
    std::stable_sort(items.begin(), items.end(),
        [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return descending ? less(b, a) : less(a, b); });
    if (up)
        items.prepend(up);
    addTopLevelItems(items);
}

// ---- commands on entries ----

void FtpListView::onDoubleClick(QTreeWidgetItem* item)
{
    // A double-click during a run is ignored.
    if (!item || m_busy)
        return;
    if (m_mode == Mode::Sites) {
        // In site mode, SiteRole holds the index of the site to open.
        openSite(item->data(0, SiteRole).toInt());
        return;
    }
    if (item->data(0, KindRole).toInt() != int(FtpItemKind::Folder))
        return;
    const QString name = item->data(0, NameRole).toString();
    // "." goes to the root folder, ".." goes up through folderUp (which may leave the site), and
    // any other folder is joined to the current path.
    if (name == u".")
        changeFolder(QStringLiteral("/"));
    else if (name == u"..")
        folderUp();
    else
        changeFolder(joinFtpPath(m_path, name));
}
