// Deleting on real servers: a link, to a folder or to a file, goes as a link and is never entered, so a
// folder it leads to elsewhere in the server's root keeps everything it holds.
#include "ftp_test_server.h"
#include "ftpsync/ftp_remote_delete.h"
#include "ssh_test_server.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(nameToBytes(target).constData(), nameToBytes(path).constData()) == 0;
}

bool present(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

// keep/ is what the links lead to, inside the server's root; docs/ holds files, a folder and links to keep/
// and to a file in it; dirlink beside docs leads to keep/ too.
void makeTree(TestDir& root)
{
    root.createFile("keep/precious.txt", "p");
    root.createFile("keep/sub/deep.txt", "d");
    root.createFile("docs/a.txt", "a");
    root.createFile("docs/inner/b.txt", "b");
    ASSERT_TRUE(makeLink("../keep", root.filePath("docs/to-keep")));
    ASSERT_TRUE(makeLink("../keep/precious.txt", root.filePath("docs/file-link")));
    ASSERT_TRUE(makeLink("keep", root.filePath("dirlink")));
    // vsftpd's anonymous session lists only folders others may read.
    ::chmod(nameToBytes(root.path()).constData(), 0755);
}

// remote gives the server's path of an entry below the root.
void expectLinksGoAsLinks(FtpClient& client, const TestDir& root, const std::function<QString(QString)>& remote)
{
    // The selected entry itself is a link to a folder.
    FtpDeleteResult result = deleteRemoteEntry(client, remote("dirlink"));
    EXPECT_TRUE(result.ok) << result.item.toStdString() << ": " << result.reason.toStdString();
    EXPECT_FALSE(present(root.filePath("dirlink")));

    result = deleteRemoteEntry(client, remote("docs"));
    EXPECT_TRUE(result.ok) << result.item.toStdString() << ": " << result.reason.toStdString();
    EXPECT_FALSE(present(root.filePath("docs")));
    EXPECT_EQ(filesBelow(root.filePath("keep")), (QStringList { "precious.txt", "sub/deep.txt" }));

    result = deleteRemoteEntry(client, remote("docs"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "服务器上没有此项");
}

} // namespace

TEST(FtpRemoteDelete, LinksGoAsLinksAndWhatTheyLeadToStays)
{
    // pyftpdlib lists a link to a folder as a folder in MLSD; vsftpd lists LIST only.
    for (const bool vsftpd : { false, true }) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
        TestDir root;
        ASSERT_NO_FATAL_FAILURE(makeTree(root));
        FtpTestServerOptions options;
        options.vsftpd = vsftpd;
        FtpTestServer server(root.path(), options);
        ASSERT_TRUE(server.start());
        FtpClient client(server.clientOptions());
        ASSERT_TRUE(client.connect(server.host(), server.port(), server.user(), server.password()))
            << client.lastError().toStdString();
        expectLinksGoAsLinks(client, root, [&](const QString& name) { return server.remote(name); });
    }
}

TEST(FtpRemoteDelete, OverSftpLinksGoAsLinksAndWhatTheyLeadToStays)
{
    if (const QString missing = SshTestServer::missingTools(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TestDir root;
    ASSERT_NO_FATAL_FAILURE(makeTree(root));
    SshTestServer server(root.path());
    ASSERT_TRUE(server.start());
    FtpClient client(server.clientOptions());
    ASSERT_TRUE(client.connect(server.host(), server.port(), server.user(), {})) << client.lastError().toStdString();
    expectLinksGoAsLinks(client, root, [&](const QString& name) { return server.remote(name); });
}

TEST(FtpRemoteDelete, AFolderWhoseKindCannotBeToldIsLeftWithTheReason)
{
    // dos/ lists in the DOS form, which shows a link to a folder as <DIR> like a folder.
    TestDir root;
    root.createFile("dos/f.txt", "f");
    root.createFile("dos/sub/x.txt", "x");
    root.createFile("dos/LIST.raw",
        "03-05-24  09:15PM       <DIR>          sub\r\n"
        "03-05-24  09:15PM                    1 f.txt\r\n");
    FtpTestServerOptions options;
    options.rawListings = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    FtpClient client(server.clientOptions());
    ASSERT_TRUE(client.connect(server.host(), server.port(), server.user(), server.password()));

    const FtpDeleteResult result = deleteRemoteEntry(client, "/dos");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.item, "/dos/sub");
    EXPECT_EQ(result.reason, "服务器的列表分不出是文件夹还是指向文件夹的链接，未删除");
    // Nothing of the folder went.
    EXPECT_EQ(filesBelow(root.filePath("dos")), (QStringList { "LIST.raw", "f.txt", "sub/x.txt" }));
}
