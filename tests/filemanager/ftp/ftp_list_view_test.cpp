// The FTP list against real servers on 127.0.0.1: the site file, connecting, browsing, sorting and the
// commands on entries, each run off the GUI thread.
#include "ftp/ftp_connect_dialog.h"
#include "ftp/ftp_list_view.h"
#include "ftp_list_helpers.h"
#include "ftp_test_server.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened yields an empty array, so a missing file compares equal to an empty
// expectation instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// AskLogin keeps FtpSite's default, so records built here compare equal only to sites saved with
// the login stored.
FtpSite site(const QString& name, const QString& host, int port, const QString& user, const QString& password)
{
    FtpSite s;
    s.Name = name;
    s.Host = host;
    s.Port = port;
    s.User = user;
    s.Password = password;
    return s;
}

// The path is built from raw bytes and opened with POSIX open, so a name that is not a QString
// round trip, such as the byte name of the GBK test, lands on disk exactly as given. The ASSERTs
// return only from this helper; the calling test goes on.
void createRawFile(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    const QByteArray path = nameToBytes(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

} // namespace

// ---- the site file ----

TEST(FtpSites, FirstStartCreatesAnEmptySixteenByteFile)
{
    TestDir dir;
    const QString path = dir.filePath("FtpSet.dat");
    FtpListView view;
    // Loading a path that does not exist yet creates the site file; the test then reads it back
    // byte for byte.
    view.loadSites(path);
    EXPECT_EQ(view.mode(), FtpListView::Mode::Sites);
    EXPECT_EQ(view.topLevelItemCount(), 0);
    // Sixteen bytes: the header alone with no site records, compared against a fixed value.
    EXPECT_EQ(readAll(path),
        QByteArray::fromHex("2f99010010000000"
                            "0000000000000000"));
}

TEST(FtpSites, AddedSitesAreCutToTheirFieldsAndAskLoginStoresNoAccount)
{
    TestDir dir;
    const QString path = dir.filePath("FtpSet.dat");
    FtpListView view;
    view.loadSites(path);
    // 130 characters is more than the name field holds; the reload expects the first 127, and the
    // 20-character password comes back as 15.
    const QString longName(130, u'n');
    ASSERT_TRUE(view.addSite(path, longName, "host", 21, "user", QString(20, u'p'), false));
    // The last argument asks for the login at connect time, so the user and password given here
    // are not written; both read back empty.
    ASSERT_TRUE(view.addSite(path, "asked", "host", 2121, "anna", "secret", true));
    // A file holding passwords is readable by its owner only.
    struct stat info { };
    ASSERT_EQ(::stat(nameToBytes(path).constData(), &info), 0);
    // Masking with 0777 keeps only the permission bits, dropping the file-type bits st_mode also
    // carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Reloading reads the file again, so the checks see what was written, not what addSite kept in
    // memory.
    view.loadSites(path);
    ASSERT_EQ(view.sites().size(), 2);
    EXPECT_EQ(view.sites()[0].Name, QString(127, u'n'));
    EXPECT_EQ(view.sites()[0].Password, QString(15, u'p'));
    EXPECT_EQ(view.sites()[1].User, QString());
    EXPECT_EQ(view.sites()[1].Password, QString());
    EXPECT_TRUE(view.sites()[1].AskLogin);
    EXPECT_EQ(captions(view), (QStringList { QString(127, u'n'), "asked" }));
}

TEST(FtpSites, DeletingTheSecondOfThreeSitesKeepsTheOthersInOrder)
{
    TestDir dir;
    const QString path = dir.filePath("FtpSet.dat");
    // The file is written directly, without a view, so the view's delete is the only thing that
    // changes it afterwards.
    ASSERT_TRUE(FtpSiteFile::saveSites(path,
        { site("one", "h1", 21, "u1", "p1"), site("two", "h2", 21, "u2", "p2"), site("three", "h3", 21, "u3", "p3") }));
    FtpListView view;
    view.loadSites(path);
    // Row 1 is "two"; the Delete key on the site list removes the selected site from both the list
    // and the file.
    view.topLevelItem(1)->setSelected(true);
    QTest::keyClick(&view, Qt::Key_Delete);

    EXPECT_EQ(captions(view), (QStringList { "one", "three" }));
    const QByteArray bytes = readAll(path);
    // The layout is a 16-byte header followed by records of FtpSite::kSize bytes each; two records
    // must remain.
    ASSERT_GE(bytes.size(), 16 + 2 * FtpSite::kSize);
    EXPECT_EQ(FtpSiteFileHeader::decode(bytes.constData()).Count, 2u);
    // The record at offset 16 + kSize is now "three": the later record moved up rather than
    // leaving an empty slot.
    EXPECT_EQ(FtpSite::decode(bytes.constData() + 16 + FtpSite::kSize), site("three", "h3", 21, "u3", "p3"));
}

// ---- the connect dialog ----

TEST(FtpConnectDialogTest, SaveNameFollowsTheAddressOnlyWhileSaving)
{
    FtpConnectDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("FTP站点连接"));
    EXPECT_EQ(dialog.portEdit()->text(), "21");
    // Saving is on and ask-login off by default.
    EXPECT_TRUE(dialog.save());
    EXPECT_FALSE(dialog.askLogin());
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    // While the save box is checked, the save name mirrors the host; after it is unchecked, a host
    // change leaves the name as it was.
    dialog.hostEdit()->setText("ftp.example.org");
    EXPECT_EQ(dialog.saveName(), "ftp.example.org");
    dialog.saveBox()->setChecked(false);
    dialog.hostEdit()->setText("other.example.org");
    EXPECT_EQ(dialog.saveName(), "ftp.example.org");
    dialog.portEdit()->setText("x21");
    bool ok = true;
    // The returned number is ignored; only the ok flag is checked, and the non-numeric "x21"
    // clears it.
    dialog.port(&ok);
    EXPECT_FALSE(ok);
}

// ---- browsing a server ----

class FtpBrowse : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Sizes of 1, 300 and 5000 bytes give distinct size orders, and "docs" with a nested
        // folder tests both folder ordering and deletion with contents.
        m_root.createDir("docs/inner");
        m_root.createFile("docs/inner/deep.txt", "deep");
        m_root.createFile("small.txt", "1");
        m_root.createFile("big.bin", QByteArray(5000, 'b'));
        m_root.createFile("medium.txt", QByteArray(300, 'm'));
        FtpTestServerOptions options;
        // true selects vsftpd and false pyftpdlib, matching the names given at instantiation.
        options.vsftpd = GetParam();
        // vsftpd's anonymous session lists only folders others may read.
        ::chmod(nameToBytes(m_root.path()).constData(), 0755);
        // The server is created here, after the files and the mode change, so it serves the folder
        // as prepared.
        m_server = std::make_unique<FtpTestServer>(m_root.path(), options);
        ASSERT_TRUE(m_server->start());
        // The client options come from the running server and must be set before any connection is
        // made.
        m_view.setClientOptions(m_server->clientOptions());
        // The site file lives in its own folder, apart from the served root, so it never appears
        // in a listing.
        m_view.loadSites(m_sites.filePath("FtpSet.dat"));
    }

    // Connects and waits for the login folder's listing.
    void connectView()
    {
        // An empty server password is replaced by "guest" because the connect dialog refuses an
        // empty one.
        ASSERT_NO_FATAL_FAILURE(connectTo(m_view, m_server->host(), m_server->port(), m_server->user(),
            m_server->password().isEmpty() ? QStringLiteral("guest") : m_server->password()));
    }

    // The members are destroyed in reverse order: the view first, then the server, then the
    // folders, so the server outlives the view and the served files outlive the server.
    TestDir m_root;
    TestDir m_sites;
    std::unique_ptr<FtpTestServer> m_server;
    FtpListView m_view;
};

TEST_P(FtpBrowse, ListsTheLoginFolderEntersFoldersAndGoesUpToTheSiteList)
{
    connectView();
    const QString home = m_view.path();
    EXPECT_EQ(home, m_view.homePath());
    // Folders come before files, and files are sorted by name.
    EXPECT_EQ(captions(m_view), (QStringList { "docs", "big.bin", "medium.txt", "small.txt" }));
    QTreeWidgetItem* big = itemNamed(m_view, "big.bin");
    ASSERT_NE(big, nullptr);
    // The size column shows the byte count as plain digits.
    EXPECT_EQ(big->text(1), "5000");
    EXPECT_TRUE(QDateTime::fromString(big->text(2), "yyyy-MM-dd hh:mm").isValid()) << big->text(2).toStdString();

    // A file does nothing on double click; a folder is entered.
    emit m_view.itemDoubleClicked(itemNamed(m_view, "small.txt"), 0);
    // isBusy is false straight after the signal, so no command was started for the file.
    EXPECT_FALSE(m_view.isBusy());
    emit m_view.itemDoubleClicked(itemNamed(m_view, "docs"), 0);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(m_view.path(), joinFtpPath(home, "docs"));
    EXPECT_EQ(captions(m_view), QStringList { "inner" });

    // The first row is "..": it cannot be selected or renamed, and a double click on it goes up.
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    const auto doubleClickUp = [this] {
        QTreeWidgetItem* up = m_view.topLevelItem(0);
        ASSERT_TRUE(FtpListView::isUpItem(up));
        EXPECT_EQ(up->text(0), "..");
        EXPECT_FALSE(up->flags() & (Qt::ItemIsSelectable | Qt::ItemIsEditable));
        // What a real double click sends: a click, then the double click.
        const QPoint at(20, m_view.visualItemRect(up).center().y());
        QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(m_view.viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitIdle(m_view));
    };
    doubleClickUp();
    EXPECT_EQ(m_view.path(), home);
    // Five rows: ".." plus the four entries.
    EXPECT_EQ(m_view.topLevelItemCount(), 5);
    m_view.selectAll();
    // selectAll reaches only the four entries, since ".." is not selectable.
    EXPECT_EQ(m_view.selectedItems().size(), 4);
    EXPECT_EQ(m_view.entries(false).size(), 4);

    // Up from the login folder: disconnected, back at the (empty) site list.
    doubleClickUp();
    EXPECT_EQ(m_view.mode(), FtpListView::Mode::Sites);
    EXPECT_EQ(m_view.topLevelItemCount(), 0);
}

TEST_P(FtpBrowse, SortingBySizeTwiceShowsTheLargestFirstAndFoldersLeadOnlyByName)
{
    connectView();
    // The first size sort is ascending, so the 1-byte file leads; the second reverses it, and the
    // 5000-byte file leads.
    m_view.sortByColumn(1);
    EXPECT_EQ(captions(m_view).first(), "small.txt");
    m_view.sortByColumn(1);
    EXPECT_EQ(captions(m_view).first(), "big.bin");
    EXPECT_EQ(m_view.sortColumn(), -2);
    m_view.sortByColumn(0);
    // Ascending by name puts the folder first; descending by name puts it last, so folders lead
    // only in the ascending name order.
    EXPECT_EQ(captions(m_view), (QStringList { "docs", "big.bin", "medium.txt", "small.txt" }));
    m_view.sortByColumn(0);
    EXPECT_EQ(captions(m_view), (QStringList { "small.txt", "medium.txt", "big.bin", "docs" }));
    EXPECT_TRUE(FtpListView::isUpItem(m_view.topLevelItem(0))) << "\"..\" leads every order";
}

TEST_P(FtpBrowse, NewFolderTwiceThenRenameThenRefresh)
{
    m_root.createDir("empty");
    connectView();
    // An empty folder, so the listing afterwards holds only the new folders.
    m_view.changeFolder(joinFtpPath(m_view.path(), "empty"));
    ASSERT_TRUE(waitIdle(m_view));
    m_view.newFolder();
    ASSERT_TRUE(waitIdle(m_view));
    m_view.newFolder();
    ASSERT_TRUE(waitIdle(m_view));
    // The second new folder finds the default name taken and gets "1" appended.
    EXPECT_EQ(captions(m_view), (QStringList { "新建文件夹", "新建文件夹1" }));
    EXPECT_TRUE(QFileInfo(m_root.filePath("empty/新建文件夹1")).isDir());

    // Renaming in place: the caption's edit ends with a new text.
    itemNamed(m_view, "新建文件夹")->setText(0, "renamed");
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(captions(m_view), (QStringList { "renamed", "新建文件夹1" }));
    EXPECT_TRUE(QFileInfo(m_root.filePath("empty/renamed")).isDir());

    // F5 shows what changed on the server meanwhile.
    m_root.createFile("empty/added.txt", "a");
    QTest::keyClick(&m_view, Qt::Key_F5);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_TRUE(captions(m_view).contains("added.txt"));
}

TEST_P(FtpBrowse, ARenameToANameTheListingWouldDropIsRefusedWithAMessage)
{
    connectView();
    // Into a folder, a backslash the listing drops as unsafe, and the two names of folders themselves.
    for (const QString& name :
        { QStringLiteral("docs/moved.txt"), QStringLiteral("x\\y.txt"), QStringLiteral(".."), QStringLiteral(".") }) {
        SCOPED_TRACE(name.toStdString());
        QString said;
        {
            ModalDriver box([&](QWidget* modal) {
                auto* form = qobject_cast<FramedDialog*>(modal);
                ASSERT_NE(form, nullptr) << modal->metaObject()->className();
                said = form->banner()->message();
                pressOk(modal);
            });
            itemNamed(m_view, "small.txt")->setText(0, name);
            EXPECT_TRUE(QTest::qWaitFor([&] { return box.acted(); }, 10000));
            // The view is idle as soon as the box has been answered, so the refusal happened
            // before any server command.
            EXPECT_FALSE(m_view.isBusy()) << "the server was asked";
        }
        EXPECT_TRUE(said.startsWith(QStringLiteral("对不起！这个名称不能用作服务器上的文件名"))) << said.toStdString();
        // The file keeps its content and its name on disk, so nothing was renamed or moved.
        EXPECT_EQ(readAll(m_root.filePath("small.txt")), "1");
        EXPECT_EQ(captions(m_view), (QStringList { "docs", "big.bin", "medium.txt", "small.txt" }));
    }
    // "docs" holds only "inner", and the root still has its three files: the server was left
    // untouched by all four names.
    EXPECT_EQ(
        QDir(m_root.filePath("docs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "inner" });
    EXPECT_EQ(
        QDir(m_root.path()).entryList(QDir::Files, QDir::Name), (QStringList { "big.bin", "medium.txt", "small.txt" }));
}

TEST_P(FtpBrowse, DeletesFilesAndFoldersWithTheirContents)
{
    connectView();
    itemNamed(m_view, "docs")->setSelected(true);
    itemNamed(m_view, "small.txt")->setSelected(true);
    // The driver answers the confirmation question with Yes.
    ModalDriver yes(pressYes);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(captions(m_view), (QStringList { "big.bin", "medium.txt" }));
    // The folder goes with its nested folder and file.
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("docs")));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("small.txt")));
}

TEST_P(FtpBrowse, AFolderThatCannotBeDeletedLeavesTheOtherSelectedFoldersToGo)
{
    // A name the listing drops as unsafe is never deleted, so its folder cannot be removed. The first and
    // the last of the three hold one: whichever end the deletion starts from, it meets a failure first.
    for (const char* folder : { "a", "b", "c" })
        m_root.createFile(QStringLiteral("%1/keep.txt").arg(folder), "k");
    // The backslash name is hidden from the listing, so the recursive delete never removes it, and
    // removing folders "a" and "c" fails.
    for (const char* folder : { "a", "c" })
        m_root.createFile(QStringLiteral("%1/x\\y.txt").arg(folder), "unsafe");
    connectView();
    for (const char* folder : { "a", "b", "c" })
        itemNamed(m_view, folder)->setSelected(true);
    QString said;
    // Two steps: Yes to the confirmation, then OK to the error box, keeping its message.
    ModalDriver steps({ pressYes, [&](QWidget* box) {
                           said = qobject_cast<FramedDialog*>(box)->banner()->message();
                           pressOk(box);
                       } });
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_TRUE(steps.acted());
    EXPECT_TRUE(said.startsWith(QStringLiteral("对不起！删除远程文件时出错！"))) << said.toStdString();
    // The failure on "a" or "c" does not stop "b" from being deleted.
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("b")));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("a/x\\y.txt")));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("c/x\\y.txt")));
    // The two folders that could not be deleted stay in the list and sort before "docs" by name.
    EXPECT_EQ(captions(m_view), (QStringList { "a", "c", "docs", "big.bin", "medium.txt", "small.txt" }));
}

TEST_P(FtpBrowse, AFailedFileDeletionReconnectsListsAgainAndAsksToChooseAgain)
{
    connectView();
    itemNamed(m_view, "small.txt")->setSelected(true);
    itemNamed(m_view, "docs")->setSelected(true);
    // The file is gone on disk while the view still lists it, so the server's delete of it fails.
    ASSERT_TRUE(QFile::remove(m_root.filePath("small.txt"))); // gone before the server is asked
    QString said;
    ModalDriver steps({ pressYes, [&](QWidget* box) {
                           auto* form = qobject_cast<FramedDialog*>(box);
                           ASSERT_NE(form, nullptr);
                           said = form->banner()->message();
                           pressOk(box);
                       } });
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    // After the failure, the view reconnects, lists again and says so instead of going on with the
    // rest of the selection.
    EXPECT_EQ(said, QStringLiteral("对不起！连接超时中断。系统已重新连接。请再次选择需要删除的文件！"));
    // The folders of the old selection are left for the user to choose again.
    EXPECT_TRUE(QFileInfo(m_root.filePath("docs/inner/deep.txt")).exists());
    // The fresh listing no longer shows the removed file, and "docs" is still there because its
    // deletion was not carried out.
    EXPECT_EQ(captions(m_view), (QStringList { "docs", "big.bin", "medium.txt" }));
    EXPECT_TRUE(m_view.selectedItems().isEmpty());
}

TEST_P(FtpBrowse, DeletingAFolderNeverFollowsALinkOutOfIt)
{
    TestDir outside;
    outside.createFile("keep/precious.txt", "p");
    // A link inside "docs" points to a folder outside the served root.
    ASSERT_EQ(::symlink(nameToBytes(outside.filePath("keep")).constData(),
                  nameToBytes(m_root.filePath("docs/link")).constData()),
        0);
    connectView();
    itemNamed(m_view, "docs")->setSelected(true);
    // pyftpdlib refuses to touch a link that leads out of its root: the folder holding it stays and the
    // user is told. vsftpd removes the link as a link, and the folder goes.
    const bool refused = !GetParam();
    // pyftpdlib needs an extra OK for its error box; the driver waits up to 10 seconds for the
    // steps.
    ModalDriver steps(
        refused ? std::vector<ModalDriver::Step> { pressYes, pressOk } : std::vector<ModalDriver::Step> { pressYes },
        10000);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    // Either way, the file behind the link survives.
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep/precious.txt")));
    EXPECT_TRUE(steps.acted());
    EXPECT_EQ(captions(m_view).contains("docs"), refused);
}

TEST_P(FtpBrowse, DeleteWhileEditingACaptionDeletesNothing)
{
    connectView();
    QTreeWidgetItem* item = itemNamed(m_view, "small.txt");
    m_view.setCurrentItem(item);
    // With the caption editor open, the Delete key goes to the editor, not to the list.
    m_view.editItem(item, 0);
    ASSERT_TRUE(m_view.isEditing());
    QTest::keyClick(&m_view, Qt::Key_Delete);
    QApplication::processEvents();
    // No confirmation box appeared and no command started, so the file stays.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(m_view.isBusy());
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("small.txt")));
}

TEST_P(FtpBrowse, AGbkNameIsShownDecodedAndRenamedAndDeletedByItsBytes)
{
    const QByteArray gbk = "\xb1\xa8\xb8\xe6.txt"; // "报告.txt" as an older server stores it
    createRawFile(m_root.path(), gbk, "gbk");
    connectView();
    // The caption is the decoded name; NameRole keeps a string that nameToBytes turns back into
    // the exact bytes, and these are what rename and delete send.
    const QString shown = displayName(nameFromBytes(gbk));
    QTreeWidgetItem* item = itemNamed(m_view, shown);
    ASSERT_NE(item, nullptr) << captions(m_view).join(", ").toStdString();
    EXPECT_EQ(nameToBytes(item->data(0, FtpListView::NameRole).toString()), gbk);

    item->setText(0, "report.txt");
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("report.txt")));

    // The same byte name is created again after the rename, so the delete can be tested on it.
    createRawFile(m_root.path(), gbk, "again");
    QTest::keyClick(&m_view, Qt::Key_F5);
    ASSERT_TRUE(waitIdle(m_view));
    m_view.clearSelection();
    itemNamed(m_view, shown)->setSelected(true);
    ModalDriver yes(pressYes);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    ASSERT_TRUE(waitIdle(m_view));
    // access with the raw byte path returns -1 once the entry is gone.
    EXPECT_EQ(::access((nameToBytes(m_root.path()) + '/' + gbk).constData(), F_OK), -1);
    EXPECT_EQ(itemNamed(m_view, shown), nullptr);
}

// Only pyftpdlib falls silent when its process is stopped: vsftpd serves each session from a child.
class FtpSilentServer : public FtpBrowse { };

TEST_P(FtpSilentServer, ASilentServerLeavesTheWindowWorkingAndASecondFailureShowsAnErrorBox)
{
    connectView();
    // Frozen, the server stops answering, so the folder change stays pending.
    m_server->freeze(true);
    m_view.changeFolder(joinFtpPath(m_view.path(), "docs"));
    ASSERT_TRUE(m_view.isBusy());
    EXPECT_EQ(m_view.cursor().shape(), Qt::WaitCursor);
    // The GUI thread goes on handling events while the command waits for the server.
    bool ticked = false;
    // The timer can fire only while the event loop runs, which proves the pending command does not
    // block the GUI thread.
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 5000));
    EXPECT_TRUE(m_view.isBusy());
    // No other command is taken meanwhile.
    m_view.newFolder();
    m_server->freeze(false);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(m_view.cursor().shape(), Qt::ArrowCursor);
    // The folder change started during the freeze completes once the server answers again.
    EXPECT_EQ(captions(m_view), QStringList { "inner" });
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("docs/新建文件夹")));

    // The server is gone: the retry after reconnecting fails too, an error box says so and the list
    // keeps what it showed.
    m_server->stop();
    QString shown;
    ModalDriver box([&](QWidget* dialog) {
        shown = dialog->windowTitle();
        pressOk(dialog);
    });
    QTest::keyClick(&m_view, Qt::Key_F5);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_TRUE(box.acted());
    EXPECT_EQ(captions(m_view), QStringList { "inner" });
    // The view stays in folder mode with its old listing rather than dropping to the site list.
    EXPECT_EQ(m_view.mode(), FtpListView::Mode::Folder);
}

// The parameter picks the server; the names label each run by the server it uses.
INSTANTIATE_TEST_SUITE_P(Servers, FtpBrowse, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "vsftpd" : "pyftpdlib"; });
// Only pyftpdlib is run here.
INSTANTIATE_TEST_SUITE_P(Servers, FtpSilentServer, ::testing::Values(false), [](const auto&) { return "pyftpdlib"; });

// ---- connecting from the dialog and from saved sites ----

class FtpConnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root.createFile("hello.txt", "hi");
        m_server = std::make_unique<FtpTestServer>(m_root.path());
        ASSERT_TRUE(m_server->start());
        m_view.setClientOptions(m_server->clientOptions());
        // The path is kept so the tests can read the site file back.
        m_path = m_sites.filePath("FtpSet.dat");
        m_view.loadSites(m_path);
    }

    // Fills the connect dialog and presses OK.
    ModalDriver::Step fillDialog(const QString& password, bool save, bool ask = false)
    {
        // Copying the values into the lambda keeps the step valid after fillDialog returns; the
        // save name is always "local test".
        return [this, password, save, ask](QWidget* widget) {
            auto* dialog = qobject_cast<FtpConnectDialog*>(widget);
            ASSERT_NE(dialog, nullptr);
            dialog->hostEdit()->setText(m_server->host());
            dialog->portEdit()->setText(QString::number(m_server->port()));
            dialog->userEdit()->setText(m_server->user());
            dialog->passwordEdit()->setText(password);
            dialog->saveBox()->setChecked(save);
            dialog->saveNameEdit()->setText("local test");
            dialog->askBox()->setChecked(ask);
            pressOk(dialog);
        };
    }

    TestDir m_root;
    TestDir m_sites;
    QString m_path;
    std::unique_ptr<FtpTestServer> m_server;
    FtpListView m_view;
};

TEST_F(FtpConnect, TheDialogConnectsAndSavesTheSiteOnlyWhenAsked)
{
    {
        ModalDriver dialog(fillDialog(m_server->password(), false));
        m_view.connectWithDialog();
        ASSERT_TRUE(waitIdle(m_view));
    }
    EXPECT_EQ(captions(m_view), QStringList { "hello.txt" });
    // Not saved: the file still holds only its 16-byte header.
    EXPECT_EQ(readAll(m_path).size(), 16);

    {
        // Saved with ask-login on: the site is stored, but the password typed is not.
        ModalDriver dialog(fillDialog(m_server->password(), true, true));
        m_view.connectWithDialog();
        ASSERT_TRUE(waitIdle(m_view));
    }
    FtpSiteFile file(m_path, FtpSiteFile::ModeOpen);
    const QList<FtpSite> saved = file.readAllSites();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].Name, "local test");
    EXPECT_EQ(saved[0].Port, m_server->port());
    EXPECT_TRUE(saved[0].AskLogin);
    EXPECT_EQ(saved[0].Password, QString());
}

TEST_F(FtpConnect, AnEmptyPasswordIsRefusedBeforeConnecting)
{
    QString said;
    // The first step fills the dialog with an empty password; the second answers the message box
    // that follows.
    ModalDriver steps({ fillDialog(QString(), true), [&](QWidget* box) {
                           auto* form = qobject_cast<FramedDialog*>(box);
                           ASSERT_NE(form, nullptr);
                           said = form->banner()->message();
                           pressOk(box);
                       } });
    m_view.connectWithDialog();
    EXPECT_TRUE(steps.acted());
    EXPECT_EQ(said, QStringLiteral("对不起！缺少连接主机参数：主机名、端口、用户名、密码，请检查设置"));
    EXPECT_FALSE(m_view.isBusy());
    EXPECT_EQ(m_view.mode(), FtpListView::Mode::Sites);
    // The refusal also comes before saving, although the save box was checked.
    EXPECT_EQ(readAll(m_path).size(), 16);
}

TEST_F(FtpConnect, AnAskLoginSiteAsksAndCancellingLeavesTheSiteList)
{
    ASSERT_TRUE(m_view.addSite(m_path, "asks", m_server->host(), m_server->port(), "", "", true));
    m_view.loadSites(m_path);
    {
        // The button captioned 取消 cancels the login prompt.
        ModalDriver cancel([](QWidget* prompt) {
            QPushButton* button = childWithText<QPushButton>(prompt, QStringLiteral("取消"));
            ASSERT_NE(button, nullptr);
            button->click();
        });
        emit m_view.itemDoubleClicked(m_view.topLevelItem(0), 0);
    }
    // Cancelling starts nothing and leaves the site list as it was.
    EXPECT_FALSE(m_view.isBusy());
    EXPECT_EQ(captions(m_view), QStringList { "asks" });

    ModalDriver login([this](QWidget* prompt) {
        auto* key = qobject_cast<LoginPrompt*>(prompt);
        ASSERT_NE(key, nullptr);
        key->nameEdit()->setText(m_server->user());
        key->passwordEdit()->setText(m_server->password());
        key->okButton()->click();
    });
    emit m_view.itemDoubleClicked(m_view.topLevelItem(0), 0);
    ASSERT_TRUE(waitIdle(m_view));
    EXPECT_EQ(captions(m_view), QStringList { "hello.txt" });
    // The login name typed in the prompt is the one the view reports.
    EXPECT_EQ(m_view.user(), m_server->user());
}

// A server on 127.0.0.1 that refuses every login and repeats the password it was sent in its refusal.
class EchoingLoginServer {
public:
    EchoingLoginServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // The port is left at zero, so bind picks a free one, and getsockname reads it back into
        // address.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
        // The thread starts only after the port is known, so port() is valid as soon as the
        // constructor returns.
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoingLoginServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        // Clients are served one at a time; each session ends when the client closes its side.
        for (int client; (client = ::accept(m_listener, nullptr, nullptr)) >= 0;) {
            const auto say = [client](const QByteArray& reply) { ::send(client, reply.constData(), reply.size(), 0); };
            say("220 ready\r\n");
            QByteArray received;
            char buffer[512];
            for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
                received.append(buffer, n);
                // Complete CRLF lines are handled and removed; a partial one stays for the next
                // recv. Example: "USER anna\r\nPA" answers the USER line and keeps "PA".
                for (qsizetype end; (end = received.indexOf("\r\n")) >= 0; received.remove(0, end + 2)) {
                    const QByteArray line = received.left(end);
                    // USER is answered 331 with the name echoed; PASS gets 530 with the password
                    // echoed; any other command gets 530.
                    if (line.startsWith("USER "))
                        say("331 password for " + line.mid(5) + " please\r\n");
                    else if (line.startsWith("PASS "))
                        say("530 " + line.mid(5) + " is not the password\r\n");
                    else
                        say("530 log in first\r\n");
                }
            }
            ::close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(FtpConnectFailure, TheErrorBoxNeverHoldsThePasswordAndLeavesOtherWordsAlone)
{
    EchoingLoginServer echoing;
    const int closedPort = freePort();
    struct Case {
        const char* what;
        int port;
        QString password;
        // Each case has a text that must appear in the box as it is, so masking the password must
        // not change other words.
        QString shows; // a text the box must show as it is
    };
    for (const Case& c : { Case { "a refusal that repeats the password", echoing.port(), "s3cret-pw", "[530]" },
             Case { "a one-letter password inside the library's words", closedPort, "p", "port" } }) {
        SCOPED_TRACE(c.what);
        TestDir sites;
        FtpListView view;
        view.loadSites(sites.filePath("FtpSet.dat"));
        view.setHost("127.0.0.1");
        view.setPort(c.port);
        view.setUser("anna");
        view.setPassword(c.password);
        QString said;
        ModalDriver box([&](QWidget* modal) {
            auto* form = qobject_cast<FramedDialog*>(modal);
            ASSERT_NE(form, nullptr) << modal->metaObject()->className();
            said = form->banner()->message();
            pressOk(modal);
        });
        // connectSite only starts the connection; the failure arrives later as the error box.
        ASSERT_TRUE(view.connectSite());
        ASSERT_TRUE(waitIdle(view));
        EXPECT_TRUE(box.acted());
        EXPECT_TRUE(said.contains(c.shows)) << said.toStdString();
        // The password is neither replaced by stars nor shown.
        EXPECT_FALSE(said.contains(u'*')) << said.toStdString();
        // A one-letter password would match ordinary letters, so its absence is checked only for
        // longer ones.
        if (c.password.size() > 1)
            EXPECT_FALSE(said.contains(c.password)) << said.toStdString();
        EXPECT_EQ(view.mode(), FtpListView::Mode::Sites);
    }
}

TEST(FtpTls, ExplicitAndImplicitTlsHostsAreBrowsed)
{
    for (const bool implicit : { false, true }) {
        SCOPED_TRACE(implicit ? "ftps" : "ftpes");
        TestDir root;
        TestDir sites;
        root.createFile("secret.txt", "s");
        ::chmod(nameToBytes(root.path()).constData(), 0755);
        FtpTestServerOptions options;
        // Explicit TLS runs on pyftpdlib with TLS on; implicit TLS runs on vsftpd.
        options.vsftpd = implicit; // implicit TLS is served by vsftpd only
        options.tls = !implicit;
        options.implicitTls = implicit;
        FtpTestServer server(root.path(), options);
        ASSERT_TRUE(server.start());
        FtpListView view;
        view.setClientOptions(server.clientOptions());
        view.loadSites(sites.filePath("FtpSet.dat"));
        // An empty server password is again replaced by "guest" because the connect dialog refuses
        // an empty one.
        ASSERT_NO_FATAL_FAILURE(connectTo(view, server.host(), server.port(), server.user(),
            server.password().isEmpty() ? QStringLiteral("guest") : server.password()));
        EXPECT_EQ(captions(view), QStringList { "secret.txt" });
    }
}
