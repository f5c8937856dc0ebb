/*
 * Lets the user edit two folder lists, each kept in its own file in the data folder: a tab of
 * quick folders and a tab of history folders with use counts. The lists are filled from their
 * files on the first show, and rows are deleted or added on whichever tab is visible. Only the
 * close button writes back, and it writes the history file before the quick-folder file. Each row
 * keeps the stored path in its user data and shows a printable form, so writing back uses the
 * stored path, not the displayed text. Layout is recomputed on every resize from the dialog's
 * width and height.
 */
#include "folder_list_dialog.h"

#include "folder_history.h"
#include "quick_folders.h"

#include "ui/desktop.h"
#include "ui/drawing.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// layOut places the buttons 90 px apart, so this width leaves a 10 px gap between neighbours.
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 22;

// Builds a flat, read-only list. Widths go to the first widths.size() columns only, and because
// the last section does not stretch, they stay as given.
QTreeWidget* createList(const QStringList& columns, const QList<int>& widths, QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(columns);
    for (qsizetype i = 0; i < widths.size(); ++i)
        list->setColumnWidth(int(i), widths[i]);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    // Extended selection lets one delete remove several rows at once; a click always selects whole
    // rows.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(false);
    return list;
}

// A row shows the folder readably and keeps its own name (bytes included) for writing back.
void appendRow(QTreeWidget* list, const QString& path, const QString& count = {})
{
    // A null count (the default QString{}) leaves column 1 untouched, since the quick list has
    // only one column; the history list always passes a number.
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, printableName(path));
    item->setData(0, Qt::UserRole, path);
    if (!count.isNull())
        item->setText(1, count);
}
} // namespace

// Both file paths are fixed here from dataFolder. The show and max counts start at the history
// defaults and are replaced only when the history file reads.
FolderListDialog::FolderListDialog(const QString& dataFolder, QWidget* parent)
    : ModalDialog(parent)
    , m_quickPath(QDir(dataFolder).filePath(QString::fromLatin1(kQuickFoldersFileName)))
    , m_historyPath(QDir(dataFolder).filePath(QString::fromLatin1(FolderHistory::kFileName)))
    , m_showCount(FolderHistory::kDefaultShowCount)
    , m_maxCount(FolderHistory::kDefaultMaxCount)
{
    // The one resizable dialog besides the task manager: a plain frame with a size grip.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowTitle(QStringLiteral("快捷目录管理"));
    resize(kWidth, kHeight);

    m_banner = new Banner(this);
    m_banner->setMessage(
        QStringLiteral("此对话框用来管理“快捷目录”和“历史目录”，选择相关目录内容，然后单击下面的操作按钮。"));

    m_pages = new QTabWidget(this);
    m_quickList = createList({ QStringLiteral("路径") }, { 300 }, m_pages);
    m_historyList = createList({ QStringLiteral("路径"), QStringLiteral("使用次数") }, { 300, 80 }, m_pages);
    m_pages->addTab(m_quickList, QStringLiteral("快捷目录"));
    m_pages->addTab(m_historyList, QStringLiteral("历史目录"));

    m_deleteButton = new QPushButton(QStringLiteral("删除&D"), this);
    m_addButton = new QPushButton(QStringLiteral("添加...&A"), this);
    m_closeButton = new QPushButton(QStringLiteral("关闭 &C"), this);
    for (QPushButton* button : { m_deleteButton, m_addButton, m_closeButton }) {
        button->setAutoDefault(false);
        button->resize(kButtonWidth, kButtonHeight);
    }
    connect(m_deleteButton, &QPushButton::clicked, this, &FolderListDialog::deleteSelectedRows);
    connect(m_addButton, &QPushButton::clicked, this, &FolderListDialog::addFolder);
    connect(m_closeButton, &QPushButton::clicked, this, &FolderListDialog::saveAndClose);
    layOut();
}

QStringList FolderListDialog::rowPaths(const QTreeWidget* list)
{
    QStringList paths;
    // Reads the user-role path, not the displayed text, so a name that printableName altered is
    // returned as stored.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        paths.append(list->topLevelItem(i)->data(0, Qt::UserRole).toString());
    return paths;
}

void FolderListDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // Filling only on the first show keeps a later show from appending the same rows again.
    if (!m_filled) {
        m_filled = true;
        fillLists();
    }
}

void FolderListDialog::fillLists()
{
    StoredHistory history;
    // When the history file cannot be read, its list stays empty and the counts keep their
    // defaults, which saveAndClose then writes.
    if (readStoredHistory(m_historyPath, history)) {
        m_showCount = history.showCount;
        m_maxCount = history.maxCount;
        for (const HistoryEntry& entry : history.entries)
            appendRow(m_historyList, entry.path, QString::number(entry.useCount));
    }
    // When no quick-folder list can be read, that tab stays empty.
    if (const std::optional<QStringList> folders = readQuickFolders(m_quickPath)) {
        for (const QString& folder : *folders)
            appendRow(m_quickList, folder);
    }
}

QTreeWidget* FolderListDialog::visibleList() const
{
    // Any page other than the history tab counts as the quick list.
    return m_pages->currentWidget() == m_historyList ? m_historyList : m_quickList;
}

void FolderListDialog::deleteSelectedRows()
{
    // Deleting a QTreeWidgetItem removes it from its tree; with nothing selected this does
    // nothing.
    qDeleteAll(visibleList()->selectedItems());
}

void FolderListDialog::addFolder()
{
    QTreeWidget* list = visibleList();
    const QString folder = BrowseForFolder(this);
    // An empty result adds no row.
    if (folder.isEmpty())
        return;
    // A folder added to the history starts with use count 1. No check is made against rows already
    // listed.
    appendRow(list, folder, list == m_historyList ? QStringLiteral("1") : QString());
}

void FolderListDialog::saveAndClose()
{
    StoredHistory history;
    history.showCount = m_showCount;
    history.maxCount = m_maxCount;
    // Rows are written in list order. A count text that is not a number becomes 0 through toUInt.
    for (int i = 0; i < m_historyList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_historyList->topLevelItem(i);
        history.entries.append({ item->data(0, Qt::UserRole).toString(), item->text(1).toUInt() });
    }
    QString error;
    // On failure the dialog stays open and the quick-folder file is not written. If this write
    // succeeds and the next one fails, the history file already holds the edits.
    if (!writeStoredHistory(m_historyPath, history, &error)) {
        ShowErrorBox(QStringLiteral("无法保存历史目录文件 %1：%2").arg(printableName(m_historyPath), error));
        return;
    }
    if (!writeQuickFolders(m_quickPath, rowPaths(m_quickList), &error)) {
        ShowErrorBox(QStringLiteral("无法保存快捷目录文件 %1：%2").arg(printableName(m_quickPath), error));
        return;
    }
    // This is the only place that closes the dialog with Ok.
    done(ModalResult::Ok);
}

void FolderListDialog::resizeEvent(QResizeEvent* event)
{
    ModalDialog::resizeEvent(event);
    layOut();
}

void FolderListDialog::layOut()
{
    // At the default 544×424 the pages span 540×305 from y 70. The buttons sit at y 394 and x 274,
    // 364 and 454, each 80 wide, leaving 10 px to the right of the close button.
    const int w = width();
    const int h = height();
    m_banner->setGeometry(0, 0, w, kBannerHeight);
    m_pages->setGeometry(2, kBannerHeight, w - 4, h - kBannerHeight - 49);
    const int top = h - 30;
    m_deleteButton->move(w - 270, top);
    m_addButton->move(w - 180, top);
    m_closeButton->move(w - 90, top);
    // Repaints the separator line, whose position depends on the height.
    update();
}

void FolderListDialog::paintEvent(QPaintEvent* event)
{
    ModalDialog::paintEvent(event);
    QPainter canvas(this);
    // At height - 45 the line falls between the bottom of the pages (h - 49) and the top of the
    // buttons (h - 30).
    PaintMakerLine(canvas, height() - 45, width());
}
