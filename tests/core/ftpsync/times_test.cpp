// File times across a tree run: what a transfer leaves on the other side, and how times of different
// precision and different clocks are compared.
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct ServerKind {
    const char* name;
    bool vsftpd;
    bool noMlsd;
};

class FtpTimes : public testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        FtpTestServerOptions options;
        options.vsftpd = GetParam().vsftpd;
        options.noMlsd = GetParam().noMlsd;
        m_server = std::make_unique<FtpTestServer>(m_root.path(), options);
        ASSERT_TRUE(m_server->start());
    }

    // The names of the files the run transferred.
    QStringList run(int direction, const QString& remote, const QString& local)
    {
        RecordingSink sink;
        FtpTreeRunParams p = m_server->treeParam(&sink, direction, m_server->remote(remote), local);
        p.CompareFlags = FtpSynchroniser::CompareNewer;
        RunFtpSync(p);
        EXPECT_EQ(sink.codes().last(), FtpCode::TreeRunEnded) << lines(sink).join('\n').toStdString();
        return textsOf(sink, FtpCode::FileStarted);
    }

    static qint64 seconds(const QString& path) { return QFileInfo(path).lastModified().toSecsSinceEpoch(); }

    TestDir m_root; // the server's files
    TestDir m_local;
    std::unique_ptr<FtpTestServer> m_server;
};

} // namespace

TEST_P(FtpTimes, AnUnchangedTreeSendsNothingTheSecondTime)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Upload: a file changed just now (LIST shows its minute only) and an older one.
    m_local.createFile("src/fresh.txt", "fresh");
    setModified(m_local.createFile("src/sub/older.txt", "older"), now.addDays(-3).addSecs(17));
    EXPECT_EQ(run(FtpUpload, "up", m_local.filePath("src")), (QStringList { "fresh.txt", "older.txt" }));
    // The server's copies carry the local times.
    EXPECT_EQ(seconds(m_root.filePath("up/fresh.txt")), seconds(m_local.filePath("src/fresh.txt")));
    EXPECT_EQ(seconds(m_root.filePath("up/sub/older.txt")), seconds(m_local.filePath("src/sub/older.txt")));
    EXPECT_EQ(run(FtpUpload, "up", m_local.filePath("src")), QStringList());

    // Download: the local copies carry the server's times, to the second.
    const QString server = m_root.createFile("pub/c.txt", "v1");
    const QDateTime first = now.addSecs(-7200 + 13);
    setModified(server, first);
    m_root.createFile("pub/sub/d.txt", "d");
    const QString dl = m_local.filePath("dl");
    EXPECT_EQ(run(FtpDownload, "pub", dl), (QStringList { "c.txt", "d.txt" }));
    EXPECT_EQ(seconds(dl + "/c.txt"), first.toSecsSinceEpoch());
    EXPECT_EQ(seconds(dl + "/sub/d.txt"), seconds(m_root.filePath("pub/sub/d.txt")));
    EXPECT_EQ(run(FtpDownload, "pub", dl), QStringList());

    // The server's file replaced by a version older than the time of the last run, newer than ours.
    writeBytes(server, "v2");
    setModified(server, first.addSecs(3600));
    EXPECT_EQ(run(FtpDownload, "pub", dl), QStringList { "c.txt" });
    EXPECT_EQ(readBytes(dl + "/c.txt"), "v2");
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpTimes,
    testing::Values(ServerKind { "Mlsd", false, false }, ServerKind { "ListOnly", false, true },
        ServerKind { "Vsftpd", true, true }),
    [](const testing::TestParamInfo<ServerKind>& p) { return std::string(p.param.name); });

TEST(FtpListTimes, AreTheServersWallClockNotUtc)
{
    // Both ends eight hours east of UTC; the server lists in its local time.
    struct Zone {
        std::optional<ScopedEnv> env;
        explicit Zone(const char* tz) { env.emplace("TZ", tz), ::tzset(); }
        ~Zone() { env.reset(), ::tzset(); }
    } zone("CST-8");
    TestDir root, local;
    const QDateTime now = QDateTime::currentDateTime();
    setModified(root.createFile("dl/older-there.txt", "S"), now.addSecs(-7200));
    setModified(local.createFile("dl/older-there.txt", "L"), now.addSecs(-3600));
    setModified(root.createFile("dl/newer-there.txt", "S"), now.addSecs(-3600));
    setModified(local.createFile("dl/newer-there.txt", "L"), now.addSecs(-7200));
    setModified(root.createFile("up/older-there.txt", "S"), now.addSecs(-7200));
    setModified(local.createFile("up/older-there.txt", "L"), now.addSecs(-3600));
    setModified(root.createFile("up/newer-there.txt", "S"), now.addSecs(-3600));
    setModified(local.createFile("up/newer-there.txt", "L"), now.addSecs(-7200));

    FtpTestServerOptions options;
    options.noMlsd = true;
    options.localListTimes = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    for (const int direction : { FtpDownload, FtpUpload }) {
        SCOPED_TRACE(direction);
        const QString folder = direction == FtpDownload ? "dl" : "up";
        RecordingSink sink;
        FtpTreeRunParams p = server.treeParam(&sink, direction, "/" + folder, local.filePath(folder));
        p.CompareFlags = FtpSynchroniser::CompareNewer;
        RunFtpSync(p);
        EXPECT_EQ(textsOf(sink, FtpCode::FileStarted),
            QStringList { direction == FtpDownload ? "newer-there.txt" : "older-there.txt" });
    }
}
