/*
 * Lets the user rename and delete favourites shown as a tree of the favourites folder. refresh
 * clears the tree and rebuilds it from disk through fill, which recurses into folders and stores
 * each item's full path, folder flag and depth in item data roles. An in-place edit reaches
 * itemEdited through itemChanged and is applied by renameItem; deletions move entries to the
 * trash. After a rename or delete the folder is listed again.
 */
#include "favourites_dialog.h"

#include "favourites.h"
#include "platform/dir_listing.h"
#include "platform/trash.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {
// Item data roles: the entry's full path, whether it is a folder, and (UserRole + 2) its depth
// below the folder.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
// Items at this depth are shown, but their folders are not opened, which bounds the recursion.
constexpr int kMaxDepth = 32;

// Files drop a ".url" ending in any case, so "News.URL" shows as "News"; folders keep the whole
// name.
QString shownName(const QString& name, bool folder)
{
    QString shown = displayName(name);
    if (!folder && shown.endsWith(QStringLiteral(".url"), Qt::CaseInsensitive))
        shown.chop(4);
    return shown;
}
} // namespace

FavouritesDialog::FavouritesDialog(const QString& folder, QWidget* parent)
    : ModalDialog(parent)
    , m_folder(folder)
    , m_tree(new QTreeWidget(this))
    , m_rename(new QPushButton(QStringLiteral("重命名(&R)"), this))
    , m_delete(new QPushButton(QStringLiteral("删除(&D)"), this))
{
    setWindowTitle(QStringLiteral("管理收藏夹"));
    auto* banner = new Banner(this);
    banner->setMessage(QStringLiteral("选择收藏夹中的项目，然后单击“重命名”或“删除”。"));
    banner->setFixedHeight(70);

    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only with the platform's edit key or the rename button, not by
    // double-clicking.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    connect(m_tree, &QTreeWidget::itemChanged, this, &FavouritesDialog::itemEdited);
    connect(m_rename, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = m_tree->currentItem())
            m_tree->editItem(item);
    });
    connect(m_delete, &QPushButton::clicked, this, &FavouritesDialog::deleteSelected);

    auto* close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_rename);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(close);
    // No button is pressed by Enter, which also ends an in-place edit.
    for (QPushButton* button : { m_rename, m_delete, close })
        button->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(banner);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 0);
    body->addWidget(m_tree, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    resize(420, 360);
    refresh();
}

QString FavouritesDialog::pathOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kPathRole).toString() : QString();
}

void FavouritesDialog::refresh()
{
    // m_filling stops itemChanged, which fires while fill sets each new item's data, from being
    // taken as an edit.
    m_filling = true;
    m_tree->clear();
    fill(m_folder, nullptr);
    m_tree->expandAll();
    m_filling = false;
}

void FavouritesDialog::fill(const QString& folder, QTreeWidgetItem* parent)
{
    if (parent && parent->data(0, Qt::UserRole + 2).toInt() >= kMaxDepth)
        return;
    QList<DirEntry> listed;
    listDirectory(folder, [&](DirEntry& entry) { listed.append(entry); });
    // Folders come first, then names in plain code-unit order.
    std::sort(listed.begin(), listed.end(), [](const DirEntry& a, const DirEntry& b) {
        if ((a.kind == EntryKind::Folder) != (b.kind == EntryKind::Folder))
            return a.kind == EntryKind::Folder;
        return a.name < b.name;
    });
    const int depth = parent ? parent->data(0, Qt::UserRole + 2).toInt() + 1 : 0;
    for (const DirEntry& entry : std::as_const(listed)) {
        const bool isFolder = entry.kind == EntryKind::Folder;
        // Hidden names and entries that are neither folder nor file are left out.
        if (entry.name.startsWith(QLatin1Char('.')) || !(isFolder || entry.kind == EntryKind::File))
            continue;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        const QString path = folder + QLatin1Char('/') + entry.name;
        item->setText(0, shownName(entry.name, isFolder));
        item->setData(0, kPathRole, path);
        item->setData(0, kFolderRole, isFolder);
        item->setData(0, Qt::UserRole + 2, depth);
        item->setIcon(0, style()->standardIcon(isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileLinkIcon));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (isFolder)
            fill(path, item);
    }
}

void FavouritesDialog::itemEdited(QTreeWidgetItem* item, int)
{
    if (m_filling)
        return;
    const QString text = item->text(0);
    const bool isFolder = item->data(0, kFolderRole).toBool();
    const QString old = pathOf(item);
    // Comparing with the shown name keeps an unchanged edit from renaming: a file News.url shown
    // as News and left as News stays put.
    const QString oldShown = shownName(old.mid(old.lastIndexOf(QLatin1Char('/')) + 1), isFolder);
    if (text == oldShown)
        return;
    // A refused rename lists the folder again, which puts the old name back in the tree.
    if (!renameItem(item, text))
        refresh();
}

bool FavouritesDialog::renameItem(QTreeWidgetItem* item, const QString& name)
{
    const QString old = pathOf(item);
    const bool isFolder = item->data(0, kFolderRole).toBool();
    QString fileName = favouriteFileName(name);
    // Folders get the same cleaning and cut but no ".url" ending: a folder renamed "a/b" becomes
    // "a_b", and a file becomes "a_b.url".
    if (isFolder && !fileName.isEmpty())
        fileName.chop(4);
    if (fileName.isEmpty()) {
        ShowOkBox(QStringLiteral("名称不能为空。"));
        return false;
    }
    // The new name stays in the old entry's folder; an unchanged name succeeds without touching
    // the disk.
    const QString target = old.left(old.lastIndexOf(QLatin1Char('/')) + 1) + fileName;
    if (target == old)
        return true;
    // Never over another favourite: the kernel refuses when the new name is taken.
    if (::renameat2(AT_FDCWD, nameToBytes(old).constData(), AT_FDCWD, nameToBytes(target).constData(), RENAME_NOREPLACE)
        != 0) {
        const QString reason
            = errno == EEXIST ? QStringLiteral("已有同名的项目") : QString::fromLocal8Bit(std::strerror(errno));
        ShowOkBox(QStringLiteral("重命名失败：%1：%2").arg(printableName(fileName), reason));
        return false;
    }
    refresh();
    return true;
}

void FavouritesDialog::deleteSelected()
{
    QStringList paths;
    for (const QTreeWidgetItem* item : m_tree->selectedItems())
        paths.append(pathOf(item));
    // A folder and something inside it may both be chosen: the inner one goes with its folder.
    std::sort(paths.begin(), paths.end());
    QStringList failed;
    QString last;
    for (const QString& path : std::as_const(paths)) {
        // A path under the last kept one is skipped, since trashing that folder took it along.
        if (!last.isEmpty() && path.startsWith(last + QLatin1Char('/')))
            continue;
        last = path;
        QString error;
        if (!moveEntryToTrash(path, &error))
            failed.append(QStringLiteral("%1：%2").arg(printableName(path), error));
    }
    refresh();
    if (!failed.isEmpty())
        ShowOkBox(QStringLiteral("删除失败：%1").arg(failed.join(QLatin1Char('\n'))));
}
