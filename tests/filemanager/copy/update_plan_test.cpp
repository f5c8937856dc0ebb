// Building an auto update's plan on a worker: the window keeps answering while a slow tree is listed, its
// progress dialog cancels the listing, and a second command meanwhile is refused.
#include "engine/folder_walk.h"
#include "filemanager/copy/copy_commands.h"
#include "filemanager/copy/copy_preview_dialog.h"
#include "filemanager/viewers/watchdog.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"

#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr int kFolders = 300;

// Shared between a test and the listing hook, which runs on the listing threads.
struct Listing {
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0; // of a timer on the window's thread
    int started = 0; // folders whose listing began
    bool gaveUp = false; // a listing waited in vain for the window's thread
    bool release = false;
};
Listing* g_listing = nullptr;

// Each folder's listing waits for the next tick of the window's timer: a listing on the window's thread
// would wait for itself.
void waitForATick(const QString&)
{
    std::unique_lock lock(g_listing->mutex);
    ++g_listing->started;
    if (g_listing->gaveUp)
        return;
    const int seen = g_listing->ticks;
    if (!g_listing->changed.wait_for(lock, 20s, [seen] { return g_listing->ticks != seen; }))
        g_listing->gaveUp = true;
}

// The first listing holds until the test releases it.
void holdUntilReleased(const QString&)
{
    std::unique_lock lock(g_listing->mutex);
    ++g_listing->started;
    g_listing->changed.notify_all();
    if (!g_listing->changed.wait_for(lock, 20s, [] { return g_listing->release; }))
        g_listing->gaveUp = true;
}

// Two real folders as the panes; the dialogs belong to a real window when one is given.
class Panes : public CopyCommandHost {
public:
    QString paneFolder(PaneSide side) const override { return side == PaneSide::Left ? left.path() : right.path(); }
    QStringList selectedPaths(PaneSide side) const override
    {
        return side == PaneSide::Left ? QStringList { left.filePath("tree") } : QStringList {};
    }
    void rereadPane(PaneSide) override { }
    QWidget* dialogParent() const override { return window; }

    TestDir left;
    TestDir right;
    QWidget* window = nullptr;
};

class UpdatePlanTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_listing = &listing;
        writeBytes(home.filePath("BROPTION.INI"), "[File]\r\nDefaultCompare=1\r\nCompareType=1\r\nCopyAnswer=1\r\n");
        // Folders present on both sides, so the update descends into each; every one has a new file.
        for (int i = 0; i < kFolders; ++i) {
            const QString folder = QStringLiteral("tree/d%1").arg(i, 3, 10, QLatin1Char('0'));
            panes.left.createFile(folder + "/new.txt", "n");
            panes.right.createDir(folder);
        }
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            std::lock_guard lock(listing.mutex);
            ++listing.ticks;
            listing.changed.notify_all();
        });
        tick.start();
    }
    void TearDown() override
    {
        setFolderWalkHookForTests(nullptr);
        g_listing = nullptr;
    }

    int copiedFiles() const
    {
        int n = 0;
        for (const QString& d : QDir(panes.right.filePath("tree")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            n += QDir(panes.right.filePath("tree/" + d)).entryList(QDir::Files).size();
        return n;
    }

    TestDir home;
    Panes panes;
    Listing listing;
    QTimer tick;
};

TEST_F(UpdatePlanTest, TheWindowAnswersWhileATreeIsListedAndItsProgressCancelsTheListing)
{
    const Watchdog watchdog(120s, "an update over a slow tree");
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    panes.window = &window;
    setFolderWalkHookForTests(waitForATick);
    CopyCommands commands(panes, home.filePath("BROPTION.INI"));
    QString label;
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            ASSERT_NE(progress, nullptr) << "expected the listing's progress, got " << modal->metaObject()->className();
            // The label follows the listing into the tree; then cancel.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return progress->labelText().contains(panes.left.filePath("tree/d")); }, 20000));
            label = progress->labelText();
            childWithText<QPushButton>(progress, QStringLiteral("取消"))->click();
        });
        commands.autoRight();
    }
    EXPECT_FALSE(listing.gaveUp) << "the window's timer stopped while the tree was listed";
    EXPECT_TRUE(label.startsWith(QStringLiteral("正在比较目录（已列出 "))) << label.toStdString();
    EXPECT_TRUE(label.contains(panes.left.filePath("tree/d"))) << label.toStdString();
    EXPECT_LT(listing.started, kFolders) << "the listing went on after the cancel";
    EXPECT_EQ(copiedFiles(), 0) << "a cancelled listing copies nothing";
    EXPECT_TRUE(commands.lastRun().ok());
}

TEST_F(UpdatePlanTest, ASecondCommandWhileThePlanIsListedIsRefusedAndTheFirstGoesOn)
{
    const Watchdog watchdog(120s, "an update with a second command meanwhile");
    setFolderWalkHookForTests(holdUntilReleased);
    CopyCommands commands(panes, home.filePath("BROPTION.INI"));
    QTimer secondClick;
    secondClick.setInterval(5);
    QObject::connect(&secondClick, &QTimer::timeout, [&] {
        {
            std::lock_guard lock(listing.mutex);
            if (listing.started == 0)
                return;
        }
        secondClick.stop();
        commands.autoLeft();
    });
    secondClick.start();
    QString message;
    int rows = -1;
    {
        ModalDriver driver({ [&](QWidget* modal) {
                                auto* box = qobject_cast<FramedDialog*>(modal);
                                message = box && box->banner() ? box->banner()->message() : QString();
                                qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
                                std::lock_guard lock(listing.mutex);
                                listing.release = true;
                                listing.changed.notify_all();
                            },
            [&](QWidget* modal) {
                auto* preview = qobject_cast<CopyPreviewDialog*>(modal);
                ASSERT_NE(preview, nullptr) << modal->metaObject()->className();
                rows = preview->copyList()->topLevelItemCount();
                preview->done(ModalResult::Ok);
            } });
        commands.autoRight();
    }
    EXPECT_EQ(message, "对不起！上一个拷贝还没有结束，请稍后再试！");
    EXPECT_FALSE(listing.gaveUp);
    EXPECT_EQ(rows, kFolders);
    EXPECT_EQ(copiedFiles(), kFolders);
}

} // namespace
