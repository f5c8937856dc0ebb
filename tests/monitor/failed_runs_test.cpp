// Local runs whose copy or delete failed, rendered from their events: the exact log lines, the row's state
// and picture, the balloons and the run records. (The window tests drive the same failures from real files.)
#include "monitor/model/monitor_model.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {
// Closes each run section in the log. Lines are compared whole, so its length must match what the
// model writes exactly.
const QString kSep(34, QLatin1Char('='));
// The rule before a copy section's end line is one dash shorter than the one before a delete
// section's end line (kDeleteRule). Each case picks the rule for its section.
const QString kCopyRule = "   " + QString(37, QLatin1Char('-'));
const QString kDeleteRule = "   " + QString(38, QLatin1Char('-'));

// Builds a Backup-channel event that carries a number (here always the task id) and no text.
ProgressEvent num(int code, qint64 n)
{
    return { Channel::Backup, code, n, {} };
}
// Builds a Backup-channel event that carries text, with zero as its number.
ProgressEvent txt(int code, const QString& t)
{
    return { Channel::Backup, code, 0, t };
}
} // namespace

TEST(FailedLocalRuns, CopyAndDeleteFailuresReachLogRowRecordsAndBalloons)
{
    // One scenario: the events fed in order, plus every outcome they must leave. The outcomes are
    // the log lines, the row's final state and picture, the record results in file order, and the
    // balloon titles in emission order.
    struct Case {
        const char* name;
        qint16 deleteMode;
        QList<ProgressEvent> events;
        QStringList lines; // the log after the start line
        qint32 runState;
        int picture;
        QList<qint32> results;
        QStringList balloonTitles;
    };
    // The clock never moves within a case, so every end line and balloon title starts with this
    // same stamp.
    const QString start = "[ID:3]2008-05-12 16:00:02";
    const std::vector<Case> cases {
        { "copy failed, no delete rule", 0,
            { num(1, 3), txt(4, "a.txt"), txt(9, "/mnt/bak/"), num(11, 3), num(2, 3), num(8, 3) },
            { "      *备份中：备份文件\"a.txt\"！", "   ！！！备份出错：备份目录\"/mnt/bak/\"时出错！", kCopyRule,
                start + "[备份出错]/home/work--->/mnt/bak", kSep },
            3, 8, { 4 }, { start + "[备份出错]" } },
        { "copied, delete failed", 2,
            { num(1, 3), txt(7, "/mnt/bak/"), num(2, 3), txt(10, "/home/work/"), num(12, 3), num(8, 3) },
            { "   -->备份中：备份目录\"/mnt/bak/\"完成！", kCopyRule, start + "[备份完成]/home/work--->/mnt/bak", kSep,
                "   ！！！删除出错：删除原目录\"/home/work/\"中的文件时出错！", kDeleteRule,
                start + "[删除出错]/home/work", kSep },
            4, 9, { 1, 8 }, { start + "[备份完成]", start + "[删除出错]" } },
        { "a pipe left out, not a failure", 0,
            { num(1, 3), txt(31, "/home/work/pipe：命名管道不是普通文件，已跳过"), txt(7, "/mnt/bak/"), num(2, 3),
                num(8, 3) },
            { "      *跳过：/home/work/pipe：命名管道不是普通文件，已跳过", "   -->备份中：备份目录\"/mnt/bak/\"完成！",
                kCopyRule, start + "[备份完成]/home/work--->/mnt/bak", kSep },
            0, 10, { 1 }, { start + "[备份完成]" } },
    };
    // Each case builds its own home directory, task file and model, so the exact record and
    // balloon lists cannot pick up an earlier case's output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir home;
        // BRINDLE_HOME is set before any model path is asked for. The task, record and log paths
        // below are then read while it is in force.
        ScopedEnv env("BRINDLE_HOME", home.path().toLocal8Bit());
        BackupTask task = BackupTask::newTaskDefaults();
        task.TaskId = 3;
        task.sourceFolder = "/home/work";
        task.destFolder = "/mnt/bak";
        task.DeleteMode = c.deleteMode;
        {
            TaskFile file(MonitorModel::taskFilePath(), TaskFile::OpenCreate);
            file.AddTaskKeepId(task);
            ASSERT_TRUE(file.SaveToFile(MonitorModel::taskFilePath()));
        }
        const QDateTime clock(QDate(2008, 5, 12), QTime(16, 0, 2));
        // Only the injected clock is used here. It always returns 16:00:02, which is why every
        // stamp in the expected lines is the same.
        MonitorModel model([](const BackupTask&) {}, [&] { return clock; });
        ASSERT_TRUE(model.LoadTaskList());
        // With the window visible, the log view keeps its lines after the end-of-run save. That
        // lets logLines be compared here.
        model.setWindowVisible(true);
        QStringList balloons;
        QObject::connect(
            &model, &MonitorModel::balloon, [&](const QString& title, const QString&) { balloons.append(title); });
        for (const ProgressEvent& e : c.events)
            model.render(e);

        // mid(2) drops the separator and the start line written when the run begins.
        EXPECT_EQ(model.logLines().mid(2), c.lines);
        EXPECT_EQ(model.rows()[0].task.RunState, c.runState);
        EXPECT_EQ(model.rows()[0].picture, c.picture);
        EXPECT_EQ(balloons, c.balloonTitles);
        QList<qint32> results;
        // The record file is opened anew after the events, so it holds every record the run
        // appended.
        RunRecordFile records(MonitorModel::recordFilePath(), RunRecordFile::OpenRead);
        for (const RunRecord& r : records.readAllRecords())
            results.append(r.result);
        EXPECT_EQ(results, c.results);
        // Whether the run failed or not, every case must leave no run active.
        EXPECT_EQ(model.ActiveRunCount(), 0);
    }
}
