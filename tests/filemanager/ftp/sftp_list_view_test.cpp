// The FTP list browsing an SFTP site ("sftp://") on a real OpenSSH server: connecting, entering folders,
// new folders, renaming and deleting, through the list's own commands.
#include "ftp/ftp_list_view.h"
#include "ftp_list_helpers.h"
#include "ssh_test_server.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Each test gets a fresh served tree, its own OpenSSH server on that tree and a list view that
// knows that server; the tree is docs/inner/deep.txt, a one-byte small.txt and a 5000-byte
// big.bin.
class SftpBrowse : public testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped, not failed, when the server's tools are absent, and the message
        // names what is missing.
        if (const QString missing = SshTestServer::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        m_root.createDir("docs/inner");
        m_root.createFile("docs/inner/deep.txt", "deep");
        m_root.createFile("small.txt", "1");
        // A known size lets ListsEntersAndGoesUp check the size column, which reads "5000".
        m_root.createFile("big.bin", QByteArray(5000, 'b'));
        m_server = std::make_unique<SshTestServer>(m_root.path());
        ASSERT_TRUE(m_server->start());
        m_view.setClientOptions(m_server->clientOptions());
        m_view.loadSites(m_sites.filePath("FtpSet.dat"));
    }

    // Connects (the list asks for a password; the server takes the user's key) and enters the served folder.
    void connectView()
    {
        ASSERT_NO_FATAL_FAILURE(
            connectTo(m_view, m_server->host(), m_server->port(), m_server->user(), QStringLiteral("unused")));
        // The listing shows the real file system, so the served folder is entered by its local
        // absolute path, and the view's path then equals that path.
        m_view.changeFolder(m_root.path());
        ASSERT_TRUE(waitIdle(m_view));
        ASSERT_EQ(m_view.path(), m_root.path());
    }

    TestDir m_root;
    // The sites file lives apart from the served tree, so it never appears in the listings that
    // the tests compare exactly.
    TestDir m_sites;
    std::unique_ptr<SshTestServer> m_server;
    FtpListView m_view;
};

} // namespace

TEST_F(SftpBrowse, ListsEntersAndGoesUp)
{
    connectView();
    // Folders come before files, and each group is sorted by name.
    EXPECT_EQ(captions(m_view), (QStringList { "docs", "big.bin", "small.txt" }));
    EXPECT_EQ(itemNamed(m_view, "big.bin")->text(1), "5000");
    // Emitting the signal enters the folder as a double click would.
    emit m_view.itemDoubleClicked(itemNamed(m_view, "docs"), 0);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(m_view.path(), m_root.filePath("docs"));
    EXPECT_EQ(captions(m_view), QStringList { "inner" });
    m_view.folderUp();
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(m_view.path(), m_root.path());
}

TEST_F(SftpBrowse, NewFolderRenameAndDelete)
{
    connectView();
    m_view.newFolder();
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_TRUE(QFileInfo(m_root.filePath("新建文件夹")).isDir());

    // Editing the caption in place is what renames the folder on the server; waitIdle then waits
    // for that rename.
    itemNamed(m_view, "新建文件夹")->setText(0, "renamed");
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_TRUE(QFileInfo(m_root.filePath("renamed")).isDir());
    m_view.renameEntry("small.txt", "tiny.txt");
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(readBytes(m_root.filePath("tiny.txt")), "1");
    EXPECT_EQ(captions(m_view), (QStringList { "docs", "renamed", "big.bin", "tiny.txt" }));

    // A folder goes with everything in it.
    itemNamed(m_view, "docs")->setSelected(true);
    itemNamed(m_view, "tiny.txt")->setSelected(true);
    // The driver answers the delete confirmation with Yes.
    ModalDriver yes(pressYes);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(captions(m_view), (QStringList { "renamed", "big.bin" }));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("docs")));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("tiny.txt")));
}
