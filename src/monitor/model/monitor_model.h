#pragma once
// The backup monitor without its window: the task list, the minute scheduler, the rendering of run
// events into log lines, row states, balloons and run records, and the log and record files.
// Everything here runs on the thread that owns the model (the GUI thread, or the daemon's main thread).
#include "engine/progress.h"
#include "storage/damaged_copy.h"
#include "storage/run_record_file.h"
#include "storage/task_file.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

struct TaskRow {
    BackupTask task; // the row's own copy; RunState is the row's run state
    int picture = 10;
    bool selected = false;
};

// Row pictures (indexes of the monitor's small image list).
namespace RowPicture {
enum : int { CopyDone = 1, Running = 3, RecordCopyDone = 7, Failed = 8, DeleteFailed = 9, Idle = 10 };
}

class MonitorModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Starts one run of a task (the job runner); returns once the run has its own copy of the task.
    using RunStarter = std::function<void(const BackupTask&)>;
    // Asks a yes/no question; true only for yes.
    using YesNoQuestion = std::function<bool(const QString& question)>;

    static constexpr int kTimerPeriodMs = 60000;
    static constexpr qint32 kCounterLimit = 10080;
    static constexpr int kLogLineLimit = 3000;

    explicit MonitorModel(RunStarter starter, Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);

    // Data files, in the data folder.
    static QString taskFilePath();
    static QString logFilePath();
    static QString recordFilePath();

    // --- task list ---
    // Every change of backup.dat below is one cycle under the data-file lock on the file as it is now, so
    // tasks that another program added meanwhile are kept. A damaged file is never written: the change is
    // refused with the damage as its reason.
    const QList<TaskRow>& rows() const { return m_rows; }
    void setSelected(int row, bool selected);
    void clearSelection();
    // Appends one row per task of backup.dat. False when the file is missing, unreadable, or unrecognised
    // and kept. A damaged file (see taskFileDamage) is first copied aside; only when that worked is askDelete
    // asked whether to delete it (then true, with no rows). A damaged file that is kept shows its whole
    // tasks; one of an unknown format shows none. Without askDelete nothing is copied or asked.
    bool LoadTaskList(const YesNoQuestion& askDelete = {});
    void clearTaskList();
    // Clears the list and loads it again; false when LoadTaskList was false.
    bool ReloadTaskList(const YesNoQuestion& askDelete = {});
    // Rewrites backup.dat from the rows, keeping every task id.
    bool SaveTaskList(QString* error = nullptr);
    // Appends a task with a new id to backup.dat and reloads the list. Returns the new id, or 0 on failure
    // (error text in *error).
    qint32 addTask(const BackupTask& task, QString* error = nullptr);
    // The row's task is found in backup.dat by its record as loaded, as the file manager's task list
    // renumbers every task when it saves.
    // Replaces the row's task in backup.dat, keeping its id in the file, and refreshes the rows from the file.
    bool modifyTask(int row, const BackupTask& task, QString* error = nullptr);
    // Deletes the selected rows' tasks from backup.dat (none selected: nothing) and refreshes the rows.
    bool deleteSelectedTasks(QString* error = nullptr);
    // What is wrong with backup.dat as it is now, or nullopt when it is whole (or missing, or unreadable).
    static std::optional<QString> taskFileDamage();
    // Copies backup.dat aside as "backup.dat.damaged-<yyyymmdd-hhmmss>".
    DamagedCopy saveTaskFileAside() const;
    // The copy that LoadTaskList made of a damaged backup.dat, and why it failed when it did.
    const DamagedCopy& lastDamagedCopy() const { return m_lastDamagedCopy; }
    int rowOfTask(qint32 taskId) const;

    // --- scheduling ---
    qint32 minuteCounter() const { return m_minuteCounter; }
    bool isMonitoring() const { return m_timer.isActive(); }
    void startMonitoring();
    void stopMonitoring();
    // One minute tick: counter + 1, CheckSchedules, counter reset past the limit.
    void tick();
    void CheckSchedules();
    // Starts every selected row and every manual row, first to last.
    void runNow();

    // --- log and records ---
    const QStringList& logLines() const { return m_logLines; }
    void setWindowVisible(bool visible) { m_windowVisible = visible; }
    bool windowVisible() const { return m_windowVisible; }
    void LoadBackLog();
    // Appends the lines rendered since the last save to BackLog.txt as it is now, under the data-file lock,
    // so lines that other processes saved meanwhile stay; keeps the last 3000 lines. The log lines then show
    // the file. On failure: false, saveFailed, and the lines wait for the next save.
    bool SaveBackLog();
    // Empties the log lines and BackLog.txt.
    bool clearLog();
    void clearLogLines();
    void LogBackupRecord(const BackupTask& task);
    void LogDeleteRecord(const BackupTask& task);
    void LoadRecordList();
    // What is wrong with BackRec.dat as it is now, or nullopt when it is whole or missing.
    static std::optional<QString> recordFileDamage();
    void clearRecordList();
    void clearRecords();
    const QList<RunRecord>& records() const { return m_records; }

    // --- rendering of run events ---
    int ActiveRunCount() const { return m_activeRunCount; }
    // Renders one event of either channel. Must be called in the order the events were posted.
    Q_INVOKABLE void render(const ProgressEvent& event);

signals:
    void rowsReset();
    void rowChanged(int row);
    void lineAdded(const QString& line);
    void logReset();
    void recordsChanged();
    void monitoringChanged(bool on);
    void balloon(const QString& title, const QString& text);
    // A run ended (codes 8, 15 or 204), after its rendering.
    void runEnded(qint32 taskId, bool failed);
    // A write of BackLog.txt or BackRec.dat failed; text names the file and the reason. The failure is
    // also added to the log as a failure-reason line.
    void saveFailed(const QString& text);

private:
    void startRun(const TaskRow& row);
    // Replaces the rows by the file's tasks, keeping the run state, picture and selection of each task id.
    void refreshRows(const QList<BackupTask>& tasks);
    void addLine(const QString& line);
    void addFailureReason(const QString& text);
    void addSkipNote(const QString& text);
    void reportSaveFailure(const QString& text);
    void setRowState(int row, qint32 state, int picture);
    QString now() const;
    void endOfRun();
    void appendRecord(const BackupTask& task, qint32 result);
    void renderBackup(const ProgressEvent& event);
    void renderFtp(const ProgressEvent& event);

    RunStarter m_starter;
    Clock m_clock;
    QList<TaskRow> m_rows;
    qint32 m_minuteCounter = 0;
    QTimer m_timer;
    QStringList m_logLines;
    QStringList m_unsavedLines; // added since the last save of BackLog.txt
    DamagedCopy m_lastDamagedCopy;
    bool m_windowVisible = false;
    int m_activeRunCount = 0;
    QList<RunRecord> m_records;
};

// A progress sink that hands every event to the model's thread, in the order posted.
class ModelSink : public ProgressSink {
public:
    explicit ModelSink(MonitorModel* model)
        : m_model(model)
    {
    }
    void post(ProgressEvent event) override;

private:
    MonitorModel* m_model;
};
