// keepwell's command line, driven as a process on a data folder of the test.
#include "ftp_test_server.h"
#include "platform/temp_names.h"
#include "ssh_test_server.h"
#include "storage/task_file.h"
#include "support/test_support.h"
#include "util/gbk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Outcome of one finished program run: the exit code (-1 until set) and both output streams
// decoded as UTF-8.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// Fixture that starts the program as a child process on a fresh test folder; every helper passes
// "--home" with the data folder under that test folder, so no test touches a real user's data.
class KeepwellCli : public testing::Test {
protected:
    // Declared before home on purpose: members are built in declaration order, so dir exists when
    // home is computed from it; swapping the two lines would read an unconstructed TestDir.
    TestDir dir;
    // The folder is not created here; commands that save data are expected to make it. The
    // autostart and service tests assign another path before their first run.
    QString home = dir.filePath("home");

    // Runs one command to completion with "--home home" put first, so a test never repeats the
    // global option. A child that does not end within 60 s fails the test and names the arguments,
    // but the partial output is still returned.
    Result run(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        // KEEPWELL_BINARY is a compile-time path to the built program, turned into a QString by
        // QStringLiteral.
        p.start(QStringLiteral(KEEPWELL_BINARY), QStringList({ "--home", home }) + args);
        EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
        return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError()) };
    }
    // The one JSON document a command prints; a parse error fails the test.
    QJsonObject json(const QStringList& args, int expectedCode = 0)
    {
        // "--json" goes last, after the command's own options, which the program must accept in
        // that position.
        const Result r = run(args + QStringList({ "--json" }));
        // Stderr is printed on a mismatch, because that is where the program explains a non-zero
        // exit.
        EXPECT_EQ(r.code, expectedCode) << r.err.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        // An empty object comes back when parsing failed, so later lookups see null values instead
        // of crashing.
        return doc.object();
    }
    // Adds a task and returns the trimmed standard output; the tests treat that text as the new
    // task's id, for example "1" for the first add into an empty folder.
    QString add(const QStringList& args)
    {
        const Result r = run(QStringList({ "add" }) + args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
};
} // namespace

TEST_F(KeepwellCli, AddListRemoveWithUsageErrors)
{
    // Into an empty data folder the first task gets id 1, printed alone on standard output.
    EXPECT_EQ(add({ "--source", "/src", "--dest", "/dst", "--schedule", "daily" }), "1");
    EXPECT_EQ(
        add({ "--source", "/s2", "--dest", "/d2", "--mode", "zip", "--archive", "data.zip", "--keep", "5" }), "2");
    // The FTP password reaches "add" only through the environment, never as an argument.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KEEPWELL_FTP_PASSWORD", "s3cret");
    const Result up
        = run({ "add", "--source", "/s3", "--dest", "/remote", "--mode", "upload", "--host", "127.0.0.1" }, env);
    EXPECT_EQ(up.code, 0);
    // The secret must not be echoed back when the task is created.
    EXPECT_FALSE(up.out.contains("s3cret"));

    const Result list = run({ "list" });
    EXPECT_EQ(list.code, 0);
    // Only the first five tab-separated columns are compared (id, schedule text, mode text,
    // source, destination), because later columns such as the next due time depend on the clock.
    QStringList firstColumns;
    for (const QString& line : list.out.split('\n', Qt::SkipEmptyParts))
        firstColumns.append(line.section('\t', 0, 4));
    // A task added without --schedule or --mode shows the default schedule text, while zip and
    // upload modes get their own mode texts.
    EXPECT_EQ(firstColumns,
        QStringList({ "1\t每天\t本地同步\t/src\t/dst", "2\t默认\t本地压缩备份\t/s2\t/d2",
            "3\t默认\tFTP同步上传\t/s3\t/remote" }));
    // The listing must not reveal the stored password either.
    EXPECT_FALSE(list.out.contains("s3cret"));

    struct Case {
        QStringList args;
        int code;
    };
    // Every bad invocation, whether a missing option, a bad number, an unknown id or an unknown
    // command, must end with exit code 2, kept apart from the code 1 of a failed run.
    const Case usage[] = {
        { { "add", "--source", "/s" }, 2 }, // no destination
        { { "add", "--source", "/s", "--dest", "/d", "--mode", "upload" }, 2 }, // upload without a host
        { { "add", "--source", "/s", "--dest", "/d", "--mode", "zip" }, 2 }, // zip without an archive name
        { { "add", "--source", "/s", "--dest", "/d", "--minutes", "ten" }, 2 }, // not a number
        { { "add", "--source", "/s", "--dest", "/d", "--password", "x" }, 2 }, // passwords never on the command line
        { { "remove", "9" }, 2 },
        { { "run", "9" }, 2 },
        { { "frobnicate" }, 2 },
    };
    // The arguments are printed on a mismatch so the failing case can be told from the others.
    for (const Case& c : usage)
        EXPECT_EQ(run(c.args).code, c.code) << c.args.join(' ').toStdString();

    // Removing task 2 leaves tasks 1 and 3, so the listing below has two lines.
    EXPECT_EQ(run({ "remove", "2" }).code, 0);
    EXPECT_EQ(run({ "list" }).out.count('\n'), 2);
    // Ids are not reused after a removal.
    EXPECT_EQ(add({ "--source", "/s4", "--dest", "/d4" }), "4");
}

// A manual run of a task prints its log lines on standard output, and the exit code follows the
// run: 0 for success, 1 for a failed run.
TEST_F(KeepwellCli, RunPrintsTheLogAndExitsByTheRunsResult)
{
    dir.createFile("src/a.txt", "alpha");
    dir.createFile("src/sub/b.txt", "beta");
    // A manual schedule still allows "run" by id; the schedule only matters to a monitor.
    const QString good
        = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "manual" });
    // The source folder does not exist, so this task's run must fail.
    const QString missing = add({ "--source", dir.filePath("nowhere"), "--dest", dir.filePath("dst2") });

    const Result ok = run({ "run", good });
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    // The start line joins source and destination with "--->", with no spaces around it.
    EXPECT_TRUE(ok.out.contains("[开始备份]" + dir.filePath("src") + "--->" + dir.filePath("dst")));
    // The per-file line keeps its six-space indent, and the name is shown relative to the source.
    EXPECT_TRUE(ok.out.contains("      *备份中：备份文件\"a.txt\"！"));
    EXPECT_TRUE(ok.out.contains("[备份完成]"));
    // Subfolders are copied too: sub/b.txt reaches dst/sub/b.txt with its bytes unchanged.
    EXPECT_EQ(readBytes(dir.filePath("dst/sub/b.txt")), QByteArray("beta"));

    const Result bad = run({ "run", missing });
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.contains("[源目录出错]"));

    // Records are listed in run order, one line each: the id first, then the result code in column
    // 2 (counting from 0).
    const QStringList records = run({ "records" }).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[0].startsWith(good + "\t"));
    // Result 1 marks the successful run and result 4 the failed one, as the later records test
    // shows with the texts 成功 and 失败.
    EXPECT_EQ(records[0].section('\t', 2, 2), "1");
    EXPECT_EQ(records[1].section('\t', 2, 2), "4");

    const Result log = run({ "log" });
    EXPECT_TRUE(log.out.contains("[备份完成]"));
    EXPECT_TRUE(log.out.contains("[源目录出错]"));
    // The "log" command prints lines ending in a bare newline, while BackLog.txt on disk keeps
    // CRLF line ends, as the next check shows.
    EXPECT_FALSE(log.out.contains('\r'));
    EXPECT_TRUE(readBytes(home + "/BackLog.txt").contains("\r\n"));

    // A task of a mode no run knows starts nothing, and says so.
    QByteArray tasks = readBytes(home + "/backup.dat");
    // The byte at offset 800 of backup.dat is overwritten with 7; the expected message below shows
    // that the run reads this as task "good"'s backup mode.
    tasks[20 + 780] = 7;
    writeBytes(home + "/backup.dat", tasks);
    // An unknown mode is an exit of 1 with an explanation on stderr, not a usage error and not a
    // silent success.
    const Result unknown = run({ "run", good });
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains("task " + good + ": unknown backup mode 7, nothing was run"))
        << unknown.err.toStdString();
}

// A daemon runs an auto task that is due and ends cleanly with exit code 0 when it receives
// SIGTERM.
TEST_F(KeepwellCli, DaemonRunsDueTasksAndStopsOnSignal)
{
    dir.createFile("src/a.txt", "alpha");
    // An auto task with a 15-minute interval; the daemon treats it as due at start-up, so no test
    // time is spent waiting.
    add({ "--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "auto", "--minutes", "15" });

    // Started directly rather than through run(), because the test must read output while the
    // process lives and then signal it.
    QProcess daemon;
    daemon.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home, "daemon" });
    ASSERT_TRUE(daemon.waitForStarted());
    // An auto task is due once at start-up; wait for its end line.
    QString output;
    // At most 600 waits of up to 100 ms, about 60 s in all; waitForReadyRead returns early as soon
    // as output arrives, so the loop usually ends much sooner.
    for (int i = 0; i < 600 && !output.contains("[备份完成]"); ++i) {
        daemon.waitForReadyRead(100);
        output += QString::fromUtf8(daemon.readAllStandardOutput());
    }
    EXPECT_TRUE(output.contains("[备份完成]")) << output.toStdString();
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    // NormalExit together with code 0 shows the daemon catches SIGTERM and returns, instead of
    // being ended by the signal.
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    // The copy made by the daemon's run is still on disk after the shutdown.
    EXPECT_EQ(readBytes(dir.filePath("dst/a.txt")), QByteArray("alpha"));
}

namespace {
// Every file under folder, hidden ones too, by path relative to it.
QStringList filesUnder(const QString& folder)
{
    // Also used on folders that were never made (the zip case after a stop); the iterator then
    // finds nothing and the list stays empty.
    QStringList files;
    // Hidden and System are included so that dot-named temporary files and special files are
    // counted too; without them a temporary file could pass unseen.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

// True when any listed file's own name, without its folders, matches the program's pattern for its
// temporary files. The name goes through QFile::encodeName so the check sees the same bytes that
// were on disk.
bool anyTemporary(const QStringList& files)
{
    return std::any_of(files.begin(), files.end(),
        [](const QString& f) { return isOurTemporaryName(QFile::encodeName(QFileInfo(f).fileName()).constData()); });
}
} // namespace

// "keepwell run" ended by SIGTERM (a service manager) or SIGINT (Ctrl+C) while it copies: the run stops
// between files and ends as a failed run, with its log lines and record, no temporary file left and the
// exit code of the signal.
TEST_F(KeepwellCli, ARunEndedBySignalStopsBetweenFilesAndSaysSo)
{
    // Many folders that already exist in the destinations, so each is its own copy, one after another.
    QByteArray content;
    // Each number is appended as decimal digits, giving a few kilobytes of content that every
    // source file shares; a file copy therefore takes long enough for a signal to land between
    // files.
    for (int i = 0; i < 4000; ++i)
        content += QByteArray::number(i * 7919 % 10007);
    // 300 folders of 6 files each, 1800 files in all, the count checked against below.
    for (int f = 0; f < 300; ++f) {
        for (int i = 0; i < 6; ++i)
            dir.createFile(QStringLiteral("src/d%1/f%2.txt").arg(f, 3, 10, QLatin1Char('0')).arg(i), content);
        // Each destination folder exists beforehand, so every folder's copy is its own step, one
        // after another.
        dir.createDir(QStringLiteral("dst/d%1").arg(f, 3, 10, QLatin1Char('0')));
    }
    // The FTP server serves this folder; the remote path "/site" lands in root/site, which is the
    // upload case's dest.
    const QString root = dir.createDir("ftproot");
    FtpTestServer server(root);
    ASSERT_TRUE(server.start());
    auto env = QProcessEnvironment::systemEnvironment();
    // The same environment, and so the same FTP password, is used for every add and run of the
    // loop.
    env.insert("KEEPWELL_FTP_PASSWORD", FtpTestServer::kPassword);
    const QStringList site
        = { "--host", "127.0.0.1", "--port", QString::number(server.port()), "--user", FtpTestServer::kUser };
    const QString source = dir.filePath("src");
    struct Case {
        QString mode;
        QString dest; // where the run writes (a local folder, or the server's folder of the remote path)
        QStringList extra;
        int signal;
        QString mark; // the output line after which the signal is sent
        QString reason;
        QString end;
    };
    // One row per mode: the line after which the signal goes out, the stop reason, and the end
    // line each mode must print. The upload case uses SIGINT, the others SIGTERM.
    const Case cases[] = {
        { "local", dir.filePath("dst"), {}, SIGTERM, "完成！", "已停止，其余文件没有备份", "[备份出错]" },
        { "upload", root + "/site", site, SIGINT, "】传输结束！", "已停止，其余文件没有传输", "[FTP传输出错]" },
        { "zip", dir.filePath("zips"), { "--archive", "all.zip", "--level", "3" }, SIGTERM, "*建立压缩文件",
            "已停止，压缩文件没有建立", "[压缩备份出错]" },
    };
    // The cases share one data folder, so the records grow with each case and only the last record
    // belongs to the current one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        // For upload the task's destination is the remote path "/site", while c.dest is where that
        // path shows up on the server's disk.
        const Result added = run(QStringList { "add", "--source", source, "--dest",
                                     c.mode == "upload" ? QStringLiteral("/site") : c.dest, "--mode", c.mode }
                + c.extra,
            env);
        ASSERT_EQ(added.code, 0) << added.err.toStdString();

        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home, "run", added.out.trimmed() });
        ASSERT_TRUE(p.waitForStarted());
        QString out;
        // No cap on the loop: it ends when the mark appears or when the process stops running, and
        // the assertion below tells the two apart.
        while (!out.contains(c.mark) && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            out += QString::fromUtf8(p.readAllStandardOutput());
        }
        ASSERT_TRUE(out.contains(c.mark)) << out.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        // Up to 120 s, since the run may finish the file it is on before it notices the stop.
        ASSERT_TRUE(p.waitForFinished(120000));
        // Output written between the last read and the exit is collected before the checks.
        out += QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // The process exits normally with 128 plus the signal number, the shell's convention: 143
        // for SIGTERM (15), 130 for SIGINT (2).
        EXPECT_EQ(p.exitCode(), 128 + c.signal) << p.readAllStandardError().toStdString();

        // The item is the source folder, the remote folder or the archive, stamped with the time of the run.
        const QString item = c.mode == "upload" ? QRegularExpression::escape("/site")
            : c.mode == "zip"
            ? QRegularExpression::escape(c.dest + "/all[") + "[-0-9]{13}" + QRegularExpression::escape("].zip")
            : QRegularExpression::escape(source);
        // MultilineOption lets ^ and $ match at each line's start and end, so the reason must be a
        // whole line of its own in the output.
        const QRegularExpression reasonLine(
            "^      ！！！出错原因：" + item + "：" + c.reason + "$", QRegularExpression::MultilineOption);
        EXPECT_TRUE(out.contains(reasonLine)) << out.toStdString();
        EXPECT_TRUE(out.contains(c.end)) << out.toStdString();
        // The log file is GBK-encoded with CRLF line ends; the \r characters are removed so $ can
        // match before each \n.
        EXPECT_TRUE(fromGbk(readBytes(home + "/BackLog.txt")).remove('\r').contains(reasonLine));
        const QStringList records = run({ "records" }).out.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(records.isEmpty());
        // Columns 2 and 3 of the newest record: result code 4 with its text 失败, so a stopped run
        // counts as failed.
        EXPECT_EQ(records.last().section('\t', 2, 3), "4\t失败");

        const QStringList written = filesUnder(c.dest);
        // Temporary files are checked in every mode, the zip case included, before the
        // mode-specific checks.
        EXPECT_FALSE(anyTemporary(written)) << written.join(' ').toStdString();
        if (c.mode == "zip") {
            // A stopped zip run leaves no archive at all, not even a partial one.
            EXPECT_TRUE(written.isEmpty()) << "no archive after a stop";
            continue;
        }
        // Fewer than all 1800 files shows the stop took effect before the end; each file that is
        // present must equal its source byte for byte, so no file was left half-written.
        EXPECT_LT(written.size(), 1800) << "the run went on after the signal";
        for (const QString& name : written)
            EXPECT_EQ(readBytes(c.dest + "/" + name), readBytes(source + "/" + name)) << name.toStdString();
    }
}

// The daemon ended by SIGTERM starts no run still waiting for the job lock: it leaves while another program
// holds the lock, and the waiting run's record and log say that it did not run.
TEST_F(KeepwellCli, TheDaemonEndedBySignalStartsNoWaitingRun)
{
    // The daemon, stopped by SIGTERM while its start-up run still waits for the job lock held by
    // the test, leaves without running it and records the run as failed.
    dir.createFile("src/a.txt", "alpha");
    const QString id = add(
        { "--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "auto", "--minutes", "15" });
    // O_CLOEXEC keeps this descriptor out of the child processes: a daemon that inherited it would
    // share the same open file and so hold the flock too.
    const int jobLock
        = ::open(QFile::encodeName(home + "/FileBackup.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(jobLock, 0);
    // The exclusive lock is held by the test, so the daemon's run blocks on FileBackup.lock until
    // the test closes it.
    ASSERT_EQ(::flock(jobLock, LOCK_EX), 0);
    QProcess daemon;
    daemon.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home, "daemon" });
    ASSERT_TRUE(daemon.waitForStarted());
    // The auto task is due at start-up and waits for the lock held here.
    bool waiting = false;
    // Polls "status --json" up to 600 times, 100 ms apart, until the daemon reports exactly this
    // task as running, which here means waiting for the lock.
    for (int i = 0; i < 600 && !waiting; ++i) {
        const QJsonObject status = QJsonDocument::fromJson(run({ "status", "--json" }).out.toUtf8()).object();
        waiting = status.value("running_tasks").toArray() == QJsonArray { id.toInt() };
        if (!waiting)
            QThread::msleep(100);
    }
    ASSERT_TRUE(waiting);

    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    // The lock is still held here, so a daemon that waited for it would hit the 60 s timeout and
    // fail this assertion.
    ASSERT_TRUE(daemon.waitForFinished(60000)) << "the daemon waited for the job lock";
    EXPECT_EQ(daemon.exitCode(), 0);
    const QString out = QString::fromUtf8(daemon.readAllStandardOutput());
    // The reason line ends right after the text, with no CR, in the daemon's standard output.
    EXPECT_TRUE(out.contains("      ！！！出错原因：" + dir.filePath("src") + "：已停止，此次备份没有开始\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("[备份出错]")) << out.toStdString();
    // The run never started, so the destination file must not exist.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("dst/a.txt")));
    // Only one record exists, so the first line's columns 2 and 3 hold the cancelled run: code 4,
    // 失败.
    EXPECT_EQ(run({ "records" }).out.section('\t', 2, 3), "4\t失败");
    ::close(jobLock);
}

// An FTP upload task sends the tree to the test server, while a task saved with a wrong password
// fails its run and creates nothing remotely.
TEST_F(KeepwellCli, FtpUploadRunsAndAWrongPasswordEndsInError)
{
    dir.createFile("up/a.txt", "alpha");
    dir.createFile("up/sub/b.txt", "beta");
    const QString root = dir.createDir("ftproot");
    FtpTestServer server(root);
    ASSERT_TRUE(server.start());
    const QStringList site
        = { "--host", "127.0.0.1", "--port", QString::number(server.port()), "--user", FtpTestServer::kUser };
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KEEPWELL_FTP_PASSWORD", FtpTestServer::kPassword);
    const Result added = run(
        QStringList({ "add", "--source", dir.filePath("up"), "--dest", "/site", "--mode", "upload" }) + site, env);
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    // The password is taken when the task is added, so the second task stores "wrong", while the
    // first keeps the good one.
    env.insert("KEEPWELL_FTP_PASSWORD", "wrong");
    const Result badAdded = run(
        QStringList({ "add", "--source", dir.filePath("up"), "--dest", "/other", "--mode", "upload" }) + site, env);
    ASSERT_EQ(badAdded.code, 0);

    // The run gets no environment with a password, so it must log in with the password stored in
    // the task.
    const Result ok = run({ "run", added.out.trimmed() });
    EXPECT_EQ(ok.code, 0) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("[开始FTP传输]" + dir.filePath("up") + "--->/site"));
    EXPECT_TRUE(ok.out.contains("[FTP传输完成]"));
    // Remote subfolders are created as needed: sub/b.txt arrives under root/site.
    EXPECT_EQ(readBytes(root + "/site/sub/b.txt"), QByteArray("beta"));

    const Result bad = run({ "run", badAdded.out.trimmed() });
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.contains("[FTP传输出错]"));
    // Even a failed login must not print the good password.
    EXPECT_FALSE(bad.out.contains(FtpTestServer::kPassword));
    // The failed task creates nothing on the server.
    EXPECT_FALSE(QFileInfo::exists(root + "/other"));
    const QStringList records = run({ "records" }).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].section('\t', 2, 2), "1");
    EXPECT_EQ(records[1].section('\t', 2, 2), "4");
}

// An SFTP upload logs in with the user's own key and checks the host against ~/.ssh/known_hosts;
// without that entry the run fails and says how to add the host.
TEST_F(KeepwellCli, SftpUploadRunsWithTheUsersKeyAndAnUnknownHostKeyIsRefused)
{
    // The test is skipped, not failed, when the helper tools the SSH test server needs are
    // missing; missingTools names them.
    if (const QString missing = SshTestServer::missingTools(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    dir.createFile("up/a.txt", "alpha");
    dir.createFile("up/sub/b.txt", "beta");
    const QString root = dir.createDir("sftproot");
    SshTestServer server(root);
    ASSERT_TRUE(server.start());
    // The user's own ~/.ssh: the key and known_hosts as the server wrote them.
    const QString sshFolder = dir.createDir("user/.ssh");
    // The private key and the known_hosts file written by the server are copied into the fake
    // home's .ssh folder.
    for (const char* name : { "id_ed25519", "known_hosts" })
        ASSERT_TRUE(QFile::copy(server.clientFolder() + '/' + name, sshFolder + '/' + name));
    auto env = QProcessEnvironment::systemEnvironment();
    // HOME points to the test's folder so "~/.ssh" resolves there and not to the real user's
    // files.
    env.insert("HOME", dir.filePath("user"));
    // Without an agent socket and without a password, the key file is the only way the run could
    // log in.
    env.remove("SSH_AUTH_SOCK");
    env.remove("KEEPWELL_FTP_PASSWORD");
    const Result added = run({ "add", "--source", dir.filePath("up"), "--dest", root + "/site", "--mode", "upload",
                                 "--host", "sftp://127.0.0.1", "--port", QString::number(server.port()) },
        env);
    ASSERT_EQ(added.code, 0) << added.err.toStdString();

    const Result ok = run({ "run", added.out.trimmed() }, env);
    EXPECT_EQ(ok.code, 0) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("[FTP传输完成]")) << ok.out.toStdString();
    EXPECT_EQ(readBytes(root + "/site/sub/b.txt"), QByteArray("beta"));

    // With known_hosts gone the server's key is unknown, and the same run must now be refused.
    QFile::remove(sshFolder + "/known_hosts");
    const Result refused = run({ "run", added.out.trimmed() }, env);
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("[FTP传输出错]")) << refused.out.toStdString();
    // The refusal shows the server's key fingerprint and an ssh-keyscan command with this server's
    // port, ready to copy.
    EXPECT_TRUE(refused.out.contains(server.hostKeyFingerprint())) << refused.out.toStdString();
    EXPECT_TRUE(
        refused.out.contains(QStringLiteral("ssh-keyscan -p %1 127.0.0.1 >> ~/.ssh/known_hosts").arg(server.port())))
        << refused.out.toStdString();
    // The help for "add" gives the same command with placeholders PORT and HOST.
    EXPECT_TRUE(run({ "help", "add" }).out.contains("ssh-keyscan -p PORT HOST >> ~/.ssh/known_hosts"));
}

// Two zip tasks passed to one "run" call execute one after the other; the one whose destination
// cannot be made fails without stopping the other.
TEST_F(KeepwellCli, ZipRunsBackToBackAndAFailedZipEndsInError)
{
    dir.createFile("src/a.txt", "alpha");
    dir.createDir("zips");
    // --keep 3 is set on the good zip task; after one run a single archive is expected.
    const QString zip = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("zips"), "--mode", "zip",
        "--archive", "data.zip", "--keep", "3" });
    // A destination that cannot be made: a file stands where its folder would go.
    dir.createFile("a-file", "x");
    const QString broken = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("a-file/zips"), "--mode",
        "zip", "--archive", "data.zip" });

    // One failed task is enough for the combined run to exit 1.
    const Result both = run({ "run", zip, broken });
    EXPECT_EQ(both.code, 1);
    // The two runs never overlap: whichever got the job lock first ends before the other starts.
    const auto span = [&](const QString& id) {
        const QString head = "[ID:" + id + "]";
        return std::pair(both.out.indexOf(head), both.out.lastIndexOf(head));
    };
    const auto [zipStart, zipEnd] = span(zip);
    const auto [brokenStart, brokenEnd] = span(broken);
    ASSERT_GE(zipStart, 0);
    ASSERT_GE(brokenStart, 0);
    // Either the zip run ends before the broken one starts, or the other way round; interleaved
    // output would break both orders.
    EXPECT_TRUE(zipEnd < brokenStart || brokenEnd < zipStart) << both.out.toStdString();
    EXPECT_TRUE(both.out.contains("      *压缩文件\"a.txt\"！完成"));
    EXPECT_TRUE(both.out.contains("[ID:" + zip + "]") && both.out.contains("[压缩备份完成]"));
    EXPECT_TRUE(both.out.contains("[压缩备份出错]"));
    // Exactly one archive whose name starts with "data" is written into zips.
    const QStringList archives = QDir(dir.filePath("zips")).entryList({ "data*.zip" }, QDir::Files);
    EXPECT_EQ(archives.size(), 1);

    // A map from task id to result code keeps the check independent of which run finished first.
    QMap<QString, QString> resultById;
    for (const QString& line : run({ "records" }).out.split('\n', Qt::SkipEmptyParts))
        resultById.insert(line.section('\t', 0, 0), line.section('\t', 2, 2));
    EXPECT_EQ(resultById.value(zip), "1");
    EXPECT_EQ(resultById.value(broken), "4");
}

// Ten adds at once: each reads, adds and writes backup.dat under the data-file lock.
TEST_F(KeepwellCli, ConcurrentAddsKeepEveryTaskWithDistinctIds)
{
    // Ten processes are started before any is waited for, so their reads and writes of backup.dat
    // race; only the program's data-file lock keeps tasks from being lost.
    QList<QProcess*> adds;
    for (int i = 0; i < 10; ++i) {
        auto* p = new QProcess;
        // Each add gets its own source and destination, so the ten tasks can be told apart.
        p->start(QStringLiteral(KEEPWELL_BINARY),
            { "--home", home, "add", "--source", QStringLiteral("/s%1").arg(i), "--dest",
                QStringLiteral("/d%1").arg(i) });
        adds.append(p);
    }
    QStringList ids;
    for (QProcess* p : adds) {
        // Each process is waited for in start order; QProcess objects are deleted by hand because
        // they have no parent.
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        ids.append(QString::fromUtf8(p->readAllStandardOutput()).trimmed());
        delete p;
    }
    // Sorting and dropping duplicates leaves ten entries only if no two adds printed the same id.
    ids.sort();
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 10);
    const QStringList listed = run({ "list" }).out.split('\n', Qt::SkipEmptyParts);
    // All ten tasks must be in the file: a lost write would show fewer lines.
    EXPECT_EQ(listed.size(), 10);
}

// A task file that is not whole: every command says so and ends non-zero, list still shows the whole
// tasks, and nothing writes to the file.
TEST_F(KeepwellCli, DamagedTaskFileIsReportedAndNeverWritten)
{
    // Each shared fixture with the number of whole tasks it still holds and the reason every
    // command must report.
    const struct {
        const char* fixture;
        int wholeTasks;
        const char* reason;
    } files[] = {
        { "backup_short.dat", 1, "backup.dat: header says 3 tasks, file holds 1 whole task" },
        { "backup_bad_marker.dat", 0, "backup.dat: not a task file" },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.fixture);
        // The data folder does not exist before the first case, so it is made before the fixture
        // is copied in.
        QDir().mkpath(home);
        const QByteArray original = readBytes(sharedFixture(f.fixture));
        writeBytes(home + "/backup.dat", original);

        // The listing exits 1, but still prints the whole tasks, one per line.
        const Result list = run({ "list" });
        EXPECT_EQ(list.code, 1);
        EXPECT_TRUE(list.err.contains(f.reason)) << list.err.toStdString();
        EXPECT_EQ(list.out.count('\n'), f.wholeTasks);

        // Both commands that would write the task list must refuse with exit 1 and the same
        // reason.
        const QStringList writers[] = { { "add", "--source", "/s", "--dest", "/d" }, { "remove", "1" } };
        for (const QStringList& args : writers) {
            const Result r = run(args);
            EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
            EXPECT_TRUE(r.err.contains(f.reason)) << r.err.toStdString();
        }
        EXPECT_EQ(run({ "log" }).code, 1);
        // The file must be byte-for-byte the same after every command, so nothing wrote to it.
        EXPECT_EQ(readBytes(home + "/backup.dat"), original);
    }

    // A task file that cannot be read is no empty list: every command says so and ends non-zero.
    QFile::remove(home + "/backup.dat");
    // A folder in the place of backup.dat makes the task file exist but be unreadable.
    QDir().mkpath(home + "/backup.dat");
    for (const QStringList& args : { QStringList { "list" }, QStringList { "run", "1" },
             QStringList { "add", "--source", "/s", "--dest", "/d" } }) {
        const Result r = run(args);
        // Any non-zero code passes; run exits 2 because its id cannot be found either.
        EXPECT_NE(r.code, 0) << args.join(' ').toStdString(); // 2 for run: the id is unknown too
        EXPECT_TRUE(r.err.contains("backup.dat: cannot be read")) << r.err.toStdString();
    }
    // The daemon says so when it starts, not only by running nothing, and ends non-zero.
    QProcess daemon;
    daemon.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home, "daemon" });
    ASSERT_TRUE(daemon.waitForStarted());
    QString daemonErr;
    // The message is awaited on stderr for up to about 60 s while the daemon keeps running.
    for (int i = 0; i < 600 && !daemonErr.contains("backup.dat: cannot be read"); ++i) {
        daemon.waitForReadyRead(100);
        daemonErr += QString::fromUtf8(daemon.readAllStandardError());
    }
    EXPECT_TRUE(daemonErr.contains("backup.dat: cannot be read")) << daemonErr.toStdString();
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    // Although stopped by SIGTERM, the daemon exits 1 because its task file could not be read.
    EXPECT_EQ(daemon.exitCode(), 1);
    // The daemon must not replace the folder with a new task file.
    EXPECT_TRUE(QFileInfo(home + "/backup.dat").isDir());
    QDir(home + "/backup.dat").removeRecursively();

    // A negative count still leaves the whole tasks after the header to list.
    QFile::remove(home + "/backup.dat");
    // Two real adds give a valid file with two whole tasks.
    add({ "--source", "/s1", "--dest", "/d1" });
    add({ "--source", "/s2", "--dest", "/d2" });
    QByteArray negative = readBytes(home + "/backup.dat");
    // Four 0xff bytes are written at offset 8; read as a signed 32-bit integer they are -1, the
    // count the expected message reports.
    negative.replace(8, 4, QByteArray("\xff\xff\xff\xff", 4));
    writeBytes(home + "/backup.dat", negative);
    const Result listed = run({ "list" });
    EXPECT_EQ(listed.code, 1);
    EXPECT_TRUE(listed.err.contains("backup.dat: header says -1 tasks, file holds 2 whole tasks"))
        << listed.err.toStdString();
    // Both tasks after the header are still listed despite the bad count.
    EXPECT_EQ(listed.out.count('\n'), 2);
    // A listing of a damaged file writes nothing back.
    EXPECT_EQ(readBytes(home + "/backup.dat"), negative);

    // One that cannot be read at all is no empty list either.
    QFile::remove(home + "/backup.dat");
    QDir().mkpath(home + "/backup.dat");
    // With the folder back in place the listing must fail with code 1 and name the file, not print
    // an empty list.
    const Result unreadable = run({ "list" });
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_TRUE(unreadable.err.contains("backup.dat")) << unreadable.err.toStdString();
}

// Add refuses, with exit 2, paths that cannot be stored and destinations that are the source
// itself; it accepts a destination inside the source and non-ASCII names.
TEST_F(KeepwellCli, AddRefusesFoldersThatCannotBeStoredOrAreTheSource)
{
    const QString src = dir.createDir("src");
    // A symlink to src, so a destination given through it is the same folder under another name.
    ASSERT_TRUE(QFile::link(src, dir.filePath("alias")));
    // The shell makes the name bytes C4 E3, which are not UTF-8 and would read back from GBK as another name.
    QProcess sh;
    // The command runs through sh: "$0" is the program and "$1" the data folder, and printf's
    // octal escapes produce the raw name bytes.
    sh.start("/bin/sh",
        { "-c", "exec \"$0\" --home \"$1\" add --source \"$(printf '/data/\\304\\343')\" --dest /d",
            QStringLiteral(KEEPWELL_BINARY), home });
    ASSERT_TRUE(sh.waitForFinished(60000));
    // The name is refused as a usage error, code 2, before anything is saved.
    EXPECT_EQ(sh.exitCode(), 2);
    EXPECT_TRUE(sh.readAllStandardError().contains("cannot be stored in backup.dat"));

    struct Case {
        QStringList args;
        int code;
    };
    // Three of these cases exit 0 and add a task, which is the count the listing checks below.
    const Case cases[] = {
        { { "--source", "/" + QString(300, 'a'), "--dest", "/d" }, 2 }, // would be cut to 255 bytes
        { { "--source", src, "--dest", src + "/" }, 2 }, // the same folder
        { { "--source", src, "--dest", dir.filePath("alias") }, 2 }, // the same folder through a link
        { { "--source", src, "--dest", "/b", "--mode", "zip", "--archive", "a.zip" }, 0 },
        { { "--source", src, "--dest", src, "--mode", "zip", "--archive", "a.zip" }, 2 },
        { { "--source", src, "--dest", "/b", "--mode", "zip", "--archive", "../a.zip" }, 2 }, // not in the destination
        { { "--source", src, "--dest", src + "/inner" }, 0 }, // inside the source is allowed
        { { "--source", "/备份/工作", "--dest", "/d" }, 0 },
    };
    for (const Case& c : cases) {
        const Result r = run(QStringList({ "add" }) + c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << r.err.toStdString();
    }
    // Only the three accepted cases were stored.
    EXPECT_EQ(run({ "list" }).out.count('\n'), 3);

    // A relative local folder is stored in full; a remote path stays as given.
    QProcess p;
    // Run from the test folder, so "src/../src" is relative to it and is stored as the absolute
    // path of src.
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(KEEPWELL_BINARY),
        { "--home", home, "add", "--source", "src/../src", "--dest", "remote/in", "--mode", "upload", "--host", "h" });
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The regex anchors to the end of the listing, so the newest task's source and destination
    // must be the stored forms, followed by one last column.
    EXPECT_TRUE(
        run({ "list" })
            .out.contains(QRegularExpression("\t" + QRegularExpression::escape(src) + "\tremote/in\t[^\t]+\n$")));
}

// Failed saves reach standard error and the exit code: the log (its name taken by a folder) and the
// task list (a read-only data folder, written by an unprivileged user).
// A site the task file would cut (the password field holds 15 bytes) is refused: the task would never log in.
TEST_F(KeepwellCli, AddRefusesSiteEntriesTheTaskFileWouldCut)
{
    // Sixteen characters, one more than the 15 bytes the password field holds.
    const QString password16 = "0123456789abcdef";
    struct Case {
        QStringList args;
        QString password;
        QString named; // in the message; empty: accepted
    };
    // The second password has 8 characters, fewer than 15, yet is refused, so the limit counts the
    // bytes stored, not characters. The user cases show a user of 32 characters refused and one of
    // 31 accepted.
    const Case cases[] = {
        { { "--mode", "upload", "--host", "127.0.0.1" }, password16, "KEEPWELL_FTP_PASSWORD" },
        { { "--mode", "download", "--host", "127.0.0.1" }, QStringLiteral("密码密码密码密码"),
            "KEEPWELL_FTP_PASSWORD" },
        { { "--mode", "upload", "--host", "127.0.0.1", "--user", QString(32, 'u') }, "s3cret", "--user" },
        { { "--mode", "upload", "--host", "127.0.0.1", "--user", QString(31, 'u') }, password16.left(15), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KEEPWELL_FTP_PASSWORD", c.password);
        const Result r = run(QStringList { "add", "--source", "/s", "--dest", "/d" } + c.args, env);
        // A refused site is a usage error, exit 2; only the case with an empty "named" is
        // accepted.
        EXPECT_EQ(r.code, c.named.isEmpty() ? 0 : 2) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(c.password)) << "the password is never printed";
        if (!c.named.isEmpty())
            EXPECT_TRUE(r.err.contains(c.named)) << r.err.toStdString();
    }
    // Only the accepted task was stored, with its password whole.
    const TaskFile file(home + "/backup.dat", TaskFile::OpenRead);
    ASSERT_EQ(file.TaskCount(), 1);
    // A 15-character password is stored whole, without a byte cut.
    EXPECT_EQ(file.tasks()[0].destSite.password, password16.left(15));
}

TEST_F(KeepwellCli, FailedSavesOfTheLogAndTheTaskListAreReported)
{
    // Failing saves of the log and of the task list are reported on stderr and in the exit code.
    dir.createFile("src/a.txt", "alpha");
    const QString id = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("dst") });
    // A folder with an entry inside takes BackLog.txt's name, so the log cannot be written over
    // it.
    QDir().mkpath(home + "/BackLog.txt/in-the-way");
    const Result ran = run({ "run", id });
    // The copy itself succeeds, as its end line shows, yet the run exits 1 because its log could
    // not be saved.
    EXPECT_EQ(ran.code, 1);
    EXPECT_TRUE(ran.err.contains("BackLog.txt")) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.contains("[备份完成]"));

    // As root every folder is writable: drop to nobody, who may read but not write the data folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/backup.dat").constData(), 0644), 0);
    const QByteArray before = readBytes(home + "/backup.dat");
    for (const QStringList& args :
        { QStringList { "remove", id }, QStringList { "add", "--source", "/s", "--dest", "/d" } }) {
        QProcess p;
        // setpriv starts the program as uid and gid 65534 with no extra groups, so the folder
        // permissions apply even when the test runs as root.
        p.start("/usr/bin/setpriv",
            QStringList(
                { "--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(KEEPWELL_BINARY), "--home", home })
                + args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Both writers fail with exit 1 and name backup.dat on stderr.
        EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("backup.dat")) << args.join(' ').toStdString();
    }
    // The task list is unchanged by either refused save.
    EXPECT_EQ(readBytes(home + "/backup.dat"), before);
    ::chmod(QFile::encodeName(home).constData(), 0700);
}

// A damaged BackRec.dat is kept aside before a new one starts, and records says where.
TEST_F(KeepwellCli, DamagedRecordFileIsKeptAsideAndReported)
{
    dir.createFile("src/a.txt", "alpha");
    const QString id = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("dst") });
    // A BackRec.dat whose content is not a record file.
    writeBytes(home + "/BackRec.dat", "not a record file");
    const Result damaged = run({ "records" });
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("BackRec.dat: not a run-record file")) << damaged.err.toStdString();

    // A new run still succeeds: the damaged file is moved aside before a new record file starts.
    EXPECT_EQ(run({ "run", id }).code, 0);
    const QStringList aside = QDir(home).entryList({ "BackRec.dat.damaged-*" }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The moved file keeps its original bytes.
    EXPECT_EQ(readBytes(home + "/" + aside[0]), "not a record file");
    const Result after = run({ "records" });
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(after.out.count('\n'), 1);
    // "records" now succeeds with the single new record and names the moved file on stderr.
    EXPECT_TRUE(after.err.contains(aside[0])) << after.err.toStdString();
}

// A log or record file that is there but cannot be read is no empty one.
TEST_F(KeepwellCli, LogAndRecordsThatCannotBeReadAreReported)
{
    // The same check for both files: a folder takes the file's name, and the command must exit 1
    // naming the file.
    for (const auto& [command, file] : { std::pair { "log", "BackLog.txt" }, std::pair { "records", "BackRec.dat" } }) {
        SCOPED_TRACE(command);
        QDir().mkpath(home + "/" + file); // its name taken by a folder
        const Result r = run({ command });
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(file)) << r.err.toStdString();
    }
}

// The tray program, started with no command, exits 1 when no display can be used, with one line on
// stderr that points to the daemon.
TEST_F(KeepwellCli, WithoutADisplayTheTrayProgramSaysSoInOneLine)
{
    // No display at all, and one named that nothing answers (a stale DISPLAY of an ended session).
    for (const char* display : { "", ":4711" }) {
        SCOPED_TRACE(display);
        auto env = QProcessEnvironment::systemEnvironment();
        // All three variables are removed so no inherited setting picks a display or a Qt
        // platform.
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(name);
        // An empty display string means DISPLAY stays unset.
        if (*display)
            env.insert("DISPLAY", display);
        QProcess p;
        p.setProcessEnvironment(env);
        // No command after --home starts the tray program.
        p.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home });
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Exactly one line of error output, however Qt fails to connect.
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("keepwell daemon")) << err.toStdString();
    }
}

// An empty data folder name is a mistake (an unset variable in a script), never the default folder: a task added
// there would be run by whichever monitor uses the default folder.
TEST_F(KeepwellCli, AnEmptyHomeIsRefused)
{
    // BRINDLE_HOME is removed and HOME and XDG_DATA_HOME point into the test folder, so a default
    // data folder would be created under user/data/brindle, where it is checked for.
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("BRINDLE_HOME");
    env.insert("HOME", dir.filePath("user"));
    env.insert("XDG_DATA_HOME", dir.filePath("user/data"));
    // An empty value with a command, an empty value alone, and --home with no value at all must
    // each be refused.
    for (const QStringList& args : { QStringList { "--home", "", "add", "--source", "/s", "--dest", "/d" },
             QStringList { "--home", "" }, QStringList { "--home" } }) {
        SCOPED_TRACE(args.join('|').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KEEPWELL_BINARY), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // All three are usage errors, exit 2, with the help hint on stderr.
        EXPECT_EQ(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.startsWith("keepwell: --home needs a folder name\n")) << err.toStdString();
        EXPECT_TRUE(err.contains("keepwell --help")) << err.toStdString();
        // Nothing may be created in the default data folder by a refused command.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("user/data/brindle")));
    }
}

// Help, per-command help and version output, and the two-line hint that each usage error prints.
TEST_F(KeepwellCli, HelpVersionAndHintsOnUsageErrors)
{
    // The 18 options of add that the overall help must list, each at a line start.
    const QStringList addOptions = { "--source", "--dest", "--mode", "--schedule", "--minutes", "--weekday", "--hour",
        "--older-than", "--names", "--copy-all", "--delete", "--delete-days", "--host", "--port", "--user", "--archive",
        "--keep", "--level" };
    const Result help = run({ "--help" });
    EXPECT_EQ(help.code, 0);
    // Each command must start a line after two spaces; \b stops a longer command name from
    // matching a shorter one.
    for (const QString& command :
        { "list", "add", "remove", "run", "log", "records", "status", "daemon", "service", "help" })
        EXPECT_TRUE(help.out.contains(QRegularExpression("\n  " + command + "\\b"))) << command.toStdString();
    for (const QString& option : addOptions)
        EXPECT_TRUE(help.out.contains(QRegularExpression("\n  " + option + " "))) << option.toStdString();
    // "-h" and "help" print the same text as "--help".
    EXPECT_EQ(run({ "-h" }).out, help.out);
    EXPECT_EQ(run({ "help" }).out, help.out);

    // One command's help: the same through both spellings, its own options only.
    const Result addHelp = run({ "add", "--help" });
    EXPECT_EQ(addHelp.code, 0);
    EXPECT_EQ(run({ "help", "add" }).out, addHelp.out);
    // The per-command help starts with the command's usage line, showing the global --home option.
    EXPECT_TRUE(addHelp.out.startsWith("usage: keepwell [--home DIR] add --source DIR --dest DIR"));
    EXPECT_TRUE(addHelp.out.contains("KEEPWELL_FTP_PASSWORD"));
    // Add's help holds no text of other commands, such as the word "daemon".
    EXPECT_FALSE(addHelp.out.contains("daemon"));
    const Result statusHelp = run({ "status", "--help" });
    EXPECT_EQ(statusHelp.code, 0);
    EXPECT_TRUE(statusHelp.out.contains("--json"));
    EXPECT_FALSE(statusHelp.out.contains("--source"));

    const Result version = run({ "--version" });
    EXPECT_EQ(version.code, 0);
    const QStringList lines = version.out.split('\n', Qt::SkipEmptyParts);
    // Four lines: the program and the versions of Qt, libcurl and libzip.
    ASSERT_EQ(lines.size(), 4) << version.out.toStdString();
    EXPECT_EQ(lines[0], "keepwell 1.5.2");
    EXPECT_TRUE(QRegularExpression("^Qt 6\\.\\d+\\.\\d+$").match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^libcurl \\d+\\.\\d+").match(lines[2]).hasMatch()) << lines[2].toStdString();
    EXPECT_TRUE(QRegularExpression("^libzip \\d+\\.\\d+").match(lines[3]).hasMatch()) << lines[3].toStdString();
    // Help and version touch no data file.
    EXPECT_FALSE(QFileInfo::exists(home + "/backup.dat"));

    // Each error gives exit 2 and exactly two lines on stderr; the second names the help to read,
    // the command's own when the error is within a command.
    const struct {
        QStringList args;
        const char* hint;
    } errors[] = {
        { { "frobnicate" }, "keepwell --help" },
        { { "--frobnicate" }, "keepwell --help" },
        { { "help", "frobnicate" }, "keepwell --help" },
        { { "list", "--bogus" }, "keepwell list --help" },
        { { "records", "--json", "--json" }, "keepwell records --help" },
        { { "add", "--source", "/s", "--dest", "/d", "--colour", "red" }, "keepwell add --help" },
        { { "service", "start" }, "keepwell service --help" },
    };
    for (const auto& e : errors) {
        const Result r = run(e.args);
        EXPECT_EQ(r.code, 2) << e.args.join(' ').toStdString();
        const QStringList errLines = r.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(errLines.size(), 2) << r.err.toStdString();
        EXPECT_TRUE(errLines[1].contains(e.hint)) << r.err.toStdString();
    }
}

// Records and list give the same facts as text and as JSON, including the failed flag and the next
// due time.
TEST_F(KeepwellCli, RecordsAndListReadableAndAsJson)
{
    dir.createFile("src/a.txt", "alpha");
    const QString good = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "daily" });
    const QString missing
        = add({ "--source", dir.filePath("nowhere"), "--dest", dir.filePath("dst2"), "--schedule", "manual" });
    // "--delete now" gives a run with a second record for its deletion, as the records below show.
    const QString deleting = add({ "--source", dir.filePath("src"), "--dest", dir.filePath("dst3"), "--schedule",
        "auto", "--minutes", "15", "--delete", "now" });
    EXPECT_EQ(run({ "run", good }).code, 0);
    EXPECT_EQ(run({ "run", missing }).code, 1);
    EXPECT_EQ(run({ "run", deleting }).code, 0);

    const QStringList records = run({ "records" }).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 4);
    QStringList results;
    for (const QString& line : records)
        results.append(line.section('\t', 2, 3));
    // Four records from three runs: the deleting task adds a second record, code 2 with text 删除完成,
    // after its copy.
    EXPECT_EQ(results, QStringList({ "1\t成功", "4\t失败", "1\t成功", "2\t删除完成" }));

    // The JSON records come in the same order, so index 1 is the failed run of the task with the
    // missing source.
    const QJsonArray recordList = json({ "records" }).value("records").toArray();
    ASSERT_EQ(recordList.size(), 4);
    const QJsonObject failed = recordList[1].toObject();
    EXPECT_EQ(failed.value("task_id").toInt(), missing.toInt());
    EXPECT_EQ(failed.value("result").toInt(), 4);
    EXPECT_EQ(failed.value("result_text").toString(), "失败");
    EXPECT_TRUE(failed.value("failed").toBool());
    EXPECT_EQ(failed.value("source").toString(), dir.filePath("nowhere"));
    EXPECT_EQ(failed.value("destination").toString(), dir.filePath("dst2"));
    // The time is ISO 8601 text and must be within 120 s of now, in either direction.
    const QDateTime time = QDateTime::fromString(failed.value("time").toString(), Qt::ISODate);
    ASSERT_TRUE(time.isValid()) << failed.value("time").toString().toStdString();
    EXPECT_LE(std::abs(time.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_FALSE(recordList[0].toObject().value("failed").toBool());

    // The next due time: a daily task's next 16:00-16:04 minute; none for a manual task, nor for an auto task
    // while no monitor counts its minutes.
    const QStringList list = run({ "list" }).out.split('\n', Qt::SkipEmptyParts);
    // Three tasks, with the next due time in the last column; "-" stands for none.
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(QRegularExpression("\t\\d{4}-\\d\\d-\\d\\d 16:0[0-4]$").match(list[0]).hasMatch())
        << list[0].toStdString();
    EXPECT_TRUE(list[1].endsWith("\t-"));
    EXPECT_TRUE(list[2].endsWith("\t-"));
    const QJsonArray tasks = json({ "list" }).value("tasks").toArray();
    ASSERT_EQ(tasks.size(), 3);
    const QJsonObject daily = tasks[0].toObject();
    EXPECT_EQ(daily.value("id").toInt(), good.toInt());
    EXPECT_EQ(daily.value("schedule").toString(), "daily");
    EXPECT_EQ(daily.value("schedule_text").toString(), "每天");
    EXPECT_EQ(daily.value("mode").toString(), "local");
    EXPECT_EQ(daily.value("source").toString(), dir.filePath("src"));
    // The JSON time is converted to local time before its hour is checked, because 16:00 is a
    // local hour.
    const QDateTime next = QDateTime::fromString(daily.value("next_due").toString(), Qt::ISODate).toLocalTime();
    ASSERT_TRUE(next.isValid());
    EXPECT_GT(next, QDateTime::currentDateTime());
    // The next daily run is later than now, but no more than 24 hours away.
    EXPECT_LE(QDateTime::currentDateTime().secsTo(next), 24 * 3600);
    EXPECT_EQ(next.time().hour(), 16);
    EXPECT_LT(next.time().minute(), 5);
    // No due time is null in JSON, not an empty string.
    EXPECT_TRUE(tasks[1].toObject().value("next_due").isNull());
    EXPECT_TRUE(tasks[2].toObject().value("next_due").isNull());
}

// status through a daemon's life: not running, running with a run waiting for the job lock, a second daemon
// refused, stopped by SIGTERM, and killed by SIGKILL without a stale "running".
TEST_F(KeepwellCli, StatusFollowsTheDaemonThroughStopAndKill)
{
    dir.createFile("src/a.txt", "alpha");
    const QString autoTask = add(
        { "--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "auto", "--minutes", "15" });
    const QString manual
        = add({ "--source", dir.filePath("nowhere"), "--dest", dir.filePath("dst2"), "--schedule", "manual" });
    // Finds a task's object in the status by id; an empty object comes back when the id is
    // missing, so its values read as null.
    const auto taskOf = [](const QJsonObject& status, const QString& id) {
        for (const QJsonValue& t : status.value("tasks").toArray()) {
            if (t.toObject().value("id").toInt() == id.toInt())
                return t.toObject();
        }
        return QJsonObject();
    };
    // Polls "status --json" up to 300 times, 100 ms apart (about 30 s); on timeout it records a
    // failure with the last status and still returns it.
    const auto waitForStatus = [&](const std::function<bool(const QJsonObject&)>& condition) {
        QJsonObject status;
        for (int i = 0; i < 300; ++i) {
            const Result r = run({ "status", "--json" });
            status = QJsonDocument::fromJson(r.out.toUtf8()).object();
            if (condition(status))
                return status;
            QThread::msleep(100);
        }
        ADD_FAILURE() << QJsonDocument(status).toJson().toStdString();
        return status;
    };

    const Result idle = run({ "status" });
    EXPECT_EQ(idle.code, 0) << idle.err.toStdString();
    // The text status begins with the monitor's state line.
    EXPECT_TRUE(idle.out.startsWith("monitor: not running\n")) << idle.out.toStdString();
    QJsonObject status = json({ "status" });
    EXPECT_FALSE(status.value("monitor").toObject().value("running").toBool());
    EXPECT_TRUE(taskOf(status, autoTask).value("last_result").isNull());
    // With no runs yet the status is ok, and the auto task has no last result.
    EXPECT_TRUE(status.value("ok").toBool());

    // Holding the job lock keeps the daemon's start-up run waiting, so it is in progress for as long as needed.
    const int jobLock
        = ::open(QFile::encodeName(home + "/FileBackup.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(jobLock, 0);
    ASSERT_EQ(::flock(jobLock, LOCK_EX), 0);
    QProcess daemon;
    daemon.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home, "daemon" });
    ASSERT_TRUE(daemon.waitForStarted());
    // The daemon's start-up run is blocked on the lock the test holds, so it stays in
    // running_tasks until the test releases it.
    status = waitForStatus([](const QJsonObject& s) { return !s.value("running_tasks").toArray().isEmpty(); });
    const QJsonObject monitor = status.value("monitor").toObject();
    EXPECT_TRUE(monitor.value("running").toBool());
    // The status reports the daemon's own process id.
    EXPECT_EQ(monitor.value("pid").toInteger(), daemon.processId());
    EXPECT_EQ(status.value("running_tasks").toArray(), QJsonArray({ autoTask.toInt() }));
    EXPECT_TRUE(taskOf(status, autoTask).value("running").toBool());
    // The auto task ran at start-up and is due again after 15 ticks of this daemon.
    const QDateTime started = QDateTime::fromString(monitor.value("started").toString(), Qt::ISODate);
    const QDateTime next = QDateTime::fromString(taskOf(status, autoTask).value("next_due").toString(), Qt::ISODate);
    ASSERT_TRUE(started.isValid());
    // Next due is exactly 900 s (15 × 60) after the daemon's start, counted from its own start
    // time.
    EXPECT_EQ(started.secsTo(next), 15 * 60);
    const Result text = run({ "status" });
    EXPECT_TRUE(text.out.contains(QStringLiteral("monitor: running, pid %1").arg(daemon.processId())))
        << text.out.toStdString();
    // The text form lists the ids of runs in progress on one line.
    EXPECT_TRUE(text.out.contains("runs in progress: " + autoTask + "\n")) << text.out.toStdString();

    // A second monitor, daemon or tray program, is refused.
    auto offscreen = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the tray program start without a display and reach the check for
    // a running monitor.
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QStringList& args : { QStringList { "daemon" }, QStringList {} }) {
        const Result second = run(args, offscreen);
        EXPECT_EQ(second.code, 1) << args.join(' ').toStdString();
        // Both are refused with exit 1, and the message names the running daemon's pid.
        EXPECT_TRUE(second.err.contains(QStringLiteral("pid %1").arg(daemon.processId()))) << second.err.toStdString();
    }

    ::close(jobLock);
    status = waitForStatus([](const QJsonObject& s) { return s.value("running_tasks").toArray().isEmpty(); });
    EXPECT_EQ(taskOf(status, autoTask).value("last_result_text").toString(), "成功");
    // With the last run a success the status exit code is 0.
    EXPECT_EQ(run({ "status" }).code, 0);

    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitCode(), 0);
    // After a clean stop the monitor no longer reads as running.
    EXPECT_FALSE(json({ "status" }).value("monitor").toObject().value("running").toBool());

    // A killed daemon leaves its file behind, but no lock: nothing reads as running.
    daemon.start(QStringLiteral(KEEPWELL_BINARY), { "--home", home, "daemon" });
    ASSERT_TRUE(daemon.waitForStarted());
    waitForStatus([](const QJsonObject& s) { return s.value("monitor").toObject().value("running").toBool(); });
    ::kill(static_cast<pid_t>(daemon.processId()), SIGKILL);
    ASSERT_TRUE(daemon.waitForFinished(30000));
    // SIGKILL gives the daemon no chance to clean up, so keepwell.pid stays behind.
    EXPECT_TRUE(QFileInfo::exists(home + "/keepwell.pid"));
    // The pid file alone does not make the monitor read as running; the released lock decides.
    EXPECT_TRUE(run({ "status" }).out.startsWith("monitor: not running\n"));

    // A task whose last run failed makes status fail, for monitoring checks.
    EXPECT_EQ(run({ "run", manual }).code, 1);
    // json() is told to expect exit 1, since a failed last run makes status fail.
    status = json({ "status" }, 1);
    EXPECT_FALSE(status.value("ok").toBool());
    EXPECT_TRUE(taskOf(status, manual).value("failed").toBool());
    EXPECT_EQ(taskOf(status, manual).value("last_result_text").toString(), "失败");
    // Only the task whose last run failed is flagged; the auto task's success keeps it unflagged.
    EXPECT_FALSE(taskOf(status, autoTask).value("failed").toBool());
    EXPECT_EQ(run({ "status" }).code, 1);
}

// service enable writes the user unit for this program and data folder (quoted for systemd, which would
// otherwise split the space and expand "%" and "$"), says so where systemd is absent, and disable removes it.
TEST_F(KeepwellCli, ServiceEnableWritesAUnitThatSystemdAccepts)
{
    // The data folder contains a space, "%" and "$" to test how the unit quotes them.
    home = dir.filePath("data 100% $HOME");
    const QString config = dir.createDir("config");
    const QString unit = config + "/systemd/user/keepwell.service";
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    // PATH is just an empty folder, so no systemd tool is found: enable must report that systemd
    // is absent rather than touch a real user session.
    env.insert("PATH", dir.createDir("no-systemd")); // never reach a real systemd from a test

    const Result enabled = run({ "service", "enable" }, env);
    // Exit 1 because systemd could not be reached, yet the unit file is still written, as the
    // checks below read it.
    EXPECT_EQ(enabled.code, 1);
    EXPECT_TRUE(enabled.err.contains("systemd is not running here")) << enabled.err.toStdString();
    EXPECT_TRUE(enabled.err.contains("daemon")) << enabled.err.toStdString();
    const QString text = QString::fromUtf8(readBytes(unit));
    const QStringList lines = text.split('\n');
    const QString execStart = lines.filter(QRegularExpression("^ExecStart=")).value(0);
    // Each argument is quoted, and "%" and "$" are doubled: the folder "data 100% $HOME" appears
    // as "data 100%% $$HOME".
    EXPECT_EQ(execStart,
        QStringLiteral("ExecStart=\"%1\" \"--home\" \"%2\" \"daemon\"")
            .arg(QStringLiteral(KEEPWELL_BINARY), dir.filePath("data 100%% $$HOME")));
    EXPECT_TRUE(lines.contains("Restart=on-failure"));

    // cmake --install puts the program, the unit, the man page and the completion in place; its unit is the
    // same but for the program's path, which follows the prefix.
    const QString prefix = dir.filePath("prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // CMAKE_PROGRAM and BUILD_DIR are compile-time paths; the install goes to a prefix in the test
    // folder.
    install.start(QStringLiteral(CMAKE_PROGRAM), { "--install", QStringLiteral(BUILD_DIR), "--prefix", prefix });
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    for (const char* file :
        { "bin/keepwell", "share/man/man1/keepwell.1", "share/bash-completion/completions/keepwell" })
        EXPECT_TRUE(QFileInfo::exists(prefix + "/" + file)) << file;
    const QString installedUnit = prefix + "/lib/systemd/user/keepwell.service";
    const QStringList installed = QString::fromUtf8(readBytes(installedUnit)).split('\n');
    // The installed unit has the same lines as the written one; only ExecStart differs, with the
    // program under the prefix and no --home.
    ASSERT_EQ(installed.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("ExecStart="))
            EXPECT_EQ(installed[i], "ExecStart=" + prefix + "/bin/keepwell daemon");
        else
            EXPECT_EQ(installed[i], lines[i]);
    }

    // The unit files are verified only when systemd-analyze is found in the test process's own
    // PATH.
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (!analyze.isEmpty()) {
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, { "verify", "--man=no", unit, installedUnit });
        ASSERT_TRUE(verify.waitForFinished(60000));
        EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().toStdString();
    }

    // Disable removes the unit and exits 0 even though systemd is absent.
    const Result disabled = run({ "service", "disable" }, env);
    EXPECT_EQ(disabled.code, 0) << disabled.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(unit));
    // The skip comes last, so every other check has already run when the verifier is missing.
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed: the unit was not verified";
}

// autostart on writes a desktop entry that starts this program's tray on this data folder at log-in, in
// $XDG_CONFIG_HOME/autostart or else ~/.config/autostart, quoted as desktop entries ask (a space, "%", "$",
// a quote and a backslash in the folder); off removes it. cmake --install puts both programs' desktop
// entries and icons in place.
TEST_F(KeepwellCli, AutostartOnWritesAValidEntryAndOffRemovesIt)
{
    // The folder holds a space, "%", "$", a double quote and a backslash, every character that
    // desktop entry quoting treats specially.
    home = dir.filePath("data 100% $HOME \"q\" a\\b");
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    struct Case {
        const char* name;
        bool xdgSet;
    };
    // Once with XDG_CONFIG_HOME set and once with it removed, when the entry must go to
    // ~/.config/autostart.
    for (const Case& c : { Case { "XDG_CONFIG_HOME", true }, Case { "~/.config", false } }) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home folder, so files from one case cannot satisfy the other.
        const QString user = dir.createDir(QStringLiteral("user-%1").arg(c.xdgSet));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", user);
        if (c.xdgSet)
            env.insert("XDG_CONFIG_HOME", user + "/config");
        else
            env.remove("XDG_CONFIG_HOME");
        const QString entry = user + (c.xdgSet ? "/config" : "/.config") + "/autostart/keepwell.desktop";

        const Result on = run({ "autostart", "on" }, env);
        EXPECT_EQ(on.code, 0) << on.err.toStdString();
        // "on" prints the path of the entry it wrote.
        EXPECT_TRUE(on.out.contains(entry)) << on.out.toStdString();
        const QStringList lines = QString::fromUtf8(readBytes(entry)).split('\n');
        // Inside the quotes "%" is doubled, and "$", the quote and the backslash each get an
        // escaping backslash that is itself doubled; a\b becomes a\\\\b in the file.
        EXPECT_EQ(lines.filter(QRegularExpression("^Exec=")).value(0),
            QStringLiteral("Exec=\"%1\" \"--home\" \"%2\"")
                .arg(QStringLiteral(KEEPWELL_BINARY), dir.filePath("data 100%% \\\\$HOME \\\\\"q\\\\\" a\\\\\\\\b")));
        EXPECT_TRUE(lines.contains("Icon=keepwell"));
        // The file is validated only when desktop-file-validate is installed.
        if (!validate.isEmpty()) {
            QProcess check;
            check.setProcessChannelMode(QProcess::MergedChannels);
            check.start(validate, { entry });
            ASSERT_TRUE(check.waitForFinished(60000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
        }

        const Result off = run({ "autostart", "off" }, env);
        EXPECT_EQ(off.code, 0) << off.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(entry));
        // A second "off" with nothing left to remove still succeeds.
        EXPECT_EQ(run({ "autostart", "off" }, env).code, 0) << "already off";
    }
    // A value other than on or off, or none at all, is a usage error.
    EXPECT_EQ(run({ "autostart", "maybe" }).code, 2);
    EXPECT_EQ(run({ "autostart" }).code, 2);
    EXPECT_TRUE(run({ "--help" }).out.contains("autostart on|off"));

    const QString prefix = dir.filePath("prefix");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_PROGRAM), { "--install", QStringLiteral(BUILD_DIR), "--prefix", prefix });
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    // The install puts both programs' desktop entries and scalable icons in place.
    for (const char* file : { "share/applications/brindle.desktop", "share/applications/keepwell.desktop",
             "share/icons/hicolor/scalable/apps/brindle.svg", "share/icons/hicolor/scalable/apps/keepwell.svg" })
        EXPECT_TRUE(QFileInfo::exists(prefix + "/" + file)) << file;
    // The skip comes last, so the other checks have already run.
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed: the entries were not validated";
}

// The man page and the bash completion know every command and every option of add that the help shows.
TEST_F(KeepwellCli, CompletionAndManPageFollowTheHelp)
{
    const QString help = run({ "--help" }).out;
    // The text after "options of add:" up to the first blank line, one option per line.
    const QString addSection = help.section("options of add:\n", 1).section("\n\n", 0, 0);
    QStringList options;
    for (const QString& line : addSection.split('\n', Qt::SkipEmptyParts))
        options.append(line.trimmed().section(' ', 0, 0));
    // At least the 18 options listed in the help test.
    ASSERT_GE(options.size(), 18);
    const QString man = QString::fromUtf8(readBytes(QStringLiteral(KEEPWELL_DIST_DIR "/keepwell.1")));
    const QString completion
        = QString::fromUtf8(readBytes(QStringLiteral(KEEPWELL_DIST_DIR "/keepwell.bash-completion")));
    for (const QString& option : options) {
        // In the man page source, hyphens are written as "\-", so the option is searched for in
        // that form.
        EXPECT_TRUE(man.contains(QString(option).replace("-", "\\-"))) << option.toStdString();
        // \b after the option stops "--delete" from passing on "--delete-days" alone.
        EXPECT_TRUE(completion.contains(QRegularExpression(QRegularExpression::escape(option) + "\\b")))
            << option.toStdString();
    }

    // Completion in a real bash against the real program: commands, values of options, task ids from list.
    const QString first = add({ "--source", "/s1", "--dest", "/d1" });
    const QString second = add({ "--source", "/s2", "--dest", "/d2" });
    // Sources the completion script in a real bash, sets COMP_WORDS and COMP_CWORD by hand, calls
    // _keepwell and prints COMPREPLY joined by spaces; words goes into the bash array as is, so
    // its quoting follows bash rules.
    const auto complete = [&](const QString& words, int current) {
        QProcess bash;
        bash.start("/bin/bash",
            { "-c",
                QStringLiteral("source \"$0\"; COMP_WORDS=(%1); COMP_CWORD=%2; _keepwell; echo \"${COMPREPLY[*]}\"")
                    .arg(words)
                    .arg(current),
                QStringLiteral(KEEPWELL_DIST_DIR "/keepwell.bash-completion") });
        EXPECT_TRUE(bash.waitForFinished(60000));
        return QString::fromUtf8(bash.readAllStandardOutput()).trimmed();
    };
    // The program path is single-quoted so it stays one word in COMP_WORDS.
    const QString program = QStringLiteral("'" KEEPWELL_BINARY "'");
    EXPECT_EQ(complete(program + " st", 1), "status");
    // The values of --mode come in this order: local download upload zip.
    EXPECT_EQ(complete(program + " add --mode ''", 3), "local download upload zip");
    // With --home given, ids are taken from the real program's listing of that folder, then --help
    // is offered.
    EXPECT_EQ(complete(program + " --home '" + home + "' run ''", 4), first + " " + second + " --help");
    EXPECT_EQ(complete(program + " records --", 2), "--json --help");
    EXPECT_EQ(complete(program + " autostart ''", 2), "on off --help");

    const QString manProgram = QStandardPaths::findExecutable("man");
    if (manProgram.isEmpty())
        GTEST_SKIP() << "man is not installed: the page was not rendered";
    QProcess render;
    // "-l" renders the local file; "--warnings" makes formatting problems show on stderr, which
    // must stay empty.
    render.start(manProgram, { "--warnings", "-l", QStringLiteral(KEEPWELL_DIST_DIR "/keepwell.1") });
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0);
    EXPECT_EQ(render.readAllStandardError(), QByteArray());
    EXPECT_TRUE(render.readAllStandardOutput().contains("keepwell status"));
}
