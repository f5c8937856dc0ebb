/*
 * Checks that MonitorModel turns progress events from the Backup and FTP channels into exact
 * results: log lines, row states and pictures, balloons, run records and the GBK log file. A
 * Harness writes the tasks to the task file, loads them into a model whose clock it owns, shows
 * the window and collects balloons. Each test feeds events through render and then reads the model
 * and the files back. Time moves only when a test advances the harness clock, so every stamp in
 * the expected lines is exact. The cases cover a full copy-and-delete run, failures, control
 * characters in folder names, when the log is saved, an unknown task id and the 3000-line cap.
 */
#include "monitor/model/monitor_model.h"
#include "support/test_support.h"
#include "util/gbk.h"

#include <gtest/gtest.h>

namespace {
const QString kSep(34, QLatin1Char('='));

// Every task gets the same folders, so the expected lines differ only by id, delete mode and
// SyncMode.
BackupTask task(qint32 id, qint16 deleteMode = 0, qint16 mode = 0)
{
    BackupTask t = BackupTask::newTaskDefaults();
    t.TaskId = id;
    t.sourceFolder = QStringLiteral("/home/work");
    t.destFolder = QStringLiteral("/mnt/bak");
    t.DeleteMode = deleteMode;
    t.SyncMode = mode;
    return t;
}

// The channel defaults to Backup. FTP events must name Channel::Ftp.
ProgressEvent num(int code, qint64 n, Channel c = Channel::Backup)
{
    return { c, code, n, {} };
}
ProgressEvent txt(int code, const QString& t, Channel c = Channel::Backup)
{
    return { c, code, 0, t };
}

struct Harness {
    // Tests advance this field between feeds. The model's clock lambda reads it on every call, so
    // the new time shows in later stamps.
    QDateTime clock = QDateTime(QDate(2008, 5, 12), QTime(16, 0, 2));
    MonitorModel model { [](const BackupTask&) {}, [this] { return clock; } };
    QList<std::pair<QString, QString>> balloons;

    // ASSERT_* cannot be used in a constructor, so failures in the setup are recorded with
    // EXPECT_* and the test goes on.
    explicit Harness(const QList<BackupTask>& tasks)
    {
        TaskFile file(MonitorModel::taskFilePath(), TaskFile::OpenCreate);
        for (const auto& t : tasks)
            file.AddTaskKeepId(t);
        EXPECT_TRUE(file.SaveToFile(MonitorModel::taskFilePath()));
        EXPECT_TRUE(model.LoadTaskList());
        // The window starts visible, so lines stay in logLines after a save. One test hides it
        // afterwards.
        model.setWindowVisible(true);
        QObject::connect(&model, &MonitorModel::balloon, [this](const QString& title, const QString& text) {
            balloons.append({ title, text });
        });
    }
    void feed(const QList<ProgressEvent>& events)
    {
        for (const auto& e : events)
            model.render(e);
    }
    // Opens the record file on each call, so it sees every record appended up to now.
    QList<RunRecord> records()
    {
        RunRecordFile f(MonitorModel::recordFilePath(), RunRecordFile::OpenRead);
        return f.readAllRecords();
    }
};
} // namespace

TEST(Renderer, LocalRunWithDeleteRuleLogsRecordsAndIdles)
{
    Harness h({ task(3, 1) });
    h.feed({ num(1, 3), txt(4, "a.txt"), txt(4, "b.txt"), txt(7, "/mnt/bak/") });
    // Mid-copy, before the end events, the row shows its running values and the run counts as
    // active.
    EXPECT_EQ(h.model.rows()[0].task.RunState, 1);
    EXPECT_EQ(h.model.rows()[0].picture, 3);
    EXPECT_EQ(h.model.ActiveRunCount(), 1);
    h.clock = h.clock.addSecs(7);
    // This event moves the row to state 2 and picture 1. The delete events still follow for the
    // same run.
    h.feed({ num(2, 3) });
    EXPECT_EQ(h.model.rows()[0].task.RunState, 2);
    EXPECT_EQ(h.model.rows()[0].picture, 1);
    h.clock = h.clock.addSecs(1);
    h.feed({ txt(6, "a.txt"), txt(5, "/home/work/"), num(8, 3) });

    const QStringList expected = {
        kSep,
        "[ID:3]2008-05-12 16:00:02[开始备份]/home/work--->/mnt/bak",
        "      *备份中：备份文件\"a.txt\"！",
        "      *备份中：备份文件\"b.txt\"！",
        "   -->备份中：备份目录\"/mnt/bak/\"完成！",
        "   " + QString(37, '-'),
        "[ID:3]2008-05-12 16:00:09[备份完成]/home/work--->/mnt/bak",
        kSep,
        "      *删除中：删除文件\"a.txt\"！",
        "   -->删除中：删除原目录\"/home/work/\"中的文件完成！",
        "   " + QString(38, '-'),
        "[ID:3]2008-05-12 16:00:10[删除完成]/home/work",
        kSep,
    };
    // The log was saved at the end of the run; the window is visible, so the log view keeps its lines.
    EXPECT_EQ(h.model.logLines(), expected);
    EXPECT_EQ(h.model.rows()[0].task.RunState, 0);
    EXPECT_EQ(h.model.rows()[0].picture, 10);
    EXPECT_EQ(h.model.ActiveRunCount(), 0);
    // One balloon per half: copy end, then delete end. Only the first is checked in full.
    ASSERT_EQ(h.balloons.size(), 2);
    EXPECT_EQ(h.balloons[0].first, "[ID:3]2008-05-12 16:00:09[备份完成]");
    EXPECT_EQ(h.balloons[0].second, "/home/work--->/mnt/bak");

    const auto records = h.records();
    ASSERT_EQ(records.size(), 2);
    // One record per half, in order: result 1 for the copy and 2 for the delete. The delete record
    // is stamped with its own end time.
    EXPECT_EQ(records[0].result, 1);
    EXPECT_EQ(records[1].result, 2);
    EXPECT_EQ(records[1].time, QDateTime(QDate(2008, 5, 12), QTime(16, 0, 10)));
    EXPECT_EQ(h.model.records().size(), 2); // reloaded at the end, the window being visible

    // Each line is GBK-encoded and ended by CR LF. The file must equal exactly these bytes, so it
    // holds this run alone.
    QByteArray onDisk;
    for (const auto& line : expected)
        onDisk += toGbk(line) + "\r\n";
    EXPECT_EQ(readBytes(MonitorModel::logFilePath()), onDisk);
}

TEST(Renderer, MissingSourceFailedZipAndFailedFtpEndInErrorRecords)
{
    Harness h({ task(1), task(2, 0, 3), task(3, 0, 2) });
    // Task 1's run has event 13 between its start and end. The two lines after the separator and
    // start line are then the source error and its end line.
    h.feed({ num(1, 1), num(13, 1), num(2, 1), num(8, 1) });
    EXPECT_EQ(h.model.logLines().mid(2, 2),
        QStringList({ "   ！！！源目录错误：没有发现源目录[/home/work]，请确认！",
            "[ID:1]2008-05-12 16:00:02[源目录出错]/home/work" }));
    EXPECT_EQ(h.balloons.last().second, "没有发现源目录[/home/work]");
    EXPECT_EQ(h.model.rows()[0].task.RunState, 5);
    EXPECT_EQ(h.model.rows()[0].picture, 8);

    h.feed({ num(14, 2), txt(19, "/mnt/bak/data[08-05-12-1600].zip"), txt(16, "a.txt"), txt(21, "b.txt"), num(20, 2),
        num(15, 2) });
    EXPECT_TRUE(h.model.logLines().contains("      *压缩文件\"b.txt\"错误!!"));
    EXPECT_TRUE(h.model.logLines().contains("    *建立压缩文件\"/mnt/bak/data[08-05-12-1600].zip\"！"));
    EXPECT_TRUE(h.model.logLines().contains("[ID:2]2008-05-12 16:00:02[压缩备份出错]/home/work--->/mnt/bak"));

    // The FTP section's rule before the end line is one space and 37 dashes, not the three spaces
    // of the backup rules.
    h.feed({ num(203, 3, Channel::Ftp), txt(104, "/up", Channel::Ftp), txt(501, "c.txt", Channel::Ftp),
        txt(30, "c.txt：550 Permission denied", Channel::Ftp), txt(31, "/home/work/l：是符号链接", Channel::Ftp),
        num(503, 3, Channel::Ftp), txt(105, "/up", Channel::Ftp), num(204, 3, Channel::Ftp) });
    const QStringList tail = h.model.logLines().mid(h.model.logLines().size() - 10);
    EXPECT_EQ(tail,
        QStringList({ kSep, "[ID:3]2008-05-12 16:00:02[开始FTP传输]/home/work--->/mnt/bak", "  开始上传目录【/up】...",
            "   ****文件【c.txt】传输出错****！", "      ！！！出错原因：c.txt：550 Permission denied",
            "      *跳过：/home/work/l：是符号链接", "  完成目录【/up】上传", " " + QString(37, '-'),
            "[ID:3]2008-05-12 16:00:02[FTP传输出错]/home/work--->/mnt/bak", kSep }));
    EXPECT_EQ(h.model.rows()[2].picture, 8);

    QList<qint32> results;
    for (const auto& r : h.records())
        results.append(r.result);
    // All three runs end in failure, each with result 4.
    EXPECT_EQ(results, QList<qint32>({ 4, 4, 4 }));
}

// Folder names may hold any byte but "/": a line feed in one must not start a forged log line, nor an escape
// sequence reach the terminal of "keepwell run". They are shown escaped, as "keepwell list" shows them.
TEST(Renderer, ControlCharactersInTaskPathsAreEscapedInLinesBalloonsAndTheLogFile)
{
    const QString hostile = QStringLiteral("/home/a\n[ID:9]2008-05-12 16:00:02[备份完成]\x1b[31m\a");
    // The same path as shown: the line feed becomes \n, ESC becomes \x1B and BEL becomes \x07.
    const QString shown = QStringLiteral("/home/a\\n[ID:9]2008-05-12 16:00:02[备份完成]\\x1B[31m\\x07");
    QList<BackupTask> tasks = { task(1), task(2, 0, 3), task(3, 0, 1) };
    for (BackupTask& t : tasks)
        t.sourceFolder = hostile;
    Harness h(tasks);
    h.feed({ num(1, 1), num(13, 1), num(2, 1), num(8, 1) });
    h.feed({ num(14, 2), num(15, 2) });
    h.feed({ num(203, 3, Channel::Ftp), txt(106, hostile, Channel::Ftp), txt(109, hostile, Channel::Ftp),
        txt(2, "f\x1b.txt", Channel::Ftp), num(204, 3, Channel::Ftp) });

    const auto hasControl = [](const QString& text) {
        // Flags C0 control characters and DEL. Any of them in a line or balloon fails the test.
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    };
    for (const QString& line : h.model.logLines())
        EXPECT_FALSE(hasControl(line)) << line.toStdString();
    for (const auto& [title, text] : h.balloons)
        EXPECT_FALSE(hasControl(title + text)) << (title + text).toStdString();
    EXPECT_TRUE(h.model.logLines().contains("[ID:1]2008-05-12 16:00:02[开始备份]" + shown + "--->/mnt/bak"));
    EXPECT_TRUE(h.model.logLines().contains("  同步更新目录【" + shown + "】..."));
    // The forged entry must not stand as a line of its own.
    EXPECT_FALSE(h.model.logLines().contains("[ID:9]2008-05-12 16:00:02[备份完成]"));
    // The log file holds the same lines, each ended by CR LF only.
    const QStringList fileLines
        = fromGbk(readBytes(MonitorModel::logFilePath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(fileLines, h.model.logLines());
    // The record keeps the folder as the task has it: it names the folder, not a line.
    EXPECT_EQ(h.records()[0].sourceFolder, hostile);
}

TEST(Renderer, TwoRunsInARowSaveTheLogTwiceAndOverlappingRunsOnce)
{
    Harness h({ task(1), task(2) });
    // With the window hidden, the view is emptied after each save. It is reloaded from the file
    // when the next run starts.
    h.model.setWindowVisible(false);
    QList<int> counts;
    h.feed({ num(1, 1), num(2, 1) });
    counts.append(h.model.ActiveRunCount());
    h.feed({ num(8, 1) });
    counts.append(h.model.ActiveRunCount());
    EXPECT_TRUE(h.model.logLines().isEmpty()); // hidden: emptied after the save
    const QByteArray afterFirst = readBytes(MonitorModel::logFilePath());
    EXPECT_FALSE(afterFirst.isEmpty());
    h.feed({ num(1, 2) });
    counts.append(h.model.ActiveRunCount());
    // For example, if the first save wrote N lines, the view holds those N lines plus the new
    // separator and start line, N+2 in all.
    EXPECT_EQ(h.model.logLines().size(), afterFirst.count("\r\n") + 2); // reloaded, then the start lines
    h.feed({ num(2, 2), num(8, 2) });
    counts.append(h.model.ActiveRunCount());
    EXPECT_EQ(counts, QList<int>({ 1, 0, 1, 0 }));
    // The second run appended to the file rather than replacing it.
    EXPECT_GT(readBytes(MonitorModel::logFilePath()).size(), afterFirst.size());

    // Two FTP runs started together: the log is written only when the second has ended.
    h.feed({ num(203, 1, Channel::Ftp), num(203, 2, Channel::Ftp) });
    EXPECT_EQ(h.model.ActiveRunCount(), 2);
    const QByteArray before = readBytes(MonitorModel::logFilePath());
    h.feed({ num(204, 1, Channel::Ftp) });
    // One of the two overlapping runs is still active, so the file must stay unchanged.
    EXPECT_EQ(readBytes(MonitorModel::logFilePath()), before);
    h.feed({ num(204, 2, Channel::Ftp) });
    EXPECT_NE(readBytes(MonitorModel::logFilePath()), before);
}

TEST(Renderer, UnknownTaskChangesNoRowButEndsTheRun)
{
    Harness h({ task(1) });
    // Task 99 is not in the list, so no row changes and no record is written. The end event still
    // closes the run.
    h.feed({ num(1, 99), num(11, 99), num(2, 99), num(8, 99) });
    EXPECT_EQ(h.model.rows()[0].task.RunState, 0);
    EXPECT_EQ(h.model.ActiveRunCount(), 0);
    EXPECT_TRUE(h.records().isEmpty());
    // An FTP event with code 1 and the unknown id appends this line as the last one.
    h.feed({ num(1, 99, Channel::Ftp) });
    EXPECT_EQ(h.model.logLines().last(), "****连接意外中断****！！");
}

TEST(RunLog, KeepsTheLast3000LinesAndLoadsCrLfGbk)
{
    Harness h({});
    for (int i = 0; i < 3100; ++i)
        h.model.render(txt(4, QString::number(i)));
    ASSERT_TRUE(h.model.SaveBackLog());
    EXPECT_EQ(h.model.logLines().size(), 3000);
    EXPECT_EQ(h.model.logLines().first(), "      *备份中：备份文件\"100\"！");
    // The view is emptied and then reloaded from the file. It must come back with the same 3000
    // lines, ending at 3099.
    h.model.clearLogLines();
    h.model.LoadBackLog();
    EXPECT_EQ(h.model.logLines().size(), 3000);
    EXPECT_EQ(h.model.logLines().last(), "      *备份中：备份文件\"3099\"！");
}
