/*
 * Shows one archive's entries in a table and runs the viewer's commands on it. A listing reads the
 * archive on a QThread, posts the result back queued, and adds rows in parts of kRowsPerPart;
 * m_generation numbers each listing so that the result and pending parts of a superseded one are
 * dropped. Extraction, addition and deletion go through runJob, whose m_busy flag makes each
 * public command return early meanwhile, and most of them end by listing the archive again.
 * Archive errors are shown once per code per command, and per-item failures in one capped message
 * box.
 */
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
#include "zip_job.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Rows shown at a time while a listing comes in: small enough that the window answers between parts.
constexpr qsizetype kRowsPerPart = 500;

// Strips trailing slashes and keeps what follows the last one: "/in/a/b//" gives "b", and "/"
// alone gives an empty name.
QString bareName(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString folderOf(const QString& path)
{
    // A slash at index 0 and no slash both yield "/": "/x" and "x" give "/", while "/in/pack.zip"
    // gives "/in".
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isFolder(const QString& path)
{
    // stat follows links, so a link to a folder counts as a folder here.
    struct stat st { };
    return ::stat(nameToBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st { };
    // lstat does not follow links, so a link whose target is gone still exists.
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    // Without ItemIsEditable the cells stay read-only whatever the edit triggers.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// The paste's overwrite question, for an extracted file that would replace an existing one.
ZipReplaceAnswer askReplace(QWidget* parent, const QString& extracted, const QString& existing)
{
    QApplication::setOverrideCursor(Qt::ArrowCursor); // over the hourglass of the extraction
    const OverwriteAnswer answer = OverwriteQuestionBox::ask(extracted, existing, parent);
    QApplication::restoreOverrideCursor();
    // Cancel, and any value not listed, stops the extraction.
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
    // One width per column, in Column order.
    const int widths[] = { 150, 80, 80, 60, 90, 90, 150 };
    for (int i = 0; i < 7; ++i)
        setColumnWidth(i, widths[i]);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    // Each row is six pixels taller than a line of the view's font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Drops only: the list never starts a drag of its own.
    setDragDropMode(QAbstractItemView::DropOnly);
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openEntry(row); });
}

ZipListView::~ZipListView()
{
    stopListingThreads();
}

void ZipListView::stopListingThreads()
{
    // Only the newest listing's flag is set here; each older thread's flag was set when
    // listArchive began a newer listing. Threads are waited for and deleted directly rather than
    // through deleteLater.
    if (m_listingCancel)
        *m_listingCancel = true;
    for (QThread* thread : std::as_const(m_listingThreads)) {
        thread->wait();
        delete thread;
    }
    m_listingThreads.clear();
}

void ZipListView::listArchive(const QString& path)
{
    // Whatever an earlier listing still reads or shows is dropped from here on.
    const quint64 generation = ++m_generation;
    // The older thread reads this flag through its own shared copy; its queued result would be
    // dropped by the generation check anyway.
    if (m_listingCancel)
        *m_listingCancel = true;
    m_arrived.clear();
    m_nextArrived = 0;
    setRowCount(0);
    m_entries.clear();
    // An empty path ends the listing at once with an empty table and emits listed, leaving
    // m_archive as it was.
    if (path.isEmpty()) {
        endListing();
        return;
    }
    m_archive = path;
    m_listing = true;
    viewport()->setCursor(Qt::BusyCursor);
    // Shared, so the thread keeps its flag alive after a newer listing replaces m_listingCancel.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_listingCancel = cancel;
    QThread* thread = QThread::create([this, path, generation, cancel] {
        ZipRunHooks hooks;
        hooks.cancelled = [cancel] { return cancel->load(); };
        ZipArchiveListing listing = listZipArchive(path, hooks);
        // Queued to this object, so listingArrived runs on the window thread and never on the
        // reading thread.
        QMetaObject::invokeMethod(
            this, [this, generation, listing = std::move(listing)] { listingArrived(generation, listing); },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        // Only a thread still in the list is deleted here; one that stopListingThreads already
        // waited for and deleted is not touched again.
        if (m_listingThreads.removeOne(thread))
            thread->deleteLater();
    });
    m_listingThreads.append(thread);
    thread->start();
}

void ZipListView::listingArrived(quint64 generation, const ZipArchiveListing& listing)
{
    if (generation != m_generation)
        return; // a newer archive was chosen meanwhile
    if (!listing.ok) {
        endListing();
        // A cancelled listing ends quietly; any other failure is logged and its code shown once.
        if (!listing.cancelled) {
            qWarning("zip viewer: %s: %s", qPrintable(printableName(m_archive)), qPrintable(listing.error));
            showArchiveError(listing.errorCode);
        }
        return;
    }
    for (const ZipArchiveEntry& entry : listing.entries) {
        if (!entry.isFolder) // a folder shows through the path of its entries
            m_arrived.append(entry);
    }
    showArrivedRows(generation);
}

void ZipListView::endListing()
{
    m_listing = false;
    m_arrived.clear();
    m_nextArrived = 0;
    viewport()->unsetCursor();
    emit listed();
}

void ZipListView::showArrivedRows(quint64 generation)
{
    if (generation != m_generation)
        return;
    // At most kRowsPerPart rows per call: 1200 arrived entries show as 500, 500 and 200, with
    // events handled between the calls, and then endListing.
    const qsizetype end = std::min(m_nextArrived + kRowsPerPart, m_arrived.size());
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    int row = rowCount();
    // The rows are added in one step and then filled, and m_entries grows in step, so row i shows
    // m_entries[i].
    setRowCount(row + static_cast<int>(end - m_nextArrived));
    for (; m_nextArrived < end; ++m_nextArrived, ++row) {
        const ZipArchiveEntry& entry = m_arrived[m_nextArrived];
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
        // A size of 1000 compressed to 250 gives 75%; an empty entry, or one whose compressed size
        // is not smaller, shows 0%.
        setItem(row, RatioColumn, cell(QString::number(saved) + u'%', right));
        // An entry without a valid time leaves the date and time cells blank.
        setItem(row, DateColumn, cell(entry.modified.isValid() ? entry.modified.toString(u"yyyy-MM-dd") : QString()));
        setItem(row, TimeColumn, cell(entry.modified.isValid() ? entry.modified.toString(u"HH:mm:ss") : QString()));
        setItem(row, PathColumn, cell(entry.displayFolder));
    }
    if (m_nextArrived < m_arrived.size()) {
        // Queued, so the window handles waiting events before the next part; the generation check
        // drops the call if a newer listing has begun.
        QMetaObject::invokeMethod(
            this, [this, generation] { showArrivedRows(generation); }, Qt::QueuedConnection);
        return;
    }
    endListing();
}

void ZipListView::openArchiveDialog()
{
    // Each public command starts with this check: while a job runs, input still arrives through
    // runZipJob's event loop.
    if (m_busy)
        return;
    QFileDialog dialog(this, QStringLiteral("Open Archive"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("ZIP Archives (*.zip)"));
    dialog.setDefaultSuffix(QStringLiteral("ZIP"));
    // Starts in the current archive's folder when there is one.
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
    // Still empty when no name could be made in the data folder; nothing is added, and that is
    // reported with the other failures.
    if (m_archive.isEmpty()) {
        failures.append({ QStringLiteral("DefZip.zip"), QStringLiteral("数据文件夹中没有可用的文件名") });
    } else if (!items.isEmpty()) {
        ZipOperationResult result;
        // result is written on the job's thread and read only after runJob has returned, once that
        // thread has ended.
        runJob(QStringLiteral("正在添加到：") + printableName(displayName(m_archive)),
            [&result, archive = m_archive, &items](
                ZipJob& job) { result = addToZipArchive(archive, items, job.hooks()); });
        if (!result.ok && !result.cancelled) {
            qWarning("zip viewer: %s: %s", qPrintable(printableName(m_archive)), qPrintable(result.error));
            showArchiveError(result.errorCode);
        }
        // Failures gathered while building the list come first, then those of the addition itself.
        failures += result.failures;
    }
    showFailures(QStringLiteral("以下文件未能添加到压缩文件："), failures);
}

void ZipListView::addFile(const QString& file)
{
    if (m_busy)
        return;
    QList<ZipItemFailure> failures;
    // Unlike addFilesDialog and addDropped, this does not list the archive again.
    addItems(zipAdditionsForPath(file, bareName(file), &failures), failures);
}

void ZipListView::addFolder(const QString& folder)
{
    if (m_busy)
        return;
    m_lastError = 0;
    QList<ZipItemFailure> failures;
    addItems(zipAdditionsForPath(folder, bareName(folder), &failures), failures);
}

void ZipListView::addFilesDialog()
{
    if (m_busy)
        return;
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
    // Listed again even when nothing was added, such as when every chosen file failed.
    listArchive(m_archive);
}

void ZipListView::addDropped(const QStringList& paths)
{
    if (m_busy)
        return;
    m_lastError = 0;
    if (paths.isEmpty())
        return;
    // A single path that is not a folder and whose extension tests as .zip is opened rather than
    // added.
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

void ZipListView::runJob(const QString& label, const std::function<void(ZipJob&)>& work)
{
    // Set and signalled around the whole job; runZipJob returns only once the job has ended.
    m_busy = true;
    emit busyChanged(true);
    runZipJob(this, label, work);
    m_busy = false;
    emit busyChanged(false);
}

QList<int> ZipListView::selectedRowsInOrder() const
{
    QList<int> rows;
    // selectedRows comes in no fixed order; sorting gives table order, so rows picked as 7, 2, 5
    // are handled as 2, 5, 7.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ZipListView::deleteEntries()
{
    if (m_busy)
        return;
    m_lastError = 0;
    // Taken before the question: rows still arriving from a listing may change the list while it is open.
    const QString archive = m_archive;
    QList<QByteArray> names;
    for (int row : selectedRowsInOrder())
        names.append(m_entries[row].rawName);
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Confirm"),
        QStringLiteral("你是否确认要将以下所选择的%1个文件删除?").arg(names.size()), QMessageBox::Yes | QMessageBox::No,
        this);
    // The question is asked even with nothing selected (a count of 0); then nothing is deleted and
    // the list is shown again.
    if (ask.exec() == QMessageBox::Yes && !names.isEmpty()) {
        ZipOperationResult result;
        runJob(QStringLiteral("正在删除：") + printableName(displayName(archive)),
            [&result, &archive, &names](ZipJob& job) { result = deleteZipEntries(archive, names, job.hooks()); });
        if (result.cancelled) {
            // The archive is as it was.
        } else if (!result.ok) {
            qWarning("zip viewer: %s: %s", qPrintable(printableName(archive)), qPrintable(result.error));
            showArchiveError(result.errorCode);
        } else if (!exists(archive) && archive == m_archive) {
            // The zip library removes an archive left without entries: there is nothing left to list.
            ++m_generation; // nor may a listing still coming show it
            setRowCount(0);
            m_entries.clear();
            endListing();
            showFailures(QStringLiteral("以下文件未能删除："), result.failures);
            return;
        }
        showFailures(QStringLiteral("以下文件未能删除："), result.failures);
    }
    // Also reached on No, on cancel and on failure, so the table is read back from the archive
    // after every outcome but its removal.
    listArchive(m_archive);
}

QStringList ZipListView::extractEntries(const QString& target, bool ask)
{
    if (m_busy)
        return {};
    m_lastError = 0;
    const QList<int> rows = selectedRowsInOrder();
    // With m_extractAll the confirmation counts the rows shown, while names stays empty and the
    // whole archive is extracted.
    const int count = m_extractAll ? rowCount() : static_cast<int>(rows.size());
    // Taken before the question: rows still arriving from a listing may change the list while it is open.
    QList<QByteArray> names; // empty: the whole archive, folder entries included
    if (!m_extractAll) {
        for (int row : rows)
            names.append(m_entries[row].rawName);
    }
    if (ask
        && ShowYesNoBoxWidth(QStringLiteral("你是否确认要将所选择的%1个文件进行解压缩?").arg(count), 320)
            != ModalResult::Yes)
        return {};
    // Checked after the question: with nothing selected the user is asked about 0 files and then
    // nothing is extracted.
    if (!m_extractAll && rows.isEmpty())
        return {};
    return extractNames(names, target, ask);
}

QStringList ZipListView::extractNames(const QList<QByteArray>& names, const QString& target, bool ask)
{
    ZipExtractResult result;
    // The label names the target folder, not the archive.
    runJob(QStringLiteral("正在解压缩到：") + printableName(displayName(target)),
        [this, &result, archive = m_archive, &names, &target, ask](ZipJob& job) {
            // Left empty without ask, so the extraction has no question to put.
            ZipReplaceQuestion replace;
            if (ask) {
                // Asked on the window thread while this thread waits for the answer.
                replace = [this, &job](const QString& extracted, const QString& existing) {
                    ZipReplaceAnswer answer = ZipReplaceAnswer::Stop;
                    job.askOnWindowThread(this, [&] {
                        // Over the active modal widget when there is one, else over the list.
                        QWidget* over = QApplication::activeModalWidget();
                        answer = askReplace(over ? over : this, extracted, existing);
                    });
                    return answer;
                };
            }
            result = extractZipEntries(archive, names, target, replace, job.hooks());
        });
    // A failed result is logged and its code shown once; the files written are returned either
    // way.
    if (!result.ok) {
        qWarning("zip viewer: %s: %s", qPrintable(printableName(m_archive)), qPrintable(result.error));
        showArchiveError(result.errorCode);
    }
    showFailures(QStringLiteral("以下文件未解压缩："), result.failures);
    // The paths of the files written, which openEntry checks before opening anything.
    return result.done;
}

void ZipListView::extractCommand()
{
    if (m_busy)
        return;
    if (m_archive.isEmpty())
        return;
    const ExtractTarget target = AskExtractTarget(defaultExtractTarget(m_archive), this);
    if (target.path.isEmpty())
        return;
    // Only the last folder of the path is made; one that already exists is accepted, and any other
    // error stops before extracting.
    if (::mkdir(nameToBytes(target.path).constData(), 0755) != 0 && errno != EEXIST) {
        showFailures(QStringLiteral("无法建立解压缩路径："),
            { { displayName(target.path), QString::fromLocal8Bit(strerror(errno)) } });
        return;
    }
    // Stored before extracting and kept afterwards as the list's setting.
    m_extractAll = target.all;
    extractEntries(target.path, true);
}

void ZipListView::openEntry(int row)
{
    if (m_busy || row < 0 || row >= m_entries.size())
        return;
    const QString relative = m_entries[row].name;
    const QString temporary = dataFolder() + QStringLiteral("/TMPZIP");
    // Created for its owner only when missing, then emptied so that only this entry's file lies
    // there.
    if (!isFolder(temporary))
        ::mkdir(nameToBytes(temporary).constData(), 0700);
    DeleteFilesInTree(temporary);
    // That entry alone: unpacking the whole archive to open one file could write gigabytes.
    m_lastError = 0;
    // Without ask there is neither a confirmation nor an overwrite question.
    const QStringList extracted = extractNames({ m_entries[row].rawName }, temporary, false);
    // Only a file this extraction wrote is opened: an entry named "../x" or "/x" is refused above and must
    // not open whatever happens to lie at that path.
    const QString file = temporary + u'/' + relative;
    if (extracted.contains(file))
        QDesktopServices::openUrl(localFileUrl(file));
}

void ZipListView::showArchiveError(int code)
{
    // The same code is shown once until a command resets m_lastError to 0: two failures with code
    // 5 in one command give one box.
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
    // Capped at 20 lines: 25 failures show 20 and a last line counting the other 5, while every
    // failure is still logged above.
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
    // The extension is lower-cased with its dot, so "A.TXT" and "b.txt" share the ".txt" icon; a
    // name without a dot is looked up under the empty key but never stored.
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
    // Any drag carrying URLs is accepted here; whether they name local files is decided on drop.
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
    // URLs that give no local path are left out.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (const QString path = localPathOfUrl(url); !path.isEmpty())
            paths.append(path);
    }
    // Refused while a job runs or when no local path remains; ignore marks the drop as not taken.
    if (paths.isEmpty() || m_busy) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addDropped(paths);
}
