// Deleting folders from the FTP list against real servers: links inside the server's root go as links,
// what they lead to stays, and a folder that cannot be deleted is named with why while the others go.
#include "ftp/ftp_list_view.h"
#include "ftp_list_helpers.h"
#include "ftp_test_server.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool present(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

class FtpListDelete : public ::testing::Test {
protected:
    void SetUp() override
    {
        // keep/ lies inside the server's root, beside the folder to delete and the links to it.
        m_root.createFile("keep/precious.txt", "p");
        m_root.createFile("keep/sub/deep.txt", "d");
        m_root.createFile("docs/a.txt", "a");
        ASSERT_EQ(::symlink("../keep", nameToBytes(m_root.filePath("docs/to-keep")).constData()), 0);
        ASSERT_EQ(::symlink("keep", nameToBytes(m_root.filePath("dirlink")).constData()), 0);
        ::chmod(nameToBytes(m_root.path()).constData(), 0755); // vsftpd lists folders others may read
    }

    void start(const FtpTestServerOptions& options = {})
    {
        m_server = std::make_unique<FtpTestServer>(m_root.path(), options);
        ASSERT_TRUE(m_server->start());
        m_view.setClientOptions(m_server->clientOptions());
        m_view.loadSites(m_sites.filePath("FtpSet.dat"));
        ASSERT_NO_FATAL_FAILURE(connectTo(m_view, m_server->host(), m_server->port(), m_server->user(),
            m_server->password().isEmpty() ? QStringLiteral("guest") : m_server->password()));
    }

    void selectOnly(const QStringList& names)
    {
        m_view.clearSelection();
        for (const QString& name : names) {
            QTreeWidgetItem* item = itemNamed(m_view, name);
            ASSERT_NE(item, nullptr) << name.toStdString();
            item->setSelected(true);
        }
    }

    TestDir m_root;
    TestDir m_sites;
    std::unique_ptr<FtpTestServer> m_server;
    FtpListView m_view;
};

class FtpListDeleteOnServers : public FtpListDelete, public ::testing::WithParamInterface<bool> { };

} // namespace

TEST_P(FtpListDeleteOnServers, AFolderWithALinkInsideTheRootGoesAndWhatTheLinkLeadsToStays)
{
    FtpTestServerOptions options;
    options.vsftpd = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(options));
    ASSERT_NO_FATAL_FAILURE(selectOnly({ "docs" }));
    ModalDriver yes(pressYes);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_FALSE(present(m_root.filePath("docs")));
    EXPECT_EQ(filesBelow(m_root.filePath("keep")), (QStringList { "precious.txt", "sub/deep.txt" }));
    EXPECT_FALSE(captions(m_view).contains("docs"));
}

TEST_P(FtpListDeleteOnServers, ASelectedLinkGoesAsALinkWhateverTheListShowsItAs)
{
    FtpTestServerOptions options;
    options.vsftpd = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(options));
    const QTreeWidgetItem* item = itemNamed(m_view, "dirlink");
    ASSERT_NE(item, nullptr);
    // pyftpdlib's MLSD shows the link as a folder; vsftpd's LIST shows it as a link.
    ASSERT_EQ(item->data(0, FtpListView::KindRole).toInt(), int(GetParam() ? FtpItemKind::Link : FtpItemKind::Folder));
    ASSERT_NO_FATAL_FAILURE(selectOnly({ "dirlink" }));
    ModalDriver yes(pressYes);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_FALSE(present(m_root.filePath("dirlink")));
    EXPECT_FALSE(captions(m_view).contains("dirlink"));
    EXPECT_EQ(filesBelow(m_root.filePath("keep")), (QStringList { "precious.txt", "sub/deep.txt" }));
}

TEST_F(FtpListDelete, TheOthersGoWhenTheFirstFolderCannotAndTheBoxSaysWhy)
{
    // z-dos lists in the DOS form, which cannot tell a folder from a link to one; it is deleted first
    // (folders go bottom to top).
    m_root.createFile("a-plain/x.txt", "x");
    m_root.createFile("z-dos/sub/y.txt", "y");
    m_root.createFile("z-dos/LIST.raw", "03-05-24  09:15PM       <DIR>          sub\r\n");
    FtpTestServerOptions options;
    options.rawListings = true;
    ASSERT_NO_FATAL_FAILURE(start(options));
    ASSERT_NO_FATAL_FAILURE(selectOnly({ "a-plain", "docs", "z-dos" }));
    QString said;
    ModalDriver steps({ pressYes, [&](QWidget* box) {
                           auto* form = qobject_cast<FramedDialog*>(box);
                           ASSERT_NE(form, nullptr);
                           said = form->banner()->message();
                           pressOk(box);
                       } });
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(said,
        QString("对不起！删除远程文件时出错！\n%1：服务器的列表分不出是文件夹还是指向文件夹的链接，未删除")
            .arg(joinFtpPath(m_view.path(), "z-dos/sub")));
    EXPECT_FALSE(present(m_root.filePath("a-plain")));
    EXPECT_FALSE(present(m_root.filePath("docs")));
    EXPECT_TRUE(present(m_root.filePath("z-dos/sub/y.txt")));
    EXPECT_EQ(filesBelow(m_root.filePath("keep")), (QStringList { "precious.txt", "sub/deep.txt" }));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpListDeleteOnServers, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "vsftpd" : "pyftpdlib"; });
