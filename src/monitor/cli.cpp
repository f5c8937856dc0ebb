// keepwell's command line: task commands and the monitor without a display.
#include "cli.h"

#include "autostart.h"
#include "cli_help.h"
#include "monitor_lock.h"
#include "service_unit.h"

#include "engine/runner.h"
#include "ftpsync/ftp_workers.h"
#include "monitor/model/monitor_model.h"
#include "monitor/model/schedule.h"
#include "monitor/model/task_validation.h"
#include "storage/run_record_file.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int runCommand(const QString& command, QStringList& args);

void waitForAllRuns()
{
    waitForBackupRuns();
    waitForFtpWorkers();
}

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString& line)
{
    std::fprintf(stderr, "keepwell: %s\n", line.toUtf8().constData());
}

// A folder as the terminal should show it: names that are not UTF-8 readable, no control characters.
QString shown(const QString& folder)
{
    return printableName(folder);
}

QString g_command; // the command being run, for the hint of a usage error

int usage(const QString& problem)
{
    std::fprintf(stderr, "keepwell: %s\n", problem.toUtf8().constData());
    const QString help
        = g_command.isEmpty() ? QStringLiteral("keepwell --help") : QStringLiteral("keepwell %1 --help").arg(g_command);
    std::fprintf(stderr, "Try \"%s\" for more information.\n", help.toUtf8().constData());
    return 2;
}

void printText(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printJson(const QJsonObject& object)
{
    printText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

// Local time with its offset from UTC, so scripts need not guess the zone; null when there is none.
QJsonValue jsonTime(const QDateTime& time)
{
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QString shownTime(const QDateTime& time, const QString& format = QStringLiteral("yyyy-MM-dd HH:mm:ss"))
{
    return time.isValid() ? time.toString(format) : QStringLiteral("-");
}

QString resultText(qint32 result)
{
    switch (result) {
    case RunRecord::ResultCopyDone:
        return QStringLiteral("成功");
    case RunRecord::ResultCopyFailed:
        return QStringLiteral("失败");
    case RunRecord::ResultDeleteDone:
        return QStringLiteral("删除完成");
    case RunRecord::ResultDeleteFailed:
        return QStringLiteral("删除失败");
    default:
        return QStringLiteral("未知");
    }
}

bool resultFailed(qint32 result)
{
    return result == RunRecord::ResultCopyFailed || result == RunRecord::ResultDeleteFailed;
}

// When the task falls due next: clock kinds by their rule, auto tasks by the ticks of the running monitor
// (none without one); invalid when never.
QDateTime nextDue(const BackupTask& task, const std::optional<MonitorState>& monitor, const QDateTime& now)
{
    if (task.ScheduleKind != 1)
        return nextClockDueTime(task, now);
    if (!monitor || !monitor->started.isValid())
        return {};
    const qint64 ticksDone = std::max<qint64>(monitor->started.secsTo(now) / 60, 0);
    const auto tick = nextAutoDueTick(static_cast<quint16>(task.AutoMinutes), ticksDone);
    return tick ? monitor->started.addSecs(*tick * 60) : QDateTime();
}

// Words for scripts, stable whatever the list texts say.
QString scheduleKey(int kind)
{
    static const QStringList keys = { "default", "auto", "daily", "weekly", "manual", "custom" };
    return kind >= 0 && kind < keys.size() ? keys[kind] : QStringLiteral("unknown");
}

QString modeKey(int mode)
{
    static const QStringList keys = { "local", "download", "upload", "zip" };
    return mode >= 0 && mode < keys.size() ? keys[mode] : QStringLiteral("unknown");
}

// Reads the one optional "--json" argument of a command.
std::optional<bool> jsonFlag(const QStringList& args)
{
    if (args.isEmpty())
        return false;
    if (args.size() == 1 && args[0] == QLatin1String("--json"))
        return true;
    return std::nullopt;
}

std::optional<int> number(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Parses "--name value" and "--flag" options into a map; false on an unknown option or a missing value.
bool parseOptions(const QStringList& args, const QSet<QString>& withValue, const QSet<QString>& flags,
    QHash<QString, QString>& options, QString& problem)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (flags.contains(a)) {
            options.insert(a, QString());
        } else if (withValue.contains(a)) {
            if (i + 1 >= args.size()) {
                problem = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            options.insert(a, args[++i]);
        } else {
            problem = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    return true;
}

int listTasks(bool json)
{
    const QString path = MonitorModel::taskFilePath();
    if (QFileInfo::exists(path)) {
        if (const TaskFile file(path, TaskFile::OpenRead); !file.isOpen()) {
            err(file.errorText());
            return 1;
        }
    }
    MonitorModel model({});
    model.LoadTaskList();
    const auto monitor = runningMonitor();
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray tasks;
    for (const TaskRow& row : model.rows()) {
        const BackupTask& t = row.task;
        const QDateTime next = nextDue(t, monitor, now);
        if (json) {
            tasks.append(QJsonObject { { "id", t.TaskId }, { "schedule", scheduleKey(t.ScheduleKind) },
                { "schedule_text", scheduleKindText(t.ScheduleKind) }, { "mode", modeKey(t.SyncMode) },
                { "mode_text", syncModeText(t.SyncMode) }, { "source", shown(t.sourceFolder) },
                { "destination", shown(t.destFolder) }, { "next_due", jsonTime(next) } });
            continue;
        }
        out(QStringList({ QString::number(t.TaskId), scheduleKindText(t.ScheduleKind), syncModeText(t.SyncMode),
                            shown(t.sourceFolder), shown(t.destFolder), shownTime(next, "yyyy-MM-dd HH:mm") })
                .join(QLatin1Char('\t')));
    }
    if (json)
        printJson({ { "tasks", tasks } });
    return 0;
}

int addTask(const QStringList& args)
{
    static const QSet<QString> withValue
        = { "--source", "--dest", "--mode", "--schedule", "--minutes", "--weekday", "--hour", "--older-than", "--names",
              "--delete", "--delete-days", "--host", "--port", "--user", "--archive", "--keep", "--level" };
    QHash<QString, QString> o;
    QString problem;
    if (!parseOptions(args, withValue, { "--copy-all" }, o, problem))
        return usage(problem);

    BackupTask t = BackupTask::newTaskDefaults();
    t.sourceFolder = o.value("--source");
    t.destFolder = o.value("--dest");

    static const QStringList modes = { "local", "download", "upload", "zip" };
    const qsizetype mode = modes.indexOf(o.value("--mode", "local"));
    if (mode < 0)
        return usage(QStringLiteral("--mode is one of local, download, upload, zip"));
    t.SyncMode = static_cast<qint16>(mode);
    // A local folder is stored in full: the daemon and the monitor run with other working folders.
    const auto absolute = [](const QString& folder) {
        return folder.isEmpty() ? folder : QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    };
    if (t.SyncMode != 1)
        t.sourceFolder = absolute(t.sourceFolder);
    if (t.SyncMode != 2)
        t.destFolder = absolute(t.destFolder);

    static const QStringList schedules = { "default", "auto", "daily", "weekly", "manual", "custom" };
    const qsizetype kind = schedules.indexOf(o.value("--schedule", "default"));
    if (kind < 0)
        return usage(QStringLiteral("--schedule is one of default, auto, daily, weekly, manual, custom"));
    t.ScheduleKind = static_cast<qint16>(kind);

    const auto intOption = [&](const char* name, int low, int high, auto& field) -> bool {
        if (!o.contains(name))
            return true;
        const auto value = number(o.value(name), low, high);
        if (!value) {
            problem = QStringLiteral("%1 needs a whole number from %2 to %3").arg(name).arg(low).arg(high);
            return false;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
        return true;
    };
    int weekday = 2;
    int hour = 17;
    int port = 21;
    if (!intOption("--minutes", 0, 32767, t.AutoMinutes) || !intOption("--weekday", 1, 7, weekday)
        || !intOption("--hour", 0, 23, hour) || !intOption("--older-than", 0, 32767, t.OlderThanDays)
        || !intOption("--delete-days", 0, 32767, t.DeleteDays) || !intOption("--port", 1, 65535, port)
        || !intOption("--keep", 0, 255, t.KeepCount) || !intOption("--level", 1, 3, t.CompressLevel))
        return usage(problem);
    if (t.ScheduleKind == 5)
        t.CustomTime = static_cast<qint16>(weekday * 0x1000 + hour);

    if (o.contains("--older-than"))
        t.FilterFlags |= BackupTask::FilterOlderThan;
    if (o.contains("--names")) {
        t.FilterFlags |= BackupTask::FilterNames;
        t.NameFilter = o.value("--names");
    }
    // A zip task always adds every file; the dialog forces that choice.
    if (o.contains("--copy-all") || t.SyncMode == 3)
        t.FilterFlags |= BackupTask::FilterCopyAll;

    if (o.contains("--delete")) {
        static const QStringList deletes = { "never", "older", "now" };
        const qsizetype d = deletes.indexOf(o.value("--delete"));
        if (d < 0)
            return usage(QStringLiteral("--delete is one of never, older, now"));
        if (d != 0 && t.SyncMode != 0)
            return usage(QStringLiteral("source files are deleted only by local tasks"));
        t.DeleteMode = static_cast<qint16>(d);
    }

    TaskFtpSite site;
    site.host = o.value("--host");
    site.user = o.value("--user");
    site.port = static_cast<qint16>(static_cast<quint16>(port)); // the record keeps the port's 16 bits
    site.password = qEnvironmentVariable("KEEPWELL_FTP_PASSWORD");
    if (t.SyncMode == 1)
        t.sourceSite = site;
    else if (t.SyncMode == 2)
        t.destSite = site;
    else if (o.contains("--host") || o.contains("--user"))
        return usage(QStringLiteral("--host and --user apply to download and upload tasks"));

    // The site is stored as given or not at all: a password or user cut to its field would make every run
    // fail to log in. The password itself is never printed.
    if (t.SyncMode == 1 || t.SyncMode == 2) {
        const struct {
            QString what;
            QString text;
            int maxBytes;
        } fields[] = {
            { QStringLiteral("--host"), site.host, BackupTask::kHostBytes },
            { QStringLiteral("--user"), site.user, BackupTask::kUserBytes },
            { QStringLiteral("the password in KEEPWELL_FTP_PASSWORD"), site.password, BackupTask::kPasswordBytes },
        };
        for (const auto& field : fields) {
            if (!canStoreTaskText(field.text, field.maxBytes))
                return usage(QStringLiteral("%1 cannot be stored in backup.dat: it is longer than %2 bytes there "
                                            "or holds characters it cannot keep")
                                 .arg(field.what)
                                 .arg(field.maxBytes));
        }
    }

    if (o.contains("--archive"))
        t.archiveName = o.value("--archive");
    if (o.contains("--keep"))
        t.ZipFlags |= BackupTask::ZipNewArchiveEachRun;

    if (const auto bad = validateTaskRecord(t, t.archivePassword))
        return usage(bad->text.isEmpty() ? QStringLiteral("invalid task") : bad->text);
    // A folder that would read back as another one must not be stored: the task would back up elsewhere.
    for (const auto& [option, folder] :
        { std::pair { "--source", t.sourceFolder }, std::pair { "--dest", t.destFolder } }) {
        if (!canStoreTaskText(folder))
            return usage(QStringLiteral("%1 %2 cannot be stored in backup.dat: its name is not GBK text or is longer "
                                        "than 255 bytes")
                             .arg(option, shown(folder)));
    }
    if (t.SyncMode == 3 && t.archiveName.contains(u'/'))
        return usage(QStringLiteral("--archive is a file name in the destination folder, without \"/\""));
    if ((t.SyncMode == 0 || t.SyncMode == 3) && isSameFolder(t.sourceFolder, t.destFolder))
        return usage(QStringLiteral("the destination is the source folder"));

    MonitorModel model({});
    QString error;
    const qint32 id = model.addTask(t, &error);
    if (id == 0) {
        err(error);
        return 1;
    }
    out(QString::number(id));
    return 0;
}

// The ids of the arguments, all of which must name tasks of the list; empty on a problem.
std::optional<QList<int>> taskRows(const MonitorModel& model, const QStringList& ids, QString& problem)
{
    if (ids.isEmpty()) {
        problem = QStringLiteral("name at least one task id");
        return std::nullopt;
    }
    QList<int> rows;
    for (const QString& id : ids) {
        const auto value = number(id, 1, INT_MAX);
        const int row = value ? model.rowOfTask(*value) : -1;
        if (row < 0) {
            problem = QStringLiteral("no task with id %1").arg(id);
            return std::nullopt;
        }
        rows.append(row);
    }
    return rows;
}

int removeTasks(const QStringList& ids)
{
    MonitorModel model({});
    model.LoadTaskList();
    QString problem;
    const auto rows = taskRows(model, ids, problem);
    if (!rows)
        return usage(problem);
    for (int row : *rows)
        model.setSelected(row, true);
    QString error;
    if (!model.deleteSelectedTasks(&error)) {
        err(error);
        return 1;
    }
    return 0;
}

int printLog()
{
    QFile file(MonitorModel::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(file.fileName()))
            return 0; // no run has been logged yet
        err(QStringLiteral("%1: %2").arg(shown(file.fileName()), file.errorString()));
        return 1;
    }
    const QString text = fromGbk(file.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}

int printRecords(bool json)
{
    int rc = 0;
    if (QFileInfo::exists(MonitorModel::recordFilePath())) {
        if (const RunRecordFile file(MonitorModel::recordFilePath(), RunRecordFile::OpenRead); !file.isOpen()) {
            err(file.errorText());
            rc = 1;
        }
    }
    if (const auto damage = MonitorModel::recordFileDamage()) {
        err(*damage);
        rc = 1;
    }
    // A damaged record file is kept aside when a new one starts; say where its records are.
    const QFileInfo records(MonitorModel::recordFilePath());
    for (const QString& name :
        QDir(records.path()).entryList({ records.fileName() + QStringLiteral(".damaged-*") }, QDir::Files, QDir::Name))
        err(QStringLiteral("records of a damaged %1 were kept aside in %2")
                .arg(records.fileName(), shown(records.dir().filePath(name))));
    MonitorModel model({});
    model.LoadRecordList();
    QJsonArray list;
    for (const RunRecord& r : model.records()) {
        if (json) {
            list.append(QJsonObject { { "task_id", r.TaskId }, { "time", jsonTime(r.time) }, { "result", r.result },
                { "result_text", resultText(r.result) }, { "failed", resultFailed(r.result) },
                { "source", shown(r.sourceFolder) }, { "destination", shown(r.destFolder) } });
            continue;
        }
        out(QStringList({ QString::number(r.TaskId), shownTime(r.time), QString::number(r.result), resultText(r.result),
                            shown(r.sourceFolder), shown(r.destFolder) })
                .join(QLatin1Char('\t')));
    }
    if (json)
        printJson({ { "records", list } });
    return rc;
}

struct LastRun {
    QDateTime time;
    qint32 result = 0; // the copy's result, or the deletion's when only the deletion failed
};

// The last run of each task from the records: a copy or zip record starts a run, a deletion record that
// follows it belongs to the same run.
QHash<qint32, LastRun> lastRuns(const QList<RunRecord>& records)
{
    QHash<qint32, LastRun> runs;
    for (const RunRecord& r : records) {
        const bool deletion = r.result == RunRecord::ResultDeleteDone || r.result == RunRecord::ResultDeleteFailed;
        auto it = runs.find(r.TaskId);
        if (deletion && it != runs.end()) {
            if (r.result == RunRecord::ResultDeleteFailed && !resultFailed(it->result))
                it->result = r.result;
            continue;
        }
        runs.insert(r.TaskId, { r.time, r.result });
    }
    return runs;
}

int printStatus(bool json)
{
    int rc = 0;
    if (const auto damage = MonitorModel::recordFileDamage()) {
        err(*damage);
        rc = 1;
    }
    MonitorModel model({});
    model.LoadTaskList();
    model.LoadRecordList();
    const auto monitor = runningMonitor();
    const QDateTime now = QDateTime::currentDateTime();
    const QHash<qint32, LastRun> runs = lastRuns(model.records());

    QJsonArray tasks;
    QStringList lines;
    for (const TaskRow& row : model.rows()) {
        const BackupTask& t = row.task;
        const QDateTime next = nextDue(t, monitor, now);
        const auto run = runs.find(t.TaskId);
        const bool ran = run != runs.end();
        const bool failed = ran && resultFailed(run->result);
        if (failed)
            rc = 1;
        const bool running = monitor && monitor->runningTasks.contains(t.TaskId);
        tasks.append(QJsonObject { { "id", t.TaskId }, { "running", running },
            { "last_time", ran ? jsonTime(run->time) : QJsonValue(QJsonValue::Null) },
            { "last_result", ran ? QJsonValue(run->result) : QJsonValue(QJsonValue::Null) },
            { "last_result_text", ran ? QJsonValue(resultText(run->result)) : QJsonValue(QJsonValue::Null) },
            { "failed", failed }, { "next_due", jsonTime(next) } });
        lines.append(
            QStringLiteral("task %1: last run %2, next due %3%4")
                .arg(t.TaskId)
                .arg(ran ? QStringLiteral("%1 %2").arg(shownTime(run->time), resultText(run->result))
                         : QStringLiteral("none"),
                    shownTime(next, "yyyy-MM-dd HH:mm"), running ? QStringLiteral(", running now") : QString()));
    }
    if (json) {
        QJsonObject monitorObject { { "running", monitor.has_value() } };
        QJsonArray running;
        if (monitor) {
            monitorObject.insert("pid", monitor->pid);
            monitorObject.insert("started", jsonTime(monitor->started));
            for (const qint32 id : monitor->runningTasks)
                running.append(id);
        }
        printJson(
            { { "monitor", monitorObject }, { "running_tasks", running }, { "tasks", tasks }, { "ok", rc == 0 } });
        return rc;
    }
    if (monitor) {
        QStringList ids;
        for (const qint32 id : monitor->runningTasks)
            ids.append(QString::number(id));
        out(QStringLiteral("monitor: running, pid %1, since %2").arg(monitor->pid).arg(shownTime(monitor->started)));
        out(QStringLiteral("runs in progress: %1").arg(ids.isEmpty() ? QStringLiteral("none") : ids.join(' ')));
    } else {
        out(QStringLiteral("monitor: not running"));
    }
    for (const QString& line : lines)
        out(line);
    return rc;
}

int g_signalPipe[2] = { -1, -1 };
std::atomic<int> g_signals { 0 }; // lock-free, so safe in a signal handler
std::atomic<int> g_firstSignal { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

// The first SIGINT or SIGTERM asks the runs to stop (what that means is the command's: stopAllRuns for
// "run", cancelWaitingRuns for the daemon) and wakes the main loop; a second one leaves at once.
template <void (*stopRuns)()> void onSignal(int signal)
{
    if (g_signals.fetch_add(1) > 0)
        ::_exit(128 + signal);
    g_firstSignal.store(signal);
    stopRuns(); // at once, not when the main loop hears of it: a worker may be about to start a file
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Installs the handler; returns the notifier that wakes the main loop, or nullptr when no pipe could be made.
template <void (*stopRuns)()> std::unique_ptr<QSocketNotifier> catchStopSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    struct sigaction action { };
    action.sa_handler = onSignal<stopRuns>;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return notifier;
}

int runTasks(const QStringList& ids)
{
    MonitorModel model({}); // runs are started here, not by the model's schedule
    ModelSink sink(&model);
    model.LoadTaskList();
    QString problem;
    const auto rows = taskRows(model, ids, problem);
    if (!rows)
        return usage(problem);

    // SIGINT (Ctrl+C) or SIGTERM: the runs stop between files and end as failed runs, with their log lines
    // and records and without temporary files; the command then ends with 128 + the signal's number.
    const auto notifier = catchStopSignals<stopAllRuns>();
    if (!notifier)
        return 1;
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        err(QStringLiteral("stopping: the runs end after the files in progress"));
    });

    int pending = 0;
    bool anyFailed = false;
    QObject::connect(&model, &MonitorModel::lineAdded, [](const QString& line) { out(line); });
    QObject::connect(&model, &MonitorModel::saveFailed, [&](const QString& text) {
        err(text);
        anyFailed = true;
    });
    QObject::connect(&model, &MonitorModel::runEnded, [&](qint32, bool failed) {
        anyFailed = anyFailed || failed;
        if (--pending == 0)
            QCoreApplication::quit();
    });
    for (int row : *rows) {
        const BackupTask& task = model.rows()[row].task;
        if (RunBackupTask(&sink, task)) {
            ++pending;
        } else {
            // A task of an unknown mode starts nothing.
            err(QStringLiteral("task %1: unknown backup mode %2, nothing was run").arg(task.TaskId).arg(task.SyncMode));
            anyFailed = true;
        }
    }
    if (pending > 0)
        QCoreApplication::exec();
    waitForAllRuns();
    if (const int signal = g_firstSignal.load())
        return 128 + signal;
    return anyFailed ? 1 : 0;
}

// The daemon prints a damaged task file's problem only once SIGTERM is handled: whoever stops it on reading
// that line gets the daemon's own ending (exit 1), never a process killed before it could end in order.
QString g_daemonStartProblem;

int runDaemon()
{
    // One monitor per data folder: a second would start every due task twice.
    MonitorLock lock;
    QString problem;
    if (!lock.acquire(&problem)) {
        err(problem);
        return 1;
    }
    // SIGTERM or SIGINT: nothing new starts, runs still waiting for the job lock give up (each leaves a
    // failed record that says so), and the daemon leaves once the runs in progress have ended.
    const auto notifier = catchStopSignals<cancelWaitingRuns>();
    if (!notifier)
        return 1;
    // A run is in progress from its start, waiting for the job lock included, until its end is rendered.
    MonitorState state;
    ModelSink* sinkPtr = nullptr;
    MonitorModel model([&](const BackupTask& task) {
        state.runningTasks.append(task.TaskId);
        lock.write(state);
        RunBackupTask(sinkPtr, task);
    });
    ModelSink sink(&model);
    sinkPtr = &sink;
    QObject::connect(&model, &MonitorModel::runEnded, [&](qint32 taskId) {
        if (state.runningTasks.removeOne(taskId))
            lock.write(state);
    });
    QObject::connect(&model, &MonitorModel::lineAdded, [](const QString& line) { out(line); });
    bool saveFailed = false;
    QObject::connect(&model, &MonitorModel::saveFailed, [&](const QString& text) {
        err(text);
        saveFailed = true;
    });

    bool stopping = false;
    const auto quitWhenIdle = [&] {
        if (stopping && model.ActiveRunCount() == 0 && runningBackupRuns() == 0 && FtpWorkerCount() == 0)
            QCoreApplication::quit();
    };
    QObject::connect(&model, &MonitorModel::runEnded, [&] {
        // The worker ends right after posting its last event; let it leave before deciding.
        QMetaObject::invokeMethod(&model, quitWhenIdle, Qt::QueuedConnection);
    });
    // While stopping, looked at again now and then too: a worker may still have been leaving when the last
    // run's end was rendered.
    QTimer idleCheck;
    idleCheck.setInterval(200);
    QObject::connect(&idleCheck, &QTimer::timeout, quitWhenIdle);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
        char byte;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        stopping = true;
        model.stopMonitoring(); // start nothing new
        idleCheck.start();
        quitWhenIdle();
    });
    if (!g_daemonStartProblem.isEmpty())
        err(g_daemonStartProblem);

    model.startMonitoring();
    state.started = QDateTime::currentDateTime();
    lock.write(state);
    model.LoadTaskList(); // an unrecognised task file is left alone: there is nobody to ask
    model.CheckSchedules();
    QCoreApplication::exec();
    waitForAllRuns();
    return saveFailed ? 1 : 0;
}
} // namespace

// Why backup.dat exists but cannot be read (not a file, no permission), or nullopt. Without this check an
// unreadable task file looks like an empty one, and a daemon would run nothing and report nothing.
static std::optional<QString> taskFileUnreadable()
{
    const QByteArray path = nameToBytes(MonitorModel::taskFilePath());
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT
            ? std::nullopt
            : std::optional(QStringLiteral("backup.dat: cannot be read: %1").arg(qt_error_string(errno)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("backup.dat: cannot be read: not a file");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("backup.dat: cannot be read: %1").arg(qt_error_string(errno));
    ::close(fd);
    return std::nullopt;
}

int runCommandLine(const QStringList& arguments)
{
    QStringList args = arguments;
    if (args.isEmpty())
        return usage(QStringLiteral("missing command"));
    if (args[0] == QLatin1String("--version") && args.size() == 1) {
        printText(cliVersion());
        return 0;
    }
    if (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") || args[0] == QLatin1String("help")) {
        if (args.size() > 2 || (args.size() == 2 && cliHelp(args[1]).isEmpty()))
            return usage(QStringLiteral("no help for %1").arg(args.mid(1).join(' ')));
        printText(cliHelp(args.value(1)));
        return 0;
    }
    if (!cliCommands().contains(args[0]))
        return usage(QStringLiteral("unknown command %1").arg(args[0]));
    const QString command = args.takeFirst();
    g_command = command;
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printText(cliHelp(command));
        return 0;
    }
    if (command == QLatin1String("service"))
        return serviceCommand(args);
    if (command == QLatin1String("autostart"))
        return autostartCommand(args);
    // A damaged task file is reported by every command and never written: add and remove refuse, the
    // others work with the whole tasks and end non-zero.
    auto damage = MonitorModel::taskFileDamage();
    if (!damage)
        damage = taskFileUnreadable();
    if (!damage)
        return runCommand(command, args);
    if (command == QLatin1String("add") || command == QLatin1String("remove")) {
        err(QStringLiteral("%1; nothing was changed").arg(*damage));
        return 1;
    }
    if (command == QLatin1String("daemon"))
        g_daemonStartProblem = *damage;
    else
        err(*damage);
    const int rc = runCommand(command, args);
    return rc == 0 ? 1 : rc;
}

namespace {
int runCommand(const QString& command, QStringList& args)
{
    const auto noArguments
        = [&](auto fn) { return args.isEmpty() ? fn() : usage(QStringLiteral("%1 takes no arguments").arg(command)); };
    const auto withJson = [&](int (*fn)(bool)) {
        const auto json = jsonFlag(args);
        return json ? fn(*json) : usage(QStringLiteral("%1 takes only --json").arg(command));
    };
    if (command == QLatin1String("list"))
        return withJson(listTasks);
    if (command == QLatin1String("status"))
        return withJson(printStatus);
    if (command == QLatin1String("add"))
        return addTask(args);
    if (command == QLatin1String("remove"))
        return removeTasks(args);
    if (command == QLatin1String("log"))
        return noArguments(printLog);
    if (command == QLatin1String("records"))
        return withJson(printRecords);
    if (command == QLatin1String("run"))
        return runTasks(args);
    return noArguments(runDaemon);
}
} // namespace
