// Tree runs and file-list runs over SFTP against a real OpenSSH server: the same events, policies and
// promises as over FTP (whole files only under their final names, times kept, names as bytes, links
// never followed), and runs cut off by a lost connection.
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_temp_name.h"
#include "ftpsync/ftp_transfer.h"
#include "ftpsync/ftp_workers.h"
#include "ssh_test_server.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((static_cast<unsigned>(i) * 131u + static_cast<unsigned>(i) / 4096u) & 0xffu);
    return data;
}

qint64 modifiedSeconds(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// The size of the first temporary of ours in folder, or -1 while there is none.
qint64 ownTemporarySize(const QString& folder)
{
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (isOwnFtpTempName(info.fileName()))
            return info.size();
    return -1;
}

class SftpTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = SshTestServer::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        m_server = std::make_unique<SshTestServer>(m_root.path());
        ASSERT_TRUE(m_server->start());
    }

    int run(RecordingSink& sink, int direction, const QString& remote, const QString& local, int compareFlags = 0,
        int policy = 0)
    {
        FtpTreeRunParams p = m_server->treeParam(&sink, direction, remote, local);
        p.TaskId = 7;
        p.CompareFlags = compareFlags;
        p.Policy = policy;
        return RunFtpSync(p);
    }

    // Runs a tree run on a thread of its own and cuts the connection off once a temporary of ours in
    // watched holds part of the file.
    void runCutOff(RecordingSink& sink, int direction, const QString& remote, const QString& local,
        const QString& watched, qint64 total)
    {
        std::thread worker([&] { run(sink, direction, remote, local); });
        QElapsedTimer waited;
        waited.start();
        qint64 size = -1;
        while ((size = ownTemporarySize(watched)) <= 0 && waited.elapsed() < 60000)
            QThread::usleep(200);
        m_server->dropConnections();
        worker.join();
        EXPECT_GT(size, 0) << "the transfer never started";
        EXPECT_LT(size, total) << "the transfer ended before it was cut off";
    }

    TestDir m_root; // the server's files
    TestDir m_local; // ours
    std::unique_ptr<SshTestServer> m_server;
};

bool failedRun(const RecordingSink& sink)
{
    const QStringList all = lines(sink);
    return !all.isEmpty() && all.last() == "503 7" && !sink.codes().contains(FtpCode::TreeRunEnded);
}

} // namespace

TEST_F(SftpTreeTest, UploadAndDownloadTheTreeWithTheFtpEventsAndTimes)
{
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    setModified(m_local.createFile("src/a.txt", "A"), old);
    setModified(m_local.createFile("src/sub/b.txt", "B"), old);
    m_local.createFile("src/sub/deeper/c.txt", "C");
    m_local.createFile("src/.hidden", "H");
    const QString up = m_root.filePath("up");

    RecordingSink sink;
    EXPECT_EQ(run(sink, FtpUpload, up, m_local.filePath("src")), 0);
    EXPECT_EQ(filesBelow(up), (QStringList { ".hidden", "a.txt", "sub/b.txt", "sub/deeper/c.txt" }));
    EXPECT_EQ(readBytes(up + "/sub/deeper/c.txt"), "C");
    EXPECT_EQ(modifiedSeconds(up + "/sub/b.txt"), old.toSecsSinceEpoch());
    EXPECT_EQ(lines(sink),
        (QStringList { "106 " + up, "103 " + up, "101 " + up, "102 sub", "104 " + up, "2 .hidden", "3 .hidden",
            "2 a.txt", "3 a.txt", "105 " + up, "103 " + up + "/sub", "101 " + up + "/sub", "102 deeper",
            "104 " + up + "/sub", "2 b.txt", "3 b.txt", "105 " + up + "/sub", "103 " + up + "/sub/deeper",
            "101 " + up + "/sub/deeper", "104 " + up + "/sub/deeper", "2 c.txt", "3 c.txt", "105 " + up + "/sub/deeper",
            "107 " + up }));

    // A second upload comparing times sends only what changed, over the file already there.
    RecordingSink again;
    setModified(m_local.createFile("src/a.txt", "A2"), QDateTime::currentDateTime());
    EXPECT_EQ(run(again, FtpUpload, up, m_local.filePath("src"), FtpSynchroniser::CompareNewer), 0);
    EXPECT_EQ(textsOf(again, FtpCode::FileStarted), QStringList { "a.txt" });
    EXPECT_EQ(readBytes(up + "/a.txt"), "A2");
    EXPECT_EQ(filesBelow(up), (QStringList { ".hidden", "a.txt", "sub/b.txt", "sub/deeper/c.txt" }));

    // Downloading it gives the same tree with the server's times.
    RecordingSink down;
    const QString dl = m_local.filePath("dl");
    EXPECT_EQ(run(down, FtpDownload, up, dl), 0);
    EXPECT_EQ(lines(down).last(), "107 " + up);
    EXPECT_EQ(filesBelow(dl), filesBelow(up));
    EXPECT_EQ(readBytes(dl + "/a.txt"), "A2");
    EXPECT_EQ(modifiedSeconds(dl + "/sub/b.txt"), old.toSecsSinceEpoch());
    // Nothing newer on the server: the next download comparing times fetches nothing.
    RecordingSink none;
    EXPECT_EQ(run(none, FtpDownload, up, dl, FtpSynchroniser::CompareNewer), 0);
    EXPECT_TRUE(textsOf(none, FtpCode::FileStarted).isEmpty());
}

TEST_F(SftpTreeTest, ANearServerGetsAFolderOfManyFilesOverTheOneLogin)
{
    // A file takes a few milliseconds here and an SSH login far longer: a second connection would cost
    // more than it saves, in both directions.
    for (int i = 0; i < 24; ++i)
        m_local.createFile(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QLatin1Char('0')), pattern(1000 + i));
    const QString up = m_root.filePath("up");
    RecordingSink sink;
    const int before = m_server->logins();
    EXPECT_EQ(run(sink, FtpUpload, up, m_local.filePath("src")), 0);
    EXPECT_EQ(m_server->logins() - before, 1);
    RecordingSink down;
    EXPECT_EQ(run(down, FtpDownload, up, m_local.filePath("dl")), 0);
    EXPECT_EQ(m_server->logins() - before, 2);
    EXPECT_EQ(filesBelow(m_local.filePath("dl")), filesBelow(m_local.filePath("src")));
    EXPECT_EQ(readBytes(m_local.filePath("dl/f23.bin")), pattern(1023));
}

TEST_F(SftpTreeTest, ConflictPoliciesOfTheUpload)
{
    struct Case {
        int policy;
        QStringList names; // of the server's folder afterwards, stamped names as "*"
        QByteArray report;
    } cases[] = {
        { ftpOverwrite, { "report.txt" }, "incoming" },
        { ftpRenameExisting, { "*", "report.txt" }, "incoming" },
        { ftpRenameNew, { "*", "report.txt" }, "existing" },
    };
    m_local.createFile("src/report.txt", "incoming");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        const QString folder = m_root.createDir(QStringLiteral("p%1").arg(c.policy));
        writeBytes(folder + "/report.txt", "existing");
        RecordingSink sink;
        EXPECT_EQ(run(sink, FtpUpload, folder, m_local.filePath("src"), 0, c.policy), 0);
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (QString& name : names)
            if (name != "report.txt")
                name = "*";
        names.sort();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(readBytes(folder + "/report.txt"), c.report);
    }
}

TEST_F(SftpTreeTest, FileListRunsUploadAndDownload)
{
    const QString in = m_root.createDir("in");
    const QString a = m_local.createFile("a.txt", "A");
    const QString b = m_local.createFile("deep/b.txt", "B");
    RecordingSink up;
    RunFtpTransfer(m_server->listParam(&up, FtpFileListRunParams::ModeUpload, in, { a, b }));
    EXPECT_EQ(readBytes(in + "/a.txt"), "A");
    EXPECT_EQ(readBytes(in + "/b.txt"), "B");
    EXPECT_TRUE(textsOf(up, FtpCode::FileFailed).isEmpty()) << lines(up).join('\n').toStdString();

    // Overwriting by policy replaces the local file with the whole server file.
    const QString target = m_local.createDir("target");
    writeBytes(target + "/a.txt", "old");
    RecordingSink down;
    FtpFileListRunParams p
        = m_server->listParam(&down, FtpFileListRunParams::ModeDownload, target, { in + "/a.txt", in + "/b.txt" });
    p.Policy = ftpOverwrite;
    RunFtpTransfer(p);
    EXPECT_EQ(readBytes(target + "/a.txt"), "A");
    EXPECT_EQ(readBytes(target + "/b.txt"), "B");
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), (QStringList { "a.txt", "b.txt" }));

    // A file the server does not have fails the run and leaves nothing behind.
    RecordingSink missing;
    RunFtpTransfer(m_server->listParam(&missing, FtpFileListRunParams::ModeDownload, target, { in + "/none.txt" }));
    EXPECT_EQ(textsOf(missing, FtpCode::FileFailed).size(), 1);
    EXPECT_EQ(lines(missing).last(), "504 1");
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), (QStringList { "a.txt", "b.txt" }));
}

TEST_F(SftpTreeTest, LinksOnTheServerAreNeitherFetchedNorEntered)
{
    TestDir outside;
    const QString secretFile = outside.createFile("secret.txt", "secret");
    const QString secretDir = outside.createDir("private");
    outside.createFile("private/inner.txt", "inner");
    const QString pub = m_root.createDir("pub");
    m_root.createFile("pub/plain.txt", "plain");
    ASSERT_EQ(::symlink(nameToBytes(secretFile).constData(), nameToBytes(pub + "/file-link").constData()), 0);
    ASSERT_EQ(::symlink(nameToBytes(secretDir).constData(), nameToBytes(pub + "/dir-link").constData()), 0);
    // A local file of a link's name is not replaced by what the link leads to either.
    const QString dl = m_local.createDir("dl");
    writeBytes(dl + "/file-link", "mine");

    RecordingSink sink;
    EXPECT_EQ(run(sink, FtpDownload, pub, dl), 0);
    EXPECT_EQ(filesBelow(dl), (QStringList { "file-link", "plain.txt" }));
    EXPECT_EQ(readBytes(dl + "/file-link"), "mine");
    const QStringList skipped = textsOf(sink, BackupCode::ItemSkipped);
    EXPECT_EQ(skipped.size(), 2) << lines(sink).join('\n').toStdString();
    EXPECT_TRUE(skipped.filter("dir-link").size() == 1 && skipped.filter("file-link").size() == 1)
        << skipped.join('\n').toStdString();
}

TEST_F(SftpTreeTest, NamesKeepTheirBytesBothWays)
{
    const QByteArray gbk("\xb2\xe2\xca\xd4.txt"); // not UTF-8
    const QString src = m_local.createDir("src");
    const int fd = ::open((nameToBytes(src) + '/' + gbk).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "raw", 3), 3);
    ::close(fd);
    RecordingSink up;
    EXPECT_EQ(run(up, FtpUpload, m_root.filePath("up"), src), 0) << lines(up).join('\n').toStdString();
    struct stat st;
    EXPECT_EQ(::stat((nameToBytes(m_root.filePath("up")) + '/' + gbk).constData(), &st), 0);

    RecordingSink down;
    const QString dl = m_local.filePath("dl");
    EXPECT_EQ(run(down, FtpDownload, m_root.filePath("up"), dl), 0) << lines(down).join('\n').toStdString();
    EXPECT_EQ(::stat((nameToBytes(dl) + '/' + gbk).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    // QDir cannot remove names that are not UTF-8.
    for (const QString& folder : { src, dl, m_root.filePath("up") })
        ::unlink((nameToBytes(folder) + '/' + gbk).constData());
}

TEST_F(SftpTreeTest, CutOffUploadNeverLeavesAShortFileAndTheNextRunSendsTheRest)
{
    const QByteArray content = pattern(48 * 1024 * 1024);
    m_local.createFile("src/big.bin", content);
    const QString up = m_root.createDir("up");
    RecordingSink cut;
    runCutOff(cut, FtpUpload, up, m_local.filePath("src"), up, content.size());
    EXPECT_TRUE(failedRun(cut)) << lines(cut).join('\n').toStdString();
    EXPECT_EQ(textsOf(cut, FtpCode::FileFailed), QStringList { "big.bin" });
    EXPECT_FALSE(QFileInfo::exists(up + "/big.bin"));

    RecordingSink next;
    EXPECT_EQ(run(next, FtpUpload, up, m_local.filePath("src"), FtpSynchroniser::CompareNewer), 0);
    EXPECT_EQ(lines(next).last(), "107 " + up);
    EXPECT_TRUE(readBytes(up + "/big.bin") == content);
    EXPECT_EQ(filesBelow(up), QStringList { "big.bin" }); // the stale temporary is gone
}

TEST_F(SftpTreeTest, CutOffDownloadNeverLeavesAShortFileAndTheNextRunFetchesIt)
{
    const QByteArray content = pattern(48 * 1024 * 1024);
    m_root.createFile("pub/big.bin", content);
    const QString dl = m_local.createDir("dl");
    RecordingSink cut;
    runCutOff(cut, FtpDownload, m_root.filePath("pub"), dl, dl, content.size());
    EXPECT_TRUE(failedRun(cut)) << lines(cut).join('\n').toStdString();
    EXPECT_EQ(filesBelow(dl), QStringList {}); // neither the file nor a temporary

    RecordingSink next;
    EXPECT_EQ(run(next, FtpDownload, m_root.filePath("pub"), dl), 0);
    EXPECT_TRUE(readBytes(dl + "/big.bin") == content);
    EXPECT_EQ(filesBelow(dl), QStringList { "big.bin" });
}

TEST_F(SftpTreeTest, AnUnknownHostKeyEndsTheRunAndTheLogSaysHowToAcceptIt)
{
    m_server->writeKnownHosts(SshTestServer::KnownHosts::Missing);
    m_local.createFile("src/a.txt", "A");
    RecordingSink sink;
    EXPECT_EQ(run(sink, FtpUpload, m_root.filePath("up"), m_local.filePath("src")), -1);
    const QStringList all = lines(sink);
    ASSERT_EQ(all.size(), 2) << all.join('\n').toStdString();
    EXPECT_EQ(all[0], "1 7");
    EXPECT_TRUE(all[1].startsWith("30 sftp://127.0.0.1：connect: the server's host key is not known"))
        << all[1].toStdString();
    EXPECT_TRUE(all[1].contains(m_server->hostKeyFingerprint()));
    EXPECT_TRUE(all[1].contains(QStringLiteral("ssh-keyscan -p %1 127.0.0.1").arg(m_server->port())));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("up")));
}
