// keepwell's command line, driven as a process on a data folder of the test.
#include "ftp_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

namespace {
struct Result {
    int code = -1;
    QString out;
    QString err;
};

class KeepwellCli : public testing::Test {
protected:
    TestDir dir;
    QString home = dir.filePath("home");

    Result run(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KEEPWELL_BINARY), QStringList({"--home", home}) + args);
        EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    QString add(const QStringList& args)
    {
        const Result r = run(QStringList({"add"}) + args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
};
} // namespace

TEST_F(KeepwellCli, AddListRemoveWithUsageErrors)
{
    EXPECT_EQ(add({"--source", "/src", "--dest", "/dst", "--schedule", "daily"}), "1");
    EXPECT_EQ(add({"--source", "/s2", "--dest", "/d2", "--mode", "zip", "--archive", "data.zip", "--keep", "5"}), "2");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KEEPWELL_FTP_PASSWORD", "s3cret");
    const Result up = run({"add", "--source", "/s3", "--dest", "/remote", "--mode", "upload", "--host", "127.0.0.1"}, env);
    EXPECT_EQ(up.code, 0);
    EXPECT_FALSE(up.out.contains("s3cret"));

    const Result list = run({"list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "1\t每天\t本地同步\t/src\t/dst\n"
                        "2\t默认\t本地压缩备份\t/s2\t/d2\n"
                        "3\t默认\tFTP同步上传\t/s3\t/remote\n");
    EXPECT_FALSE(list.out.contains("s3cret"));

    struct Case {
        QStringList args;
        int code;
    };
    const Case usage[] = {
        {{"add", "--source", "/s"}, 2},                                            // no destination
        {{"add", "--source", "/s", "--dest", "/d", "--mode", "upload"}, 2},        // upload without a host
        {{"add", "--source", "/s", "--dest", "/d", "--mode", "zip"}, 2},           // zip without an archive name
        {{"add", "--source", "/s", "--dest", "/d", "--minutes", "ten"}, 2},        // not a number
        {{"add", "--source", "/s", "--dest", "/d", "--password", "x"}, 2},         // passwords never on the command line
        {{"remove", "9"}, 2},
        {{"run", "9"}, 2},
        {{"frobnicate"}, 2},
    };
    for (const Case& c : usage)
        EXPECT_EQ(run(c.args).code, c.code) << c.args.join(' ').toStdString();

    EXPECT_EQ(run({"remove", "2"}).code, 0);
    EXPECT_EQ(run({"list"}).out.count('\n'), 2);
    // Ids are not reused after a removal.
    EXPECT_EQ(add({"--source", "/s4", "--dest", "/d4"}), "4");
}

TEST_F(KeepwellCli, RunPrintsTheLogAndExitsByTheRunsResult)
{
    dir.createFile("src/a.txt", "alpha");
    dir.createFile("src/sub/b.txt", "beta");
    const QString good = add({"--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "manual"});
    const QString missing = add({"--source", dir.filePath("nowhere"), "--dest", dir.filePath("dst2")});

    const Result ok = run({"run", good});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains("[开始备份]" + dir.filePath("src") + "--->" + dir.filePath("dst")));
    EXPECT_TRUE(ok.out.contains("      *备份中：备份文件\"a.txt\"！"));
    EXPECT_TRUE(ok.out.contains("[备份完成]"));
    EXPECT_EQ(readBytes(dir.filePath("dst/sub/b.txt")), QByteArray("beta"));

    const Result bad = run({"run", missing});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.contains("[源目录出错]"));

    const QStringList records = run({"records"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records[0].startsWith(good + "\t"));
    EXPECT_EQ(records[0].section('\t', 2, 2), "1");
    EXPECT_EQ(records[1].section('\t', 2, 2), "4");

    const Result log = run({"log"});
    EXPECT_TRUE(log.out.contains("[备份完成]"));
    EXPECT_TRUE(log.out.contains("[源目录出错]"));
    EXPECT_FALSE(log.out.contains('\r'));
    EXPECT_TRUE(readBytes(home + "/BackLog.txt").contains("\r\n"));
}

TEST_F(KeepwellCli, DaemonRunsDueTasksAndStopsOnSignal)
{
    dir.createFile("src/a.txt", "alpha");
    add({"--source", dir.filePath("src"), "--dest", dir.filePath("dst"), "--schedule", "auto", "--minutes", "15"});

    QProcess daemon;
    daemon.start(QStringLiteral(KEEPWELL_BINARY), {"--home", home, "daemon"});
    ASSERT_TRUE(daemon.waitForStarted());
    // An auto task is due once at start-up; wait for its end line.
    QString output;
    for (int i = 0; i < 600 && !output.contains("[备份完成]"); ++i) {
        daemon.waitForReadyRead(100);
        output += QString::fromUtf8(daemon.readAllStandardOutput());
    }
    EXPECT_TRUE(output.contains("[备份完成]")) << output.toStdString();
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_EQ(readBytes(dir.filePath("dst/a.txt")), QByteArray("alpha"));
}

TEST_F(KeepwellCli, FtpUploadRunsAndAWrongPasswordEndsInError)
{
    dir.createFile("up/a.txt", "alpha");
    dir.createFile("up/sub/b.txt", "beta");
    const QString root = dir.createDir("ftproot");
    FtpTestServer server(root);
    ASSERT_TRUE(server.start());
    const QStringList site = {"--host", "127.0.0.1", "--port", QString::number(server.port()), "--user",
                              FtpTestServer::kUser};
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KEEPWELL_FTP_PASSWORD", FtpTestServer::kPassword);
    const Result added = run(QStringList({"add", "--source", dir.filePath("up"), "--dest", "/site", "--mode", "upload"}) + site, env);
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    env.insert("KEEPWELL_FTP_PASSWORD", "wrong");
    const Result badAdded = run(QStringList({"add", "--source", dir.filePath("up"), "--dest", "/other", "--mode", "upload"}) + site, env);
    ASSERT_EQ(badAdded.code, 0);

    const Result ok = run({"run", added.out.trimmed()});
    EXPECT_EQ(ok.code, 0) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("[开始FTP传输]" + dir.filePath("up") + "--->/site"));
    EXPECT_TRUE(ok.out.contains("[FTP传输完成]"));
    EXPECT_EQ(readBytes(root + "/site/sub/b.txt"), QByteArray("beta"));

    const Result bad = run({"run", badAdded.out.trimmed()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.contains("[FTP传输出错]"));
    EXPECT_FALSE(bad.out.contains(FtpTestServer::kPassword));
    EXPECT_FALSE(QFileInfo::exists(root + "/other"));
    const QStringList records = run({"records"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].section('\t', 2, 2), "1");
    EXPECT_EQ(records[1].section('\t', 2, 2), "4");
}

TEST_F(KeepwellCli, ZipRunsBackToBackAndAFailedZipEndsInError)
{
    dir.createFile("src/a.txt", "alpha");
    dir.createDir("zips");
    const QString zip = add({"--source", dir.filePath("src"), "--dest", dir.filePath("zips"), "--mode", "zip",
                             "--archive", "data.zip", "--keep", "3"});
    const QString broken = add({"--source", dir.filePath("src"), "--dest", dir.filePath("no-such-folder"), "--mode",
                                "zip", "--archive", "data.zip"});

    const Result both = run({"run", zip, broken});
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
    EXPECT_TRUE(zipEnd < brokenStart || brokenEnd < zipStart) << both.out.toStdString();
    EXPECT_TRUE(both.out.contains("      *压缩文件\"a.txt\"！完成"));
    EXPECT_TRUE(both.out.contains("[ID:" + zip + "]") && both.out.contains("[压缩备份完成]"));
    EXPECT_TRUE(both.out.contains("[压缩备份出错]"));
    const QStringList archives = QDir(dir.filePath("zips")).entryList({"data*.zip"}, QDir::Files);
    EXPECT_EQ(archives.size(), 1);

    QMap<QString, QString> resultById;
    for (const QString& line : run({"records"}).out.split('\n', Qt::SkipEmptyParts))
        resultById.insert(line.section('\t', 0, 0), line.section('\t', 2, 2));
    EXPECT_EQ(resultById.value(zip), "1");
    EXPECT_EQ(resultById.value(broken), "4");
}
