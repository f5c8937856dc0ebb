// Transfers between the left pane and the FTP page through the main window's copy and auto-update
// commands, against real servers: what is chosen, what arrives, the progress window's states, the status
// bar, the site combo and the close refusal while a worker runs.
#include "ftp/ftp_copy_commands.h"
#include "ftp/ftp_list_view.h"
#include "ftp/ftp_progress_window.h"
#include "ftp_list_helpers.h"
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_workers.h"
#include "panes/local_pane.h"
#include "platform/job_lock.h"
#include "storage/data_folder.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"
#include "ui/tools/window_shot.h"
#include "ui/transfer_policy_dialog.h"
#include "util/native_name.h"
#include "window/file_manager_window.h"
#include "window/ftp_tab.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Time-out in ms for every wait on a transfer, a listing or the left pane.
constexpr int kWaitMs = 60000;

const QByteArray kLocalGbkName = "\xb2\xe2\xca\xd4.txt"; // GBK "测试.txt", not UTF-8
const QByteArray kRemoteGbkName = "\xc4\xe3\xba\xc3.txt"; // GBK "你好.txt"

// The path is built as bytes, so a name that is not valid text in the locale reaches open
// unchanged; the file is created or truncated with mode 0644.
void writeRaw(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    const QByteArray path = nameToBytes(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    // A short write fails the assertion as well as an error does.
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

// The file's bytes, or nothing when it cannot be read.
std::optional<QByteArray> readRaw(const QString& folder, const QByteArray& name)
{
    const QByteArray path = nameToBytes(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// A linear congruential sequence keeps the top 8 bits of each state as one byte; the same size and
// seed always give the same bytes, so a test can build the expected content again when it checks,
// as with randomBytes(5000, 9).
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

// Answers the policy question: OK with the given policy, or the close box when policy is empty.
ModalDriver::Step answerPolicy(std::optional<int> policy, QString* prompt = nullptr)
{
    // The returned step receives the modal ModalDriver found: it must be a TransferPolicyDialog;
    // the banner's prompt is copied out when a place for it was given, then the dialog is either
    // closed with no answer or answered by its policy button and OK.
    return [policy, prompt](QWidget* modal) {
        auto* dialog = qobject_cast<TransferPolicyDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        if (prompt)
            *prompt = dialog->m_banner->message();
        if (!policy) {
            dialog->close();
            return;
        }
        // The policy is a button id in the dialog's group; button() looks it up by that id.
        dialog->m_policyButtons->button(*policy)->click();
        QPushButton* ok = childWithText<QPushButton>(dialog, QStringLiteral("确定"));
        ASSERT_NE(ok, nullptr);
        ok->click();
    };
}

// One window connected to one server, with the FTP page showing.
class FtpTransfer : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the server kind; every test of the suite runs once with each.
    void SetUp() override
    {
        FtpTestServerOptions options;
        options.vsftpd = GetParam();
        // vsftpd's anonymous session lists only folders others may read.
        ::chmod(nameToBytes(m_root.path()).constData(), 0755);
        m_server = std::make_unique<FtpTestServer>(m_root.path(), options);
        ASSERT_TRUE(m_server->start());
        // The window's left and right panes start in their own empty folders.
        m_window = std::make_unique<FileManagerWindow>(m_left.path(), m_right.path());
        m_window->resize(900, 560);
        m_window->show();
        m_list = m_window->ftpList();
        // The list view gets the options this server needs before any connection is made.
        m_list->setClientOptions(m_server->clientOptions());
        m_window->rightTabs()->setCurrentWidget(m_window->ftpTab());
    }

    void TearDown() override
    {
        // The window goes first so its transfers are torn down; after that no worker may be left
        // counted.
        m_window.reset();
        EXPECT_EQ(FtpWorkerCount(), 0);
    }

    void connectList()
    {
        // An empty server password is replaced by "guest", so the login form never gets an empty
        // one.
        ASSERT_NO_FATAL_FAILURE(connectTo(*m_list, m_server->host(), m_server->port(), m_server->user(),
            m_server->password().isEmpty() ? QStringLiteral("guest") : m_server->password()));
    }

    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !m_list->isBusy(); }, kWaitMs);
    }

    // The left pane shows folder with its count entries listed, all selected.
    void selectAllLeft(const QString& folder, int count)
    {
        // setFolder when the pane shows another folder, else reread so files created since are
        // listed; the wait ends when listing has stopped and exactly count names are shown, and a
        // count of 0 is accepted for an empty folder.
        LocalPane* pane = m_window->leftPane();
        if (pane->folder() != folder)
            ASSERT_TRUE(pane->setFolder(folder));
        else
            pane->reread();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !pane->isListing() && pane->displayNames().size() == count; }, kWaitMs))
            << pane->displayNames().join(u',').toStdString();
        pane->selectAll();
        ASSERT_EQ(pane->selectedPaths().size(), count);
    }

    void selectRemote(const QStringList& displayNames)
    {
        m_list->clearSelection();
        // Items are matched by their first column's text; the assertion that follows fails if any
        // wanted name was not found once.
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            item->setSelected(displayNames.contains(item->text(0)));
        }
        ASSERT_EQ(m_list->selectedItems().size(), displayNames.size());
    }

    // Runs a command, answering its policy question, and waits until its transfers have ended and the
    // list is shown again.
    void transfer(QAction* command, std::optional<int> policy = 0)
    {
        {
            // The driver lives only while the command is triggered, so the policy dialog is
            // answered during trigger and no later modal is caught by it. Policy 0 is the default
            // answer.
            ModalDriver driver(answerPolicy(policy));
            command->trigger();
        }
        FtpProgressWindow* progress = m_list->progressWindow();
        ASSERT_NE(progress, nullptr);
        // The transfer is over when the progress window has finished and the list is not busy; the
        // memo is printed when it times out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isFinished() && !m_list->isBusy(); }, kWaitMs))
            << progress->memoText().toStdString();
        // A second wait lets the listing read after the transfers end finish as well.
        ASSERT_TRUE(waitIdle());
    }

    QString home() const { return m_list->path(); }

    TestDir m_root;
    TestDir m_left;
    TestDir m_right;
    std::unique_ptr<FtpTestServer> m_server;
    std::unique_ptr<FileManagerWindow> m_window;
    FtpListView* m_list = nullptr;
};

// With BRINDLE_SCREENSHOTS set to a folder, the main window with the progress window over it is kept there
// for the documentation.
void keepTransferPicture(QWidget* window, QWidget* progress, const QString& name)
{
    // With the variable unset or empty no picture is made.
    const QByteArray folder = qgetenv("BRINDLE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QImage picture = framed(window);
    const QImage over = framed(progress);
    QPainter painter(&picture);
    // The progress window sits 40 px from the right edge and 60 px from the bottom of the main
    // window's picture.
    const QPoint at(picture.width() - over.width() - 40, picture.height() - over.height() - 60);
    // A translucent black rectangle 5 px down and right of the progress window serves as its
    // shadow.
    painter.fillRect(QRect(at + QPoint(5, 5), over.size()), QColor(0, 0, 0, 70));
    painter.drawImage(at, over);
    painter.end();
    picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
}

} // namespace

TEST(FtpTransferSelection, AutoUpdateTakesWhatIsMissingOrNewerIgnoringCase)
{
    // A fixed time, so each case states its times relative to the same point.
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0));
    struct Case {
        const char* what;
        QList<NamedTime> candidates;
        QList<NamedTime> others;
        QList<int> chosen;
    };
    // Each case lists the indices of candidates that must be chosen. Names match without case;
    // only the first match on the other side is compared, so A.txt (a day newer) decides the
    // "first match" case even though the later a.txt is older; an invalid time on the other side
    // counts as older. In the mixed case old loses to OLD, new wins over new and gone is missing,
    // giving 1 and 2.
    const QList<Case> cases {
        { "missing on the other side", { { "a.txt", noon } }, { { "b.txt", noon } }, { 0 } },
        { "newer", { { "a.txt", noon.addSecs(60) } }, { { "a.txt", noon } }, { 0 } },
        { "older", { { "a.txt", noon } }, { { "a.txt", noon.addSecs(60) } }, {} },
        { "same time", { { "a.txt", noon } }, { { "a.txt", noon } }, {} },
        { "case ignored, older", { { "Report.TXT", noon } }, { { "report.txt", noon.addDays(1) } }, {} },
        { "case ignored, newer", { { "report.txt", noon.addDays(1) } }, { { "REPORT.txt", noon } }, { 0 } },
        { "the first match counts", { { "a.txt", noon } },
            { { "A.txt", noon.addDays(1) }, { "a.txt", noon.addDays(-1) } }, {} },
        { "no listed time: newer than it", { { "a.txt", noon } }, { { "a.txt", QDateTime() } }, { 0 } },
        { "mixed, in order", { { "old", noon }, { "new", noon.addDays(2) }, { "gone", noon } },
            { { "OLD", noon.addDays(1) }, { "new", noon.addDays(1) } }, { 1, 2 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(newerOrMissing(c.candidates, c.others), c.chosen) << c.what;
}

TEST_P(FtpTransfer, CopiesFilesAndAFolderTreeUpAndBackDownByteForByte)
{
    // 300000 bytes are more than one 64 KiB read, so readRaw's loop is exercised on both sides of
    // the trip.
    const QByteArray big = randomBytes(300000, 7);
    m_left.createFile("a.bin", big);
    writeRaw(m_left.path(), kLocalGbkName, "gbk local name");
    m_left.createFile("tree/b.txt", "bee");
    m_left.createFile("tree/sub/c.bin", randomBytes(5000, 9));
    connectList();

    // Three top-level entries: a.bin, the GBK-named file and tree.
    selectAllLeft(m_left.path(), 3);
    QString prompt;
    {
        ModalDriver driver(answerPolicy(0, &prompt));
        m_window->actions().copyToRight->trigger();
    }
    // The prompt read by answerPolicy shows an upload asks with kUploadPolicyPrompt.
    EXPECT_EQ(prompt, kUploadPolicyPrompt);
    FtpProgressWindow* progress = m_list->progressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isFinished() && !m_list->isBusy(); }, kWaitMs));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(readRaw(m_root.path(), "a.bin"), big);
    EXPECT_EQ(readRaw(m_root.path(), kLocalGbkName), "gbk local name");
    EXPECT_EQ(readRaw(m_root.path(), "tree/b.txt"), "bee");
    EXPECT_EQ(readRaw(m_root.path() + "/tree/sub", "c.bin"), randomBytes(5000, 9));
    // The list was read again after the last worker: the uploads are listed.
    QStringList listed;
    // After the last worker the list was read again, so the uploads are in its entries.
    for (const FtpListView::Entry& entry : m_list->entries(false))
        listed << entry.name;
    listed.sort();
    QStringList expected { "a.bin", nameFromBytes(kLocalGbkName), "tree" };
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(m_window->statusText(1), QStringLiteral("OK!文件传输全部结束！！"));
    // The picture is kept only in the first server's run, so one file is written.
    if (!GetParam())
        keepTransferPicture(m_window.get(), progress, "brindle_ftp_transfer.png");

    // Back down into an empty folder, with a name that only the server has, in GBK.
    writeRaw(m_root.path(), kRemoteGbkName, "gbk remote name");
    m_list->listFolder();
    ASSERT_TRUE(waitIdle());
    TestDir back;
    // back is empty, so 0 entries are listed and the downloads land in it.
    selectAllLeft(back.path(), 0);
    selectRemote(
        { "a.bin", displayName(nameFromBytes(kLocalGbkName)), displayName(nameFromBytes(kRemoteGbkName)), "tree" });
    {
        ModalDriver driver(answerPolicy(0, &prompt));
        m_window->actions().copyToLeft->trigger();
    }
    EXPECT_EQ(prompt, kDownloadPolicyPrompt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isFinished() && !m_list->isBusy(); }, kWaitMs))
        << progress->memoText().toStdString();
    EXPECT_EQ(readRaw(back.path(), "a.bin"), big);
    EXPECT_EQ(readRaw(back.path(), kLocalGbkName), "gbk local name");
    EXPECT_EQ(readRaw(back.path(), kRemoteGbkName), "gbk remote name");
    EXPECT_EQ(readRaw(back.path(), "tree/b.txt"), "bee");
    EXPECT_EQ(readRaw(back.path() + "/tree/sub", "c.bin"), randomBytes(5000, 9));
    // The left pane shows what arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->leftPane()->displayNames().size() == 4; }, kWaitMs));
}

TEST_P(FtpTransfer, AutoUpdatesTransferOnlyWhatIsMissingOrNewer)
{
    // One minute in the past, so no time set below lies in the future; earlier is three hours
    // before it.
    const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
    const QDateTime earlier = now.addSecs(-3 * 3600);
    // Both sides' copies have the same size: a tree update also sends a file whose size differs.
    // Upload: the local side is newer for older.txt, MIXED.txt and dir/x.txt.
    const auto both = [&](const QString& remoteName, const QString& localName, const QDateTime& remoteTime,
                          const QDateTime& localTime) {
        // "remote" and "LOCAL!" are both 6 bytes, so only the times decide what is sent.
        setModified(m_root.createFile(remoteName, "remote"), remoteTime);
        setModified(m_left.createFile(localName, "LOCAL!"), localTime);
    };
    both("older.txt", "older.txt", earlier, now);
    both("newer.txt", "newer.txt", now, earlier);
    // Remote Mixed.TXT is older than local mixed.txt; the upload keeps the local name, so the
    // server then holds both names. STALE.txt is newer than stale.txt, so no stale.txt is created.
    both("Mixed.TXT", "mixed.txt", earlier, now);
    both("STALE.txt", "stale.txt", now, earlier);
    setModified(m_left.createFile("missing.txt", "LOCAL!"), earlier);
    both("dir/x.txt", "dir/x.txt", earlier, now);
    both("dir/y.txt", "dir/y.txt", now, earlier);
    connectList();

    // Six entries: five files and dir.
    selectAllLeft(m_left.path(), 6);
    transfer(m_window->actions().updateRight);
    EXPECT_EQ(readRaw(m_root.path(), "older.txt"), "LOCAL!");
    EXPECT_EQ(readRaw(m_root.path(), "newer.txt"), "remote");
    EXPECT_EQ(readRaw(m_root.path(), "mixed.txt"), "LOCAL!") << "newer than Mixed.TXT, uploaded under its own name";
    // A nullopt result means the file does not exist on the server at all.
    EXPECT_EQ(readRaw(m_root.path(), "stale.txt"), std::nullopt) << "older than STALE.txt";
    EXPECT_EQ(readRaw(m_root.path(), "missing.txt"), "LOCAL!");
    EXPECT_EQ(readRaw(m_root.path() + "/dir", "x.txt"), "LOCAL!");
    EXPECT_EQ(readRaw(m_root.path() + "/dir", "y.txt"), "remote");

    // Download: the server side is newer for fresh.txt and CASE.txt; old.txt is older; only.txt is
    // missing locally.
    TestDir down;
    const auto pair = [&](const QString& remoteName, const QString& localName, const QDateTime& remoteTime,
                          const QDateTime& localTime) {
        setModified(m_root.createFile("d/" + remoteName, "remote"), remoteTime);
        setModified(down.createFile(localName, "LOCAL!"), localTime);
    };
    pair("fresh.txt", "fresh.txt", now, earlier);
    pair("old.txt", "old.txt", earlier, now);
    pair("CASE.txt", "case.txt", now, earlier);
    setModified(m_root.createFile("d/only.txt", "remote"), earlier);
    m_root.createFile("d/sub/z.txt", "remote");
    // The download selection comes from the remote folder d.
    m_list->changeFolder(joinFtpPath(home(), "d"));
    ASSERT_TRUE(waitIdle());
    // down holds fresh.txt, old.txt and case.txt.
    selectAllLeft(down.path(), 3);
    selectRemote({ "fresh.txt", "old.txt", "CASE.txt", "only.txt", "sub" });
    transfer(m_window->actions().updateLeft);
    EXPECT_EQ(readRaw(down.path(), "fresh.txt"), "remote");
    EXPECT_EQ(readRaw(down.path(), "old.txt"), "LOCAL!");
    EXPECT_EQ(readRaw(down.path(), "CASE.txt"), "remote") << "newer than case.txt, stored under its own name";
    EXPECT_EQ(readRaw(down.path(), "only.txt"), "remote");
    // sub and z.txt exist only on the server, so the whole tree is fetched.
    EXPECT_EQ(readRaw(down.path() + "/sub", "z.txt"), "remote");
}

TEST_P(FtpTransfer, TheQuestionsAnswerIsThePolicyAndClosingItMeansOverwrite)
{
    m_left.createFile("same.txt", "new");
    connectList();
    selectAllLeft(m_left.path(), 1);
    // Values typed for another connection (one that then failed) are not the site the transfers go to.
    m_list->setHost("unreachable.invalid");
    m_list->setPassword("typed-later");

    // "新传输文件重命名。": the new file takes a stamped name, the server's file stays.
    m_root.createFile("same.txt", "old");
    // Policy 2 keeps the server's file and stores the new one under a stamped name matching
    // same_*.txt, exactly one of them.
    transfer(m_window->actions().copyToRight, 2);
    EXPECT_EQ(readRaw(m_root.path(), "same.txt"), "old");
    const QStringList stamped = QDir(m_root.path()).entryList({ "same_*.txt" }, QDir::Files);
    ASSERT_EQ(stamped.size(), 1);
    EXPECT_EQ(readRaw(m_root.path(), stamped[0].toUtf8()), "new");
    // The stamped copy is removed, so the last check sees only same.txt.
    QFile::remove(m_root.filePath(stamped[0]));

    // Closed with its close box: overwrite.
    transfer(m_window->actions().copyToRight, std::nullopt);
    // Closing the dialog without an answer leaves the list's policy at 0, overwrite.
    EXPECT_EQ(m_list->policy(), 0);
    EXPECT_EQ(readRaw(m_root.path(), "same.txt"), "new");
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files), QStringList { "same.txt" });
}

TEST_P(FtpTransfer, UploadsAndUpdatesGoIntoTheShownSubfolder)
{
    m_root.createDir("sub");
    m_left.createFile("one.txt", "1");
    m_left.createFile("tree/t.txt", "t");
    connectList();
    m_list->changeFolder(joinFtpPath(home(), "sub"));
    ASSERT_TRUE(waitIdle());
    // The list's path must be home/sub before uploads start, so the checks show they went into the
    // shown folder.
    ASSERT_EQ(m_list->path(), joinFtpPath(m_list->homePath(), "sub"));

    // Two entries: one.txt and tree.
    selectAllLeft(m_left.path(), 2);
    transfer(m_window->actions().copyToRight);
    EXPECT_EQ(readRaw(m_root.path() + "/sub", "one.txt"), "1");
    EXPECT_EQ(readRaw(m_root.path() + "/sub/tree", "t.txt"), "t");

    m_left.createFile("two.txt", "2");
    m_left.createFile("tree/u.txt", "u");
    // Three entries now: one.txt, tree and two.txt; the update sends two.txt and tree/u.txt, which
    // are missing on the server.
    selectAllLeft(m_left.path(), 3);
    transfer(m_window->actions().updateRight);
    EXPECT_EQ(readRaw(m_root.path() + "/sub", "two.txt"), "2");
    EXPECT_EQ(readRaw(m_root.path() + "/sub/tree", "u.txt"), "u");
    // Nothing went to the login folder.
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "sub" });
    // The list shows folders before files.
    EXPECT_EQ(captions(*m_list), (QStringList { "tree", "one.txt", "two.txt" }));
}

// false runs the tests against the first server kind, true against vsftpd; the name given to each
// run says which.
INSTANTIATE_TEST_SUITE_P(Servers, FtpTransfer, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "vsftpd" : "pyftpdlib"; });

// ---- the progress window, the status bar and the close refusal (pyftpdlib) ----

class FtpTransferProgress : public FtpTransfer { };

TEST_P(FtpTransferProgress, FinishesAfterTheLastWorkerAndTheWindowWillNotCloseWhileOneRuns)
{
    m_left.createFile("one.txt", "1");
    m_left.createFile("folder/two.txt", "2");
    connectList();
    selectAllLeft(m_left.path(), 2);

    // Each event as the window saw it, with the progress window's state right after the list handled it.
    QList<std::pair<int, bool>> seen;
    QObject context;
    // The connection's context object is destroyed at the end of the test, which disconnects the
    // lambda; only end events are kept, each with whether the window was already finished.
    QObject::connect(m_list, &FtpListView::ftpEvent, &context, [&](const ProgressEvent& e) {
        if (e.code == FtpCode::WorkerEnded || e.code == FtpCode::AllWorkersEnded)
            seen.append({ e.code, m_list->progressWindow()->isFinished() });
    });

    // The workers start and count themselves, but wait for the job lock the test holds.
    auto lock = std::make_unique<JobLock>();
    ASSERT_TRUE(lock->held());
    {
        ModalDriver driver(answerPolicy(0));
        m_window->actions().copyToRight->trigger();
    }
    FtpProgressWindow* progress = m_list->progressWindow();
    ASSERT_NE(progress, nullptr);
    // Right after trigger returns both workers are counted, since neither can end while the lock
    // is held.
    EXPECT_EQ(FtpWorkerCount(), 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return progress->memoText().contains(QStringLiteral("开启新线程【2】")); }, kWaitMs))
        << progress->memoText().toStdString();
    EXPECT_FALSE(progress->isFinished());

    // Hidden, then the main window's close: refused with the message, and the progress window is back.
    progress->hideButton()->click();
    ASSERT_FALSE(progress->isVisible());
    QString message;
    {
        // The refusal box must be a FramedDialog; its banner message is kept and OK dismisses it.
        ModalDriver driver([&](QWidget* modal) {
            auto* box = qobject_cast<FramedDialog*>(modal);
            ASSERT_NE(box, nullptr) << modal->metaObject()->className();
            message = box->banner()->message();
            childWithText<QPushButton>(modal, QStringLiteral("确定"))->click();
        });
        // close returns false: the main window refused to close while workers run.
        EXPECT_FALSE(m_window->close());
    }
    EXPECT_EQ(message, QStringLiteral("对不起！文件正在传输中，请稍后关闭"));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(progress->isVisible());

    // Releasing the lock lets both workers run to their end.
    lock.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isFinished() && !m_list->isBusy(); }, kWaitMs));
    // Finished only with the last worker's end, once.
    EXPECT_EQ(seen,
        (QList<std::pair<int, bool>> {
            { FtpCode::WorkerEnded, false }, { FtpCode::WorkerEnded, false }, { FtpCode::AllWorkersEnded, true } }));
    EXPECT_EQ(readRaw(m_root.path(), "one.txt"), "1");
    EXPECT_EQ(readRaw(m_root.path() + "/folder", "two.txt"), "2");
    EXPECT_NE(progress->memoText().indexOf(QStringLiteral("关闭线程【")), -1);

    // Once nothing runs the window closes.
    ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
    // With every worker gone the same close is accepted.
    EXPECT_TRUE(m_window->close());
}

TEST_P(FtpTransferProgress, ADownloadThatFailedEndsWithTheFailureNotTheSuccessWords)
{
    m_root.createFile("gone.txt", "g");
    m_root.createFile("kept.txt", "k");
    connectList();
    // Listed, then taken away on the server: its download fails.
    ASSERT_TRUE(QFile::remove(m_root.filePath("gone.txt")));
    TestDir back;
    selectAllLeft(back.path(), 0);
    selectRemote({ "gone.txt", "kept.txt" });
    transfer(m_window->actions().copyToLeft);

    FtpProgressWindow* progress = m_list->progressWindow();
    const QString memo = progress->memoText();
    EXPECT_TRUE(memo.contains(QStringLiteral("gone.txt】时出现意外错误！请重新传输"))) << memo.toStdString();
    // The failed file is followed by why it failed.
    EXPECT_TRUE(memo.contains(QRegularExpression(QStringLiteral("出错原因：\\S*gone.txt：")))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("传输文件未能全部完成！！"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("成功"))) << memo.toStdString();
    EXPECT_EQ(progress->banner()->message(), QStringLiteral("文件传输结束，但有传输出错，请查看记录后关闭"));
    // The status bar counts the single failed file.
    EXPECT_EQ(m_window->statusText(1), QStringLiteral("文件传输全部结束，有1处出错，请查看传输进度！！"));
    // The failed download leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(back.filePath("gone.txt")));
}

TEST_P(FtpTransferProgress, OnTheSiteListTheCommandsOnlyAskToConnectFirst)
{
    m_left.createFile("one.txt", "1");
    selectAllLeft(m_left.path(), 1);
    // Without a connection the list is in its sites mode.
    ASSERT_EQ(m_list->mode(), FtpListView::Mode::Sites);
    for (QAction* command : { m_window->actions().copyToRight, m_window->actions().updateLeft }) {
        QString message;
        {
            ModalDriver driver([&](QWidget* modal) {
                message = qobject_cast<FramedDialog*>(modal)->banner()->message();
                // Every modal that appears is answered OK, after its banner text is kept for the
                // check.
                qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
            });
            command->trigger();
        }
        EXPECT_EQ(message, kConnectFirst);
    }
    // Neither command created a progress window or started a worker.
    EXPECT_EQ(m_list->progressWindow(), nullptr);
    EXPECT_EQ(FtpWorkerCount(), 0);
}

TEST_P(FtpTransferProgress, ACommandThatStartsNothingDoesNotLeaveTheWindowRunning)
{
    m_root.createFile("only.txt", "r");
    connectList();
    selectRemote({});
    // Nothing is selected, yet transfer still requires the progress window to exist and finish, so
    // a command that starts no worker must still end the window's running state.
    transfer(m_window->actions().copyToLeft);
    EXPECT_TRUE(m_list->progressWindow()->isFinished());
}

TEST_P(FtpTransferProgress, TheSiteComboListsTheSavedSitesAndOpensTheChosenOne)
{
    FtpSite office;
    office.Name = "office";
    office.Host = "ftp.office.example";
    office.Port = 21;
    office.User = "anna";
    office.Password = "pw";
    FtpSite test;
    test.Name = "test server";
    test.Host = m_server->host();
    test.Port = m_server->port();
    test.User = m_server->user();
    test.Password = m_server->password();
    // The first site is never opened; only the second, pointing at this server, is chosen below.
    ASSERT_TRUE(FtpSiteFile::saveSites(dataFilePath("FtpSet.dat"), { office, test }));
    m_list->loadSites(dataFilePath("FtpSet.dat"));

    QComboBox* combo = m_window->ftpTab()->siteCombo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "office");
    EXPECT_EQ(combo->itemText(1), "test server");
    // No item is current until a site is opened.
    EXPECT_EQ(combo->currentIndex(), -1) << "the hint shows until a site is open";

    // Emitting activated(1) acts as if the user chose the second site.
    emit combo->activated(1);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(m_list->mode(), FtpListView::Mode::Folder);
    // Once connected, the combo's current text and status field 1 show the opened path.
    EXPECT_EQ(combo->currentText(), displayName(m_list->path()));
    EXPECT_EQ(m_window->statusText(1), displayName(m_list->path()));
    // The sites stay there to switch to.
    EXPECT_EQ(combo->findText("office"), 1);
    EXPECT_EQ(combo->findText("test server"), 2);
}

TEST_P(FtpTransferProgress, TheWindowWillNotCloseWhileItsOnlyTransferRuns)
{
    m_left.createFile("one.txt", "1");
    connectList();
    selectAllLeft(m_left.path(), 1);
    // The one worker starts and counts itself, but waits for the job lock the test holds.
    auto lock = std::make_unique<JobLock>();
    // The one worker waits on the lock the test holds, so it is still counted when close is tried.
    ASSERT_TRUE(lock->held());
    {
        ModalDriver driver(answerPolicy(0));
        m_window->actions().copyToRight->trigger();
    }
    FtpProgressWindow* progress = m_list->progressWindow();
    ASSERT_NE(progress, nullptr);
    ASSERT_EQ(FtpWorkerCount(), 1);
    progress->hideButton()->click();
    QString message;
    {
        ModalDriver driver([&](QWidget* modal) {
            message = qobject_cast<FramedDialog*>(modal)->banner()->message();
            childWithText<QPushButton>(modal, QStringLiteral("确定"))->click();
        });
        EXPECT_FALSE(m_window->close());
    }
    EXPECT_EQ(message, QStringLiteral("对不起！文件正在传输中，请稍后关闭"));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(progress->isVisible());

    lock.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isFinished() && !m_list->isBusy(); }, kWaitMs));
    EXPECT_EQ(readRaw(m_root.path(), "one.txt"), "1");
    ASSERT_TRUE(waitForFtpWorkers(kWaitMs));
    EXPECT_TRUE(m_window->close());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FtpTransferProgress, ::testing::Values(false), [](const auto&) { return "pyftpdlib"; });

// ---- closing while the server does not answer ----

// Bytes that arrived on established connections to this local port and were not read yet, from the kernel's
// table: what a stopped server has been sent.
qint64 unreadBytesAt(int port)
{
    // Each row lists an IPv4 socket with addresses and queues in hex; a table that cannot be
    // opened gives -1.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    qint64 unread = 0;
    table.readLine(); // the heading
    for (QByteArray row = table.readLine(); !row.isEmpty(); row = table.readLine()) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        // local address, remote address, state (01 established), "tx_queue:rx_queue"
        if (fields.size() < 5 || fields[3] != "01" || fields[1].split(':').value(1).toInt(nullptr, 16) != port)
            continue;
        // rx_queue after the colon is the count of bytes received and not yet read by the process,
        // also in hex.
        unread += fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return unread;
}

// The child process of FtpClose: brindle's window connected to the server the parent runs, closed while its
// listing waits for that server, which the parent has stopped.
TEST(FtpCloseChild, ClosesWhileTheListingHangs)
{
    // Without the variable the test is skipped; it runs only when the parent test starts this
    // binary with it set.
    const QString port = qEnvironmentVariable("BRINDLE_FTP_CLOSE_PORT");
    if (port.isEmpty())
        GTEST_SKIP() << "helper of FtpClose.ClosingWhileAListingHangsEndsTheProcessWithinTwoSeconds";
    TestDir left;
    TestDir right;
    FileManagerWindow window(left.path(), right.path());
    window.show();
    FtpListView* list = window.ftpList();
    window.rightTabs()->setCurrentWidget(window.ftpTab());
    // The program's own time-outs: a listing that waits for the server waits the full 100 s.
    ASSERT_NO_FATAL_FAILURE(connectTo(*list, QStringLiteral("127.0.0.1"), port.toInt(),
        QString::fromLatin1(FtpTestServer::kUser), QString::fromLatin1(FtpTestServer::kPassword)));
    // Each stage is announced on stdout and flushed at once, since stdout to a pipe is block
    // buffered and the parent waits for each line.
    std::printf("connected\n");
    std::fflush(stdout);
    // 16 bytes hold the parent's "go" and "close" lines.
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr); // the parent has stopped the server
    // F5 starts a listing that the stopped server never answers, so the list stays busy.
    QTest::keyClick(list, Qt::Key_F5);
    ASSERT_TRUE(list->isBusy());
    std::printf("listing\n");
    std::fflush(stdout);
    ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr); // the server has the listing's command
    ASSERT_TRUE(list->isBusy());
    // close is expected to succeed even while the listing still waits.
    EXPECT_TRUE(window.close());
    std::printf("closed\n");
    std::fflush(stdout);
}

TEST(FtpClose, ClosingWhileAListingHangsEndsTheProcessWithinTwoSeconds)
{
    TestDir root;
    root.createFile("a.txt", "a");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLE_FTP_CLOSE_PORT", QString::number(server.port()));
    child.setProcessEnvironment(env);
    // The child is this same test binary, filtered to run only the helper test.
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=FtpCloseChild.*" });
    // Reads stdout until the wanted line has arrived, the child has ended, or 60 s pass with no
    // output; what is left is read once more before checking.
    const auto waitForLine = [&](const QByteArray& wanted, QByteArray& out) {
        while (!out.contains(wanted) && child.state() != QProcess::NotRunning && child.waitForReadyRead(60'000))
            out += child.readAllStandardOutput();
        out += child.readAllStandardOutput();
        return out.contains(wanted);
    };
    QByteArray out;
    ASSERT_TRUE(waitForLine("connected\n", out)) << out.toStdString() << child.readAllStandardError().toStdString();
    // The server is frozen before the child is told to go, so the listing's command goes
    // unanswered.
    server.freeze(true);
    child.write("go\n");
    ASSERT_TRUE(waitForLine("listing\n", out)) << out.toStdString() << child.readAllStandardError().toStdString();
    // The stopped server holds the listing's first command unread: the command is under way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return unreadBytesAt(server.port()) > 0; }, 10'000));
    child.write("close\n");
    // The time is taken from when the closed line was seen.
    const bool closed = waitForLine("closed\n", out);
    QElapsedTimer sinceClose;
    sinceClose.start();
    // The watchdog: a process still there after 20 s is stopped and fails the test.
    const bool ended = closed && child.waitForFinished(20'000);
    const qint64 ms = sinceClose.elapsed();
    if (!ended) {
        // A child still running is killed, so no process outlives the test.
        child.kill();
        child.waitForFinished(10'000);
    }
    // The server is unfrozen so it can stop when the test ends.
    server.freeze(false);
    ASSERT_TRUE(closed) << out.toStdString() << child.readAllStandardError().toStdString();
    ASSERT_TRUE(ended) << "the process was still there 20 s after its window closed";
    // The child must end within 2 s of its window closing, far less than the listing's own 100 s
    // wait.
    EXPECT_LT(ms, 2000) << "the process ended " << ms << " ms after its window closed";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // Exit code 0 means the child's own test passed.
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
}
