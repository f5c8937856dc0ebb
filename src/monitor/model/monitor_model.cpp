/*
 * Keeps the monitor's task rows in step with backup.dat and drives the minute scheduler.
 * LoadTaskList fills m_rows from a TaskFile. Each change (save, add, modify, delete) runs as one
 * updateTaskFile cycle on the file as it is now. After that cycle, refreshRows rebuilds m_rows
 * from the file's tasks, carrying over each task id's run state, picture and selection. The QTimer
 * calls tick once per period; tick advances m_minuteCounter and hands each due row, like each row
 * chosen by runNow, to the RunStarter. ModelSink queues progress events onto the model's thread,
 * where render takes them in posting order.
 */
#include "monitor/model/monitor_model.h"

#include "monitor/model/schedule.h"
#include "storage/data_folder.h"
#include "storage/data_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

MonitorModel::MonitorModel(RunStarter starter, Clock clock, QObject* parent)
    : QObject(parent)
    , m_starter(std::move(starter))
    , m_clock(std::move(clock))
{
    // One tick per kTimerPeriodMs (60000 ms), so m_minuteCounter counts minutes; the timer only
    // runs once startMonitoring is called.
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &MonitorModel::tick);
}

QString MonitorModel::taskFilePath()
{
    return dataFilePath(QStringLiteral("backup.dat"));
}
QString MonitorModel::logFilePath()
{
    return dataFilePath(QStringLiteral("BackLog.txt"));
}
QString MonitorModel::recordFilePath()
{
    return dataFilePath(QStringLiteral("BackRec.dat"));
}

void MonitorModel::setSelected(int row, bool selected)
{
    // Out-of-range rows, including the -1 that rowOfTask gives for an unknown id, are ignored.
    if (row >= 0 && row < m_rows.size())
        m_rows[row].selected = selected;
}

void MonitorModel::clearSelection()
{
    for (TaskRow& row : m_rows)
        row.selected = false;
}

bool MonitorModel::LoadTaskList(const YesNoQuestion& askDelete)
{
    const QString path = taskFilePath();
    if (!QFileInfo::exists(path))
        return false;
    TaskFile file(path, TaskFile::OpenRead);
    if (!file.isOpen())
        return false;
    // The copy is kept in m_lastDamagedCopy, so the caller can report where it went or why it
    // failed; when the copy failed nothing is asked and the damaged file is read below as far as
    // it goes.
    if (file.damage() && askDelete) {
        // The question may lead to deleting the file: only ask once a copy of it is safe.
        m_lastDamagedCopy = saveTaskFileAside();
        if (m_lastDamagedCopy.ok()) {
            const QString question
                = QStringLiteral("备份设置文件【%1】格式不符，程序将要删除此文件并重新建立备份设置文件。是否删除？")
                      .arg(path);
            // On yes the file is removed under the data-file lock and no rows are added, yet the
            // result is true.
            if (askDelete(question)) {
                const DataFileLock lock(folderOfFile(path));
                QFile::remove(path);
                emit rowsReset();
                return true;
            }
        }
    }
    // A FormatStatus of -1 marks an unrecognised format: no rows are added and no signal is sent.
    if (file.FormatStatus() == -1)
        return false;
    // Rows are appended, not replaced; ReloadTaskList clears m_rows before calling this.
    for (const BackupTask& task : file.tasks()) {
        TaskRow row;
        row.task = task;
        // Whatever RunState the file holds, each loaded row starts in state 0.
        row.task.RunState = 0;
        m_rows.append(row);
    }
    emit rowsReset();
    return true;
}

std::optional<QString> MonitorModel::taskFileDamage()
{
    const QString path = taskFilePath();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const TaskFile file(path, TaskFile::OpenRead);
    // A file that cannot be opened reports no damage, the same as a missing one.
    return file.isOpen() ? file.damage() : std::nullopt;
}

DamagedCopy MonitorModel::saveTaskFileAside() const
{
    // m_clock supplies the time used in the copy's name.
    return keepDamagedCopy(taskFilePath(), m_clock());
}

void MonitorModel::clearTaskList()
{
    m_rows.clear();
    emit rowsReset();
}

bool MonitorModel::ReloadTaskList(const YesNoQuestion& askDelete)
{
    // LoadTaskList sends no rowsReset when it returns false, hence the emit below.
    m_rows.clear();
    if (LoadTaskList(askDelete))
        return true;
    emit rowsReset(); // the views drop the rows the list no longer has
    return false;
}

void MonitorModel::refreshRows(const QList<BackupTask>& tasks)
{
    QList<TaskRow> rows;
    rows.reserve(tasks.size());
    for (const BackupTask& task : tasks) {
        TaskRow row;
        row.task = task;
        row.task.RunState = 0;
        // Matching is by TaskId alone. Example: rows for ids 3 and 5, file now holding 5 and 7:
        // the row for 5 keeps its state, picture and selection; 7 starts with state 0, the Idle
        // picture and no selection; 3 is gone.
        if (const int old = rowOfTask(task.TaskId); old >= 0) {
            row.task.RunState = m_rows[old].task.RunState;
            row.picture = m_rows[old].picture;
            row.selected = m_rows[old].selected;
        }
        rows.append(row);
    }
    m_rows = rows;
    emit rowsReset();
}

namespace {
// The text goes into *error only when there is both a failure and a pointer; the result is true on
// success.
bool report(const std::optional<QString>& failure, QString* error)
{
    if (failure && error)
        *error = *failure;
    return !failure;
}
} // namespace

bool MonitorModel::SaveTaskList(QString* error)
{
    const auto failure = updateTaskFile(taskFilePath(), [this](TaskFile& file) -> std::optional<QString> {
        // The file ends up holding exactly the rows' tasks, in row order, each under its own id.
        file.ClearTasks();
        for (const TaskRow& row : std::as_const(m_rows))
            file.AddTaskKeepId(row.task);
        return std::nullopt;
    });
    return report(failure, error);
}

qint32 MonitorModel::addTask(const BackupTask& task, QString* error)
{
    qint32 id = 0;
    QList<BackupTask> tasks;
    const auto failure = updateTaskFile(taskFilePath(), [&](TaskFile& file) -> std::optional<QString> {
        // AddTask returns below 0 when no id is left; the cycle then fails with this text and
        // addTask returns 0.
        if (file.AddTask(task) < 0)
            return QStringLiteral("%1: no task id left").arg(taskFilePath());
        // Read right after AddTask inside the same cycle, so it is the id this add was given.
        id = file.lastIssuedId();
        tasks = file.tasks();
        return std::nullopt;
    });
    if (!report(failure, error))
        return 0;
    // Rebuilt from the file as written, so tasks added elsewhere show up too.
    refreshRows(tasks);
    return id;
}

bool MonitorModel::modifyTask(int row, const BackupTask& task, QString* error)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // The record as loaded, taken before the cycle, is what findStoredTask looks for in the file.
    const BackupTask original = m_rows[row].task;
    BackupTask changed = task;
    changed.RunState = 0;
    QList<BackupTask> tasks;
    const auto failure = updateTaskFile(taskFilePath(), [&](TaskFile& file) -> std::optional<QString> {
        // The task as this list read it, wherever the file has it now (the file manager renumbers).
        const qsizetype at = findStoredTask(file.tasks(), original);
        if (at >= 0) {
            // The id the file has now is kept, so a task the file manager renumbered is not given
            // back its old id.
            changed.TaskId = file.GetTask(static_cast<int>(at))->TaskId;
            *file.GetTask(static_cast<int>(at)) = changed;
        } else {
            // Removed or changed elsewhere meanwhile: the edit is kept as a task of its own, under its id
            // unless another task has that id by now.
            changed.TaskId = original.TaskId;
            const bool idTaken = std::any_of(file.tasks().begin(), file.tasks().end(),
                [&](const BackupTask& t) { return t.TaskId == changed.TaskId; });
            // A taken id makes AddTask issue a fresh one; a free one is reused by AddTaskKeepId.
            if (idTaken ? file.AddTask(changed) < 0 : file.AddTaskKeepId(changed) < 0)
                return QStringLiteral("%1: no task id left").arg(taskFilePath());
        }
        tasks = file.tasks();
        return std::nullopt;
    });
    if (!report(failure, error))
        return false;
    // Set before refreshRows, which copies state and picture by id, so an edited task that keeps
    // the row's id comes back idle.
    m_rows[row].picture = RowPicture::Idle;
    m_rows[row].task.RunState = 0;
    refreshRows(tasks);
    return true;
}

bool MonitorModel::deleteSelectedTasks(QString* error)
{
    // With nothing selected the file is still rewritten, with all its tasks.
    QList<BackupTask> selected;
    for (const TaskRow& row : std::as_const(m_rows)) {
        if (row.selected)
            selected.append(row.task);
    }
    QList<BackupTask> tasks;
    const auto failure = updateTaskFile(taskFilePath(), [&](TaskFile& file) -> std::optional<QString> {
        // The tasks as this list read them, wherever the file has them now (the file manager renumbers);
        // one that is gone already needs no deleting.
        const QList<BackupTask> all = file.tasks();
        QList<bool> deleted(all.size(), false);
        for (const BackupTask& task : std::as_const(selected)) {
            // Each selected task marks at most one stored entry; one that is not found is skipped.
            if (const qsizetype at = findStoredTask(all, task, &deleted); at >= 0)
                deleted[at] = true;
        }
        // The remaining tasks go back in their stored order under their stored ids.
        file.ClearTasks();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (!deleted[i])
                file.AddTaskKeepId(all[i]);
        }
        tasks = file.tasks();
        return std::nullopt;
    });
    if (!report(failure, error))
        return false;
    refreshRows(tasks);
    return true;
}

int MonitorModel::rowOfTask(qint32 taskId) const
{
    // The first row with the id wins; -1 when none has it.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].task.TaskId == taskId)
            return i;
    }
    return -1;
}

void MonitorModel::startMonitoring()
{
    m_timer.start(); // restarts the period when already running
    // Sent even when monitoring was already on.
    emit monitoringChanged(true);
}

void MonitorModel::stopMonitoring()
{
    m_timer.stop();
    emit monitoringChanged(false);
}

void MonitorModel::tick()
{
    // Reset happens after the check, so isTaskDue sees 1 through 10081: the tick that reaches
    // 10081 is checked, then the counter drops to 0 and the next tick sees 1.
    ++m_minuteCounter;
    CheckSchedules();
    if (m_minuteCounter > kCounterLimit)
        m_minuteCounter = 0;
}

void MonitorModel::CheckSchedules()
{
    // A run may be started while rows change under a modal dialog: walk by index over a snapshot.
    const QList<TaskRow> rows = m_rows;
    for (const TaskRow& row : rows) {
        // Due rows start in row order; a starter that opens a modal loop may change m_rows without
        // disturbing this walk over the copy.
        if (isTaskDue(row.task, m_minuteCounter, m_clock()))
            startRun(row);
    }
}

void MonitorModel::runNow()
{
    const QList<TaskRow> rows = m_rows;
    for (const TaskRow& row : rows) {
        // Rows whose ScheduleKind is 4 start on every runNow, selected or not.
        if (row.selected || row.task.ScheduleKind == 4)
            startRun(row);
    }
}

void MonitorModel::startRun(const TaskRow& row)
{
    // Without a starter nothing is run.
    if (m_starter)
        m_starter(row.task);
}

void ModelSink::post(ProgressEvent event)
{
    // The lambda holds its own moved copy of the event and runs queued on the model's thread;
    // queued calls keep posting order, which render relies on.
    QMetaObject::invokeMethod(
        m_model, [model = m_model, e = std::move(event)] { model->render(e); }, Qt::QueuedConnection);
}
