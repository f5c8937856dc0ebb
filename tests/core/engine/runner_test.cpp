// The job runner: workers by mode, the hand-over of the task, and runs serialised by the job lock,
// within one process and across two.
#include "engine/folder_walk.h"
#include "engine/runner.h"
#include "platform/job_lock.h"
#include "platform/temp_names.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        task.sourceFolder = src.path();
        task.destFolder = dst.path();
        task.TaskId = 7;
        task.SyncMode = 0;
    }
    void TearDown() override
    {
        waitForBackupRuns();
        setFtpSyncStarter(nullptr);
        resetRunStops();
    }

    TestDir src;
    TestDir dst;
    BackupTask task;
    RecordingSink sink;
};

// Waits (without a time assertion) until the kernel shows waiters blocked on an flock of path.
bool waitUntilSomeoneWaitsFor(const QString& path, int waiters = 1)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QByteArray inode = ":" + QByteArray::number(quint64(st.st_ino)) + " ";
    QDeadlineTimer deadline(120'000);
    while (!deadline.hasExpired()) {
        QFile locks("/proc/locks");
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        int seen = 0;
        for (const QByteArray& line : locks.readAll().split('\n')) {
            if (line.contains("->") && line.contains("FLOCK") && line.contains(inode))
                ++seen;
        }
        if (seen >= waiters)
            return true;
        QThread::msleep(5);
    }
    return false;
}

// The code-1 and code-8 events of the runs, in order, as (code, task id) pairs.
QList<QPair<int, qint64>> startsAndEnds(const QList<ProgressEvent>& events)
{
    QList<QPair<int, qint64>> result;
    for (const auto& e : events) {
        if (e.code == BackupCode::RunStarted || e.code == BackupCode::RunEnded)
            result.append({ e.code, e.number });
    }
    return result;
}

} // namespace

TEST_F(RunnerTest, LocalTaskRunsInTheBackground)
{
    src.createFile("a.txt", "a");
    ASSERT_TRUE(RunBackupTask(&sink, task));
    waitForBackupRuns();
    EXPECT_EQ(runningBackupRuns(), 0);
    EXPECT_EQ(sink.codes(), (QList<int> { 1, 4, 7, 2, 8 }));
    EXPECT_EQ(sink.events().first().number, 7);
    EXPECT_EQ(readBytes(dst.filePath("a.txt")), "a");
}

TEST_F(RunnerTest, ModesWithoutAWorkerStartNothing)
{
    for (qint16 mode : { qint16(5), qint16(-1), qint16(1), qint16(2) }) {
        task.SyncMode = mode;
        EXPECT_FALSE(RunBackupTask(&sink, task)) << mode;
    }
    waitForBackupRuns();
    EXPECT_TRUE(sink.events().isEmpty());

    // The FTP modes go to the starter the FTP run registers.
    QList<qint16> started;
    setFtpSyncStarter([&](ProgressSink* s, const BackupTask& t) {
        EXPECT_EQ(s, &sink);
        started.append(t.SyncMode);
        return true;
    });
    task.SyncMode = 1;
    EXPECT_TRUE(RunBackupTask(&sink, task));
    task.SyncMode = 2;
    EXPECT_TRUE(RunBackupTask(&sink, task));
    EXPECT_EQ(started, (QList<qint16> { 1, 2 }));
}

TEST_F(RunnerTest, WorkerRunsOnItsOwnCopyOfTheTask)
{
    src.createFile("original.txt", "from the task as handed over");
    TestDir other;
    other.createFile("changed.txt", "from the record changed afterwards");
    {
        JobLock held; // the worker waits for it after taking its copy
        ASSERT_TRUE(held.held());
        ASSERT_TRUE(RunBackupTask(&sink, task));
        task.sourceFolder = other.path();
        task.TaskId = 99;
        EXPECT_EQ(runningBackupRuns(), 1);
        EXPECT_TRUE(sink.events().isEmpty());
    }
    waitForBackupRuns();
    EXPECT_TRUE(QFileInfo::exists(dst.filePath("original.txt")));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("changed.txt")));
    EXPECT_EQ(startsAndEnds(sink.events()), (QList<QPair<int, qint64>> { { 1, 7 }, { 8, 7 } }));
}

TEST_F(RunnerTest, RunsPostedBackToBackDoNotOverlap)
{
    for (int i = 0; i < 300; ++i)
        src.createFile(QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(500, 'x'));
    BackupTask second = task;
    TestDir dst2;
    second.destFolder = dst2.path();
    second.TaskId = 8;
    ASSERT_TRUE(RunBackupTask(&sink, task));
    ASSERT_TRUE(RunBackupTask(&sink, second));
    waitForBackupRuns();

    const auto marks = startsAndEnds(sink.events());
    ASSERT_EQ(marks.size(), 4);
    // Whichever got the lock first ends before the other starts.
    EXPECT_EQ(marks[0].first, 1);
    EXPECT_EQ(marks[1], qMakePair(8, marks[0].second));
    EXPECT_EQ(marks[2].first, 1);
    EXPECT_NE(marks[2].second, marks[0].second);
    EXPECT_EQ(marks[3], qMakePair(8, marks[2].second));
    EXPECT_EQ(sink.codes().count(4), 20); // ten folders copied whole into each destination
}

TEST_F(RunnerTest, ARunWaitsForTheLockHeldByAnotherProcess)
{
    const QString flock = QStandardPaths::findExecutable("flock");
    if (flock.isEmpty())
        GTEST_SKIP() << "no flock command";
    src.createFile("a.txt", "a");
    const QString lockPath = JobLock::defaultPath();
    QProcess holder;
    holder.start(flock, { lockPath, "sh", "-c", "echo held; exec cat" });
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(60'000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    ASSERT_TRUE(RunBackupTask(&sink, task));
    ASSERT_TRUE(waitUntilSomeoneWaitsFor(lockPath));
    EXPECT_TRUE(sink.events().isEmpty()); // blocked on the other process's lock
    EXPECT_EQ(runningBackupRuns(), 1);

    holder.closeWriteChannel(); // cat ends, flock releases the lock
    ASSERT_TRUE(holder.waitForFinished(60'000));
    waitForBackupRuns();
    EXPECT_EQ(sink.codes(), (QList<int> { 1, 4, 7, 2, 8 }));
}

TEST_F(RunnerTest, ZipTaskRunsTheZipWorker)
{
    src.createFile("a.txt", "a");
    task.SyncMode = 3;
    task.archiveName = "data";
    ASSERT_TRUE(RunBackupTask(&sink, task));
    waitForBackupRuns();
    const QList<int> codes = sink.codes();
    ASSERT_FALSE(codes.isEmpty());
    EXPECT_EQ(codes.first(), 14);
    EXPECT_EQ(codes.last(), 15);
    EXPECT_TRUE(codes.contains(16));

    // The zip worker checks the mode itself.
    RecordingSink other;
    task.SyncMode = 0;
    EXPECT_TRUE(StartZipBackupThread(&other, task));
    waitForBackupRuns();
    EXPECT_TRUE(other.events().isEmpty());
}

namespace {

// Records the events and asks every run to stop once the first folder has been copied, as keepwell's
// SIGTERM handler does.
class StoppingSink : public RecordingSink {
public:
    void post(ProgressEvent event) override
    {
        if (event.code == BackupCode::FolderCopied)
            stopAllRuns();
        RecordingSink::post(std::move(event));
    }
};

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

// A run told to stop starts no further file, deletes no source file, and ends as a failed run that says
// why; what it copied is whole, under final names only.
TEST_F(RunnerTest, ARunToldToStopEndsBetweenFilesAsAFailedRun)
{
    for (int i = 0; i < 200; ++i)
        src.createFile(
            QStringLiteral("d%1/f%2.txt").arg(i % 40, 2, 10, QLatin1Char('0')).arg(i), QByteArray(2000, 'x'));
    for (int i = 0; i < 40; ++i) // existing folders: each is copied into on its own, one after the other
        dst.createDir(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
    task.DeleteMode = 2; // delete each source file once copied
    StoppingSink stopping;
    RunLocalSync(&stopping, task);

    const QList<ProgressEvent> events = stopping.events();
    QStringList reasons;
    for (const ProgressEvent& e : events) {
        if (e.code == BackupCode::ItemFailureReason)
            reasons.append(e.text);
    }
    EXPECT_EQ(
        reasons, (QStringList { src.path() + "：" + runStoppedReason(), src.path() + "：已停止，源文件没有删除" }));
    const QList<int> codes = stopping.codes();
    EXPECT_EQ(codes.mid(codes.size() - 6), (QList<int> { 30, 11, 2, 30, 12, 8 }));
    EXPECT_FALSE(codes.contains(BackupCode::FileDeleted));
    EXPECT_LT(codes.count(BackupCode::FolderCopied), 10) << "the run went on after the stop";

    const QStringList copied = filesUnder(dst.path());
    EXPECT_LT(copied.size(), 200);
    for (const QString& name : copied) {
        EXPECT_FALSE(isOurTemporaryName(QFileInfo(name).fileName().toUtf8().constData())) << name.toStdString();
        EXPECT_EQ(readBytes(dst.filePath(name)), readBytes(src.filePath(name))) << name.toStdString();
    }
    EXPECT_EQ(filesUnder(src.path()).size(), 200) << "no source file is deleted after a stop";
}

// Counts the folders a listing starts and asks every run to stop at the fifth.
std::atomic<int> g_foldersListed { 0 };
void stopAtTheFifthFolder(const QString&)
{
    if (++g_foldersListed == 5)
        stopAllRuns();
}

// A stop that comes while a large tree is still being listed ends the listing too, not only the copies
// after it: the run fails at once with the reason, and nothing is copied or deleted.
TEST_F(RunnerTest, ARunToldToStopWhileListingListsNoFurther)
{
    for (int i = 0; i < 60; ++i) {
        src.createFile(QStringLiteral("d%1/f.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        dst.createDir(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    task.DeleteMode = 2;
    g_foldersListed = 0;
    setFolderWalkHookForTests(stopAtTheFifthFolder);
    RunLocalSync(&sink, task);
    setFolderWalkHookForTests(nullptr);

    EXPECT_LT(g_foldersListed, 10) << "the listing went on after the stop";
    const QList<int> codes = sink.codes();
    EXPECT_EQ(codes, (QList<int> { 1, 30, 11, 2, 30, 12, 8 }));
    EXPECT_TRUE(filesUnder(dst.path()).isEmpty());
    EXPECT_EQ(filesUnder(src.path()).size(), 60);
}

// Runs still waiting for the job lock when keepwell stops give up without starting, while the lock is still
// held, and each ends as a failed run that says it did not start.
TEST_F(RunnerTest, RunsWaitingForTheLockGiveUpWhenCancelled)
{
    src.createFile("a.txt", "a");
    std::optional<JobLock> holder; // another holder: its own open file
    holder.emplace();
    ASSERT_TRUE(holder->held());
    BackupTask zip = task;
    zip.SyncMode = 3;
    zip.TaskId = 8;
    zip.archiveName = "data";
    RecordingSink zipSink;
    ASSERT_TRUE(RunBackupTask(&sink, task));
    ASSERT_TRUE(RunBackupTask(&zipSink, zip));
    ASSERT_TRUE(waitUntilSomeoneWaitsFor(JobLock::defaultPath(), 2));
    EXPECT_TRUE(sink.events().isEmpty());

    cancelWaitingRuns();
    waitForBackupRuns(); // with the lock still held
    EXPECT_EQ(sink.codes(), (QList<int> { 1, 30, 11, 2, 8 }));
    EXPECT_EQ(sink.events().value(1).text, src.path() + "：" + runNotStartedReason());
    EXPECT_EQ(zipSink.codes(), (QList<int> { 14, 30, 20, 15 }));
    EXPECT_TRUE(filesUnder(dst.path()).isEmpty());

    // A run started after the request does not start either, even with the lock free.
    RecordingSink later;
    holder.reset();
    ASSERT_TRUE(RunBackupTask(&later, task));
    waitForBackupRuns();
    EXPECT_EQ(later.codes(), (QList<int> { 1, 30, 11, 2, 8 }));
}

namespace {

// Marks the end of the copy phase in a trace: a write of a fixed text to /dev/null.
class MarkingSink : public ProgressSink {
public:
    void post(ProgressEvent e) override
    {
        if (e.code != BackupCode::CopyPhaseEnded)
            return;
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        [[maybe_unused]] const auto n = ::write(fd, "copy-phase-ended", 16);
        ::close(fd);
    }
};

} // namespace

// Runs only as the traced child of the test below: one local run between the folders it is given.
TEST(RunnerChild, LocalRunUnderTrace)
{
    const QByteArray folders = qgetenv("BRINDLE_TRACED_RUN");
    if (folders.isEmpty())
        GTEST_SKIP() << "runs only under the trace of LocalRunIsOnDiskBeforeItsCopyPhaseEnds";
    BackupTask task;
    task.TaskId = 1;
    task.sourceFolder = QString::fromUtf8(folders.split('|').value(0));
    task.destFolder = QString::fromUtf8(folders.split('|').value(1));
    MarkingSink sink;
    RunLocalSync(&sink, task);
}

TEST_F(RunnerTest, LocalRunIsOnDiskBeforeItsCopyPhaseEnds)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "no strace";
    for (int i = 0; i < 20; ++i)
        src.createFile(QStringLiteral("d%1/f%2.txt").arg(i % 4).arg(i), QByteArray(4096, 'x'));
    TestDir traceDir;
    const QString log = traceDir.filePath("trace");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLE_TRACED_RUN", src.path() + "|" + dst.path());
    // The leak checker cannot run under a tracer.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.start(strace,
        { "-f", "-qq", "-o", log, "-e", "trace=syncfs,fsync,fdatasync,renameat,renameat2,write", "-e", "signal=none",
            QCoreApplication::applicationFilePath(), "--gtest_filter=RunnerChild.LocalRunUnderTrace" });
    ASSERT_TRUE(child.waitForFinished(120'000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(readBytes(dst.filePath("d3/f19.txt")), QByteArray(4096, 'x'));

    // One syncfs, after the last file reached its name and before the copy phase is reported ended;
    // no file is synced one by one.
    int lastRename = -1, syncfs = -1, phaseEnded = -1, syncs = 0, fileSyncs = 0;
    const QList<QByteArray> lines = readBytes(log).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.contains(" renameat"))
            lastRename = i;
        else if (line.contains(" syncfs(") && line.trimmed().endsWith("= 0"))
            syncfs = i, ++syncs;
        else if (line.contains(" fsync(") || line.contains(" fdatasync("))
            ++fileSyncs;
        else if (line.contains("\"copy-phase-ended\""))
            phaseEnded = i;
    }
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(fileSyncs, 0);
    EXPECT_GT(lastRename, 0);
    EXPECT_GT(syncfs, lastRename);
    EXPECT_GT(phaseEnded, syncfs);
}
