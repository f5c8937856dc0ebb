// Worker threads: start codes, the job lock between runs, a server lost mid-run, and task runs.
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_task_start.h"
#include "ftpsync/ftp_workers.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Generous bounds on waits for other threads: a hang fails the test instead of stalling the suite.
constexpr int kWaitMs = 60000;

QString line(const ProgressEvent& e)
{
    return QString::number(e.code) + u' ' + (e.text.isEmpty() ? QString::number(e.number) : e.text);
}

// Records events; the worker that posts the held event waits there until release().
class GateSink : public ProgressSink {
public:
    explicit GateSink(QString held = {})
        : m_held(std::move(held))
    {
    }

    void post(ProgressEvent event) override
    {
        std::unique_lock lock(m_mutex);
        m_lines << line(event);
        m_changed.notify_all();
        if (!m_held.isEmpty() && m_lines.last() == m_held)
            m_changed.wait(lock, [this] { return m_released; });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    bool waitFor(const QString& wanted)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_lines.contains(wanted); });
    }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    QString m_held;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_lines;
    bool m_released = false;
};

// Every file below root except hidden ones (a dropped upload leaves its hidden temporary behind).
QStringList visibleFilesBelow(const QString& root)
{
    QStringList result;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(root).relativeFilePath(it.next());
    result.sort();
    return result;
}

} // namespace

TEST(FtpWorkers, ASecondConnectionOnlyWhereItPaysForItsLogin)
{
    constexpr qint64 ms = 1000000;
    const struct {
        qint64 loginNs, perFileNs;
        qsizetype filesLeft;
        bool pays;
    } cases[] = {
        { 120 * ms, 1 * ms, 21, false }, // SSH on this machine: files are quick, the login is not
        { 400 * ms, 300 * ms, 21, true }, // a far server: the login is soon made up for
        { 5 * ms, 2 * ms, 21, true }, // FTP nearby: a cheap login
        { 10 * ms, 20 * ms, 1, false }, // nothing left to share
        { 10 * ms, 0, 100, false }, // files that took no measurable time
    };
    for (const auto& c : cases)
        EXPECT_EQ(secondConnectionPays(c.loginNs, c.perFileNs, c.filesLeft), c.pays)
            << c.loginNs << " " << c.perFileNs << " " << c.filesLeft;
}

TEST(FtpWorkers, SecondRunStartsAtOnceButWaitsForTheLock)
{
    TestDir root, local;
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    local.createFile("one/a.txt", "1");
    local.createFile("two/b.txt", "2");

    GateSink sink("106 /first"); // the first run stops right after it started, holding the lock
    FtpTreeRunParams first = server.treeParam(&sink, FtpUpload, "/first", local.filePath("one"));
    first.TaskId = 1;
    FtpTreeRunParams second = server.treeParam(&sink, FtpUpload, "/second", local.filePath("two"));
    second.TaskId = 2;

    ASSERT_EQ(StartFtpSync(first), 0);
    ASSERT_TRUE(sink.waitFor("106 /first"));
    ASSERT_EQ(StartFtpSync(second), 0);
    // The start code is there the moment the starter returns, while the first run still holds the lock.
    EXPECT_TRUE(sink.lines().contains("203 2"));
    EXPECT_EQ(FtpWorkerCount(), 2);

    sink.release();
    ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
    EXPECT_EQ(FtpWorkerCount(), 0);
    const QStringList lines = sink.lines();
    EXPECT_LT(lines.indexOf("203 2"), lines.indexOf("204 1"));
    EXPECT_LT(lines.indexOf("204 1"), lines.indexOf("106 /second"));
    EXPECT_EQ(lines.last(), "204 2");
    EXPECT_EQ(visibleFilesBelow(root.path()), (QStringList { "first/a.txt", "second/b.txt" }));
}

TEST(FtpWorkers, FileListWorkersCountThemselves)
{
    TestDir root, local;
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    const QString a = local.createFile("a.txt", "a");
    GateSink sink("2 " + a);
    ASSERT_TRUE(StartFtpTransfer(server.listParam(&sink, FtpFileListRunParams::ModeUpload, "/", { a })));
    ASSERT_TRUE(sink.waitFor("2 " + a));
    ASSERT_TRUE(StartFtpTransfer(server.listParam(&sink, FtpFileListRunParams::ModeUpload, "/", { a })));
    sink.release();
    ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
    // The second worker has number 2 and runs only once the first has released the lock.
    EXPECT_EQ(sink.lines(),
        (QStringList { "201 1", "2 " + a, "201 2", "3 " + a, "4 2", "202 1", "2 " + a, "3 " + a, "4 2", "202 2" }));
}

TEST(FtpWorkers, LostServerEndsTheRunAndTheNextRunProceeds)
{
    TestDir root, local;
    local.createFile("src/a.txt", "a");
    local.createFile("src/drop.bin", QByteArray(400000, 'd'));
    local.createFile("src/z.txt", "z");
    local.createFile("src/sub/b.txt", "b");
    {
        FtpTestServerOptions options;
        options.dropAfter = 100000; // the server dies in the middle of drop.bin
        FtpTestServer server(root.path(), options);
        ASSERT_TRUE(server.start());
        GateSink sink;
        FtpTreeRunParams p = server.treeParam(&sink, FtpUpload, "/up", local.filePath("src"));
        p.TaskId = 5;
        ASSERT_EQ(StartFtpSync(p), 0);
        ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
        ASSERT_TRUE(server.waitForExit());
        const QStringList lines = sink.lines();
        // The files after it fail at once instead of waiting for time-outs.
        EXPECT_TRUE(lines.contains("501 drop.bin"));
        EXPECT_TRUE(lines.contains("501 z.txt"));
        EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList { "503 5", "204 5" }));
        EXPECT_EQ(visibleFilesBelow(root.path()), QStringList { "up/a.txt" });
    }
    // A new server on the same files: the lock was released and the next run does its work.
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    GateSink sink;
    FtpTreeRunParams p = server.treeParam(&sink, FtpUpload, "/up", local.filePath("src"));
    p.TaskId = 6;
    ASSERT_EQ(StartFtpSync(p), 0);
    ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
    EXPECT_EQ(sink.lines().mid(sink.lines().size() - 2), (QStringList { "107 /up", "204 6" }));
    EXPECT_EQ(visibleFilesBelow(root.path()), (QStringList { "up/a.txt", "up/drop.bin", "up/sub/b.txt", "up/z.txt" }));
}

TEST(FtpTaskStart, FillsTheStartRecordFromTheTask)
{
    BackupTask task;
    task.TaskId = 42;
    task.sourceFolder = "/remote/src";
    task.destFolder = "/home/me/backup";
    task.sourceSite = { "ftpes://files.example.org", "alice", "pw-a", 2121 };
    task.destSite = { "upload.example.org", "bob", "pw-b", static_cast<qint16>(-15536) }; // port 50000
    task.OlderThanDays = 10;
    task.NameFilter = "*.txt";
    RecordingSink sink;

    struct Case {
        qint16 syncMode, filterFlags;
        int direction, compareFlags, filterKind;
    } cases[] = {
        { 1, 0, FtpDownload, 1, 0 },
        { 1, BackupTask::FilterCopyAll, FtpDownload, 0, 0 },
        { 2, BackupTask::FilterCopyAll | BackupTask::FilterNames, FtpUpload, 0, 2 },
        { 2, BackupTask::FilterOlderThan | BackupTask::FilterNames, FtpUpload, 1, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterFlags);
        task.SyncMode = c.syncMode;
        task.FilterFlags = c.filterFlags;
        const FtpTreeRunParams p = ftpTreeRunParamsFromTask(&sink, task);
        EXPECT_EQ(p.TaskId, 42);
        EXPECT_EQ(p.Window, &sink);
        EXPECT_EQ(p.Direction, c.direction);
        EXPECT_EQ(p.CompareFlags, c.compareFlags);
        EXPECT_EQ(p.FilterKind, c.filterKind);
        EXPECT_EQ(p.FilterDays, 10);
        EXPECT_EQ(p.FilterPattern, "*.txt");
        EXPECT_EQ(p.Policy, 0);
        const bool download = c.direction == FtpDownload;
        EXPECT_EQ(p.RemoteFolder, download ? "/remote/src" : "/home/me/backup");
        EXPECT_EQ(p.LocalFolder, download ? "/home/me/backup" : "/remote/src");
        EXPECT_EQ(p.Host, download ? "ftpes://files.example.org" : "upload.example.org");
        EXPECT_EQ(p.Port, download ? 2121 : 50000);
        EXPECT_EQ(p.User, download ? "alice" : "bob");
        EXPECT_EQ(p.Password, download ? "pw-a" : "pw-b");
    }
    EXPECT_TRUE(sink.events().isEmpty());
}

TEST(FtpTaskStart, RunsAnUploadTaskAndIgnoresOtherModes)
{
    TestDir root, local;
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    local.createFile("src/a.txt", "a");

    BackupTask task;
    task.TaskId = 3;
    task.SyncMode = 2;
    task.sourceFolder = local.filePath("src");
    task.destFolder = "/backup";
    task.destSite = { "127.0.0.1", FtpTestServer::kUser, FtpTestServer::kPassword, static_cast<qint16>(server.port()) };
    GateSink sink;
    ASSERT_TRUE(StartFtpSyncThread(&sink, task));
    ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
    const QStringList lines = sink.lines();
    EXPECT_EQ(lines.first(), "203 3");
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList { "107 /backup", "204 3" }));
    EXPECT_EQ(readBytes(root.filePath("backup/a.txt")), "a");

    task.SyncMode = 0;
    EXPECT_FALSE(StartFtpSyncThread(&sink, task));
    task.SyncMode = 5;
    EXPECT_FALSE(StartFtpSyncThread(&sink, task));
    EXPECT_EQ(sink.lines().size(), lines.size());
}
