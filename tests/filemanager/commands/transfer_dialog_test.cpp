// The windows of a transfer, offscreen: the overwrite question's buttons, the question asked on the GUI
// thread while the worker waits, the cancel button, and the list of problems at the end.
#include "commands_test_support.h"
#include "filemanager/commands/transfer_dialog.h"
#include "support/modal_driver.h" // childWithText
#include "support/test_support.h"
#include "ui/banner.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Returns the first visible top-level widget of the type, or null. Hidden windows of that type are
// passed over.
template <typename Window> Window* visibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Window*>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Calls act on each new visible window of the type while it lives, every 5 ms.
template <typename Window> class WindowWatcher {
public:
    explicit WindowWatcher(std::function<void(Window*)> act)
        : m_act(std::move(act))
    {
        // Polling finds windows opened deep inside code the test calls, as long as events are
        // processed on this thread while that code runs.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            Window* w = visibleWindow<Window>();
            // A window that stays open is acted on once, not every 5 ms, so seen counts distinct
            // windows.
            if (w && w != m_last) {
                m_last = w;
                ++seen;
                m_act(w);
            }
        });
        m_timer.start(5);
    }
    // How many distinct windows act was called for. Tests compare it with the number of questions
    // or boxes they expect.
    int seen = 0;

private:
    std::function<void(Window*)> m_act;
    QTimer m_timer;
    QPointer<Window> m_last; // cleared when the window goes: the next one may take its address
};

// Looks the button up by caption. A missing caption fails the test, and the ASSERT returns from
// this helper only, not from the test.
void click(QWidget* window, const QString& caption)
{
    QPushButton* button = childWithText<QPushButton>(window, caption);
    ASSERT_NE(button, nullptr) << caption.toStdString();
    button->click();
}

} // namespace

// Each caption gets a fresh box, because a clicked box has already given its answer. A box closed
// without any click must answer Cancel, and its banner names the file in question.
TEST(OverwriteQuestionBox, EachButtonGivesItsAnswerAndClosingCancels)
{
    TestDir dir;
    const QString source = dir.createFile("new/a.txt", "new");
    const QString target = dir.createFile("a.txt", "old!");
    const std::pair<QString, OverwriteAnswer> cases[] = {
        { "覆盖", OverwriteAnswer::Overwrite },
        { "跳过", OverwriteAnswer::Skip },
        { "全部覆盖", OverwriteAnswer::OverwriteAll },
        { "全部跳过", OverwriteAnswer::SkipAll },
        { "取消", OverwriteAnswer::Cancel },
    };
    for (const auto& [caption, answer] : cases) {
        OverwriteQuestionBox box(source, target);
        click(&box, caption);
        EXPECT_EQ(box.answer(), answer) << caption.toStdString();
    }
    OverwriteQuestionBox closed(source, target);
    closed.show();
    closed.close();
    EXPECT_EQ(closed.answer(), OverwriteAnswer::Cancel);
    EXPECT_TRUE(closed.banner()->message().contains("a.txt"));
}

TEST(RunTransfer, AsksOnTheGuiThreadWhileTheWorkerWaits)
{
    // asked is the number of questions expected. Skip is asked once per conflict, a and b.
    // Overwrite-all answers the first question, so no question is asked for b.
    struct Case {
        const char* caption;
        int asked;
        QByteArray a, b; // the targets' contents after the run
    };
    const Case cases[] = {
        { "跳过", 2, "old a", "old b" },
        { "全部覆盖", 1, "new a", "new b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TestDir src;
        TestDir dst;
        const QStringList sources { src.createFile("a", "new a"), src.createFile("b", "new b"),
            src.createFile("c", "new c") };
        dst.createFile("a", "old a");
        dst.createFile("b", "old b");
        // The question must belong to the application's thread, even though the transfer behind it
        // runs on a worker that waits for the answer.
        WindowWatcher<OverwriteQuestionBox> answer([&](OverwriteQuestionBox* box) {
            EXPECT_EQ(box->thread(), QApplication::instance()->thread());
            click(box, c.caption);
        });
        // runTransfer returns only when the transfer ends, so the watcher's timer has to fire
        // while it runs. c has no conflict and arrives in both cases.
        const TransferResult result = runTransfer(nullptr, sources, dst.path(), false);
        EXPECT_EQ(answer.seen, c.asked);
        EXPECT_TRUE(result.problems.empty());
        EXPECT_EQ(readRaw(dst.filePath("a")), c.a);
        EXPECT_EQ(readRaw(dst.filePath("b")), c.b);
        EXPECT_EQ(readRaw(dst.filePath("c")), "new c");
    }
}

TEST(RunTransfer, TheCancelButtonStopsTheTransfer)
{
    TestDir src;
    TestDir dst;
    const QStringList sources { src.createFile("a", "new a"), src.createFile("b", "b"), src.createFile("c", "c") };
    dst.createFile("a", "old a");
    // While the question waits, "取消" of the progress window is pressed; then the question is answered.
    WindowWatcher<OverwriteQuestionBox> answer([&](OverwriteQuestionBox* box) {
        TransferProgressDialog* progress = visibleWindow<TransferProgressDialog>();
        ASSERT_NE(progress, nullptr);
        // Only a conflicts, so exactly one question appears, and the progress window is open
        // behind it at that moment.
        progress->cancelButton()->click();
        click(box, "覆盖");
    });
    const TransferResult result = runTransfer(nullptr, sources, dst.path(), false);
    // The question was answered with overwrite after the cancel, yet the cancel wins. a keeps its
    // old content, and b and c, still to come, are never written.
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(readRaw(dst.filePath("a")), "old a");
    EXPECT_FALSE(exists(dst.filePath("b")));
    EXPECT_FALSE(exists(dst.filePath("c")));
    // The progress window is gone once runTransfer has returned.
    EXPECT_EQ(visibleWindow<TransferProgressDialog>(), nullptr);
}

// Two items fail in different ways. The non-UTF-8 file meets a folder of its name in the target,
// and missing.txt does not exist. Both must appear together in one box, one line each, shown once
// after the transfer.
TEST(RunTransfer, ListsTheProblemsInOneBoxAtTheEnd)
{
    TestDir src;
    TestDir dst;
    const QString raw = joinPath(src.path(), nameFromBytes(kGbkName));
    writeRaw(raw, "gbk");
    makeDir(joinPath(dst.path(), nameFromBytes(kGbkName))); // a folder where the file would go
    const QString missing = src.filePath("missing.txt");
    QString shown;
    WindowWatcher<ProblemListBox> read([&](ProblemListBox* box) {
        shown = box->list()->toPlainText();
        click(box, "确定");
    });
    const TransferResult result = runTransfer(nullptr, { raw, missing }, dst.path(), false);
    EXPECT_EQ(read.seen, 1);
    EXPECT_EQ(result.problems.size(), 2u);
    const QStringList lines = shown.split('\n');
    ASSERT_EQ(lines.size(), 2);
    // A target problem's line starts with the display name of the target path and a full-width
    // colon, and it shows the readable name 测试.txt. The missing source's line starts with the
    // source path.
    EXPECT_TRUE(lines[0].startsWith(displayName(joinPath(dst.path(), nameFromBytes(kGbkName))) + "："))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("测试.txt"));
    EXPECT_TRUE(lines[1].startsWith(missing + "：")) << lines[1].toStdString();
}
