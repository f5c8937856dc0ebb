// The preview's rows and the run of a plan on its worker, on real folders.
#include "filemanager/copy/copy_preview_dialog.h"
#include "filemanager/copy/copy_run.h"
#include "filemanager/copy/update_plan.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// Checks the size text rule case by case: up to 1024 bytes the size is shown in bytes, above that
// in whole kilobytes rounded down (1025 and 2047 both give 1KB), and a folder shows a dash
// whatever its Size holds.
TEST(CopyPreview, SizeColumn)
{
    struct Case {
        qint64 size;
        quint8 state;
        const char* text;
    };
    // 5LL << 30 is 5,368,709,120 bytes, and dividing by 1024 gives 5,242,880, a count that needs
    // the 64-bit Size kept through the division.
    const Case cases[] = {
        { 0, CopyState::CopyFile, "0B" },
        { 1024, CopyState::CopyFile, "1024B" },
        { 1025, CopyState::CopyFile, "1KB" },
        { 2047, CopyState::CopyFile, "1KB" },
        { 5LL << 30, CopyState::CopyFile, "5242880KB" }, // 5 GiB: no 32-bit wrap
        { 4096, CopyState::CopyFolder, "-" },
    };
    // Each case starts from a fresh CopyItem, so only Size and State differ between rows;
    // streaming c.size names the failing case in the output.
    for (const Case& c : cases) {
        CopyItem item;
        item.Size = c.size;
        item.State = c.state;
        EXPECT_EQ(CopyPreviewDialog::sizeText(item), QString::fromUtf8(c.text)) << c.size;
    }
}

// Builds a plan from real folders and checks that the preview shows one row for each item to copy,
// every row selected, with the sizes worked out for files past 4 GiB.
TEST(CopyPreview, RowsFollowThePlanAndShowSizesOfLargeFiles)
{
    TestDir left;
    TestDir right;
    // 1024 bytes sits exactly on the boundary, so this row must still show bytes.
    left.createFile(QStringLiteral("small.txt"), QByteArray(1024, 'x'));
    left.createFile(QStringLiteral("dir/inner.txt"), "i");
    const QString big = left.createFile(QStringLiteral("big.bin"));
    // The file grows to 5 GiB plus 7 bytes; 5,368,709,127 / 1024 rounds down to 5,242,880, the
    // same text as exactly 5 GiB.
    ASSERT_EQ(::truncate(nameToBytes(big).constData(), (5LL << 30) + 7), 0); // sparse: no disk used
    CopyPlan plan;
    // The three selected left entries go to an empty right folder, so all three become items to
    // copy.
    addUpdateToPlan(plan, 0, left.path(),
        { left.filePath("small.txt"), left.filePath("dir"), left.filePath("big.bin") }, right.path(), 1);
    // The reverse direction has no selection, and the count of three rows below shows that it adds
    // none.
    addUpdateToPlan(plan, 1, right.path(), {}, left.path(), 1);

    CopyPreviewDialog preview;
    preview.fillFromPlan(plan);
    QTreeWidget* list = preview.copyList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->selectedItems().size(), 3);
    // Rows are keyed by their first column, the name, so the checks do not depend on the order the
    // list was filled in.
    QMap<QString, QStringList> rows;
    for (int r = 0; r < 3; ++r) {
        QStringList texts;
        for (int c = 0; c < list->columnCount(); ++c)
            texts.append(list->topLevelItem(r)->text(c));
        rows.insert(texts.front(), texts);
    }
    // The source and target columns end with a slash.
    const QString from = left.path() + QLatin1Char('/');
    const QString to = right.path() + QLatin1Char('/');
    // mid(2) skips the name and the modification date, which depends on when the file was made.
    EXPECT_EQ(rows["big.bin"].mid(2), (QStringList { "5242880KB", "向右", from, to }));
    EXPECT_EQ(rows["small.txt"].mid(2), (QStringList { "1024B", "向右", from, to }));
    // A folder's size cell is a dash, yet its date cell still holds a value.
    EXPECT_EQ(rows["dir"][2], "-");
    EXPECT_FALSE(rows["dir"][1].isEmpty());

    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers.append(list->headerItem()->text(c));
    EXPECT_EQ(headers, (QStringList { "文件名", "修改日期", "大小", "复制方向", "原路经", "复制路径" }));
}

// At 800x500 the list is inset 2 px on each side, starts at y 62 and is 365 px high (500 - 60 - 45
// - 30); the two buttons sit at y 430 (500 - 45 - 25), and the check box, 130 px from the right
// edge, sits at y 432.
TEST(CopyPreview, LayoutFollowsTheSize)
{
    CopyPreviewDialog preview;
    preview.resize(800, 500);
    preview.show();
    // Geometry is checked only once the window is shown and exposed, when the layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.copyList()->geometry(), QRect(2, 62, 796, 500 - 60 - 45 - 30));
    EXPECT_EQ(preview.selectAllButton()->geometry(), QRect(10, 500 - 45 - 25, 80, 22));
    EXPECT_EQ(preview.invertButton()->geometry(), QRect(100, 500 - 45 - 25, 80, 22));
    EXPECT_EQ(preview.dontAskCheck()->geometry(), QRect(800 - 130, 500 - 45 - 23, 120, 20));
}

// A plan of `count` new files from one folder to another.
struct NewFiles {
    // Each file is 64 KiB filled with its own letter, f0 with 'a', f1 with 'b', so a target's
    // contents tell which source it came from.
    explicit NewFiles(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(source.createFile(QStringLiteral("f%1.bin").arg(i), QByteArray(64 * 1024, char('a' + i))));
        addUpdateToPlan(plan, 0, source.path(), paths, target.path(), 1);
    }
    // Hidden files are listed too, so any stray file in the target, dot-named or not, fails the
    // name comparisons.
    QStringList targetNames() const { return QDir(target.path()).entryList(QDir::Files | QDir::Hidden); }
    TestDir source;
    TestDir target;
    CopyPlan plan;
};

// Five files give five steps; cancelling when step index 1 finishes must leave exactly f0 and f1
// copied.
TEST(CopyRun, RunsOnAWorkerAndStopsAfterTheCurrentFileWhenCancelled)
{
    NewFiles files(5);
    CopyRun run;
    run.addPlanSteps(files.plan);
    ASSERT_EQ(run.stepCount(), 5);
    // Atomic because the handler writes it from the worker thread.
    std::atomic<bool> onGuiThread { false };
    QObject::connect(
        &run, &CopyRun::stepFinished, &run,
        [&](int index) {
            // With Qt::DirectConnection the lambda runs on the emitting thread, so this records
            // whether any step finished on the GUI thread.
            onGuiThread = onGuiThread || QThread::currentThread() == qApp->thread();
            if (index == 1)
                run.cancel();
        },
        Qt::DirectConnection);
    const CopyRunResult result = run.exec(nullptr);
    EXPECT_FALSE(onGuiThread);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.done, 2);
    EXPECT_TRUE(result.failures.isEmpty());
    // Two whole files and nothing else: no temporary left behind.
    EXPECT_EQ(files.targetNames(), (QStringList { "f0.bin", "f1.bin" }));
    // f1 must be whole: all 64 KiB of 'b'.
    EXPECT_EQ(readBytes(files.target.filePath("f1.bin")), QByteArray(64 * 1024, 'b'));
}

// A folder copied as one step must still check for cancelling between its files, not only between
// steps.
TEST(CopyRun, CancelStopsBetweenTheFilesOfAFolderCopiedWhole)
{
    TestDir source;
    TestDir target;
    const int count = 40;
    for (int i = 0; i < count; ++i)
        source.createFile(QStringLiteral("dir/f%1.bin").arg(i, 2, 10, QLatin1Char('0')), QByteArray(32 * 1024, 'z'));
    CopyPlan plan;
    addUpdateToPlan(plan, 0, source.path(), { source.filePath("dir") }, target.path(), 1);
    // The folder must stay a single CopyFolder item, so the cancel has to act inside that one
    // step.
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan.front().Items.front().State, CopyState::CopyFolder);
    CopyRun run;
    run.addPlanSteps(plan);
    ASSERT_EQ(run.stepCount(), 1);
    QObject::connect(
        &run, &CopyRun::fileCopied, &run, [&](const QString&) { run.cancel(); }, Qt::DirectConnection);
    const CopyRunResult result = run.exec(nullptr);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    const QStringList copied = QDir(target.filePath("dir")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_GE(copied.size(), 1);
    EXPECT_LT(copied.size(), count);
    for (const QString& name : copied) { // whole files under their own names only
        EXPECT_TRUE(name.startsWith('f') && name.endsWith(".bin")) << name.toStdString();
        EXPECT_EQ(QFileInfo(target.filePath("dir/" + name)).size(), 32 * 1024) << name.toStdString();
    }
}

// Cancelling partway through a 200 MiB overwrite must drop the partial copy and leave the older
// target's bytes as they were.
TEST(CopyRun, CancelBreaksOffABigFileAndKeepsWhatTheTargetHeld)
{
    TestDir source;
    TestDir target;
    constexpr qint64 kSize = 200 * 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(source.createLargeFile("big.bin", kSize));
    target.createFile("big.bin", "older");
    {
        QFile older(target.filePath("big.bin"));
        ASSERT_TRUE(older.open(QIODevice::ReadWrite));
        // The target is dated back so that the source is the newer file; the step count of 1 below
        // shows the overwrite was planned.
        ASSERT_TRUE(older.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    CopyPlan plan;
    addUpdateToPlan(plan, 0, source.path(), { source.filePath("big.bin") }, target.path(), 1);
    CopyRun run;
    run.addPlanSteps(plan);
    ASSERT_EQ(run.stepCount(), 1);
    // Lets the polling thread quit when the run ends without it ever having cancelled.
    std::atomic<bool> done { false };
    // Cancels from a thread of its own once the file's temporary holds its first bytes.
    std::thread canceller([&] {
        const QDir folder(target.path());
        for (;;) {
            if (done.load())
                return;
            const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden);
            for (const QFileInfo& entry : entries) {
                // Any non-empty file other than big.bin is the copy being written.
                if (entry.fileName() != "big.bin" && entry.size() > 0) {
                    run.cancel();
                    return;
                }
            }
            std::this_thread::yield();
        }
    });
    const CopyRunResult result = run.exec(nullptr);
    // The thread is joined before run goes out of scope, since it calls run.cancel().
    done = true;
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "big.bin" })
        << "no temporary is left";
    // The target still holds the older bytes.
    EXPECT_EQ(readBytes(target.filePath("big.bin")), "older");
}

// Running with a parent window shows a modal progress dialog whose cancel button must stop the
// run.
TEST(CopyRun, TheProgressDialogCancels)
{
    NewFiles files(3);
    QWidget window;
    window.show();
    CopyRun run;
    std::atomic<bool> release { false };
    // The first step holds the worker until the test has pressed cancel in the progress dialog.
    run.addStep(QStringLiteral("wait"), [&](QStringList&) {
        // Bounded at 1000 × 10 ms = 10 s, so the test cannot hang if the dialog never appears.
        for (int i = 0; i < 1000 && !release; ++i)
            QThread::msleep(10);
        return true;
    });
    run.addPlanSteps(files.plan);
    QString label;
    ModalDriver driver([&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        ASSERT_NE(progress, nullptr) << modal->metaObject()->className();
        label = progress->labelText();
        childWithText<QPushButton>(progress, QStringLiteral("取消"))->click();
        // Set only after the click, so the cancel is in place before the wait step returns; done
        // is then 1 and no file reaches the target.
        release = true;
    });
    const CopyRunResult result = run.exec(&window);
    EXPECT_TRUE(release) << "the progress dialog never showed";
    // The label names the step that is running, here "wait".
    EXPECT_EQ(label, "正在复制：wait");
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.done, 1);
    EXPECT_TRUE(files.targetNames().isEmpty());
}

// An item marked Skip gets no step, so total is 2 and f1 is not copied.
TEST(CopyRun, SkippedItemsAreNotCopied)
{
    NewFiles files(3);
    files.plan.front().Items[1].State = CopyState::Skip;
    CopyRun run;
    run.addPlanSteps(files.plan);
    const CopyRunResult result = run.exec(nullptr);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(files.targetNames(), (QStringList { "f0.bin", "f2.bin" }));
}

// When a target folder cannot be made the run stops, and later entries are not attempted.
TEST(CopyRun, ATargetFolderThatCannotBeMadeEndsTheRun)
{
    TestDir source;
    TestDir target;
    source.createFile(QStringLiteral("a/x.txt"), "x");
    source.createFile(QStringLiteral("b.txt"), "b");
    // Plan by hand: the second entry's target folder cannot be made, as its parent is a file.
    target.createFile(QStringLiteral("blocker"), "");
    // Two default entries filled in by hand, with folder paths ending in a slash.
    CopyPlan plan(2);
    plan[0].SourceDir = source.path() + "/a/";
    plan[0].DestDir = target.path() + "/blocker/a/";
    plan[0].Items.push_back({});
    plan[0].Items[0].Name = "x.txt";
    plan[0].Items[0].State = CopyState::CopyFile;
    plan[1].SourceDir = source.path() + "/";
    plan[1].DestDir = target.path() + "/";
    plan[1].Items.push_back({});
    plan[1].Items[0].Name = "b.txt";
    plan[1].Items[0].State = CopyState::CopyFile;
    CopyRun run;
    run.addPlanSteps(plan);
    const CopyRunResult result = run.exec(nullptr);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.done, 1);
    ASSERT_EQ(result.failures.size(), 1);
    // The failure names a path under the folder that could not be made.
    EXPECT_TRUE(result.failures.front().startsWith(target.path() + "/blocker/a/"))
        << result.failures.front().toStdString();
    EXPECT_FALSE(QFile::exists(target.filePath("b.txt")));
}

} // namespace
