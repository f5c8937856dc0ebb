// The monitor model's writes of backup.dat, BackLog.txt and BackRec.dat when other processes write them too,
// when they are damaged and when a save fails.
#include "monitor/model/monitor_model.h"
#include "support/test_support.h"
#include "util/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
ProgressEvent num(int code, qint64 n)
{
    return { Channel::Backup, code, n, {} };
}
ProgressEvent txt(int code, const QString& t)
{
    return { Channel::Backup, code, 0, t };
}

BackupTask task(const QString& source)
{
    BackupTask t = BackupTask::newTaskDefaults();
    t.sourceFolder = source;
    t.destFolder = QStringLiteral("/bak");
    return t;
}

// Adds a task the way another program would: its own read-modify-write of the file.
void addElsewhere(const QString& source)
{
    ASSERT_FALSE(updateTaskFile(MonitorModel::taskFilePath(), [&](TaskFile& f) -> std::optional<QString> {
        f.AddTask(task(source));
        return std::nullopt;
    }));
}

QStringList sources(const QString& path)
{
    QStringList out;
    const TaskFile file(path, TaskFile::OpenRead);
    for (const BackupTask& t : file.tasks())
        out.append(t.sourceFolder);
    return out;
}
} // namespace

// Several processes run tasks and write the log and the records at the same time: every line and every
// record arrives.
TEST(SharedFiles, ConcurrentWritersInSeveralProcessesLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kRuns = 25;
    for (int p = 1; p <= kProcesses; ++p)
        addElsewhere(QStringLiteral("/p%1").arg(p));

    QList<pid_t> children;
    for (int p = 1; p <= kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            MonitorModel model({});
            if (!model.LoadTaskList())
                ::_exit(3);
            for (int i = 0; i < kRuns; ++i) {
                model.render(num(1, p));
                model.render(txt(4, QStringLiteral("p%1-run%2").arg(p).arg(i)));
                model.render(num(2, p));
                model.render(num(8, p));
            }
            ::_exit(0);
        }
        children.append(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    MonitorModel model({});
    model.setWindowVisible(true);
    model.LoadBackLog();
    const QString log = model.logLines().join('\n');
    EXPECT_EQ(model.logLines().size(), kProcesses * kRuns * 5);
    for (int p = 1; p <= kProcesses; ++p) {
        for (int i = 0; i < kRuns; ++i)
            EXPECT_EQ(log.count(QStringLiteral("\"p%1-run%2\"").arg(p).arg(i)), 1) << p << " " << i;
    }
    model.LoadRecordList();
    ASSERT_EQ(model.records().size(), kProcesses * kRuns);
    for (int p = 1; p <= kProcesses; ++p) {
        const auto ofTask = std::count_if(
            model.records().begin(), model.records().end(), [p](const RunRecord& r) { return r.TaskId == p; });
        EXPECT_EQ(ofTask, kRuns) << p;
    }
}

// Modify and delete work on the file as it is now, so a task that another program added is kept.
TEST(SharedFiles, ChangesKeepTasksAddedElsewhereAndRowStates)
{
    addElsewhere("/one");
    addElsewhere("/two");
    MonitorModel model({});
    ASSERT_TRUE(model.LoadTaskList());
    model.render(num(1, 2)); // task 2 is running
    addElsewhere("/three");

    QString error;
    ASSERT_TRUE(model.modifyTask(0, task("/one changed"), &error)) << error.toStdString();
    EXPECT_EQ(sources(MonitorModel::taskFilePath()), QStringList({ "/one changed", "/two", "/three" }));
    ASSERT_EQ(model.rows().size(), 3);
    EXPECT_EQ(model.rows()[1].task.RunState, 1);
    EXPECT_EQ(model.rows()[1].picture, RowPicture::Running);

    model.setSelected(0, true);
    ASSERT_TRUE(model.deleteSelectedTasks(&error)) << error.toStdString();
    EXPECT_EQ(sources(MonitorModel::taskFilePath()), QStringList({ "/two", "/three" }));
    EXPECT_EQ(model.rows().size(), 2);
    EXPECT_EQ(model.rows()[0].task.TaskId, 2);
}

// The file manager's task list renumbers every task when it saves: a task this list read under id 2 may be
// task 1 by the time it is changed or deleted here, and id 2 another task.
TEST(SharedFiles, ChangesFindTheirTaskAfterTheFileWasRenumbered)
{
    for (const char* source : { "/x", "/y", "/z" })
        addElsewhere(source);
    MonitorModel model({});
    ASSERT_TRUE(model.LoadTaskList());
    // Elsewhere: "/x" deleted and the rest renumbered 1, 2, as the task manager saves.
    const auto renumberWithout = [](const QString& gone) {
        ASSERT_FALSE(updateTaskFile(MonitorModel::taskFilePath(), [&](TaskFile& f) -> std::optional<QString> {
            QList<BackupTask> kept;
            for (const BackupTask& t : f.tasks()) {
                if (t.sourceFolder != gone)
                    kept.append(t);
            }
            QByteArray empty(TaskFile::kHeaderSize, '\0'); // a new file: ids start again at 1
            empty.replace(0, 8, QByteArray::fromHex("0300737edc040000"));
            f = TaskFile::fromBytes(empty);
            for (const BackupTask& t : kept)
                f.AddTask(t);
            return std::nullopt;
        }));
    };
    renumberWithout("/x");

    model.setSelected(1, true); // "/y", read as task 2, which is "/z" in the file now
    QString error;
    ASSERT_TRUE(model.deleteSelectedTasks(&error)) << error.toStdString();
    EXPECT_EQ(sources(MonitorModel::taskFilePath()), QStringList({ "/z" }));
    ASSERT_EQ(model.rows().size(), 1);

    addElsewhere("/w"); // task 3
    ASSERT_TRUE(model.ReloadTaskList());
    renumberWithout("/nothing"); // "/z" is 1 now, "/w" 2
    ASSERT_TRUE(model.modifyTask(0, task("/z changed"), &error)) << error.toStdString();
    EXPECT_EQ(sources(MonitorModel::taskFilePath()), QStringList({ "/z changed", "/w" }));
}

// A damaged backup.dat is copied aside before the reset question; kept, it shows its whole tasks and
// refuses every change with the reason.
TEST(SharedFiles, DamagedTaskFileIsCopiedAsideBeforeTheQuestionAndRefusesChanges)
{
    const QString path = MonitorModel::taskFilePath();
    const QByteArray original = readBytes(sharedFixture("backup_short.dat"));
    writeBytes(path, original);
    const QDateTime at(QDate(2026, 12, 13), QTime(1, 2, 3));
    MonitorModel model({}, [at] { return at; });
    const QString aside = path + ".damaged-20261213-010203";

    int asked = 0;
    EXPECT_TRUE(model.LoadTaskList([&](const QString& question) {
        ++asked;
        EXPECT_TRUE(question.contains(path));
        EXPECT_EQ(readBytes(aside), original); // the copy is there before the question
        return false;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model.lastDamagedCopy().path, aside);
    EXPECT_EQ(model.rows().size(), 1);
    EXPECT_EQ(
        MonitorModel::taskFileDamage(), QStringLiteral("backup.dat: header says 3 tasks, file holds 1 whole task"));

    QString error;
    EXPECT_EQ(model.addTask(task("/new"), &error), 0);
    EXPECT_EQ(error, *MonitorModel::taskFileDamage());
    EXPECT_FALSE(model.modifyTask(0, task("/changed")));
    model.setSelected(0, true);
    EXPECT_FALSE(model.deleteSelectedTasks());
    EXPECT_FALSE(model.SaveTaskList());
    EXPECT_EQ(readBytes(path), original);

    EXPECT_TRUE(model.ReloadTaskList([](const QString&) { return true; }));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(model.rows().isEmpty());
    EXPECT_EQ(readBytes(aside), original);
    EXPECT_EQ(model.addTask(task("/new"), &error), 1) << error.toStdString();
}

// A log that cannot be saved says so, and its lines wait for the next save.
TEST(SharedFiles, FailedLogSaveIsReportedAndItsLinesAreKept)
{
    MonitorModel model({});
    QStringList failures;
    QObject::connect(&model, &MonitorModel::saveFailed, [&](const QString& text) { failures.append(text); });
    model.render(txt(4, "kept"));
    QDir().mkpath(MonitorModel::logFilePath() + "/in-the-way");
    EXPECT_FALSE(model.SaveBackLog());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("BackLog.txt")) << failures[0].toStdString();

    QDir(MonitorModel::logFilePath()).removeRecursively();
    EXPECT_TRUE(model.SaveBackLog());
    const QString log = fromGbk(readBytes(MonitorModel::logFilePath()));
    EXPECT_TRUE(log.contains("kept"));
    EXPECT_TRUE(log.contains(QStringLiteral("！！！出错原因：") + MonitorModel::logFilePath())) << log.toStdString();
}

// A damaged BackRec.dat is copied aside before the next record goes in: one of another format starts
// again, one whose header counts records it does not hold keeps its whole records.
TEST(SharedFiles, DamagedRecordFileIsCopiedAsideBeforeTheNextRecord)
{
    RunRecord old;
    old.TaskId = 7;
    old.result = RunRecord::ResultCopyDone;
    QByteArray overcounted = QByteArray::fromHex("20674500010000001002000005000000"
                                                 "00000000")
        + old.encode();
    const struct {
        const char* what;
        QByteArray bytes;
        QList<qint32> idsAfter;
    } cases[] = {
        { "another format", "not a record file", { 1 } },
        { "a count beyond the file", overcounted, { 7, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = MonitorModel::recordFilePath();
        for (const QString& name : QDir(QFileInfo(path).path()).entryList({ "BackRec.dat*" }))
            QFile::remove(QFileInfo(path).path() + "/" + name);
        writeBytes(path, c.bytes);
        EXPECT_TRUE(MonitorModel::recordFileDamage().has_value());

        const QDateTime at(QDate(2026, 12, 13), QTime(4, 5, 6));
        MonitorModel model({}, [at] { return at; });
        BackupTask ran = task("/s");
        ran.TaskId = 1;
        model.LogBackupRecord(ran);
        EXPECT_EQ(readBytes(path + ".damaged-20261213-040506"), c.bytes);
        EXPECT_FALSE(MonitorModel::recordFileDamage().has_value());
        model.LoadRecordList();
        QList<qint32> ids;
        for (const RunRecord& r : model.records())
            ids.append(r.TaskId);
        EXPECT_EQ(ids, c.idsAfter);
    }
}
