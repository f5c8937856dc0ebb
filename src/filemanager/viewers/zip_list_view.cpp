#include "zip_list_view.h"

#include "filemanager/commands/transfer_dialog.h"
#include "storage/data_folder.h"
#include "ui/file_type_icon.h"
#include "ui/file_urls.h"
#include "ui/framed_dialog.h"
#include "util/file_names.h"
#include "util/native_name.h"
#include "util/strings.h"
#include "zip_extract_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Shows the hourglass for the life of the object.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString bareName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isFolder(const QString& path)
{
    struct stat st { };
    return ::stat(nameToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st { };
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// The paste's overwrite question, for an extracted file that would replace an existing one.
ZipReplaceAnswer askReplace(QWidget* parent, const QString& extracted, const QString& existing)
{
    QApplication::setOverrideCursor(Qt::ArrowCursor); // over the hourglass of the extraction
    const OverwriteAnswer answer = OverwriteQuestionBox::ask(extracted, existing, parent);
    QApplication::restoreOverrideCursor();
    switch (answer) {
    case OverwriteAnswer::Overwrite:
        return ZipReplaceAnswer::Replace;
    case OverwriteAnswer::Skip:
        return ZipReplaceAnswer::Keep;
    case OverwriteAnswer::OverwriteAll:
        return ZipReplaceAnswer::ReplaceAll;
    case OverwriteAnswer::SkipAll:
        return ZipReplaceAnswer::KeepAll;
    case OverwriteAnswer::Cancel:
        break;
    }
    return ZipReplaceAnswer::Stop;
}

} // namespace

QString defaultExtractTarget(const QString& archivePath)
{
    return folderOf(archivePath) + u'/' + SplitAtFirst(bareName(archivePath), u'.', true) + u'/';
}

ZipListView::ZipListView(QWidget* parent)
    : QTableWidget(0, 7, parent)
{
    setHorizontalHeaderLabels({ QStringLiteral("文件名"), QStringLiteral("原大小"), QStringLiteral("压缩"),
        QStringLiteral("压缩率"), QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("路径") });
    const int widths[] = { 150, 80, 80, 60, 90, 90, 150 };
    for (int i = 0; i < 7; ++i)
        setColumnWidth(i, widths[i]);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openEntry(row); });
}

void ZipListView::listArchive(const QString& path)
{
    WaitCursor wait;
    setRowCount(0);
    m_entries.clear();
    if (path.isEmpty())
        return;
    m_archive = path;
    const ZipArchiveListing listing = listZipArchive(path);
    if (!listing.ok) {
        qWarning("zip viewer: %s: %s", qPrintable(printableName(path)), qPrintable(listing.error));
        showArchiveError(listing.errorCode);
        return;
    }
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (const ZipArchiveEntry& entry : listing.entries) {
        if (entry.isFolder) // a folder shows through the path of its entries
            continue;
        const int row = rowCount();
        insertRow(row);
        m_entries.append(entry);
        QTableWidgetItem* name = cell(entry.displayFileName);
        name->setIcon(iconOf(entry.displayFileName));
        setItem(row, NameColumn, name);
        setItem(row, SizeColumn, cell(QString::number(entry.size), right));
        setItem(row, CompressedColumn, cell(QString::number(entry.compressedSize), right));
        // The share of the size that compression saved.
        const quint64 saved = entry.size == 0 || entry.compressedSize >= entry.size
            ? 0
            : (entry.size - entry.compressedSize) * 100 / entry.size;
        setItem(row, RatioColumn, cell(QString::number(saved) + u'%', right));
        setItem(row, DateColumn, cell(entry.modified.isValid() ? entry.modified.toString(u"yyyy-MM-dd") : QString()));
        setItem(row, TimeColumn, cell(entry.modified.isValid() ? entry.modified.toString(u"HH:mm:ss") : QString()));
        setItem(row, PathColumn, cell(entry.displayFolder));
    }
}

void ZipListView::openArchiveDialog()
{
    QFileDialog dialog(this, QStringLiteral("Open Archive"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("ZIP Archives (*.zip)"));
    dialog.setDefaultSuffix(QStringLiteral("ZIP"));
    if (!m_archive.isEmpty())
        dialog.setDirectory(folderOf(m_archive));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = dialog.selectedFiles().constFirst().trimmed();
    if (name.isEmpty())
        return;
    m_archive = name;
    // Listed once the dialog has gone.
    QMetaObject::invokeMethod(
        this, [this] { listArchive(m_archive); }, Qt::QueuedConnection);
}

void ZipListView::ensureArchive()
{
    if (m_archive.isEmpty())
        m_archive = FreeFileName(dataFolder() + QStringLiteral("/DefZip"), QStringLiteral(".zip"));
}

void ZipListView::addItems(const QList<ZipAddition>& items, QList<ZipItemFailure> failures)
{
    ensureArchive();
    if (m_archive.isEmpty()) {
        failures.append({ QStringLiteral("DefZip.zip"), QStringLiteral("数据文件夹中没有可用的文件名") });
    } else if (!items.isEmpty()) {
        WaitCursor wait;
        const ZipOperationResult result = addToZipArchive(m_archive, items);
        if (!result.ok) {
            qWarning("zip viewer: %s: %s", qPrintable(printableName(m_archive)), qPrintable(result.error));
            showArchiveError(result.errorCode);
        }
        failures += result.failures;
    }
    showFailures(QStringLiteral("以下文件未能添加到压缩文件："), failures);
}

void ZipListView::addFile(const QString& file)
{
    QList<ZipItemFailure> failures;
    addItems(zipAdditionsForPath(file, bareName(file), &failures), failures);
}

void ZipListView::addFolder(const QString& folder)
{
    m_lastError = 0;
    QList<ZipItemFailure> failures;
    addItems(zipAdditionsForPath(folder, bareName(folder), &failures), failures);
}

void ZipListView::addFilesDialog()
{
    m_lastError = 0;
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QList<ZipItemFailure> failures;
    QList<ZipAddition> items;
    for (const QString& file : dialog.selectedFiles())
        items += zipAdditionsForPath(file, bareName(file), &failures);
    addItems(items, failures);
    listArchive(m_archive);
}

void ZipListView::addDropped(const QStringList& paths)
{
    m_lastError = 0;
    if (paths.isEmpty())
        return;
    if (paths.size() == 1 && !isFolder(paths[0])) {
        const QString name = bareName(paths[0]);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0 && name.mid(dot, 4).toLower() == QStringLiteral(".zip")) {
            listArchive(paths[0]);
            return;
        }
    }
    QList<ZipItemFailure> failures;
    QList<ZipAddition> items;
    for (const QString& path : paths)
        items += zipAdditionsForPath(path, bareName(path), &failures);
    addItems(items, failures);
    listArchive(m_archive);
}

QList<int> ZipListView::selectedRowsInOrder() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ZipListView::deleteEntries()
{
    m_lastError = 0;
    const QList<int> rows = selectedRowsInOrder();
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Confirm"),
        QStringLiteral("你是否确认要将以下所选择的%1个文件删除?").arg(rows.size()), QMessageBox::Yes | QMessageBox::No,
        this);
    if (ask.exec() == QMessageBox::Yes && !rows.isEmpty()) {
        QList<QByteArray> names;
        for (int row : rows)
            names.append(m_entries[row].rawName);
        WaitCursor wait;
        const ZipOperationResult result = deleteZipEntries(m_archive, names);
        if (!result.ok) {
            qWarning("zip viewer: %s: %s", qPrintable(printableName(m_archive)), qPrintable(result.error));
            showArchiveError(result.errorCode);
        } else if (!exists(m_archive)) {
            // The zip library removes an archive left without entries: there is nothing left to list.
            setRowCount(0);
            m_entries.clear();
            showFailures(QStringLiteral("以下文件未能删除："), result.failures);
            return;
        }
        showFailures(QStringLiteral("以下文件未能删除："), result.failures);
    }
    listArchive(m_archive);
}

QStringList ZipListView::extractEntries(const QString& target, bool ask)
{
    m_lastError = 0;
    const QList<int> rows = selectedRowsInOrder();
    const int count = m_extractAll ? rowCount() : static_cast<int>(rows.size());
    if (ask
        && ShowYesNoBoxWidth(QStringLiteral("你是否确认要将所选择的%1个文件进行解压缩?").arg(count), 320)
            != ModalResult::Yes)
        return {};
    if (!m_extractAll && rows.isEmpty())
        return {};
    QList<QByteArray> names; // empty: the whole archive, folder entries included
    if (!m_extractAll) {
        for (int row : rows)
            names.append(m_entries[row].rawName);
    }
    return extractNames(names, target, ask);
}

QStringList ZipListView::extractNames(const QList<QByteArray>& names, const QString& target, bool ask)
{
    WaitCursor wait;
    ZipReplaceQuestion replace;
    if (ask)
        replace = [this](const QString& extracted, const QString& existing) {
            return askReplace(this, extracted, existing);
        };
    const ZipExtractResult result = extractZipEntries(m_archive, names, target, replace);
    if (!result.ok) {
        qWarning("zip viewer: %s: %s", qPrintable(printableName(m_archive)), qPrintable(result.error));
        showArchiveError(result.errorCode);
    }
    showFailures(QStringLiteral("以下文件未解压缩："), result.failures);
    return result.done;
}

void ZipListView::extractCommand()
{
    if (m_archive.isEmpty())
        return;
    const ExtractTarget target = AskExtractTarget(defaultExtractTarget(m_archive), this);
    if (target.path.isEmpty())
        return;
    if (::mkdir(nameToBytes(target.path).constData(), 0755) != 0 && errno != EEXIST) {
        showFailures(QStringLiteral("无法建立解压缩路径："),
            { { displayName(target.path), QString::fromLocal8Bit(strerror(errno)) } });
        return;
    }
    m_extractAll = target.all;
    extractEntries(target.path, true);
}

void ZipListView::openEntry(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    const QString relative = m_entries[row].name;
    const QString temporary = dataFolder() + QStringLiteral("/TMPZIP");
    if (!isFolder(temporary))
        ::mkdir(nameToBytes(temporary).constData(), 0700);
    DeleteFilesInTree(temporary);
    // That entry alone: unpacking the whole archive to open one file could write gigabytes.
    m_lastError = 0;
    const QStringList extracted = extractNames({ m_entries[row].rawName }, temporary, false);
    // Only a file this extraction wrote is opened: an entry named "../x" or "/x" is refused above and must
    // not open whatever happens to lie at that path.
    const QString file = temporary + u'/' + relative;
    if (extracted.contains(file))
        QDesktopServices::openUrl(localFileUrl(file));
}

void ZipListView::showArchiveError(int code)
{
    if (code == m_lastError)
        return;
    m_lastError = code;
    ShowOkBoxWidth(QStringLiteral("zip 文件错误(%1).请检查文件是否为ZIP文件或此文件属性为\"只读\".").arg(code), 350);
}

void ZipListView::showFailures(const QString& title, const QList<ZipItemFailure>& failures)
{
    if (failures.isEmpty())
        return;
    QStringList lines;
    for (const ZipItemFailure& failure : failures) {
        qWarning("zip viewer: %s: %s", qPrintable(printableName(failure.item)), qPrintable(failure.reason));
        lines.append(printableName(failure.item) + QStringLiteral("：") + failure.reason);
    }
    constexpr int kShown = 20;
    if (lines.size() > kShown) {
        const qsizetype more = lines.size() - kShown;
        lines = lines.mid(0, kShown);
        lines.append(QStringLiteral("……另有%1个").arg(more));
    }
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("压缩文件浏览"), title + u'\n' + lines.join(u'\n'), QMessageBox::Ok, this);
    box.exec();
}

QIcon ZipListView::iconOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot).toLower();
    if (auto it = m_iconCache.constFind(extension); it != m_iconCache.constEnd())
        return *it;
    const QIcon icon = fileTypeIconOrDefault(fileName);
    if (!extension.isEmpty())
        m_iconCache.insert(extension, icon);
    return icon;
}

void ZipListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableWidget::dragEnterEvent(event);
}

void ZipListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableWidget::dragMoveEvent(event);
}

void ZipListView::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (const QString path = localPathOfUrl(url); !path.isEmpty())
            paths.append(path);
    }
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addDropped(paths);
}
