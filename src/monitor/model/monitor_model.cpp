#include "monitor/model/monitor_model.h"

#include "monitor/model/schedule.h"
#include "storage/data_folder.h"

#include <QFile>
#include <QFileInfo>

MonitorModel::MonitorModel(RunStarter starter, Clock clock, QObject* parent)
    : QObject(parent)
    , m_starter(std::move(starter))
    , m_clock(std::move(clock))
{
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &MonitorModel::tick);
}

QString MonitorModel::taskFilePath() { return dataFilePath(QStringLiteral("backup.dat")); }
QString MonitorModel::logFilePath() { return dataFilePath(QStringLiteral("BackLog.txt")); }
QString MonitorModel::recordFilePath() { return dataFilePath(QStringLiteral("BackRec.dat")); }

void MonitorModel::setSelected(int row, bool selected)
{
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
    TDQFBackupFile file(path, TDQFBackupFile::OpenRead);
    if (!file.isOpen())
        return false;
    if (file.FormatStatus() == -1) {
        const QString question =
            QStringLiteral("备份设置文件【%1】格式不符，程序将要删除此文件并重新建立备份设置文件。是否删除？").arg(path);
        if (askDelete && askDelete(question)) {
            QFile::remove(path);
            emit rowsReset();
            return true;
        }
        return false;
    }
    for (const DQFBackupData& task : file.tasks()) {
        TaskRow row;
        row.task = task;
        row.task.RunState = 0;
        m_rows.append(row);
    }
    emit rowsReset();
    return true;
}

void MonitorModel::clearTaskList()
{
    m_rows.clear();
    emit rowsReset();
}

bool MonitorModel::ReloadTaskList(const YesNoQuestion& askDelete)
{
    m_rows.clear();
    if (LoadTaskList(askDelete))
        return true;
    emit rowsReset(); // the views drop the rows the list no longer has
    return false;
}

bool MonitorModel::SaveTaskList()
{
    const QString path = taskFilePath();
    const bool exists = QFileInfo::exists(path);
    TDQFBackupFile file(path, exists ? TDQFBackupFile::OpenReadWrite : TDQFBackupFile::OpenCreate);
    if (!file.isOpen())
        return false;
    file.ClearTasks();
    for (const TaskRow& row : m_rows)
        file.AddTaskKeepId(row.task);
    return file.SaveToFile(path);
}

qint32 MonitorModel::addTask(const DQFBackupData& task, QString* error)
{
    const QString path = taskFilePath();
    const bool exists = QFileInfo::exists(path);
    TDQFBackupFile file(path, exists ? TDQFBackupFile::OpenReadWrite : TDQFBackupFile::OpenCreate);
    if (!file.isOpen() || (exists && file.FormatStatus() == -1)) {
        // Never rewrite a file we could not read: it would lose the tasks in it.
        if (error)
            *error = file.isOpen() ? QStringLiteral("备份设置文件【%1】格式不符").arg(path) : file.errorText();
        return 0;
    }
    file.AddTask(task);
    const qint32 id = file.lastIssuedId();
    if (!file.SaveToFile(path)) {
        if (error)
            *error = file.errorText();
        return 0;
    }
    ReloadTaskList();
    return id;
}

bool MonitorModel::modifyTask(int row, const DQFBackupData& task)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    const qint32 id = m_rows[row].task.TaskId;
    m_rows[row].task = task;
    m_rows[row].task.TaskId = id;
    m_rows[row].task.RunState = 0;
    m_rows[row].picture = RowPicture::Idle;
    emit rowChanged(row);
    return SaveTaskList();
}

bool MonitorModel::deleteSelectedTasks()
{
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows[i].selected)
            m_rows.removeAt(i);
    }
    emit rowsReset();
    return SaveTaskList();
}

int MonitorModel::rowOfTask(qint32 taskId) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].task.TaskId == taskId)
            return i;
    }
    return -1;
}

void MonitorModel::actRunExecute()
{
    m_timer.start(); // restarts the period when already running
    emit monitoringChanged(true);
}

void MonitorModel::actStopExecute()
{
    m_timer.stop();
    emit monitoringChanged(false);
}

void MonitorModel::tick()
{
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
        if (isTaskDue(row.task, m_minuteCounter, m_clock()))
            startRun(row);
    }
}

void MonitorModel::runNow()
{
    const QList<TaskRow> rows = m_rows;
    for (const TaskRow& row : rows) {
        if (row.selected || row.task.ScheduleKind == 4)
            startRun(row);
    }
}

void MonitorModel::startRun(const TaskRow& row)
{
    if (m_starter)
        m_starter(row.task);
}

void ModelSink::post(ProgressEvent event)
{
    QMetaObject::invokeMethod(
        m_model, [model = m_model, e = std::move(event)] { model->render(e); }, Qt::QueuedConnection);
}
