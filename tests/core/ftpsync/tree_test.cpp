// Tree runs (upload and download) against a real server, run on the test's thread.
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// utimensat takes the access time and then the modification time, and both are set to the same
// moment. The milliseconds split into seconds and nanoseconds: 5123 ms gives {5, 123000000}. Flag
// 0 follows symlinks. The filter tests set folder times with this so that folder age can be tested
// apart from the files inside.
void setFolderModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// Capture 1 is everything before the underscore and stamp, and capture 2 is everything after the
// dot. Example: report_11-22-33-445566.txt gives report and txt.
const QRegularExpression kStamped(QStringLiteral("^(.*)_\\d\\d-\\d\\d-\\d\\d-\\d{6}\\.(.*)$"));

// The one file of a folder with a stamped name for name.txt, or an empty string.
QString stampedSibling(const QString& folder, const QString& head)
{
    QString found;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const auto match = kStamped.match(name);
        // The head must match exactly, so a stamped copy of another file never counts. A second
        // stamped copy of the same head is a non-fatal failure, and the last one is returned.
        if (match.hasMatch() && match.captured(1) == head) {
            EXPECT_TRUE(found.isEmpty()) << "two stamped copies";
            found = name;
        }
    }
    return found;
}

// What a conflict policy leaves in the target folder of "report.txt": the incoming file under the real
// name (overwrite, rename existing) or under a stamped one (rename new), the existing one kept stamped.
void expectPolicyOutcome(const QString& folder, int policy, const QByteArray& incoming, const QByteArray& existing)
{
    // Called with the direction's incoming and existing contents. Any policy value not listed
    // checks nothing. A failed ASSERT returns from this helper only, so the calling test carries
    // on.
    const QString stamped = stampedSibling(folder, "report");
    switch (policy) {
    case ftpOverwrite:
        EXPECT_EQ(readBytes(folder + "/report.txt"), incoming);
        EXPECT_TRUE(stamped.isEmpty());
        break;
    case ftpRenameExisting:
        EXPECT_EQ(readBytes(folder + "/report.txt"), incoming);
        ASSERT_FALSE(stamped.isEmpty());
        EXPECT_EQ(readBytes(folder + u'/' + stamped), existing);
        break;
    case ftpRenameNew:
        EXPECT_EQ(readBytes(folder + "/report.txt"), existing);
        ASSERT_FALSE(stamped.isEmpty());
        EXPECT_EQ(readBytes(folder + u'/' + stamped), incoming);
        break;
    }
}

class FtpTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<FtpTestServer>(m_root.path());
        ASSERT_TRUE(m_server->start());
        // Taken after the server has started; each age in the tests is measured from this moment.
        m_now = QDateTime::currentDateTime();
    }

    // TaskId is always 7, so failed runs through this helper end with 503 7. The value returned is
    // RunFtpSync's own: 0 for the successful runs here, -1 for a failed login.
    int run(int direction, const QString& remote, const QString& local, int compareFlags = 0, int policy = 0,
        int filterKind = 0, quint16 filterDays = 0, const QString& pattern = {})
    {
        FtpTreeRunParams p = m_server->treeParam(&m_sink, direction, remote, local);
        p.TaskId = 7;
        p.CompareFlags = compareFlags;
        p.Policy = policy;
        p.FilterKind = filterKind;
        p.FilterDays = filterDays;
        p.FilterPattern = pattern;
        return RunFtpSync(p);
    }

    TestDir m_root; // the server's files
    TestDir m_local; // ours
    std::unique_ptr<FtpTestServer> m_server;
    RecordingSink m_sink;
    QDateTime m_now;
};

} // namespace

TEST_F(FtpTreeTest, UploadCreatesTheRemoteTreeAndReportsEachStep)
{
    m_local.createFile("src/a.txt", "A");
    m_local.createFile("src/sub/b.txt", "B");
    m_local.createFile("src/sub/deeper/c.txt", "C");
    m_local.createFile("src/.hidden", "H");

    // Hidden files are uploaded too: .hidden sorts before a.txt and is sent first.
    EXPECT_EQ(run(FtpUpload, "/up", m_local.filePath("src")), 0);
    EXPECT_EQ(filesBelow(m_root.filePath("up")), (QStringList { ".hidden", "a.txt", "sub/b.txt", "sub/deeper/c.txt" }));
    EXPECT_EQ(readBytes(m_root.filePath("up/sub/deeper/c.txt")), "C");
    // Each folder shows 103 and 101, then a 102 line for each subfolder (none for deeper, which
    // has none), then 104, then its files, then 105. After that the run moves on to the
    // subfolders, depth first, and the tree ends with 107.
    EXPECT_EQ(lines(m_sink),
        (QStringList { "106 /up", "103 /up", "101 /up", "102 sub", "104 /up", "2 .hidden", "3 .hidden", "2 a.txt",
            "3 a.txt", "105 /up", "103 /up/sub", "101 /up/sub", "102 deeper", "104 /up/sub", "2 b.txt", "3 b.txt",
            "105 /up/sub", "103 /up/sub/deeper", "101 /up/sub/deeper", "104 /up/sub/deeper", "2 c.txt", "3 c.txt",
            "105 /up/sub/deeper", "107 /up" }));
}

TEST_F(FtpTreeTest, UploadComparesByFlags)
{
    // same.txt: server copy newer, same size; old.txt: server copy older; sized.txt: server newer but
    // of another size; new.txt: not on the server.
    const QDateTime earlier = m_now.addDays(-2), later = m_now.addDays(-1);
    struct Case {
        int flags;
        QStringList uploaded;
    } cases[] = {
        { 0, { "new.txt", "old.txt", "same.txt", "sized.txt" } },
        // A size that differs counts whatever the times say: a short copy on the server is never current.
        { 1, { "new.txt", "old.txt", "sized.txt" } },
        { 2, { "new.txt", "sized.txt" } },
        { 3, { "new.txt", "old.txt", "sized.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Each case has its own folders on both sides, so an earlier case's uploads cannot change
        // what a later case compares.
        const QString remote = QStringLiteral("r%1").arg(c.flags);
        const QString local = QStringLiteral("l%1").arg(c.flags);
        for (const char* name : { "same.txt", "old.txt", "sized.txt", "new.txt" })
            setModified(m_local.createFile(local + u'/' + QLatin1StringView(name), "local"),
                (m_now.addDays(-1).addSecs(-3600)));
        setModified(m_root.createFile(remote + "/same.txt", "serve"), later);
        setModified(m_root.createFile(remote + "/old.txt", "serve"), earlier);
        setModified(m_root.createFile(remote + "/sized.txt", "server copy"), later);

        RecordingSink sink;
        FtpTreeRunParams p = m_server->treeParam(&sink, FtpUpload, u'/' + remote, m_local.filePath(local));
        p.CompareFlags = c.flags;
        RunFtpSync(p);
        EXPECT_EQ(textsOf(sink, FtpCode::FileStarted), c.uploaded);
        for (const QString& name : c.uploaded)
            EXPECT_EQ(readBytes(m_root.filePath(remote + u'/' + name)), "local");
    }
}

TEST_F(FtpTreeTest, DownloadComparesByFlagsAndCreatesLocalFolders)
{
    // newer.txt on the server is an hour newer than the local copies, while older.txt and
    // sized.txt are two days older. sized.txt alone also differs in size: 11 bytes against 5.
    const QDateTime localTime = m_now.addDays(-1).addSecs(-3600);
    struct Case {
        int flags;
        QStringList downloaded;
    } cases[] = {
        // Found files in local order first, then the server's other files in listing order.
        { 0, { "newer.txt", "older.txt", "sized.txt", "only-remote.txt" } },
        { 1, { "newer.txt", "only-remote.txt" } },
        { 2, { "sized.txt", "only-remote.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const QString remote = QStringLiteral("r%1").arg(c.flags);
        // The local folder is an absolute path, so fileName() gives the relative name that
        // createFile expects.
        const QString local = m_local.filePath(QStringLiteral("l%1").arg(c.flags));
        setModified(m_root.createFile(remote + "/newer.txt", "serve"), m_now.addDays(-1));
        setModified(m_root.createFile(remote + "/older.txt", "serve"), m_now.addDays(-3));
        setModified(m_root.createFile(remote + "/sized.txt", "server copy"), m_now.addDays(-3));
        m_root.createFile(remote + "/only-remote.txt", "serve");
        m_root.createFile(remote + "/sub/inner.txt", "in");
        for (const char* name : { "newer.txt", "older.txt", "sized.txt" })
            setModified(
                m_local.createFile(QFileInfo(local).fileName() + u'/' + QLatin1StringView(name), "local"), localTime);

        RecordingSink sink;
        FtpTreeRunParams p = m_server->treeParam(&sink, FtpDownload, u'/' + remote, local);
        p.CompareFlags = c.flags;
        p.Policy = ftpOverwrite;
        RunFtpSync(p);
        // The subfolder's file always comes after all the top folder's files, whatever the flags.
        QStringList expected = c.downloaded;
        expected << "inner.txt";
        EXPECT_EQ(textsOf(sink, FtpCode::FileStarted), expected);
        for (const QString& name : c.downloaded)
            EXPECT_EQ(readBytes(local + u'/' + name), name == "sized.txt" ? "server copy" : "serve");
        EXPECT_EQ(readBytes(local + "/sub/inner.txt"), "in");
        // The case folder already exists because of the files created in it, so only sub is made
        // locally.
        EXPECT_EQ(textsOf(sink, FtpCode::LocalFolderMade), QStringList { local + "/sub" });
        EXPECT_TRUE(textsOf(sink, FtpCode::FileFailed).isEmpty());
        EXPECT_EQ(sink.codes().last(), FtpCode::TreeRunEnded);
    }
}

TEST_F(FtpTreeTest, DownloadIntoMissingFoldersOnBothSides)
{
    // The local root is made; the remote root, missing, is created on the server before it is listed.
    const QString local = m_local.filePath("new/root");
    EXPECT_EQ(run(FtpDownload, "/absent", local), 0);
    EXPECT_TRUE(QFileInfo(m_root.filePath("absent")).isDir());
    EXPECT_TRUE(QFileInfo(local).isDir());
    // Code 108 carries the local path that was made, and 109 and 110 the remote root, which lists
    // empty.
    EXPECT_EQ(lines(m_sink),
        (QStringList { "106 /absent", "103 /absent", "101 /absent", "108 " + local, "109 /absent", "110 /absent",
            "107 /absent" }));
}

TEST_F(FtpTreeTest, FiltersOnUpload)
{
    m_local.createFile("src/a.txt", "a");
    m_local.createFile("src/b.doc", "b");
    // The name filter is applied to folder names as well, so a folder that does not match is
    // skipped with everything in it.
    m_local.createFile("src/docs/x.txt", "x"); // folder name does not match: never visited
    m_local.createFile("src/notes.TXT/y.txt", "y"); // folder name matches (case ignored)
    setModified(m_local.createFile("src/recent.txt", "r"), m_now.addDays(-3));
    setModified(m_local.createFile("src/aged.txt", "a"), m_now.addDays(-12));
    // Folder times are pushed back twelve days so the age filter lets the folders through and only
    // the files' ages decide.
    setFolderModified(m_local.filePath("src/docs"), m_now.addDays(-12));
    setFolderModified(m_local.filePath("src/notes.TXT"), m_now.addDays(-12));
    setModified(m_local.filePath("src/docs/x.txt"), m_now.addDays(-12));
    setModified(m_local.filePath("src/notes.TXT/y.txt"), m_now.addDays(-12));
    struct Case {
        int kind;
        QStringList uploaded;
    } cases[] = {
        { FtpSynchroniser::FilterName, { "a.txt", "aged.txt", "notes.TXT/y.txt", "recent.txt" } },
        // Files changed within 10 days (a.txt, b.doc just now) are too young.
        { FtpSynchroniser::FilterAge, { "aged.txt", "docs/x.txt", "notes.TXT/y.txt" } },
        { FtpSynchroniser::FilterAge | FtpSynchroniser::FilterName, { "aged.txt", "notes.TXT/y.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString remote = QStringLiteral("up%1").arg(c.kind);
        RecordingSink sink;
        FtpTreeRunParams p = m_server->treeParam(&sink, FtpUpload, u'/' + remote, m_local.filePath("src"));
        p.FilterKind = c.kind;
        p.FilterDays = 10;
        p.FilterPattern = "*.txt";
        RunFtpSync(p);
        EXPECT_EQ(filesBelow(m_root.filePath(remote)), c.uploaded);
        // A 103 line for the docs folder appears only when the name filter is off.
        EXPECT_EQ(lines(sink).contains("103 /" + remote + "/docs"), !(c.kind & FtpSynchroniser::FilterName));
    }
}

TEST_F(FtpTreeTest, FiltersApplyToTheListingOnDownload)
{
    setModified(m_root.createFile("pub/fresh.txt", "f"), m_now.addDays(-3));
    setModified(m_root.createFile("pub/old.txt", "o"), m_now.addDays(-12));
    setModified(m_root.createFile("pub/old.doc", "d"), m_now.addDays(-12));
    setModified(m_root.createFile("pub/oldfolder/inner.txt", "i"), m_now.addDays(-12));
    setFolderModified(m_root.filePath("pub/oldfolder"), m_now.addDays(-12));
    // newfolder keeps the time of its own creation, which is now, so the age filter skips it even
    // though its file is old. oldfolder was pushed back twelve days, so the age filter lets it
    // through.
    setModified(m_root.createFile("pub/newfolder/inner.txt", "i"), m_now.addDays(-12));

    run(FtpDownload, "/pub", m_local.filePath("age"), 0, 0, FtpSynchroniser::FilterAge, 10);
    EXPECT_EQ(filesBelow(m_local.filePath("age")), (QStringList { "old.doc", "old.txt", "oldfolder/inner.txt" }));

    // A | separates patterns. *folder lets both folders through, but inner.txt matches neither
    // pattern, so only old.doc arrives.
    run(FtpDownload, "/pub", m_local.filePath("name"), 0, 0, FtpSynchroniser::FilterName, 0, "*.doc|*folder");
    EXPECT_EQ(filesBelow(m_local.filePath("name")), (QStringList { "old.doc" }));

    // Both filters at once apply both.
    run(FtpDownload, "/pub", m_local.filePath("both"), 0, 0, FtpSynchroniser::FilterAge | FtpSynchroniser::FilterName,
        10, "*.txt|*folder");
    EXPECT_EQ(filesBelow(m_local.filePath("both")), (QStringList { "old.txt", "oldfolder/inner.txt" }));
}

TEST_F(FtpTreeTest, ConflictPoliciesInBothDirections)
{
    for (const int direction : { FtpUpload, FtpDownload }) {
        for (const int policy : { ftpOverwrite, ftpRenameExisting, ftpRenameNew }) {
            SCOPED_TRACE(QStringLiteral("direction %1, policy %2").arg(direction).arg(policy).toStdString());
            const bool upload = direction == FtpUpload;
            const QString remote = QStringLiteral("p%1-%2").arg(direction).arg(policy);
            // Every direction and policy pair has its own folder, with report.txt on both sides
            // and fresh.txt only at the source.
            m_root.createFile(remote + "/report.txt", "server");
            const QString local = m_local.filePath(remote);
            m_local.createFile(remote + "/report.txt", "local");
            TestDir& source = upload ? m_local : m_root;
            source.createFile(remote + "/fresh.txt", "fresh"); // new at the target: never stamped

            RecordingSink sink;
            FtpTreeRunParams p = m_server->treeParam(&sink, direction, u'/' + remote, local);
            p.Policy = policy;
            RunFtpSync(p);
            EXPECT_TRUE(textsOf(sink, FtpCode::FileFailed).isEmpty());
            const QString target = upload ? m_root.filePath(remote) : local;
            EXPECT_EQ(readBytes(target + "/fresh.txt"), "fresh");
            expectPolicyOutcome(target, policy, upload ? "local" : "server", upload ? "server" : "local");
            // Nothing half-written is left behind on either side.
            EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), policy == ftpOverwrite ? 2 : 3);
        }
    }
}

TEST_F(FtpTreeTest, HostileAndOverlongNamesNeverReachAPath)
{
    m_root.createFile("pub/ok.txt", "ok");
    // The name with a backslash and dots is never written locally and raises no FileFailed either:
    // only the overlong name is reported.
    m_root.createFile("pub/..\\escape.txt", "bad");
    const QString longName = QString(70, u'n') + ".txt";
    m_root.createFile("pub/" + longName, "long");

    run(FtpDownload, "/pub", m_local.filePath("dl"));
    EXPECT_EQ(filesBelow(m_local.path()), QStringList { "dl/ok.txt" });
    // The overlong name fails that file only, and the run with it.
    const QStringList failed = textsOf(m_sink, FtpCode::FileFailed);
    ASSERT_EQ(failed.size(), 1);
    // The failure report carries the name cut to 63 characters, not the full 74.
    EXPECT_EQ(failed[0], QString(63, u'n'));
    EXPECT_EQ(lines(m_sink).last(), "503 7");
}

TEST_F(FtpTreeTest, AFailedUploadFailsTheRunButNotTheRestOfItsFolder)
{
    m_local.createFile("src/a.txt", "a");
    // Seventy zeros sort before a.txt, so the failure comes first in the folder and the rest must
    // still go through.
    m_local.createFile("src/" + QString(70, u'0'), "long"); // sorts first and cannot be sent
    m_local.createFile("src/sub/b.txt", "b");
    run(FtpUpload, "/up", m_local.filePath("src"));
    EXPECT_EQ(textsOf(m_sink, FtpCode::FileFailed), QStringList { QString(63, u'0') });
    // The files after it and the sub-folders are still sent; the run ends with 503 and the task id.
    EXPECT_EQ(filesBelow(m_root.filePath("up")), (QStringList { "a.txt", "sub/b.txt" }));
    EXPECT_EQ(lines(m_sink).last(), "503 7");
    // A run with a failed file ends with 503 and never reports TreeRunEnded.
    EXPECT_FALSE(m_sink.codes().contains(FtpCode::TreeRunEnded));
}

TEST_F(FtpTreeTest, UploadFromAMissingFolderFails)
{
    run(FtpUpload, "/up", m_local.filePath("nowhere"));
    // The run starts (106), then fails on the local path with a reason, and ends with 503 and the
    // task id.
    EXPECT_EQ(lines(m_sink),
        (QStringList { "106 /up", "501 " + m_local.filePath("nowhere"),
            "30 " + m_local.filePath("nowhere") + "：本地文件夹不存在", "503 7" }));
}

TEST_F(FtpTreeTest, LoginFailureTransfersNothing)
{
    m_local.createFile("src/a.txt", "a");
    FtpTreeRunParams p = m_server->treeParam(&m_sink, FtpUpload, "/up", m_local.filePath("src"));
    p.TaskId = 9;
    p.Password = "wrong";
    // A login failure makes RunFtpSync return -1. The sink gets only the 1 line with the task id
    // and the reason.
    EXPECT_EQ(RunFtpSync(p), -1);
    // The failure, then why, without the password.
    const QStringList all = lines(m_sink);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], "1 9");
    EXPECT_TRUE(all[1].startsWith("30 127.0.0.1：connect: Login denied")) << all[1].toStdString();
    EXPECT_FALSE(all[1].contains("wrong"));
    // The server root stays empty: not even the remote root is created.
    EXPECT_TRUE(filesBelow(m_root.path()).isEmpty());
}

TEST(FtpTreeListOnly, RunsAgainstAServerWithoutMlsd)
{
    TestDir root, local;
    FtpTestServerOptions options;
    options.noMlsd = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    root.createFile("pub/a.txt", "a");
    // A folder name with a space must survive the LIST parsing.
    root.createFile("pub/folder with space/b.txt", "b");
    RecordingSink sink;
    FtpTreeRunParams p = server.treeParam(&sink, FtpDownload, "/pub", local.filePath("dl"));
    EXPECT_EQ(RunFtpSync(p), 0);
    EXPECT_EQ(filesBelow(local.filePath("dl")), (QStringList { "a.txt", "folder with space/b.txt" }));
    // A second run with compare flag 1 finds nothing newer on the server.
    RecordingSink again;
    // Only the sink is swapped; the rest of p is reused, so the second run compares against the
    // files the first run left. With LIST times, it finds nothing newer and downloads nothing.
    p.Window = &again;
    p.CompareFlags = FtpSynchroniser::CompareNewer;
    RunFtpSync(p);
    EXPECT_TRUE(textsOf(again, FtpCode::FileStarted).isEmpty());
}
