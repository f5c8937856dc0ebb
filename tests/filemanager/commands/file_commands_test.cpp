// The file commands on real panes, offscreen, over real temporary folders: new folder, shortcut, delete
// with its question, cut / copy / paste through the clipboard, and a folder refused into itself.
#include "../viewers/watchdog.h"
#include "commands_test_support.h"
#include "filemanager/commands/file_commands.h"
#include "filemanager/commands/transfer_dialog.h"
#include "filemanager/commands/trash_dialog.h"
#include "filemanager/panes/pane_test_helpers.h"
#include "support/modal_driver.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A window with two panes side by side and the commands, as the main window holds them. A list of
// problems shown at the end of a transfer fails the test with its text (and is closed).
struct TwoPanes {
    // window is declared first, so it already exists when the panes and the commands are given its
    // address.
    QWidget window;
    LocalPane* left = new LocalPane(&window);
    LocalPane* right = new LocalPane(&window);
    FileCommands commands { &window };
    QTimer problemWatch;
    TwoPanes()
    {
        // The timer polls every 20 ms. Closing the box with done(Ok) lets the code that showed it
        // return, so the test goes on after recording the failure.
        QObject::connect(&problemWatch, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<ProblemListBox*>(w); box && box->isVisible()) {
                    ADD_FAILURE() << "problems: " << box->list()->toPlainText().toStdString();
                    box->done(ModalResult::Ok);
                }
            }
        });
        problemWatch.start(20);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(left);
        layout->addWidget(right);
        window.resize(800, 400);
        window.show();
    }
};

bool waitForNames(LocalPane* pane, const std::function<bool(const QStringList&)>& condition)
{
    // Names are read only once listing has finished, so a half-read folder is never judged. The
    // wait gives up with false after 10 s.
    return QTest::qWaitFor([&] { return !pane->isListing() && condition(pane->displayNames()); }, 10000);
}

} // namespace

TEST(FileCommands, NewFolderTakesTheFreeNameAndStartsEditingIt)
{
    TestDir dir;
    dir.createDir("新建文件夹");
    dir.createDir("新建文件夹1");
    dir.createDir("新建文件夹3");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, dir.path()));
    // The plain name, 1 and 3 exist, so the new folder must be "新建文件夹2". Editing starts later,
    // hence the wait.
    ASSERT_TRUE(panes.commands.newFolder(panes.left));
    EXPECT_TRUE(exists(dir.filePath("新建文件夹2")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panes.left->isEditing(); }, 10000));
    EXPECT_EQ(panes.left->focusedPath(), dir.filePath("新建文件夹2"));
    EXPECT_TRUE(panes.left->displayNames().contains("新建文件夹2"));
}

TEST(FileCommands, NewFolderFailsSilentlyWhereNothingCanBeMade)
{
    TestDir dir;
    const QString gone = dir.createDir("gone");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, gone));
    // The folder the pane shows is removed after it was listed, so newFolder has nowhere to create
    // anything.
    ASSERT_EQ(::rmdir(QFile::encodeName(gone).constData()), 0); // removed by another program meanwhile
    ModalDriver noMessage(std::vector<ModalDriver::Step> {}, 3000);
    EXPECT_FALSE(panes.commands.newFolder(panes.left));
    EXPECT_FALSE(exists(gone));
}

TEST(FileCommands, ShortcutToTheFocusedItemAppearsInThePane)
{
    TestDir dir;
    const QString item = dir.createFile("report.doc", "doc");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, dir.path()));
    ASSERT_TRUE(panes.left->focusName("report.doc", false));
    ASSERT_TRUE(panes.commands.newShortcut(panes.left));
    // The pane shows the new link only after it re-reads the folder, so the test waits for it.
    EXPECT_TRUE(
        waitForNames(panes.left, [](const QStringList& names) { return names.contains("快捷方式report.doc"); }));
    EXPECT_EQ(QFile::symLinkTarget(dir.filePath("快捷方式report.doc")), item);
}

TEST(FileCommands, DeleteWithNothingSelectedFailsWithoutAsking)
{
    TestDir dir;
    dir.createFile("a.txt");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, dir.path()));
    ModalDriver noQuestion(std::vector<ModalDriver::Step> {}, 3000);
    // With nothing selected the call fails before any question is shown and records a problem.
    EXPECT_FALSE(panes.commands.deleteSelected(panes.left, true));
    EXPECT_FALSE(panes.commands.lastProblems().empty());
    EXPECT_TRUE(exists(dir.filePath("a.txt")));
}

TEST(FileCommands, DeleteAsksNamingTheItemThenTrashesItUnderItsOwnBytes)
{
    struct Case {
        const char* button;
        bool deleted;
    };
    // Both answers are tried, each with a fresh home and folder.
    for (const Case& c : { Case { "是", true }, Case { "否", false } }) {
        SCOPED_TRACE(c.button);
        TestDir home;
        ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        TestDir dir;
        const QString raw = joinPath(dir.path(), nameFromBytes(kGbkName));
        writeRaw(raw, "gbk");
        TwoPanes panes;
        ASSERT_TRUE(showFolder(*panes.left, dir.path()));
        panes.left->selectAll();
        QString asked;
        // The modal must be the yes/no question. Its message is kept, and the button for this
        // round's answer is clicked.
        ModalDriver answer([&](QWidget* modal) {
            auto* box = qobject_cast<YesNoBox*>(modal);
            ASSERT_NE(box, nullptr);
            asked = box->banner()->message();
            childWithText<QPushButton>(box, c.button)->click();
        });
        EXPECT_EQ(panes.commands.deleteSelected(panes.left, true), c.deleted);
        // The question names the item decoded from GBK, not its raw bytes.
        EXPECT_EQ(asked, "确实要把“测试.txt”放入回收站吗？");
        EXPECT_EQ(exists(raw), !c.deleted);
        // After "是" the file is in the trash under the same raw bytes; after "否" readRaw finds
        // nothing there.
        EXPECT_EQ(readRaw(joinPath(home.filePath("data/Trash/files"), nameFromBytes(kGbkName))),
            c.deleted ? QByteArray("gbk") : QByteArray("<missing>"));
        // The pane is re-read: empty once the file was trashed, still listing it when kept.
        EXPECT_TRUE(waitForNames(panes.left, [&](const QStringList& names) { return names.isEmpty() == c.deleted; }));
    }
}

TEST(FileCommands, CutInOnePanePastedInTheOtherMovesOnceAndBothAreReRead)
{
    TestDir left;
    TestDir right;
    left.createFile("a.txt", "a");
    writeRaw(joinPath(left.path(), nameFromBytes(kGbkName)), "gbk");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, left.path()));
    ASSERT_TRUE(showFolder(*panes.right, right.path()));
    panes.left->selectAll();
    panes.commands.cut(panes.left);
    // The spy is made before paste. Its count is checked right after paste returns, so the signal
    // has already fired by then.
    QSignalSpy finished(&panes.commands, &FileCommands::transferFinished);
    ASSERT_TRUE(panes.commands.paste(panes.right));
    ASSERT_EQ(finished.size(), 1);
    // The signal carries the destination folder and whether the items were moved rather than
    // copied.
    EXPECT_EQ(finished[0][0].toString(), right.path());
    EXPECT_TRUE(finished[0][1].toBool()) << "moved";
    EXPECT_EQ(readRaw(right.filePath("a.txt")), "a");
    EXPECT_EQ(readRaw(joinPath(right.path(), nameFromBytes(kGbkName))), "gbk");
    EXPECT_FALSE(exists(left.filePath("a.txt")));
    // Both panes are re-read: the destination lists both files and the source none.
    EXPECT_TRUE(waitForNames(panes.right, [](const QStringList& names) { return names.size() == 2; }));
    EXPECT_TRUE(waitForNames(panes.left, [](const QStringList& names) { return names.isEmpty(); }));

    // The clipboard was consumed: a second paste does nothing.
    EXPECT_FALSE(panes.commands.paste(panes.left));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(exists(left.filePath("a.txt")));
}

TEST(FileCommands, CopyPasteCopiesAndKeepsTheSource)
{
    TestDir left;
    TestDir right;
    left.createFile("tree/a.txt", "a");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, left.path()));
    ASSERT_TRUE(showFolder(*panes.right, right.path()));
    panes.left->selectAll();
    panes.commands.copy(panes.left);
    ASSERT_TRUE(panes.commands.paste(panes.right));
    EXPECT_EQ(readRaw(right.filePath("tree/a.txt")), "a");
    EXPECT_EQ(readRaw(left.filePath("tree/a.txt")), "a");
    // Only the top-level "tree" is listed, while the file inside it shows the copy went down the
    // whole tree.
    EXPECT_TRUE(waitForNames(panes.right, [](const QStringList& names) { return names == QStringList { "tree" }; }));
}

TEST(FileCommands, AFolderIsRefusedIntoItsOwnSubfolderWithAMessage)
{
    TestDir dir;
    dir.createFile("tree/sub/a.txt", "a");
    TwoPanes panes;
    QString said;
    ModalDriver ok([&](QWidget* modal) {
        auto* box = qobject_cast<OkBox*>(modal);
        ASSERT_NE(box, nullptr);
        said = box->banner()->message();
        box->okButton()->click();
    });
    QSignalSpy finished(&panes.commands, &FileCommands::transferFinished);
    // Moving a folder into its own subfolder returns false with a message naming it. No
    // transferFinished is emitted and nothing is moved.
    EXPECT_FALSE(panes.commands.transfer({ dir.filePath("tree") }, dir.filePath("tree/sub"), Qt::MoveAction));
    EXPECT_EQ(said, "不能把文件夹“tree”移动到它自身或它的子文件夹中。");
    EXPECT_EQ(finished.size(), 0);
    EXPECT_EQ(readRaw(dir.filePath("tree/sub/a.txt")), "a");
    EXPECT_FALSE(exists(dir.filePath("tree/sub/tree")));
}

// A drop or paste while a transfer still runs (here: while it asks about a file it would replace) is
// refused with a message instead of starting a second transfer beside the first.
TEST(FileCommands, ASecondTransferWhileOneRunsIsRefused)
{
    TestDir dir;
    dir.createFile("from/a.txt", "new");
    dir.createFile("from/b.txt", "b");
    dir.createFile("to/a.txt", "old");
    TwoPanes panes;
    QString said;
    // The steps answer modals in order: first the question about replacing a.txt, then the refusal
    // of the second transfer, then the same question again.
    ModalDriver driver(
        { [&](QWidget* modal) {
             ASSERT_NE(qobject_cast<OverwriteQuestionBox*>(modal), nullptr);
             // singleShot(0) runs the second transfer from the event loop of the open question,
             // while the first transfer is still waiting on it.
             QTimer::singleShot(0, &panes.commands,
                 [&] { panes.commands.transfer({ dir.filePath("from/b.txt") }, dir.filePath("to"), Qt::CopyAction); });
         },
            [&](QWidget* modal) {
                auto* box = qobject_cast<OkBox*>(modal);
                // Any other kind of modal records its class name, so the comparison below shows
                // what appeared. It is closed either way so the test does not hang.
                said = box ? box->banner()->message() : QString(modal->metaObject()->className());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->done(ModalResult::Ok);
            },
            [](QWidget* modal) {
                // Skipping keeps the old a.txt, which is checked below.
                if (qobject_cast<OverwriteQuestionBox*>(modal))
                    childWithText<QPushButton>(modal, QStringLiteral("跳过"))->click();
            } },
        3000);
    panes.commands.transfer({ dir.filePath("from/a.txt") }, dir.filePath("to"), Qt::CopyAction);
    EXPECT_EQ(said, "对不起！上一个拷贝还没有结束，请稍后再试！");
    EXPECT_FALSE(exists(dir.filePath("to/b.txt"))) << "no second transfer ran";
    EXPECT_EQ(readRaw(dir.filePath("to/a.txt")), "old");

    // Once the first has ended, the next one runs.
    EXPECT_TRUE(panes.commands.transfer({ dir.filePath("from/b.txt") }, dir.filePath("to"), Qt::CopyAction));
    // The second file arrives with its content only now.
    EXPECT_EQ(readRaw(dir.filePath("to/b.txt")), "b");
}

// A delete of thousands of entries runs off the window thread: held half-way until the window thread
// has shown the progress window and pressed "取消" on it (a delete on the window thread never lets that
// happen, and the watchdog ends the test). What was trashed has its info file naming where it was; the
// rest is still in place.
TEST(FileCommands, ALongDeleteKeepsTheWindowAnsweringAndCancelKeepsTheRest)
{
    constexpr int kFiles = 5000;
    constexpr int kHeldAt = 2500;
    TestDir home;
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    TestDir dir;
    // Names are padded to four digits, f0000 to f4999.
    for (int i = 0; i < kFiles; ++i)
        writeRaw(dir.filePath(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'))), "x");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, dir.path()));
    panes.left->selectAll();
    // The expected trash set below is the first kHeldAt paths of this list, so the worker goes
    // through the items in this order.
    const QStringList paths = panes.left->selectedPaths();
    ASSERT_EQ(paths.size(), kFiles);

    QSemaphore cancelPressed;
    std::atomic<bool> held { false };
    // The worker calls the hook with each item's index. At index 2500 it marks itself held and
    // blocks until the driver releases it. Since exactly the first 2500 paths must be trashed, the
    // hook for an item runs before that item is trashed.
    panes.commands.setTrashHook([&](int index) {
        if (index == kHeldAt) {
            held = true;
            cancelPressed.acquire();
        }
    });
    ModalDriver driver([&](QWidget* modal) {
        auto* progress = qobject_cast<TrashProgressDialog*>(modal);
        ASSERT_NE(progress, nullptr);
        // The window thread goes on answering (and showing the count) while the worker is held.
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 60000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return progress->countLabel()->text() == QStringLiteral("%1 / %2 项").arg(kHeldAt).arg(kFiles); },
            10000));
        // Cancel is clicked before the release, so the worker sees it as soon as it resumes and
        // trashes nothing more.
        progress->cancelButton()->click();
        cancelPressed.release();
    });
    {
        // The watchdog covers only the delete call, with 120 s to finish.
        Watchdog watchdog(std::chrono::seconds(120), "a delete held until the window answers");
        // false skips the question. A cancelled delete returns false yet reports no problems.
        EXPECT_FALSE(panes.commands.deleteSelected(panes.left, false));
    }
    EXPECT_TRUE(panes.commands.lastProblems().empty());

    QSet<QString> trashedPaths;
    const QDir info(home.filePath("data/Trash/info"));
    // Each info file must hold "[Trash Info]", a Path= line and a DeletionDate= line in that
    // order. The Path value is percent-decoded so it can be compared with the selected paths.
    for (const QString& name : info.entryList(QDir::Files)) {
        const QByteArray text = readRaw(info.filePath(name));
        const QList<QByteArray> lines = text.split('\n');
        ASSERT_GE(lines.size(), 3) << text.toStdString();
        EXPECT_EQ(lines[0], "[Trash Info]");
        EXPECT_TRUE(lines[2].startsWith("DeletionDate=")) << text.toStdString();
        ASSERT_TRUE(lines[1].startsWith("Path=")) << text.toStdString();
        const QString original = QUrl::fromPercentEncoding(lines[1].mid(5));
        trashedPaths.insert(original);
        // The info file's name without ".trashinfo" is the entry's name in files/.
        const QString inTrash = name.chopped(int(strlen(".trashinfo")));
        EXPECT_TRUE(exists(home.filePath("data/Trash/files/" + inTrash))) << name.toStdString();
    }
    const QSet<QString> expected(paths.begin(), paths.begin() + kHeldAt);
    EXPECT_EQ(trashedPaths.size(), kHeldAt);
    EXPECT_TRUE(trashedPaths == expected) << "the info files name other paths than those trashed";
    EXPECT_EQ(
        QDir(home.filePath("data/Trash/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), kHeldAt);
    int wrong = 0;
    // Counts items whose presence disagrees with their index: those below kHeldAt must be gone,
    // the rest must remain.
    for (int i = 0; i < kFiles; ++i)
        wrong += exists(paths[i]) != (i >= kHeldAt);
    EXPECT_EQ(wrong, 0) << "entries trashed beyond the cancel, or kept before it";
}

// A delete asked for while one runs is refused with a message, and the first one carries on.
TEST(FileCommands, ASecondDeleteWhileOneRunsIsRefused)
{
    TestDir home;
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    TestDir dir;
    const QString a = dir.createFile("a.txt", "a");
    const QString b = dir.createFile("b.txt", "b");
    TwoPanes panes;
    ASSERT_TRUE(showFolder(*panes.left, dir.path()));
    ASSERT_TRUE(showFolder(*panes.right, dir.path()));
    panes.left->selectAll();
    // Both panes show the same folder with both files selected, so the second request covers the
    // same items.
    panes.right->selectAll();

    QSemaphore secondAsked;
    // The first delete's worker blocks before its first item until the second request has been
    // refused, so that request is sure to come while the first runs.
    panes.commands.setTrashHook([&](int index) {
        if (index == 0)
            secondAsked.acquire();
    });
    QString said;
    // second starts as true, so the check that it is false also proves the queued call ran.
    bool second = true;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<OkBox*>(modal);
        said = box ? box->banner()->message() : QString(modal->metaObject()->className());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(ModalResult::Ok);
    });
    // The queued call runs from the window's event loop while the first delete is under way.
    QTimer::singleShot(0, &panes.commands, [&] {
        second = panes.commands.deleteSelected(panes.right, false);
        // deleteWasRefused tells a refusal apart from other failures. It reads false again after
        // the first delete, so it describes the most recent call.
        EXPECT_TRUE(panes.commands.deleteWasRefused());
        secondAsked.release();
    });
    {
        Watchdog watchdog(std::chrono::seconds(60), "a delete held until a second one was refused");
        EXPECT_TRUE(panes.commands.deleteSelected(panes.left, false));
    }
    EXPECT_EQ(said, "对不起！上一个删除还没有结束，请稍后再试！");
    EXPECT_FALSE(second);
    EXPECT_FALSE(panes.commands.deleteWasRefused()) << "the first delete was not refused";
    // The first delete carried on to the end and trashed both files.
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
}
