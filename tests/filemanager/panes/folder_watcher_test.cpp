// Folder watching as the window wires it: a watcher per pane whose signal re-reads that pane.
#include "filemanager/panes/folder_watcher.h"
#include "pane_test_helpers.h"

#include <QElapsedTimer>

namespace {
// One pane with its watcher restarted on every listing, as the window does while auto-refresh is on.
struct WatchedPane {
    WatchedPane()
    {
        QObject::connect(&pane, &LocalPane::listFilled, &watcher, [this] { watcher.start(pane.folder()); });
        QObject::connect(&watcher, &FolderWatcher::changed, &pane, [this] {
            ++rereads;
            pane.reread();
        });
    }
    LocalPane pane;
    FolderWatcher watcher;
    int rereads = 0;
};

bool shows(LocalPane& pane, const QString& name)
{
    return pane.displayNames().contains(name);
}
} // namespace

TEST(FolderWatcher, AFileMadeByAnotherProgramAppearsButNotOneInASubfolder)
{
    TestDir dir;
    dir.createDir("sub");
    WatchedPane watched;
    ASSERT_TRUE(showFolder(watched.pane, dir.path()));
    ASSERT_TRUE(watched.watcher.isWatching());

    createRawFile(dir.filePath("sub"), "deep.txt");
    // Nothing may come of it; the bound is generous against the 200 ms gathering time.
    EXPECT_FALSE(QTest::qWaitFor([&] { return watched.rereads > 0; }, 3 * FolderWatcher::kQuietMs));

    createRawFile(dir.path(), "fresh.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(watched.pane, "fresh.txt"); }, 10000));
    EXPECT_EQ(watched.rereads, 1);
}

TEST(FolderWatcher, ABurstOfChangesGivesOneReread)
{
    TestDir dir;
    WatchedPane watched;
    ASSERT_TRUE(showFolder(watched.pane, dir.path()));
    // The burst reaches the event loop in many pieces, as changes by another program do.
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 500; ++i) {
        createRawFile(dir.path(), QByteArray("burst-") + QByteArray::number(i));
        if (i % 20 == 19)
            QCoreApplication::processEvents();
    }
    // Under constant change the watcher speaks once a second; a loaded machine may stretch the burst.
    const int allowed = 1 + int(burst.elapsed() / FolderWatcher::kLongestWaitMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.pane.displayNames().size() == 500; }, 10000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return watched.rereads > allowed; }, 3 * FolderWatcher::kQuietMs));
    EXPECT_LE(watched.rereads, allowed);
    EXPECT_GE(watched.rereads, 1);
}

TEST(FolderWatcher, NavigatingOnePaneLeavesTheOtherWatching)
{
    TestDir left;
    left.createDir("child");
    TestDir right;
    WatchedPane leftPane;
    WatchedPane rightPane;
    ASSERT_TRUE(showFolder(leftPane.pane, left.path()));
    ASSERT_TRUE(showFolder(rightPane.pane, right.path()));

    ASSERT_TRUE(showFolder(leftPane.pane, left.filePath("child")));
    EXPECT_EQ(leftPane.watcher.folder(), left.filePath("child"));
    leftPane.watcher.stop();
    leftPane.watcher.stop(); // stopping twice does nothing

    createRawFile(right.path(), "seen.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(rightPane.pane, "seen.txt"); }, 10000));
    EXPECT_EQ(leftPane.rereads, 0);
}

TEST(FolderWatcher, AStoppedWatcherSaysNothingAndAMissingFolderIsNotWatched)
{
    TestDir dir;
    FolderWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &FolderWatcher::changed, [&] { ++changes; });
    EXPECT_FALSE(watcher.start(dir.filePath("missing")));
    EXPECT_FALSE(watcher.isWatching());
    ASSERT_TRUE(watcher.start(dir.path()));
    createRawFile(dir.path(), "a");
    watcher.stop();
    EXPECT_FALSE(QTest::qWaitFor([&] { return changes > 0; }, 3 * FolderWatcher::kQuietMs));
}
