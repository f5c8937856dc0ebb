// Listing whole trees on every core: the plan, the notes and the events keep their depth-first order
// whichever listing finishes first, nested folders are listed side by side, and a stop ends the listing.
#include "engine/folder_walk.h"
#include "engine/runner.h"
#include "platform/copy_workers.h"
#include "support/test_support.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

QString dirOf(const TestDir& d)
{
    return d.path() + QLatin1Char('/');
}

// What the hooks below share with their test. A hook runs on the listing threads.
struct HookState {
    std::mutex mutex;
    std::condition_variable changed;
    QStringList started; // source folders, in the order their listing began
    int active = 0; // listings of a chosen folder going on now
    int mostActive = 0;
    bool gaveUp = false; // a leaf waited in vain: the others need not
};
HookState* g_state = nullptr;

void recordStart(const QString& sourceDir)
{
    std::lock_guard lock(g_state->mutex);
    g_state->started.append(sourceDir);
    g_state->changed.notify_all();
}

// Holds the listing of "a/" until that of "c/" has begun, so "a/" and all below it are listed after "b/"
// and "c/" (on a single core nothing can wait, and the order is the plan's anyway).
void holdAUntilC(const QString& sourceDir)
{
    recordStart(sourceDir);
    if (!sourceDir.endsWith(QLatin1String("/a/")) || CopyBatch::poolThreads() == 0)
        return;
    std::unique_lock lock(g_state->mutex);
    g_state->changed.wait_for(lock, 20s, [] {
        return std::any_of(g_state->started.begin(), g_state->started.end(),
            [](const QString& s) { return s.endsWith(QLatin1String("/c/")); });
    });
}

// Holds each listing of an "in/" folder until a second one is going on at the same time.
void waitForASecondLeaf(const QString& sourceDir)
{
    if (!sourceDir.endsWith(QLatin1String("/in/")))
        return;
    std::unique_lock lock(g_state->mutex);
    ++g_state->active;
    g_state->mostActive = std::max(g_state->mostActive, g_state->active);
    g_state->changed.notify_all();
    if (!g_state->changed.wait_for(lock, 20s, [] { return g_state->mostActive >= 2 || g_state->gaveUp; }))
        g_state->gaveUp = true;
    --g_state->active;
}

class FolderWalkTest : public testing::Test {
protected:
    void SetUp() override { g_state = &state; }
    void TearDown() override
    {
        setFolderWalkHookForTests(nullptr);
        g_state = nullptr;
    }

    HookState state;
    TestDir src;
    TestDir dst;
};

TEST_F(FolderWalkTest, PlanNotesAndEventsKeepTheTreeOrderWhicheverListingEndsFirst)
{
    // Every folder exists on both sides, so each is descended into and each gets one new file.
    const QStringList folders { "a", "a/x", "a/x/deep", "b", "b/y", "c" };
    src.createFile("top.txt", "t");
    for (const QString& f : folders) {
        src.createFile(f + "/in-" + QString(f).replace('/', '-') + ".txt", f.toUtf8());
        dst.createDir(f);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("a/x/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("b/pipe")).constData(), 0600), 0);
    setFolderWalkHookForTests(holdAUntilC);

    BackupTask task;
    task.sourceFolder = src.path();
    task.destFolder = dst.path();
    task.TaskId = 7;
    RecordingSink sink;
    RunLocalSync(&sink, task);

    QStringList seen;
    for (const ProgressEvent& e : sink.events()) {
        if (e.code == BackupCode::ItemCopied || e.code == BackupCode::FolderCopied || e.code == BackupCode::ItemSkipped)
            seen.append(
                QString::number(e.code) + QLatin1Char(' ') + QString(e.text).remove(dirOf(src)).remove(dirOf(dst)));
    }
    const QString pipe = QStringLiteral("：命名管道不是普通文件，已跳过");
    EXPECT_EQ(seen,
        (QStringList { "31 a/x/pipe" + pipe, "31 b/pipe" + pipe, "4 top.txt", "7 ", "4 in-a.txt", "7 a/",
            "4 in-a-x.txt", "7 a/x/", "4 in-a-x-deep.txt", "7 a/x/deep/", "4 in-b.txt", "7 b/", "4 in-b-y.txt",
            "7 b/y/", "4 in-c.txt", "7 c/" }));
    for (const QString& f : folders)
        EXPECT_EQ(readBytes(dst.filePath(f + "/in-" + QString(f).replace('/', '-') + ".txt")), f.toUtf8());
    if (CopyBatch::poolThreads() > 0) {
        EXPECT_LT(state.started.indexOf(dirOf(src) + "c/"), state.started.indexOf(dirOf(src) + "a/x/"))
            << "the hold did not change the order the folders were listed in";
    }
}

TEST_F(FolderWalkTest, FoldersThatEachHoldOneSubfolderAreListedSideBySide)
{
    if (CopyBatch::poolThreads() == 0)
        GTEST_SKIP() << "a single core lists one folder at a time";
    // The shape where only the deepest folders hold files: the work is all one level down.
    for (int i = 0; i < 6; ++i) {
        const QString leaf = QStringLiteral("f%1/in").arg(i);
        src.createFile(leaf + "/file.txt", "x");
        dst.createDir(leaf);
    }
    setFolderWalkHookForTests(waitForASecondLeaf);
    CopyPlan plan;
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, nullptr);
    EXPECT_EQ(state.mostActive, 2) << "the leaf folders were listed one after the other";
    ASSERT_EQ(plan.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(plan[static_cast<std::size_t>(i)].SourceDir, dirOf(src) + QStringLiteral("f%1/in/").arg(i));
}

TEST_F(FolderWalkTest, AStopEndsTheListingAndSaysTheResultIsUnfinished)
{
    for (int i = 0; i < 40; ++i)
        src.createFile(QStringLiteral("d%1/sub/file.txt").arg(i), "x");
    class StopAfterFirst : public ScanObserver {
    public:
        bool stopRequested() const override { return m_started > 0; }
        void folderStarted(const QString&) override { ++m_started; }
        std::atomic<int> m_started { 0 };
    } stopper;
    class Counter : public ScanObserver {
    public:
        void folderStarted(const QString&) override { ++m_started; }
        std::atomic<int> m_started { 0 };
    } counter;

    for (ScanObserver* observer : std::initializer_list<ScanObserver*> { &stopper, &counter }) {
        CopyTaskContext context;
        context.scan = observer;
        std::vector<CopyFolderPair> pairs;
        for (int i = 0; i < 40; ++i)
            pairs.push_back({ 0, {}, dirOf(src) + QStringLiteral("d%1/").arg(i),
                dirOf(dst) + QStringLiteral("d%1/").arg(i), {}, {} });
        CopyPlan plan;
        const bool complete = walkFolderPairs(plan, std::move(pairs), CompareFlag::Newer, &context);
        if (observer == &stopper) {
            EXPECT_FALSE(complete);
            EXPECT_LE(stopper.m_started, CopyBatch::poolThreads() + 1) << "listing went on after the stop";
        } else {
            EXPECT_TRUE(complete);
            EXPECT_EQ(counter.m_started, 40);
            EXPECT_EQ(plan.size(), 40u) << "each missing subfolder goes in whole";
        }
    }
}

} // namespace
