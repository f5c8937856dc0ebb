// File-list runs against a real server, run on the test's thread.
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_transfer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Answers from a script, in order, and keeps the prompts it was shown.
class ScriptedQuestion : public FtpConflictQuestion {
public:
    explicit ScriptedQuestion(QList<FtpPolicyAnswer> answers)
        : m_answers(std::move(answers))
    {
    }
    // Every prompt is recorded before the script is checked, so prompts also holds the extra
    // question that fails the test. When the script runs out, the failure is non-fatal and a
    // default-constructed answer is returned so the run can carry on.
    FtpPolicyAnswer askTransferPolicy(const QString& prompt) override
    {
        prompts << prompt;
        if (m_answers.isEmpty()) {
            ADD_FAILURE() << "asked once too often: " << prompt.toStdString();
            return {};
        }
        return m_answers.takeFirst();
    }
    // Each prompt in the order it was asked; tests compare the whole list, so an extra or missing
    // question shows up.
    QStringList prompts;

private:
    QList<FtpPolicyAnswer> m_answers;
};

// The names a file may have been stamped with between two moments.
QStringList stampCandidates(
    const QString& name, const QDateTime& from, const QDateTime& to, FtpStampFormat format = FtpStampFormat::Seconds)
{
    // Steps one second at a time from one second before from to one second after to, inclusive, so
    // a stamp taken just outside the measured window is still found. Example: from 10:00:00.400
    // and to 10:00:02.100 give 09:59:59.400, 10:00:00.400, 10:00:01.400 and 10:00:02.400, and
    // 10:00:03.400 stops the loop.
    QStringList result;
    for (QDateTime t = from.addSecs(-1); t <= to.addSecs(1); t = t.addSecs(1))
        result << StampedName(name, t, format);
    return result;
}

// The one name of folder that is a candidate, or an empty string.
QString stampedIn(const QString& folder, const QStringList& candidates)
{
    QString found;
    // QDir::Files without QDir::Hidden leaves hidden files out, so only visible names are matched.
    // A second match is a non-fatal failure, and the last match is the one returned.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (candidates.contains(name)) {
            EXPECT_TRUE(found.isEmpty());
            found = name;
        }
    return found;
}

// Each test gets its own server root, local folder and sink, and a server that fails to start ends
// the test in SetUp.
class FtpTransferTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<FtpTestServer>(m_root.path());
        ASSERT_TRUE(m_server->start());
    }

    TestDir m_root;
    TestDir m_local;
    std::unique_ptr<FtpTestServer> m_server;
    RecordingSink m_sink;
};

} // namespace

// Only the file name of each upload is kept: local deep/b.txt lands directly in /in. Each file
// reports a 2 line and then a 3 line with its local path, and the run ends with 4 2.
TEST_F(FtpTransferTest, UploadsIntoTheFolderWithSlashes)
{
    m_root.createDir("in");
    const QString a = m_local.createFile("a.txt", "A");
    const QString b = m_local.createFile("deep/b.txt", "B");
    RunFtpTransfer(m_server->listParam(&m_sink, FtpFileListRunParams::ModeUpload, "/in", { a, b }));
    EXPECT_EQ(readBytes(m_root.filePath("in/a.txt")), "A");
    EXPECT_EQ(readBytes(m_root.filePath("in/b.txt")), "B");
    EXPECT_EQ(lines(m_sink), (QStringList { "2 " + a, "3 " + a, "2 " + b, "3 " + b, "4 2" }));
}

TEST_F(FtpTransferTest, UploadConflictsAskUntilAnAnswerIsForAll)
{
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        m_root.createFile(QStringLiteral("in/") + QLatin1StringView(name), "server");
    QStringList files;
    for (const char* name : { "a.txt", "b.txt", "c.txt", "d.txt" })
        files << m_local.createFile(QLatin1StringView(name), "local");

    // The first answer (rename new, not for all) settles only a.txt. The second (rename existing,
    // for all) settles b.txt and then c.txt without another question. Policy 99 is none of the
    // named policies, and together with a Question the run asks, as the expected prompts show.
    ScriptedQuestion question({ { ftpRenameNew, false }, { ftpRenameExisting, true } });
    FtpFileListRunParams p = m_server->listParam(&m_sink, FtpFileListRunParams::ModeUpload, "/in", files);
    p.Policy = 99;
    p.Question = &question;
    // The two readings bracket the run, so every second the run could have stamped with is among
    // the candidates.
    const QDateTime before = QDateTime::currentDateTime();
    RunFtpTransfer(p);
    const QDateTime after = QDateTime::currentDateTime();

    // Only two prompts: c.txt reuses the for-all answer, and d.txt has no copy on the server, so
    // it raises no conflict.
    EXPECT_EQ(question.prompts,
        (QStringList { QStringLiteral("远程主机已存在文件【/in/a.txt】，请选择传输方式！"),
            QStringLiteral("远程主机已存在文件【/in/b.txt】，请选择传输方式！") }));
    const QString in = m_root.filePath("in");
    // a: the new file under its stamped name; b and c: the old one renamed, the new one in its place.
    EXPECT_EQ(readBytes(in + "/a.txt"), "server");
    const QString aStamped = stampedIn(in, stampCandidates("a.txt", before, after));
    ASSERT_FALSE(aStamped.isEmpty());
    EXPECT_EQ(readBytes(in + u'/' + aStamped), "local");
    for (const char* name : { "b.txt", "c.txt" }) {
        EXPECT_EQ(readBytes(in + u'/' + QLatin1StringView(name)), "local");
        const QString stamped = stampedIn(in, stampCandidates(QLatin1StringView(name), before, after));
        ASSERT_FALSE(stamped.isEmpty()) << name;
        EXPECT_EQ(readBytes(in + u'/' + stamped), "server");
    }
    EXPECT_EQ(readBytes(in + "/d.txt"), "local");
    // Seven files: a, a stamped, b, b stamped, c, c stamped and d.
    EXPECT_EQ(QDir(in).entryList(QDir::Files).size(), 7);
    EXPECT_EQ(lines(m_sink).last(), "4 2");
}

// With the policy fixed before the run and no question asked, the renamed copy carries the
// ShortMinutes stamp, which only ShortMinutes candidates find.
TEST_F(FtpTransferTest, PolicyOneFixedBeforeTheRunUsesTheShortMinuteStamp)
{
    m_root.createFile("in/r.txt", "server");
    const QString file = m_local.createFile("r.txt", "local");
    FtpFileListRunParams p = m_server->listParam(&m_sink, FtpFileListRunParams::ModeUpload, "/in", { file });
    p.Policy = ftpRenameExisting;
    const QDateTime before = QDateTime::currentDateTime();
    RunFtpTransfer(p);
    const QDateTime after = QDateTime::currentDateTime();
    const QString stamped
        = stampedIn(m_root.filePath("in"), stampCandidates("r.txt", before, after, FtpStampFormat::ShortMinutes));
    ASSERT_FALSE(stamped.isEmpty());
    EXPECT_EQ(readBytes(m_root.filePath("in/" + stamped)), "server");
    EXPECT_EQ(readBytes(m_root.filePath("in/r.txt")), "local");
}

TEST_F(FtpTransferTest, DownloadConflictsAndWithoutAQuestionKeepsBoth)
{
    m_root.createFile("pub/a.txt", "server a");
    m_root.createFile("pub/sub/b.txt", "server b");
    m_local.createFile("dl/a.txt", "local a");
    m_local.createFile("dl/b.txt", "local b");
    const QString dl = m_local.filePath("dl");

    // Neither answer is for all, so both conflicts are asked. The first overwrites a.txt. The
    // second keeps the local b.txt under a Seconds stamp. The download of /pub/sub/b.txt lands
    // directly in dl, with no sub folder.
    ScriptedQuestion question({ { ftpOverwrite, false }, { ftpRenameExisting, false } });
    FtpFileListRunParams p
        = m_server->listParam(&m_sink, FtpFileListRunParams::ModeDownload, dl, { "/pub/a.txt", "/pub/sub/b.txt" });
    p.Policy = -1;
    p.Question = &question;
    const QDateTime before = QDateTime::currentDateTime();
    RunFtpTransfer(p);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(question.prompts,
        (QStringList { QStringLiteral("本机已存在文件【") + dl + QStringLiteral("/a.txt】，请选择传输方式！"),
            QStringLiteral("本机已存在文件【") + dl + QStringLiteral("/b.txt】，请选择传输方式！") }));
    EXPECT_EQ(readBytes(dl + "/a.txt"), "server a");
    EXPECT_EQ(readBytes(dl + "/b.txt"), "server b");
    const QString stamped = stampedIn(dl, stampCandidates("b.txt", before, after));
    ASSERT_FALSE(stamped.isEmpty());
    EXPECT_EQ(readBytes(dl + u'/' + stamped), "local b");
    // Download lines use the remote paths, and this run ends with 4 1, where the upload runs above
    // end with 4 2.
    EXPECT_EQ(
        lines(m_sink), (QStringList { "2 /pub/a.txt", "3 /pub/a.txt", "2 /pub/sub/b.txt", "3 /pub/sub/b.txt", "4 1" }));

    // No one to ask: the file arrives under its stamped name and the local one stays.
    m_local.createFile("keep/a.txt", "mine");
    RecordingSink sink;
    FtpFileListRunParams unasked
        = m_server->listParam(&sink, FtpFileListRunParams::ModeDownload, m_local.filePath("keep"), { "/pub/a.txt" });
    // Policy 7 with no Question: the local file is left untouched and the incoming copy sits
    // beside it under another name, giving two files.
    unasked.Policy = 7;
    RunFtpTransfer(unasked);
    EXPECT_EQ(readBytes(m_local.filePath("keep/a.txt")), "mine");
    EXPECT_EQ(QDir(m_local.filePath("keep")).entryList(QDir::Files).size(), 2);
}

TEST_F(FtpTransferTest, AFailedFileEndsTheRunAndSaysSo)
{
    m_root.createFile("pub/a.txt", "a");
    const QString dl = m_local.createDir("dl");
    // Only four lines: the failed first file ends the run, so /pub/a.txt is never started.
    RunFtpTransfer(
        m_server->listParam(&m_sink, FtpFileListRunParams::ModeDownload, dl, { "/pub/missing.txt", "/pub/a.txt" }));
    const QStringList all = lines(m_sink);
    ASSERT_EQ(all.size(), 4) << all.join('\n').toStdString();
    EXPECT_EQ(all[0], "2 /pub/missing.txt");
    EXPECT_EQ(all[1], "501 /pub/missing.txt");
    // The server's reply is the reason.
    EXPECT_TRUE(all[2].startsWith("30 /pub/missing.txt：") && all[2].contains("550")) << all[2].toStdString();
    EXPECT_EQ(all[3], "504 1");
    // Hidden entries are counted too, so no temporary from the failed download is left behind.
    EXPECT_TRUE(QDir(dl).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // A remote name that would leave the folder is refused.
    RecordingSink sink;
    // The name is refused before any transfer, with its own reason text and the same 504 ending.
    RunFtpTransfer(m_server->listParam(&sink, FtpFileListRunParams::ModeDownload, dl, { "/pub/.." }));
    EXPECT_EQ(lines(sink), (QStringList { "2 /pub/..", "501 /pub/..", "30 /pub/..：名称不能用作文件名", "504 1" }));
}

TEST_F(FtpTransferTest, LoginFailureEndsAtOnce)
{
    const QString a = m_local.createFile("a.txt", "A");
    // No TaskId is set here, and the 1 line carries 0.
    FtpFileListRunParams p = m_server->listParam(&m_sink, FtpFileListRunParams::ModeUpload, "/", { a });
    p.Password = "nope";
    RunFtpTransfer(p);
    const QStringList all = lines(m_sink);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], "1 0");
    // The reason follows, without the password.
    EXPECT_TRUE(all[1].startsWith("30 127.0.0.1：connect: ")) << all[1].toStdString();
    EXPECT_FALSE(all[1].contains("nope"));
    EXPECT_EQ(all[2], "504 2");
    // A login failure sends nothing at all.
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("a.txt")));
}
