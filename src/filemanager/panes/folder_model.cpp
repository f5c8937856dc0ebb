/*
 * Holds one pane's items in a shared store and turns listings into model changes. setFolder resets
 * the model and starts a listing, while reread starts one whose result is merged into what is
 * shown. The lister's callbacks feed takeListing, which fills an empty list, replaces an early
 * part, applies a merge plan made on the worker, or merges here by name. m_version and
 * m_listedSort tell whether that plan still fits the store, and detach copies the store before any
 * change while the worker holds it. Renames go through renameNoReplace and end in a re-read.
 */
#include "filemanager/panes/folder_model.h"

#include "platform/unique_fd.h"
#include "ui/file_type_icon.h"
#include "ui/file_urls.h"
#include "util/native_name.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
QString shownName(const QString& name)
{
    // Names carrying raw bytes are shown through displayName, and other names as stored.
    return hasRawBytes(name) ? displayName(name) : name;
}

// Renames inside one folder without replacing an entry that already has the new name.
bool renameNoReplace(const QByteArray& folder, const QByteArray& from, const QByteArray& to)
{
    // Both names are resolved against one open descriptor, so the rename stays inside this folder.
    UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return false;
    if (::renameat2(dir.get(), from.constData(), dir.get(), to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means the flag is not supported; any other error, EEXIST among them, is
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: check first (a race here can only lose to another program).
    if (::faccessat(dir.get(), to.constData(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    // Reached only when the faccessat above found no entry at all (ENOENT); it uses
    // AT_SYMLINK_NOFOLLOW, so even a dangling link counts as taken.
    return ::renameat(dir.get(), from.constData(), dir.get(), to.constData()) == 0;
}
} // namespace

FolderModel::FolderModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_lister.onPartial = [this](quint64 request, PaneItems&& items) {
        // A partial never clears the cut names (final false) and has no plan.
        if (request == m_pending)
            takeListing(std::move(items), false, nullptr);
    };
    m_lister.onFinished = [this](quint64 request, bool ok, PaneItems&& items, const MergePlan& plan) {
        if (request != m_pending)
            return;
        // Cleared before the signals, so isListing is already false in their slots.
        m_pending = 0;
        if (!ok) {
            // On failure the shown items stay as they were.
            emit listFailed();
            return;
        }
        takeListing(std::move(items), true, &plan);
        emit listFilled();
    };
}

void FolderModel::setFolder(const QString& folder)
{
    // Cancelling first means a listing of the old folder can no longer deliver into the new one.
    m_lister.cancel();
    m_pending = 0;
    beginResetModel();
    // The old items go on the worker, where freeing 100,000 names does not hold up the window.
    std::shared_ptr<PaneItems> old = std::exchange(m_store, std::make_shared<PaneItems>());
    // Freed on the worker only when nothing else holds the old store; otherwise the worker's own
    // reference drops it there.
    if (old.use_count() == 1)
        m_lister.dispose(std::move(*old));
    // The version bump invalidates any plan made against the old items.
    ++m_version;
    m_cut.clear();
    m_folder = folder;
    endResetModel();
    // The next result fills an empty list, so an early part may be replaced wholesale.
    m_emptyBeforeListing = true;
    startListing();
}

void FolderModel::reread()
{
    if (m_folder.isEmpty())
        return;
    // A re-read of an empty list counts as a navigation, and its partial may arrive.
    m_emptyBeforeListing = m_store->empty();
    startListing();
}

void FolderModel::startListing()
{
    // These record the order and the version that the listing and its plan will be made for.
    m_listedSort = m_sort;
    m_listedVersion = m_version;
    // The worker works out how the new listing merges into a copy of what is shown now.
    std::shared_ptr<const PaneItems> shown;
    if (!m_store->empty())
        shown = m_store;
    m_pending = m_lister.list(m_folder, m_sort, std::move(shown));
}

void FolderModel::takeListing(PaneItems&& items, bool final, const MergePlan* plan)
{
    // A plan is used only if neither the items nor the order changed since the listing started;
    // after a header click during a listing the sorts differ, so the items are resorted here and
    // merged by name instead.
    const bool planFits = plan && plan->valid && m_listedVersion == m_version && m_listedSort == m_sort;
    if (!(m_listedSort == m_sort))
        sortPaneItems(items, m_sort, m_types);
    ++m_version;
    detach();
    // Only the final result ends ghosting; dataChanged redraws every row whose icon and colour
    // depended on it.
    if (final && !m_cut.isEmpty()) {
        m_cut.clear();
        if (!m_store->empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, PaneColumn::Count - 1));
    }
    if (m_store->empty()) {
        // An empty result into an empty list changes nothing, and the version bump above is
        // harmless.
        if (items.empty())
            return;
        // For 5 items this inserts rows 0 to 4.
        beginInsertRows({}, 0, int(items.size()) - 1);
        *m_store = std::move(items);
        endInsertRows();
    } else if (m_emptyBeforeListing) {
        // The rest of a navigation that showed an early part: nothing of the user's to keep yet.
        beginResetModel();
        *m_store = std::move(items);
        endResetModel();
    } else {
        emit aboutToMerge();
        if (planFits)
            applyPlan(std::move(items), *plan);
        else
            merge(std::move(items));
        emit merged();
    }
    // After a merge, fresh still holds elements (some moved from); any remainder is freed on the
    // worker.
    if (!items.empty())
        m_lister.dispose(std::move(items));
}

// Matches by raw name, relying on names in one folder being unique and on fresh already being in
// the current order.
void FolderModel::merge(PaneItems&& fresh)
{
    QHash<QString, int> freshRow;
    freshRow.reserve(qsizetype(fresh.size()));
    for (size_t i = 0; i < fresh.size(); ++i)
        freshRow.insert(fresh[i].name, int(i));

    // Gone: removed in runs, from the back so that the rows before stay where they are.
    for (int row = int(m_store->size()) - 1; row >= 0;) {
        if (freshRow.contains((*m_store)[size_t(row)].name)) {
            --row;
            continue;
        }
        // A run of vanished names is found walking backwards: with a, b, c, d shown and b and c
        // gone, the run starts at c (row 2), stops at a (row 0), and rows 1 to 2 are removed.
        const int last = row;
        while (row >= 0 && !freshRow.contains((*m_store)[size_t(row)].name))
            --row;
        beginRemoveRows({}, row + 1, last);
        m_store->erase(m_store->begin() + (row + 1), m_store->begin() + (last + 1));
        endRemoveRows();
    }

    // Kept: moved when their place in the order changed (a new size under the size order).
    std::vector<int> at(m_store->size());
    // at maps each remaining row to its index in fresh; every remaining name is there, since the
    // rest were removed above.
    for (size_t j = 0; j < m_store->size(); ++j)
        at[j] = freshRow.value((*m_store)[j].name);
    // Ascending indexes mean the kept rows already follow the new order.
    if (!std::is_sorted(at.begin(), at.end())) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> order(at.size());
        for (size_t j = 0; j < order.size(); ++j)
            order[j] = int(j);
        // For at = [2, 0, 1], order becomes [1, 2, 0], and newRow gives old row 1 the new row 0,
        // old row 2 row 1 and old row 0 row 2.
        std::sort(order.begin(), order.end(), [&](int x, int y) { return at[size_t(x)] < at[size_t(y)]; });
        std::vector<int> newRow(order.size());
        PaneItems moved;
        moved.reserve(m_store->size());
        for (size_t k = 0; k < order.size(); ++k) {
            newRow[size_t(order[k])] = int(k);
            moved.push_back(std::move((*m_store)[size_t(order[k])]));
        }
        *m_store = std::move(moved);
        std::sort(at.begin(), at.end());
        // Persistent indexes (selection, current item) follow their items to the new rows.
        QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex& index : std::as_const(from))
            to.append(this->index(newRow[size_t(index.row())], index.column()));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // Changed: size, time or kind.
    int firstChanged = -1;
    int lastChanged = -1;
    for (size_t j = 0; j < m_store->size(); ++j) {
        const PaneItem& now = fresh[size_t(at[j])];
        if ((*m_store)[j].sameContent(now))
            continue;
        (*m_store)[j] = now;
        if (firstChanged < 0)
            firstChanged = int(j);
        lastChanged = int(j);
    }
    if (firstChanged >= 0)
        emit dataChanged(index(firstChanged, 0), index(lastChanged, PaneColumn::Count - 1));

    // New: the kept items are now in the fresh order, so the new ones go into the gaps, a run at a time.
    size_t j = 0;
    size_t i = 0;
    while (i < fresh.size()) {
        // Both lists are walked together: with a, c shown and fresh a, b, c, d, b goes in at row
        // 1, c matches, and d goes in at row 3.
        if (j < m_store->size() && (*m_store)[j].name == fresh[i].name) {
            ++i;
            ++j;
            continue;
        }
        const size_t start = i;
        while (i < fresh.size() && (j >= m_store->size() || fresh[i].name != (*m_store)[j].name))
            ++i;
        // The run fresh[start, i) becomes rows j to j + (i - start) - 1.
        beginInsertRows({}, int(j), int(j + (i - start)) - 1);
        m_store->insert(m_store->begin() + qsizetype(j), std::make_move_iterator(fresh.begin() + qsizetype(start)),
            std::make_move_iterator(fresh.begin() + qsizetype(i)));
        endInsertRows();
        j += i - start;
    }
}

void FolderModel::applyPlan(PaneItems&& fresh, const MergePlan& plan)
{
    // The plan was made on the worker against this same version of the items, which takeListing
    // has checked.
    for (const auto& [first, last] : plan.removals) {
        beginRemoveRows({}, first, last);
        m_store->erase(m_store->begin() + first, m_store->begin() + (last + 1));
        endRemoveRows();
    }
    if (!plan.changes.empty()) {
        for (const auto& [row, index] : plan.changes)
            (*m_store)[size_t(row)] = fresh[size_t(index)];
        emit dataChanged(index(plan.changes.front().first, 0), index(plan.changes.back().first, PaneColumn::Count - 1));
    }
    for (const auto& [from, to] : plan.inserts) {
        beginInsertRows({}, from, to - 1);
        // Each range [from, to) of fresh goes in at row from, so the plan's numbers are positions
        // in the finished list.
        m_store->insert(m_store->begin() + from, std::make_move_iterator(fresh.begin() + from),
            std::make_move_iterator(fresh.begin() + to));
        endInsertRows();
    }
}

void FolderModel::detach()
{
    // The store is copied only while the worker still holds a reference; otherwise it is changed
    // in place.
    if (m_store.use_count() > 1)
        m_store = std::make_shared<PaneItems>(*m_store);
}

QString FolderModel::pathOf(int row) const
{
    if (row < 0 || size_t(row) >= m_store->size())
        return {};
    const QString& name = (*m_store)[size_t(row)].name;
    // The root gets no doubled slash: "/" and "etc" give "/etc", and "/home" and "a" give
    // "/home/a".
    return m_folder == QLatin1String("/") ? m_folder + name : m_folder + QLatin1Char('/') + name;
}

int FolderModel::rowOfName(const QString& name) const
{
    for (size_t row = 0; row < m_store->size(); ++row) {
        if ((*m_store)[row].name == name)
            return int(row);
    }
    return -1;
}

int FolderModel::rowOfDisplayName(const QString& shown) const
{
    // Compares shown names, so it finds text as the user sees or types it.
    for (size_t row = 0; row < m_store->size(); ++row) {
        if (shownName((*m_store)[row].name) == shown)
            return int(row);
    }
    return -1;
}

void FolderModel::clickColumn(int column)
{
    const int number = column + 1;
    // Columns are stored 1-based so the sign can carry the direction: a click on column 0 turns 1
    // into -1, turns -1 into 1, and turns 3 into 1.
    m_sort.column = std::abs(m_sort.column) == number ? -m_sort.column : number;
    m_sort.sortedMode = false;
    sortItems();
}

void FolderModel::sortItems()
{
    if (m_store->empty())
        return;
    // The version bump stops a running listing's plan from applying to the reordered rows; detach
    // comes before sorting in place.
    ++m_version;
    detach();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QHash<QString, int> newRow;
    // Rows under persistent indexes are remembered by name before the sort and looked up again
    // after it.
    for (const QModelIndex& index : from)
        newRow.insert((*m_store)[size_t(index.row())].name, -1);
    QStringList fromNames;
    for (const QModelIndex& index : from)
        fromNames.append((*m_store)[size_t(index.row())].name);
    sortPaneItems((*m_store), m_sort, m_types);
    if (!newRow.isEmpty()) {
        for (size_t row = 0; row < m_store->size(); ++row) {
            auto found = newRow.find((*m_store)[row].name);
            if (found != newRow.end())
                *found = int(row);
        }
    }
    QModelIndexList to;
    for (qsizetype k = 0; k < from.size(); ++k)
        to.append(index(newRow.value(fromNames[k]), from[k].column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FolderModel::setCutNames(const QSet<QString>& names)
{
    // The cut names do not touch the items, so the version stays as it is.
    m_cut = names;
    if (!m_store->empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, PaneColumn::Count - 1));
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_store->size());
}

int FolderModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : PaneColumn::Count;
}

QIcon FolderModel::iconOf(const PaneItem& item) const
{
    QString key;
    if (item.folder) {
        // "/" cannot be part of a file name, so folders get a key of their own.
        key = QStringLiteral("/");
    } else {
        const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
        // The key is the lowercased extension with its dot ("Photo.JPG" gives ".jpg"); with dot >
        // 0, a leading dot as in ".bashrc" is no extension.
        key = dot > 0 ? item.name.mid(dot).toLower() : QString();
    }
    auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return *found;
    QIcon icon;
    if (item.folder)
        icon = QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    else
        icon = key.isEmpty() || hasRawBytes(key) ? defaultFileIcon() : fileTypeIconOrDefault(QStringLiteral("x") + key);
    m_icons.insert(key, icon);
    return icon;
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PaneItem& it = (*m_store)[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case PaneColumn::Name:
            return shownName(it.name);
        case PaneColumn::Size:
            return it.folder ? QString() : sizeText(it.size);
        case PaneColumn::Type:
            return m_types.typeOf(it);
        case PaneColumn::Modified:
            return modifiedText(it.modified);
        }
        return {};
    case Qt::EditRole:
        return column == PaneColumn::Name ? QVariant(shownName(it.name)) : QVariant();
    case Qt::DecorationRole:
        if (column != PaneColumn::Name)
            return {};
        if (m_cut.contains(it.name)) {
            const QIcon icon = iconOf(it);
            QIcon ghost;
            // Cut items show the disabled-mode pixmaps at 16 and 32 pixels.
            for (int size : { 16, 32 })
                ghost.addPixmap(icon.pixmap(size, QIcon::Disabled));
            return ghost;
        }
        return iconOf(it);
    case Qt::TextAlignmentRole:
        if (column == PaneColumn::Size)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::ForegroundRole:
        if (m_cut.contains(it.name))
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case PathRole:
        return pathOf(index.row());
    case NameRole:
        return it.name;
    case FolderRole:
        return it.folder;
    }
    return {};
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case PaneColumn::Name:
            return QStringLiteral("名称");
        case PaneColumn::Size:
            return QStringLiteral("大小");
        case PaneColumn::Type:
            return QStringLiteral("类型");
        case PaneColumn::Modified:
            return QStringLiteral("修改日期");
        }
    }
    if (role == Qt::TextAlignmentRole && section == PaneColumn::Size)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const
{
    // The empty area (invalid index) accepts drops, as do folder rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (index.column() == PaneColumn::Name)
        flags |= Qt::ItemIsEditable;
    if ((*m_store)[size_t(index.row())].folder)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

bool FolderModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != PaneColumn::Name)
        return false;
    renameItem(index.row(), value.toString());
    // It always returns false; the re-read that renameItem starts shows the result.
    return false; // the re-read that follows shows the outcome
}

bool FolderModel::renameItem(int row, const QString& newName)
{
    if (row < 0 || size_t(row) >= m_store->size())
        return false;
    const QString oldName = (*m_store)[size_t(row)].name;
    if (newName.isEmpty() || newName == shownName(oldName))
        return true;
    const QByteArray to = nameToBytes(newName);
    // A "/" or the name "." or ".." is refused before any system call.
    const bool ok = !to.contains('/') && to != "." && to != ".."
        && renameNoReplace(nameToBytes(m_folder), nameToBytes(oldName), to);
    if (ok)
        emit renamed(newName);
    else
        emit renameFailed(newName);
    // The folder is re-read after success and failure alike.
    reread();
    return ok;
}

QStringList FolderModel::mimeTypes() const
{
    return { QStringLiteral("text/uri-list") };
}

QMimeData* FolderModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    // The indexes of one row in several columns collapse into one path, in row order.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList paths;
    for (int row : std::as_const(rows))
        paths.append(pathOf(row));
    // With no valid index there is no drag data.
    return paths.isEmpty() ? nullptr : fileDragMimeData(paths);
}

Qt::DropActions FolderModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions FolderModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
