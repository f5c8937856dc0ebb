/*
 * A dialog lists the task file's tasks for editing, and two commands each add a single task.
 * loadTasks fills m_rows and keeps every loaded record in m_loaded. The buttons change only
 * m_rows, and added or edited rows are marked changed. saveTasks runs inside updateTaskFile: it
 * matches the loaded records to the file's current ones, rebuilds the list in row order followed
 * by records it does not know, and adds them all to a file whose ids restart from 1.
 */
#include "backup_task_manager.h"

#include "banner.h"
#include "desktop.h"
#include "drawing.h"
#include "framed_dialog.h"
#include "storage/data_folder.h"
#include "task_dialog.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// A task file object with no tasks and no issued id, keeping the header's other fields, so that the tasks
// added to it are numbered from 1.
TaskFile restartedIds(const TaskFile& file)
{
    // The round trip through bytes gives a separate object, so the caller's file keeps its tasks.
    TaskFile empty = TaskFile::fromBytes(file.toBytes());
    empty.ClearTasks();
    QByteArray bytes = empty.toBytes();
    // The last issued id: the little-endian 32-bit word at offset 12 of the header.
    std::fill(bytes.begin() + 12, bytes.begin() + 16, '\0');
    // Reading the edited bytes back makes the zeroed id take effect.
    return TaskFile::fromBytes(bytes);
}

// Shows the task dialog until it is cancelled or its entries pass and can be read into task; the dialog
// comes back with the page and the reason of a failed check.
bool editTask(QWidget* parent, TaskDialog& dialog, BackupTask& task)
{
    Q_UNUSED(parent);
    // A failed check or failed read reopens the dialog with the entries kept; only a result other
    // than Ok, or a task read in full, ends the loop.
    while (dialog.exec() == ModalResult::Ok) {
        if (!dialog.ValidateTask())
            continue;
        QString error;
        if (dialog.SaveToTask(task, &error))
            return true;
        ShowErrorBox(error);
    }
    return false;
}

} // namespace

BackupTaskManager::BackupTaskManager(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("备份设置"));
    setSizeGripEnabled(true);
    setMinimumSize(480, 200);

    m_banner = new Banner(this);
    m_banner->setMessage(QStringLiteral("选择“添加”增加新的备份设置。选择“删除”已取消备份设置。"));

    m_taskList = new QTreeWidget(this);
    m_taskList->setRootIsDecorated(false);
    m_taskList->setUniformRowHeights(true);
    m_taskList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_taskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_taskList->setAllColumnsShowFocus(true);
    m_taskList->setHeaderLabels({ QStringLiteral("源文件"), QStringLiteral("备份目标目录"), QStringLiteral("备份时间"),
        QStringLiteral("备份方式") });
    m_taskList->header()->setMinimumSectionSize(50);
    // These are the starting widths of the four columns in header order; the user may shrink them
    // down to 50 pixels.
    const int widths[] = { 200, 250, 80, 120 };
    for (int column = 0; column < 4; ++column)
        m_taskList->setColumnWidth(column, widths[column]);

    const auto button = [this](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->resize(80, 22);
        return b;
    };
    m_modifyButton = button(QStringLiteral("修改...[&M]"));
    m_addButton = button(QStringLiteral("添加...[&A]"));
    m_deleteButton = button(QStringLiteral("删除...[&D]"));
    m_okButton = button(QStringLiteral("确认[&O]"));
    m_cancelButton = button(QStringLiteral("取消[&C]"));
    connect(m_modifyButton, &QPushButton::clicked, this, &BackupTaskManager::modifyTask);
    connect(m_addButton, &QPushButton::clicked, this, &BackupTaskManager::addTask);
    connect(m_deleteButton, &QPushButton::clicked, this, &BackupTaskManager::deleteTasks);
    connect(m_okButton, &QPushButton::clicked, this, [this] { done(ModalResult::Ok); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    connect(m_taskList, &QTreeWidget::itemDoubleClicked, this, &BackupTaskManager::modifyTask);

    resize(kInitialWidth, kInitialHeight);
    layOut();
}

QString BackupTaskManager::scheduleWord(int scheduleKind)
{
    // Kinds 1 to 5 have their own words; any other value, 0 and negatives included, gets the
    // default word.
    switch (scheduleKind) {
    case 1:
        return QStringLiteral("自动");
    case 2:
        return QStringLiteral("每天");
    case 3:
        return QStringLiteral("每周");
    case 4:
        return QStringLiteral("手动");
    case 5:
        return QStringLiteral("自定义");
    default:
        return QStringLiteral("默认");
    }
}

QString BackupTaskManager::modeWord(int syncMode)
{
    // Any mode outside 0 to 3 leaves the column empty.
    switch (syncMode) {
    case 0:
        return QStringLiteral("本地文件同步");
    case 1:
        return QStringLiteral("FTP同步下载");
    case 2:
        return QStringLiteral("FTP同步上传");
    case 3:
        return QStringLiteral("本地文件压缩备份");
    default:
        return {};
    }
}

bool BackupTaskManager::loadTasks(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    const TaskFile file(path, TaskFile::OpenRead);
    for (const BackupTask& task : file.tasks()) {
        addRow(task);
        // The row records where its task sits in m_loaded, which is the list's size just before
        // the append.
        m_rows.last().loaded = m_loaded.size();
        m_loaded.append(task);
    }
    // Tasks read before the damage stay listed even when false is returned.
    return file.isOpen() && !file.damage();
}

void BackupTaskManager::addRow(const BackupTask& task)
{
    m_rows.append({ task, -1, false });
    m_taskList->addTopLevelItem(new QTreeWidgetItem);
    showRow(static_cast<int>(m_rows.size()) - 1);
}

void BackupTaskManager::showRow(int index)
{
    const BackupTask& task = m_rows[index].task;
    QTreeWidgetItem* item = m_taskList->topLevelItem(index);
    item->setText(0, task.sourceFolder);
    item->setText(1, task.destFolder);
    item->setText(2, scheduleWord(task.ScheduleKind));
    item->setText(3, modeWord(task.SyncMode));
}

QList<BackupTask> BackupTaskManager::tasks() const
{
    QList<BackupTask> result;
    for (const Row& row : m_rows)
        result.append(row.task);
    return result;
}

bool BackupTaskManager::saveTasks(const QString& path, QString* error)
{
    const auto refused = updateTaskFile(path, [this](TaskFile& file) -> std::optional<QString> {
        const QList<BackupTask> current = file.tasks();
        // taken marks the file records already matched to a loaded record, so no record is matched
        // twice.
        QList<bool> taken(current.size(), false);
        QList<qsizetype> fileIndex(m_loaded.size(), -1); // each loaded record's task in the file now, or -1
        const auto take = [&](qsizetype loaded, qsizetype i) {
            if (i >= 0) {
                taken[i] = true;
                fileIndex[loaded] = i;
            }
        };
        // Example: A, B and C were loaded; here B is deleted and C edited, while another program
        // adds D. The file holds A, B, C and D, and A, B, C match indexes 0, 1, 2, so B is taken
        // although no row saves it, and it is dropped.
        for (qsizetype l = 0; l < m_loaded.size(); ++l)
            take(l, findStoredTask(current, m_loaded[l], &taken));
        // A row kept here unchanged whose record is gone: a record changed elsewhere under the row's id
        // takes the row's place. Only its place: the file's record is saved either way.
        for (const Row& row : m_rows) {
            // Rows added or edited here, and rows whose record was already found, need no search.
            if (row.loaded < 0 || row.changed || fileIndex[row.loaded] >= 0)
                continue;
            for (qsizetype i = 0; i < current.size() && fileIndex[row.loaded] < 0; ++i) {
                if (!taken[i] && current[i].TaskId == m_loaded[row.loaded].TaskId)
                    take(row.loaded, i);
            }
        }

        QList<BackupTask> saved;
        // Continuing the example, A is saved as the file now holds it and C as edited here; an
        // unchanged row with no matching record is dropped.
        for (const Row& row : m_rows) {
            if (row.changed || row.loaded < 0)
                saved.append(row.task);
            else if (fileIndex[row.loaded] >= 0)
                saved.append(current[fileIndex[row.loaded]]); // as the file holds it now
        }
        // D was never taken, so it follows the rows, giving A, C and D as tasks 1 to 3.
        for (qsizetype i = 0; i < current.size(); ++i) {
            if (!taken[i])
                saved.append(current[i]); // added or changed by another program while the list was open
        }
        file = restartedIds(file);
        for (const BackupTask& task : std::as_const(saved)) {
            // AddTask returns a negative id when no id is left, and the returned reason refuses
            // the update.
            if (file.AddTask(task) < 0)
                return QStringLiteral("任务编号已用尽");
        }
        return std::nullopt;
    });
    if (refused && error)
        *error = *refused;
    return !refused;
}

void BackupTaskManager::addTask()
{
    TaskDialog dialog(this);
    dialog.SetSourceDir(QString());
    dialog.SetDestDir(QString());
    BackupTask task = BackupTask::newTaskDefaults();
    if (!editTask(this, dialog, task))
        return;
    addRow(task);
    // Marked changed so that saveTasks writes this row's own task rather than searching for a file
    // record.
    m_rows.last().changed = true;
}

void BackupTaskManager::modifyTask()
{
    int index = -1;
    // Only the first selected row in list order is edited; with no selection nothing happens.
    for (int i = 0; i < m_taskList->topLevelItemCount() && index < 0; ++i) {
        if (m_taskList->topLevelItem(i)->isSelected())
            index = i;
    }
    if (index < 0)
        return;
    TaskDialog dialog(this);
    dialog.LoadFromTask(m_rows[index].task);
    // A copy is edited, so a cancelled dialog leaves the row as it was.
    BackupTask task = m_rows[index].task;
    if (!editTask(this, dialog, task))
        return;
    m_rows[index].task = task;
    m_rows[index].changed = true;
    showRow(index);
}

void BackupTaskManager::deleteTasks()
{
    // Walking backwards keeps the indexes of rows not yet visited valid while rows are removed,
    // and m_rows stays parallel to the list items.
    for (int i = m_taskList->topLevelItemCount() - 1; i >= 0; --i) {
        if (!m_taskList->topLevelItem(i)->isSelected())
            continue;
        delete m_taskList->takeTopLevelItem(i);
        // m_loaded keeps the deleted row's record, so saveTasks still takes its file record and
        // drops it.
        m_rows.removeAt(i);
    }
}

void BackupTaskManager::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    PaintMakerLine(canvas, height() - 45, width());
}

void BackupTaskManager::resizeEvent(QResizeEvent* event)
{
    ModalDialog::resizeEvent(event);
    layOut();
}

void BackupTaskManager::layOut()
{
    const int w = width();
    const int h = height();
    m_banner->setGeometry(0, 0, w, kBannerHeight);
    // The list fills the space between the banner and the button strip; at the initial 682 by 344
    // it is 678 wide and 344 - 60 - 49 = 235 high, and max keeps the height from going negative.
    m_taskList->setGeometry(2, kBannerHeight + 2, w - 4, std::max(0, h - kBannerHeight - 49));
    const int top = h - 30;
    // Buttons sit 30 pixels above the bottom, anchored to the right edge; at width 682 they start
    // at x 222, 312, 402, 502 and 592, so the 80-pixel cancel button ends 10 pixels short of the
    // edge.
    m_modifyButton->move(w - 460, top);
    m_addButton->move(w - 370, top);
    m_deleteButton->move(w - 280, top);
    m_okButton->move(w - 180, top);
    m_cancelButton->move(w - 90, top);
    update();
}

QString backupTaskFilePath()
{
    return dataFilePath(QStringLiteral("backup.dat"));
}

void manageBackupTasks(QWidget* parent, const QString& path)
{
    BackupTaskManager manager(parent);
    // The load result is not checked, so a missing or damaged file just opens with whatever rows
    // could be read.
    manager.loadTasks(path);
    if (manager.exec() != ModalResult::Ok)
        return;
    QString error;
    if (!manager.saveTasks(path, &error))
        ShowErrorBox(QStringLiteral("备份设置没有保存：") + error);
}

namespace {

bool addTask(QWidget* parent, const QString& sourceFolder, const QString& destFolder, const UploadSite* site,
    const QString& path)
{
    TaskDialog dialog(parent);
    dialog.SetSourceDir(sourceFolder);
    dialog.SetDestDir(destFolder);
    if (site) {
        dialog.SetDestSite(site->host, site->port, site->user, site->password);
        // With a site, the dialog is preset to mode 2, which modeWord names as FTP upload.
        dialog.SetSyncMode(2);
    }
    // Unlike the manager's loop, the dialog is shown once, so a failed check or read ends the
    // command without saving.
    if (dialog.exec() != ModalResult::Ok)
        return false;
    if (!dialog.ValidateTask()) {
        ShowOkBox(QStringLiteral("对不起!你必须输入有效的原文件路径和有效的目标文件路径！设置出错,没有保存!"));
        return false;
    }
    BackupTask task = BackupTask::newTaskDefaults();
    QString error;
    if (!dialog.SaveToTask(task, &error)) {
        ShowErrorBox(error);
        return false;
    }
    // Only the new task is added, after whatever the file holds at the time of the update.
    const auto refused = updateTaskFile(path, [&task](TaskFile& file) -> std::optional<QString> {
        if (file.AddTask(task) < 0)
            return QStringLiteral("任务编号已用尽");
        return std::nullopt;
    });
    if (refused) {
        ShowErrorBox(QStringLiteral("备份设置没有保存：") + *refused);
        return false;
    }
    return true;
}

} // namespace

bool addBackupTask(QWidget* parent, const QString& sourceFolder, const QString& destFolder, const QString& path)
{
    return addTask(parent, sourceFolder, destFolder, nullptr, path);
}

bool addUploadTask(QWidget* parent, const QString& sourceFolder, const QString& remoteFolder, const UploadSite& site,
    const QString& path)
{
    return addTask(parent, sourceFolder, remoteFolder, &site, path);
}
