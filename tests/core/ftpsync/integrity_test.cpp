// What a tree run leaves behind and what it reports when the server, the local disk or the tree itself
// gets in the way: cut-off transfers, refusals, links, leftovers and names that are not UTF-8.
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
#include <QFileInfo>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every tree run in this file goes through here with task id 7, which is why failedRun looks for
// "503 7". The result of RunFtpSync is returned, but the tests judge the run only by the sink's
// events and the files left behind.
int runTree(const FtpTestServer& server, RecordingSink& sink, int direction, const QString& remote,
    const QString& local, int compareFlags = 0)
{
    FtpTreeRunParams p = server.treeParam(&sink, direction, remote, local);
    p.TaskId = 7;
    p.CompareFlags = compareFlags;
    return RunFtpSync(p);
}

// A run counts as failed only when the sink saw at least one event, its last event is code 503
// carrying task id 7, and no TreeRunEnded event appears anywhere in it. A run that ends normally
// therefore never matches, even if one of its files failed earlier.
bool failedRun(const RecordingSink& sink)
{
    const QStringList all = lines(sink);
    return !all.isEmpty() && all.last() == "503 7" && !sink.codes().contains(FtpCode::TreeRunEnded);
}

// Each byte is (i * 131 + i / 4096) mod 256. For example, i = 1 gives 131 and i = 2 gives 262 &
// 0xff = 6. At i = 4096 the product 536576 is a multiple of 256, so the byte is 0 + 1 = 1. Each 4
// KiB block is therefore shifted from the one before it, and a repeated or misplaced block changes
// the bytes.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    return data;
}

// Makes a file whose name is the given bytes (which need not be UTF-8).
void createRawFile(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    // The name is joined as raw bytes and never passes through QString, so bytes that are not
    // UTF-8 reach the file system unchanged.
    const QByteArray path = nameToBytes(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ASSERT_* can only return from a void function, which is why this helper returns nothing.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(nameToBytes(target).constData(), nameToBytes(path).constData()) == 0;
}

// The content of a file whose name is the given bytes; empty when it cannot be read.
QByteArray readRaw(const QString& folder, const QByteArray& name)
{
    // If open fails, fd is negative, the loop body never runs and the result is empty.
    const int fd = ::open((nameToBytes(folder) + '/' + name).constData(), O_RDONLY);
    QByteArray content;
    char buffer[4096];
    // Reads until end of file (0) or an error (negative), appending only the bytes each read
    // returned.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return content;
}

// The server's folder remote holds big.bin (listed and sized at 10000 bytes, sent only half) and ok.txt.
// Tree runs and file-list runs, overwriting or renaming the local copy first, each fail big.bin with its
// reason and leave the good local copy as it was, under its own name.
void expectShortDownloadsFail(const ServerLogin& login, const QString& remote)
{
    // Two policies times two run kinds gives four cases. Each case gets a fresh local folder and
    // sink, so the cases cannot affect each other.
    for (const int policy : { ftpOverwrite, ftpRenameExisting }) {
        for (const bool tree : { true, false }) {
            SCOPED_TRACE(
                QStringLiteral("%1 run, policy %2").arg(tree ? "tree" : "file-list").arg(policy).toStdString());
            TestDir local;
            // This local copy must survive every case. The download reaches only half of the
            // server's 10000 bytes, so it must never replace or rename this file.
            const QString good = local.createFile("dl/big.bin", "the good local copy");
            RecordingSink sink;
            if (tree) {
                FtpTreeRunParams p = treeRunParams(login, &sink, FtpDownload, remote, local.filePath("dl"));
                p.TaskId = 7;
                p.Policy = policy;
                RunFtpSync(p);
                // The tree run ends with code 503 for task id 7, and ok.txt still arrives, so one
                // short file does not stop the others.
                EXPECT_EQ(lines(sink).last(), "503 7");
                EXPECT_EQ(readBytes(local.filePath("dl/ok.txt")), "ok");
            } else {
                FtpFileListRunParams p = fileListRunParams(
                    login, &sink, FtpFileListRunParams::ModeDownload, local.filePath("dl"), { remote + "/big.bin" });
                p.Policy = policy;
                RunFtpTransfer(p);
                // File-list runs end with code 504, and no TaskId is set here.
                EXPECT_EQ(lines(sink).last(), "504 1");
            }
            const QStringList reasons = textsOf(sink, FtpCode::ItemFailureReason);
            ASSERT_EQ(reasons.size(), 1) << lines(sink).join('\n').toStdString();
            // The single reason names the file (with the full-width colon used in the messages)
            // and mentions 5000, the number of bytes actually sent, which is half of 10000.
            EXPECT_TRUE(reasons[0].contains("big.bin：") && reasons[0].contains("5000")) << reasons[0].toStdString();
            EXPECT_EQ(readBytes(good), "the good local copy");
            // With ftpRenameExisting, a renamed copy would appear as an extra file here. So the
            // list also proves that nothing was renamed or left behind.
            const QStringList expected = tree ? QStringList { "big.bin", "ok.txt" } : QStringList { "big.bin" };
            EXPECT_EQ(filesBelow(local.filePath("dl")), expected);
        }
    }
}

} // namespace

TEST(FtpIntegrity, AShortDownloadFailsTheFileAndLeavesTheLocalCopy)
{
    TestDir root;
    root.createFile("pub/big.bin", pattern(10000));
    root.createFile("pub/ok.txt", "ok");
    FtpTestServerOptions options;
    options.shortBody = "big.bin";
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    // The braces fill ServerLogin in field order: host, port, user, password, options.
    expectShortDownloadsFail(
        { server.host(), server.port(), server.user(), server.password(), server.clientOptions() }, "/pub");
}

TEST(FtpIntegrity, AShortSftpDownloadFailsTheFileAndLeavesTheLocalCopy)
{
    // The test is skipped, not failed, when the tools the SSH server needs are missing, and the
    // skip message names them.
    if (const QString missing = PasswordSshServer::missingTools(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TestDir root;
    root.createFile("pub/big.bin", pattern(10000));
    root.createFile("pub/ok.txt", "ok");
    PasswordSshServer server;
    ASSERT_TRUE(server.start("big.bin"));
    // For SFTP the remote folder is the absolute path of the folder on disk.
    expectShortDownloadsFail({ server.host(), server.port(), server.user(), server.password(), server.clientOptions() },
        root.filePath("pub"));
}

TEST(FtpIntegrity, CutOffUploadNeverLeavesAShortFileAndTheNextRunSendsTheRest)
{
    TestDir root, local;
    // 3 MiB of data with a 1 MiB drop point means the server exits after roughly a third of the
    // upload has arrived.
    const QByteArray content = pattern(3 * 1024 * 1024);
    const QString big = local.createFile("src/big.bin", content);
    setModified(big, QDateTime::currentDateTime().addSecs(-3600));
    root.createDir("up");
    {
        FtpTestServerOptions options;
        options.dropAfter = 1024 * 1024; // the server dies a third of the way through
        FtpTestServer server(root.path(), options);
        ASSERT_TRUE(server.start());
        RecordingSink sink;
        runTree(server, sink, FtpUpload, "/up", local.filePath("src"), FtpSynchroniser::CompareNewer);
        EXPECT_TRUE(failedRun(sink)) << lines(sink).join('\n').toStdString();
        // big.bin is the only file reported as failed.
        EXPECT_EQ(textsOf(sink, FtpCode::FileFailed), QStringList { "big.bin" });
        // Only a temporary of ours holds the part that arrived.
        EXPECT_FALSE(QFileInfo::exists(root.filePath("up/big.bin")));
    }
    // A second server is needed because the first one exited at the drop. Its default options do
    // not drop anything.
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    RecordingSink sink;
    runTree(server, sink, FtpUpload, "/up", local.filePath("src"), FtpSynchroniser::CompareNewer);
    // The second run must end normally (code 107 for /up) even though a temporary from the cut-off
    // run is still in the folder.
    EXPECT_EQ(lines(sink).last(), "107 /up");
    EXPECT_EQ(readBytes(root.filePath("up/big.bin")), content);
    // Comparing the whole tree, not just up/big.bin, shows that the leftover temporary was removed
    // and not merely ignored.
    EXPECT_EQ(filesBelow(root.path()), QStringList { "up/big.bin" }); // the stale temporary is gone
}

TEST(FtpIntegrity, AShortFileOnTheServerIsReplacedWhateverItsTime)
{
    // A short copy left by an older program carries a time later than the local file's.
    TestDir root, local;
    const QString file = local.createFile("src/data.bin", pattern(5000));
    // The local file is two days old and the 1200-byte server copy is one day old. A comparison by
    // time alone would keep the server copy under CompareNewer.
    setModified(file, QDateTime::currentDateTime().addDays(-2));
    setModified(root.createFile("up/data.bin", pattern(1200)), QDateTime::currentDateTime().addDays(-1));
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    RecordingSink sink;
    runTree(server, sink, FtpUpload, "/up", local.filePath("src"), FtpSynchroniser::CompareNewer);
    // The whole 5000 bytes must end up on the server.
    EXPECT_EQ(readBytes(root.filePath("up/data.bin")), pattern(5000));
}

TEST(FtpIntegrity, AServerThatRefusesRenamesGetsDirectUploadsOfTheWholeFile)
{
    TestDir root, local;
    local.createFile("src/a.txt", "alpha");
    local.createFile("src/b.bin", pattern(200000));
    // a.txt already exists on the server with other content, so this run has to overwrite a file
    // without being able to rename anything.
    root.createFile("up/a.txt", "old");
    FtpTestServerOptions options;
    options.noRename = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    RecordingSink sink;
    runTree(server, sink, FtpUpload, "/up", local.filePath("src"));
    EXPECT_EQ(lines(sink).last(), "107 /up") << lines(sink).join('\n').toStdString();
    EXPECT_EQ(readBytes(root.filePath("up/a.txt")), "alpha");
    EXPECT_EQ(readBytes(root.filePath("up/b.bin")), pattern(200000));
    // Exactly two files: no temporary is left behind when uploads have to go straight to the final
    // names.
    EXPECT_EQ(filesBelow(root.filePath("up")), (QStringList { "a.txt", "b.bin" }));
}

TEST(FtpIntegrity, AFailedFileFailsTheRunAndTheOthersStillArrive)
{
    struct Case {
        const char* what;
        FtpTestServerOptions options;
        int direction;
        // The limit is set through RLIMIT_FSIZE below. Writing past it makes the write fail
        // instead of filling the disk.
        bool limitFileSize; // local writes beyond 64 KiB fail
        QStringList failed; // at least these fail
        QStringList arrived; // at least these arrive; every file does one or the other
    };
    // Either bad.bin is refused with 550, or the server exits when bad.bin is transferred.
    FtpTestServerOptions refuse, drop;
    refuse.refuse = "bad.bin";
    drop.dropOn = "bad.bin";
    const Case cases[] = {
        { "download refused with 550", refuse, FtpDownload, false, { "bad.bin" }, { "a.txt", "c.txt" } },
        { "upload refused with 550", refuse, FtpUpload, false, { "bad.bin" }, { "a.txt", "c.txt" } },
        { "server gone during a download", drop, FtpDownload, false, { "bad.bin" }, {} },
        { "local write failure", {}, FtpDownload, true, { "bad.bin" }, { "a.txt", "c.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir root, local;
        // For downloads the tree starts on the server and arrives locally; for uploads it is the
        // other way round. to, further down, is the mirror of from.
        TestDir& from = c.direction == FtpDownload ? root : local;
        from.createFile("tree/a.txt", "a");
        // bad.bin (300000 bytes) is larger than the 64 KiB limit, while a.txt and c.txt are one
        // byte each, so only bad.bin goes over it.
        from.createFile("tree/bad.bin", pattern(300000));
        from.createFile("tree/c.txt", "c");
        FtpTestServer server(root.path(), c.options);
        ASSERT_TRUE(server.start());

        RecordingSink sink;
        // The rlimit is zeroed so that it is defined even in the cases where getrlimit is never
        // called.
        struct rlimit old { };
        // Ignoring SIGXFSZ matters because, without it, writing past RLIMIT_FSIZE ends the whole
        // test process instead of failing the write. Only the soft limit is lowered.
        if (c.limitFileSize) {
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit small = old;
            small.rlim_cur = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        runTree(server, sink, c.direction, "/tree", local.filePath("tree"));
        // The old limit is restored right after the run, so later cases and tests can write large
        // files again.
        if (c.limitFileSize)
            ::setrlimit(RLIMIT_FSIZE, &old);

        EXPECT_TRUE(failedRun(sink)) << lines(sink).join('\n').toStdString();
        const QStringList failed = textsOf(sink, FtpCode::FileFailed);
        for (const QString& name : c.failed)
            EXPECT_TRUE(failed.contains(name)) << name.toStdString();
        // Each failure is followed by its reason.
        const QStringList reasons = textsOf(sink, FtpCode::ItemFailureReason);
        // Equal counts, together with the per-index prefix check, pair each failure with its own
        // reason in the same order.
        ASSERT_EQ(reasons.size(), failed.size());
        for (qsizetype i = 0; i < reasons.size(); ++i)
            EXPECT_TRUE(reasons[i].startsWith(failed[i] + "：")) << reasons[i].toStdString();
        TestDir& to = c.direction == FtpDownload ? local : root;
        const QStringList arrived = filesBelow(to.filePath("tree"));
        for (const QString& name : c.arrived)
            EXPECT_EQ(readBytes(to.filePath("tree/" + name)), name.left(1).toLatin1());
        QStringList all = failed + arrived;
        all.sort();
        // Every file is either failed or arrived, and none is both. In the dropped-server case
        // nothing has to arrive, but the three names must still be accounted for.
        EXPECT_EQ(all, (QStringList { "a.txt", "bad.bin", "c.txt" }));
    }
}

TEST(FtpIntegrity, AFolderTheServerWillNotMakeFailsTheRun)
{
    TestDir root, local;
    // The ro folder already exists. MKD is refused only for new folders below it.
    root.createDir("up/ro");
    local.createFile("src/ok.txt", "ok");
    // newdir has to be created inside the read-only folder, so its MKD gets the refusal.
    local.createFile("src/ro/newdir/y.txt", "y");
    FtpTestServerOptions options;
    options.readOnly = "up/ro";
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    RecordingSink sink;
    runTree(server, sink, FtpUpload, "/up", local.filePath("src"));
    EXPECT_TRUE(failedRun(sink)) << lines(sink).join('\n').toStdString();
    EXPECT_EQ(textsOf(sink, FtpCode::FileFailed), QStringList { "newdir" });
    // filesBelow lists only files, so the empty ro folder does not show up. Neither y.txt nor
    // newdir reached the server.
    EXPECT_EQ(filesBelow(root.filePath("up")), QStringList { "ok.txt" });
}

TEST(FtpIntegrity, LocalLinksAreNeverFollowed)
{
    TestDir root, local, outside;
    const QString secretFile = outside.createFile("secret.txt", "secret");
    const QString secretDir = outside.createDir("dir");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());

    // Upload: neither the file nor the folder a link leads to reaches the server.
    local.createFile("src/a.txt", "a");
    // passwd and dirlink are links to a file and a folder outside the tree being synchronised.
    ASSERT_TRUE(makeLink(secretFile, local.filePath("src/passwd")));
    ASSERT_TRUE(makeLink(secretDir, local.filePath("src/dirlink")));
    RecordingSink up;
    runTree(server, up, FtpUpload, "/up", local.filePath("src"));
    // Only a.txt reaches the server: the contents of secret.txt and dir do not appear under any
    // name.
    EXPECT_EQ(filesBelow(root.filePath("up")), QStringList { "a.txt" });
    EXPECT_FALSE(QFileInfo::exists(root.filePath("up/dirlink")));
    // Skipped with a note, which is not a failure.
    EXPECT_EQ(textsOf(up, FtpCode::ItemSkipped).size(), 2) << lines(up).join('\n').toStdString();
    // Skipped links produce no failure reason, and the run still ends normally with code 107.
    EXPECT_TRUE(textsOf(up, FtpCode::ItemFailureReason).isEmpty());
    EXPECT_EQ(lines(up).last(), "107 /up");

    // Download: a local link of a server name is neither written through nor replaced.
    root.createFile("pub/dirlink/inner.txt", "inner");
    root.createFile("pub/passwd", "from server");
    local.createDir("dl");
    ASSERT_TRUE(makeLink(secretFile, local.filePath("dl/passwd")));
    ASSERT_TRUE(makeLink(secretDir, local.filePath("dl/dirlink")));
    RecordingSink down;
    runTree(server, down, FtpDownload, "/pub", local.filePath("dl"));
    // The linked folder stays empty and the linked file keeps its content, so nothing was written
    // through the links.
    EXPECT_TRUE(QDir(secretDir).isEmpty());
    EXPECT_EQ(readBytes(secretFile), "secret");
    EXPECT_TRUE(QFileInfo(local.filePath("dl/passwd")).isSymLink());
    EXPECT_TRUE(QFileInfo(local.filePath("dl/dirlink")).isSymLink());
    // Each of the two links is reported as skipped.
    EXPECT_EQ(textsOf(down, FtpCode::ItemSkipped).size(), 2) << lines(down).join('\n').toStdString();
}

TEST(FtpIntegrity, LinksTheServerListsAreNeitherFetchedNorEntered)
{
    // vsftpd lists a link as a link ("l..."), and would send what it leads to, wherever that is.
    TestDir root, local, outside;
    const QString secretFile = outside.createFile("secret.txt", "secret");
    const QString secretDir = outside.createDir("dir");
    outside.createFile("dir/inner.txt", "inner");
    root.createFile("pub/plain.txt", "plain");
    ASSERT_TRUE(makeLink(secretFile, root.filePath("pub/passwd")));
    ASSERT_TRUE(makeLink(secretDir, root.filePath("pub/dirlink")));
    ::chmod(nameToBytes(root.path()).constData(), 0755); // vsftpd's anonymous session lists readable folders
    FtpTestServerOptions options;
    options.vsftpd = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    RecordingSink down;
    // server.remote maps "pub" to the path under vsftpd's login folder, which is the root's real
    // path.
    runTree(server, down, FtpDownload, server.remote("pub"), local.filePath("dl"));
    // Only plain.txt arrives. Neither the linked file nor the linked folder's inner.txt is
    // fetched.
    EXPECT_EQ(filesBelow(local.filePath("dl")), QStringList { "plain.txt" });
    EXPECT_EQ(textsOf(down, FtpCode::ItemSkipped).size(), 2) << lines(down).join('\n').toStdString();
    EXPECT_EQ(lines(down).last(), "107 " + server.remote("pub"));
}

TEST(FtpIntegrity, ADownloadNeverEntersALinkInsideTheTree)
{
    // Two links in one folder lead back into the tree: "loop -> ." and "again -> ../pub". pyftpdlib lists
    // them as folders in MLSD; vsftpd and SFTP list them as links.
    const auto expectEachFolderOnce = [](const ServerLogin& login, const QString& remote, const TestDir& root) {
        // Each call uses a fresh local folder, so the servers tried in turn do not share results.
        TestDir local;
        RecordingSink sink;
        FtpTreeRunParams p = treeRunParams(login, &sink, FtpDownload, remote, local.filePath("dl"));
        RunFtpSync(p);
        EXPECT_EQ(filesBelow(local.filePath("dl")), (QStringList { "a.txt", "sub/b.txt" }));
        const QStringList skipped = textsOf(sink, FtpCode::ItemSkipped);
        ASSERT_EQ(skipped.size(), 2) << lines(sink).join('\n').toStdString();
        // The two skipped entries may come in either order, so each name is looked for in both.
        EXPECT_TRUE(skipped[0].contains("/again：") || skipped[1].contains("/again："))
            << skipped.join('\n').toStdString();
        EXPECT_TRUE(skipped[0].contains("/loop：") || skipped[1].contains("/loop："))
            << skipped.join('\n').toStdString();
        EXPECT_EQ(lines(sink).last(), "107 " + remote);
        // The server's own tree must be unchanged after the download.
        EXPECT_EQ(filesBelow(root.filePath("pub")), (QStringList { "a.txt", "sub/b.txt" }));
    };
    const auto makeTree = [](TestDir& root) {
        root.createFile("pub/a.txt", "a");
        root.createFile("pub/sub/b.txt", "b");
        // The link targets are relative, so they resolve inside pub wherever the TestDir is.
        ASSERT_TRUE(makeLink(".", root.filePath("pub/loop")));
        ASSERT_TRUE(makeLink("../pub", root.filePath("pub/again")));
        ::chmod(nameToBytes(root.path()).constData(), 0755); // vsftpd's anonymous session lists readable folders
    };
    for (const bool vsftpd : { false, true }) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
        TestDir root;
        // ASSERT failures inside the lambda return only from the lambda, and
        // ASSERT_NO_FATAL_FAILURE passes them on to stop the test.
        ASSERT_NO_FATAL_FAILURE(makeTree(root));
        FtpTestServerOptions options;
        options.vsftpd = vsftpd;
        FtpTestServer server(root.path(), options);
        ASSERT_TRUE(server.start());
        expectEachFolderOnce({ server.host(), server.port(), server.user(), server.password(), server.clientOptions() },
            server.remote("pub"), root);
    }
    // The SFTP case runs only when the SSH tools are present. Otherwise it is left out without a
    // skip.
    if (SshTestServer::missingTools().isEmpty()) {
        SCOPED_TRACE("sftp");
        TestDir root;
        ASSERT_NO_FATAL_FAILURE(makeTree(root));
        SshTestServer server(root.path());
        ASSERT_TRUE(server.start());
        expectEachFolderOnce(
            { server.host(), server.port(), server.user(), {}, server.clientOptions() }, server.remote("pub"), root);
    }
}

TEST(FtpIntegrity, ADownloadEntersAFolderTheServerCallsTheSameOnlyOnce)
{
    // Where no listing tells links (MLSD and a DOS LIST), the server's unique facts still do: "same" and
    // "again" are the folder "sub" and the listed folder itself by other names.
    TestDir root, local;
    root.createFile("pub/a.txt", "a");
    root.createFile("pub/sub/x.txt", "x");
    root.createFile("pub/same/y.txt", "y");
    root.createFile("pub/again/z.txt", "z");
    // In this MLSD listing, sub and same carry the same unique fact, and again carries the same
    // unique fact as the listed folder (cdir) itself.
    root.createFile("pub/MLSD.raw",
        "type=cdir;unique=801g0; /pub\r\n"
        "type=dir;unique=801g1;modify=20240301100000; sub\r\n"
        "type=dir;unique=801g1;modify=20240301100000; same\r\n"
        "type=dir;unique=801g0;modify=20240301100000; again\r\n"
        "type=file;size=1;modify=20240301100000; a.txt\r\n");
    // The DOS-style LIST carries no unique facts. Both raw listings are written so that the folder
    // is described whichever listing command the client sends.
    root.createFile("pub/LIST.raw",
        "03-01-24  10:00AM       <DIR>          sub\r\n"
        "03-01-24  10:00AM       <DIR>          same\r\n"
        "03-01-24  10:00AM       <DIR>          again\r\n"
        "03-01-24  10:00AM                    1 a.txt\r\n");
    FtpTestServerOptions options;
    options.rawListings = true;
    // With rawListings, pub's listing is taken from these files. Neither listing names MLSD.raw or
    // LIST.raw, so they are never fetched.
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    RecordingSink sink;
    runTree(server, sink, FtpDownload, "/pub", local.filePath("dl"));
    // Only sub is entered: y.txt under same and z.txt under again are never fetched.
    EXPECT_EQ(filesBelow(local.filePath("dl")), (QStringList { "a.txt", "sub/x.txt" }));
    // Both skips are reported in listing order, same before again, with the same message text.
    EXPECT_EQ(textsOf(sink, FtpCode::ItemSkipped),
        (QStringList { "/pub/same：与已下载的文件夹是服务器上的同一个，已跳过",
            "/pub/again：与已下载的文件夹是服务器上的同一个，已跳过" }));
    EXPECT_EQ(lines(sink).last(), "107 /pub");
}

TEST(FtpIntegrity, StaleTemporariesOfOursAreRemovedAndOthersKept)
{
    TestDir root, local;
    // ftpTempName gives the temporary name this process would use. The foreign name below is one
    // that is not ours.
    const QString ours = ftpTempName();
    const QString foreign = ".brindle-00000000-0123456789abcdef.part"; // another machine's
    local.createFile("dl/" + ours, "half a download");
    local.createFile("dl/" + foreign, "theirs");
    root.createFile("pub/a.txt", "a");
    root.createFile("up/" + ours, "half an upload");
    root.createFile("up/" + foreign, "theirs");
    local.createFile("src/b.txt", "b");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());

    RecordingSink down, up;
    runTree(server, down, FtpDownload, "/pub", local.filePath("dl"));
    runTree(server, up, FtpUpload, "/up", local.filePath("src"));
    // filesBelow sorts its result, so the foreign name comes before a.txt here.
    EXPECT_EQ(filesBelow(local.filePath("dl")), (QStringList { foreign, "a.txt" }));
    EXPECT_EQ(filesBelow(root.filePath("up")), (QStringList { foreign, "b.txt" }));
    // Besides being removed, our stale temporary is never treated as a file to download.
    EXPECT_FALSE(textsOf(down, FtpCode::FileStarted).contains(ours));
}

TEST(FtpIntegrity, NamesKeepTheServersBytes)
{
    // "报告.txt" as an older Chinese server stores it (GBK), next to a UTF-8 name.
    const QByteArray gbk = "\xb1\xa8\xb8\xe6.txt";
    for (const bool vsftpd : { false, true }) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
        TestDir root, local;
        root.createDir("pub");
        // The GBK name is written as raw bytes, because a QString path would re-encode it as
        // UTF-8.
        createRawFile(root.filePath("pub"), gbk, "gbk content");
        root.createFile(QString::fromUtf8("pub/中文.txt"), "utf-8 content");
        FtpTestServerOptions options;
        options.vsftpd = vsftpd;
        FtpTestServer server(root.path(), options);
        ASSERT_TRUE(server.start());

        RecordingSink down;
        runTree(server, down, FtpDownload, server.remote("pub"), local.filePath("dl"));
        // The local copy is found under the same raw bytes the server used.
        EXPECT_EQ(readRaw(local.filePath("dl"), gbk), "gbk content");
        EXPECT_EQ(readBytes(local.filePath(QString::fromUtf8("dl/中文.txt"))), "utf-8 content");
        // Shown decoded as GB18030.
        EXPECT_TRUE(textsOf(down, FtpCode::FileStarted).contains(QString::fromUtf8("报告.txt")));
        EXPECT_TRUE(textsOf(down, FtpCode::FileFailed).isEmpty()) << lines(down).join('\n').toStdString();

        // And back up: the bytes go to the server unchanged.
        RecordingSink up;
        // Uploading to back, a folder the server does not have yet, sends the downloaded files up
        // again.
        runTree(server, up, FtpUpload, server.remote("back"), local.filePath("dl"));
        EXPECT_EQ(readRaw(root.filePath("back"), gbk), "gbk content");
        EXPECT_EQ(readBytes(root.filePath(QString::fromUtf8("back/中文.txt"))), "utf-8 content");
        EXPECT_TRUE(textsOf(up, FtpCode::FileFailed).isEmpty()) << lines(up).join('\n').toStdString();
        // QTemporaryDir cannot remove names that are not UTF-8.
        for (const QString& folder : { root.filePath("pub"), local.filePath("dl"), root.filePath("back") })
            ::unlink((nameToBytes(folder) + '/' + gbk).constData());
    }
}

TEST(FtpIntegrity, AFolderOfManyFilesSendsEachFileOnceAndReportsEachFailure)
{
    // Enough files for a second connection to share the work.
    TestDir root, local;
    QStringList names;
    for (int i = 0; i < 24; ++i) {
        // Zero-padded names (7 becomes "f07.bin") sort in numeric order, so sorted event lists can
        // be compared with names.
        const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        // Each file is a different size (20000 + i bytes), so a file sent under another file's
        // name would not match.
        local.createFile("src/" + name, pattern(20000 + i));
        names << name;
    }
    FtpTestServerOptions options;
    options.refuse = "f07.bin";
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    RecordingSink sink;
    runTree(server, sink, FtpUpload, "/up", local.filePath("src"));
    EXPECT_TRUE(failedRun(sink));
    // f07.bin is the only file reported as failed.
    EXPECT_EQ(textsOf(sink, FtpCode::FileFailed), QStringList { "f07.bin" });
    QStringList started = textsOf(sink, FtpCode::FileStarted), finished = textsOf(sink, FtpCode::FileFinished);
    started.sort();
    finished.sort();
    // Each file starts exactly once and finishes exactly once, including the refused f07.bin. The
    // lists are sorted because files handled on different connections can report in any order.
    EXPECT_EQ(started, names);
    EXPECT_EQ(finished, names);
    names.removeOne("f07.bin");
    // Every file except f07.bin arrives, and no file is stored twice or under another name.
    EXPECT_EQ(filesBelow(root.filePath("up")), names);
    for (int i = 0; i < 24; ++i)
        if (i != 7)
            EXPECT_EQ(readBytes(root.filePath(QStringLiteral("up/f%1.bin").arg(i, 2, 10, QLatin1Char('0')))),
                pattern(20000 + i));
}
