// The FTP progress events on brindle's GUI thread: the relay from the workers, the words each code shows,
// and the progress window fed by real file-list workers against a real server.
#include "ftp/copy_animation.h"
#include "ftp/ftp_event_relay.h"
#include "ftp/ftp_progress_texts.h"
#include "ftp/ftp_progress_window.h"
#include "ftp_test_server.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_workers.h"
#include "platform/job_lock.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

ProgressEvent ftpEvent(int code, qint64 number = 0, const QString& text = {})
{
    return { Channel::Ftp, code, number, text };
}

QStringList memoLines(const FtpProgressWindow& window)
{
    return window.memoText().split(u'\n', Qt::SkipEmptyParts);
}

// Someone holds the job lock (it is an flock, so a second open file of this process conflicts too).
bool jobLockBusy()
{
    const int fd = ::open(nameToBytes(JobLock::defaultPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

} // namespace

// Events come from four worker threads and from this thread at once; the test needs every event
// delivered later, on the relay's own thread, in the order the posts happened.
TEST(FtpEventRelay, DeliversEventsFromSeveralWorkersOnItsOwnThreadInPostingOrder)
{
    // The relay belongs to the test's thread, so relay.thread() in the slot below is the thread
    // that must run every emission.
    FtpEventRelay relay;
    QList<ProgressEvent> received;
    bool allOnGuiThread = true;
    // Emissions are checked one by one: the flag stays false once any event arrives on a thread
    // other than the relay's, and the received list keeps the emission order for the check at the
    // end.
    QObject::connect(&relay, &FtpEventRelay::ftpEvent, [&](const ProgressEvent& e) {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == relay.thread();
        received.append(e);
    });

    // Each post takes the next number under one lock, so the numbers are the order of posting across threads.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // One mutex covers both taking the number and posting it, so number n is always posted before
    // n+1 from any thread; with 4 threads × 500 posts the numbers run 0..1999.
    QMutex order;
    qint64 next = 0;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < kThreads; ++t) {
        // Each worker captures t by value and everything else by reference; the thread index
        // travels in the event's text but the order check below looks only at the number.
        workers.emplace_back(QThread::create([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                QMutexLocker lock(&order);
                relay.post(ftpEvent(FtpCode::FileStarted, next++, QString::number(t)));
            }
        }));
        workers.back()->start();
    }
    // Posted from the GUI thread itself too, while the workers run: queued like the others.
    relay.post(ftpEvent(FtpCode::AllWorkersEnded, -1));
    // No slot has run yet because this thread has not returned to its event loop: delivery happens
    // only when queued events are processed, never within post itself.
    EXPECT_TRUE(received.isEmpty()) << "an event was emitted inside post()";
    // A worker still running after 30 s fails the test here, before the events are counted.
    for (auto& worker : workers)
        ASSERT_TRUE(worker->wait(30000));

    // qWaitFor runs the event loop until all 2001 events (2000 from workers plus the one posted
    // here) have arrived, or 30 s pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == kThreads * kPerThread + 1; }, 30000))
        << received.size();
    EXPECT_TRUE(allOnGuiThread);
    // last starts at -1 so the first worker event must carry 0, and each later one exactly one
    // more; a lost, repeated or swapped event breaks the chain. The AllWorkersEnded event is
    // skipped because its -1 is no part of the sequence and its place among the others depends on
    // timing.
    qint64 last = -1;
    for (const ProgressEvent& e : std::as_const(received)) {
        if (e.code == FtpCode::AllWorkersEnded)
            continue;
        EXPECT_EQ(e.channel, Channel::Ftp);
        EXPECT_EQ(e.number, last + 1) << "out of order";
        last = e.number;
    }
}

TEST(FtpProgressTexts, EveryCodeGetsItsLineAndStatusText)
{
    // One row per event: its inputs, the memo line expected (empty for none) and the status text
    // expected, where nullptr means no status at all, not an empty one.
    struct Case {
        int code;
        qint64 number;
        const char* text;
        const char* line; // "" for none
        const char* status; // nullptr for none
    };
    // The number picks the wording for some codes: 301 with 0 gives the all-OK text while 301 with
    // 2 puts the count of errors into it; 999 is an unknown code and yields neither a line nor a
    // status.
    const Case cases[] = {
        { 1, 0, "", "连接意外中断！！", "连接意外中断！！" },
        { 2, 0, "/home/u/报告.doc", "正在传输文件【/home/u/报告.doc】...", "正在传输文件【/home/u/报告.doc】..." },
        { 3, 0, "a.txt", "文件【a.txt】传输结束！", "文件【a.txt】传输结束！" },
        { 4, 2, "", "传输文件成功完成！！", "传输文件成功完成！！" },
        { 20, 0, "/pub/文档", "", "/pub/文档" },
        { 101, 0, "/pub", "比较远程目录【/pub】...", "比较远程目录【/pub】..." },
        { 102, 0, "新建", "FTP服务器创建目录【新建】...", "FTP服务器创建目录【新建】..." },
        { 103, 0, "/pub", "查询远程目录【/pub】...", "查询远程目录【/pub】..." },
        { 104, 0, "/pub", "开始上传目录【/pub】...", "开始上传目录【/pub】..." },
        { 105, 0, "/pub", "完成目录【/pub】上传", "完成目录【/pub】上传" },
        { 106, 0, "/", "同步更新目录【/】...", "同步更新目录【/】..." },
        { 107, 0, "/", "同步更新目录【/】完成", "同步更新目录【/】完成" },
        { 108, 0, "/home/u/x", "本地创建目录【/home/u/x】...", "本地创建目录【/home/u/x】..." },
        { 109, 0, "/pub", "开始下载目录【/pub】...", "开始下载目录【/pub】..." },
        { 110, 0, "/pub", "完成目录【/pub】下载", "完成目录【/pub】下载" },
        { 201, 3, "", "开启新线程【3】", "开启新线程【3】" },
        { 202, 12, "", "关闭线程【12】", "关闭线程【12】" },
        { 203, 7, "", "", nullptr },
        { 204, 7, "", "", nullptr },
        { 301, 0, "", "", "OK!文件传输全部结束！！" },
        { 301, 2, "", "", "文件传输全部结束，有2处出错，请查看传输进度！！" },
        { 401, 0, "", "", nullptr },
        { 501, 0, "b.bin", "传输目录【b.bin】时出现意外错误！请重新传输", nullptr },
        { 502, 0, "", "", nullptr },
        { 503, -1, "", "同步更新结束：有文件上传失败，请重新传输！", nullptr },
        { 504, 1, "", "传输文件未能全部完成！！", "传输文件未能全部完成！！" },
        { 30, 0, "b.bin：550 Permission denied", "      ！！！出错原因：b.bin：550 Permission denied", nullptr },
        { 31, 0, "/home/u/l：是符号链接", "      *跳过：/home/u/l：是符号链接", nullptr },
        { 999, 0, "x", "", nullptr },
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the code to every failure message inside this iteration, so a mismatch
        // names its row.
        SCOPED_TRACE(c.code);
        const ProgressEvent e = ftpEvent(c.code, c.number, QString::fromUtf8(c.text));
        EXPECT_EQ(ftpProgressLine(e), QString::fromUtf8(c.line));
        const std::optional<QString> status = ftpStatusText(e);
        if (c.status) {
            ASSERT_TRUE(status.has_value());
            EXPECT_EQ(*status, QString::fromUtf8(c.status));
        } else {
            // gtest evaluates the streamed message only when the expectation fails, that is when
            // status holds a value, so status-> never reads an empty optional.
            EXPECT_FALSE(status.has_value()) << status->toStdString();
        }
    }
    // Backup events share the numbers but are not the FTP channel's.
    const ProgressEvent backup { Channel::Backup, 2, 0, QStringLiteral("a") };
    // Code 2 on the FTP channel gives the file-started line; the channel is checked first, so the
    // backup event gets neither a line nor a status.
    EXPECT_TRUE(ftpProgressLine(backup).isEmpty());
    EXPECT_FALSE(ftpStatusText(backup).has_value());
}

TEST(FtpProgressWindow, RunningAndFinishedStatesHideAndCloseByTheButton)
{
    FtpProgressWindow window;
    EXPECT_EQ(window.windowTitle(), "传输进度");
    EXPECT_EQ(window.size(), QSize(451, 336));
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.windowModality(), Qt::NonModal);
    EXPECT_EQ(window.hideButton()->text(), "隐藏[&H]");
    EXPECT_FALSE(window.isFinished());
    // An event handled before startShowing; the empty memo checked after startShowing shows that
    // starting throws it away.
    window.handleEvent(ftpEvent(FtpCode::FileStarted, 0, "left over"));

    // startShowing shows the window, empties the memo, starts the animation and sets the button
    // text and banner of the running state; the button's text differs from the one it had when the
    // window was built.
    window.startShowing();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.memoText().isEmpty()) << "starting clears the memo";
    EXPECT_TRUE(window.animation()->isPlaying());
    EXPECT_EQ(window.hideButton()->text(), "隐藏");
    EXPECT_EQ(window.banner()->message(), "程序在后台进行文件传输，你可以进行其他操作.");
    EXPECT_FALSE(window.isFinished());

    window.handleEvent(ftpEvent(FtpCode::WorkerStarted, 1));
    window.handleEvent(ftpEvent(FtpCode::TransferStarting)); // no line of its own
    window.handleEvent(ftpEvent(FtpCode::FileStarted, 0, "/home/u/a.txt"));
    // Three events, two lines: WorkerStarted prints its number, TransferStarting adds nothing.
    EXPECT_EQ(memoLines(window), QStringList({ "开启新线程【1】", "正在传输文件【/home/u/a.txt】..." }));

    // While running the button only hides the window; nothing is lost.
    window.hideButton()->click();
    // In the running state the click only hides; the state stays unfinished.
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isFinished());
    window.handleEvent(ftpEvent(FtpCode::WorkerEnded, 1));
    // An event handled while the window is hidden is still appended: 2 lines become 3.
    EXPECT_EQ(memoLines(window).size(), 3);

    // finishShowing shows the window again, stops the animation and switches button and banner to
    // the finished state; the memo's last line stays the WorkerEnded one, so finishing writes no
    // memo line of its own.
    window.finishShowing();
    EXPECT_TRUE(window.isVisible()) << "the end of the transfers brings the window back";
    EXPECT_TRUE(window.isFinished());
    EXPECT_FALSE(window.animation()->isPlaying());
    EXPECT_EQ(window.hideButton()->text(), "关闭");
    EXPECT_EQ(window.banner()->message(), "文件传输全部结束，请关闭");
    EXPECT_EQ(memoLines(window).last(), "关闭线程【1】");

    // In the finished state the same button hides the window and empties the memo.
    window.hideButton()->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.memoText().isEmpty());

    // The next transfer starts over in the running state.
    window.startShowing();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isFinished());
    EXPECT_EQ(window.hideButton()->text(), "隐藏");
}

TEST(FtpProgressWindow, ATransferThatMetFailuresNeverFinishesWithTheAllDoneWords)
{
    // Failures are counted from the events handled since startShowing; the banner chosen by
    // finishShowing depends on that count.
    FtpProgressWindow window;
    window.startShowing();
    window.handleEvent(ftpEvent(FtpCode::FileStarted, 0, "a.txt"));
    window.handleEvent(ftpEvent(FtpCode::FileFailed, 0, "a.txt"));
    window.handleEvent(ftpEvent(FtpCode::ItemFailureReason, 0, "a.txt：550 Permission denied"));
    window.handleEvent(ftpEvent(FtpCode::TransferRunFailed, 2));
    window.handleEvent(ftpEvent(FtpCode::ConnectFailed, 0));
    // Of the five events above, two count as failures; the test fixes the total, not which codes
    // make it.
    EXPECT_EQ(window.failures(), 2);
    window.finishShowing();
    EXPECT_EQ(window.banner()->message(), "文件传输结束，但有传输出错，请查看记录后关闭");
    // No memo line may carry the success word once a failure was seen.
    EXPECT_FALSE(window.memoText().contains("成功")) << window.memoText().toStdString();

    // A run that ended short counts even when its failed item was not shown; the next transfer starts clean.
    window.startShowing();
    // TreeRunFailed alone raises the count to 1, with no FileFailed before it.
    window.handleEvent(ftpEvent(FtpCode::TreeRunFailed, 7));
    EXPECT_EQ(window.failures(), 1);
    // A second startShowing without finishing resets the count to 0.
    window.startShowing();
    EXPECT_EQ(window.failures(), 0);
    // TransferRunEnded with number 2 is no failure, so finishing gives the all-done banner.
    window.handleEvent(ftpEvent(FtpCode::TransferRunEnded, 2));
    window.finishShowing();
    EXPECT_EQ(window.banner()->message(), "文件传输全部结束，请关闭");
}

TEST(FtpProgressWindow, LaysOutForItsSizeAndKeepsALongRunsNewestLines)
{
    FtpProgressWindow window;
    window.resize(700, 500);
    window.show();
    const auto* memo = window.findChild<QPlainTextEdit*>();
    ASSERT_NE(memo, nullptr);
    // At 700×500: the banner spans the full width and is 60 tall, the animation sits under it at x
    // 10, and the memo runs from y 122 to 460 with a 2 px margin each side (2 + 696 + 2 = 700).
    EXPECT_EQ(window.banner()->geometry(), QRect(0, 0, 700, 60));
    EXPECT_EQ(window.animation()->pos(), QPoint(10, 60));
    EXPECT_EQ(memo->geometry(), QRect(2, 122, 696, 338));
    // The button is 80×22 with its right edge at 690 and its bottom at 492, 10 px and 8 px inside
    // the window.
    EXPECT_EQ(window.hideButton()->geometry(), QRect(610, 470, 80, 22));
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    window.startShowing();
    // kMaxLines + 250 lines are written, so the oldest 250 must be dropped: the first kept line
    // carries 250 and the last carries total - 1.
    const int total = FtpProgressWindow::kMaxLines + 250;
    for (int i = 0; i < total; ++i)
        window.handleEvent(ftpEvent(FtpCode::FileFinished, 0, QString::number(i)));
    const QStringList lines = memoLines(window);
    EXPECT_EQ(lines.size(), FtpProgressWindow::kMaxLines);
    EXPECT_EQ(lines.first(), QStringLiteral("文件【%1】传输结束！").arg(total - FtpProgressWindow::kMaxLines));
    EXPECT_EQ(lines.last(), QStringLiteral("文件【%1】传输结束！").arg(total - 1));
}

// Two uploads, the second started while the first runs: each worker announces its number, and the window
// turns finished only once the last worker's end has been shown (the FTP pane's rule: a worker's end with
// no worker left running).
TEST(FtpProgressWindow, TwoUploadsStartedOneAfterTheOtherFinishAfterTheLastWorker)
{
    // Each upload gets its own local file and its own server root, so both results can be checked
    // separately at the end.
    TestDir local;
    const QString first = local.createFile("first.txt", "1");
    const QString second = local.createFile("second.txt", "22");
    TestDir rootA;
    TestDir rootB;
    FtpTestServer serverA(rootA.path());
    FtpTestServer serverB(rootB.path());
    ASSERT_TRUE(serverA.start());
    ASSERT_TRUE(serverB.start());
    // Frozen servers hold each worker in its run until the test lets it go: the first until the second has
    // started, the second until the window has shown the first one's end.
    serverA.freeze(true);
    serverB.freeze(true);

    FtpEventRelay relay;
    FtpProgressWindow window;
    window.startShowing();
    bool finishedTooEarly = false;
    QString memoAtFinish;
    // The slot runs on the window's thread for every relayed event. At a WorkerEnded it reads
    // FtpWorkerCount: at 0 it finishes the window and keeps the memo as it was then; otherwise it
    // is the first worker's end, so it notes whether the window already called itself finished and
    // only then lets server B go on, which makes the second worker end after the first one's end
    // was shown.
    QObject::connect(&relay, &FtpEventRelay::ftpEvent, &window, [&](const ProgressEvent& e) {
        window.handleEvent(e);
        if (e.code != FtpCode::WorkerEnded)
            return;
        if (FtpWorkerCount() == 0) {
            window.finishShowing();
            memoAtFinish = window.memoText();
        } else {
            finishedTooEarly = finishedTooEarly || window.isFinished();
            serverB.freeze(false);
        }
    });
    ASSERT_TRUE(StartFtpTransfer(serverA.listParam(&relay, FtpFileListRunParams::ModeUpload, "/", { first })));
    // The job lock being held by someone shows the first worker has reached its run, so the second
    // upload starts while the first is still under way.
    ASSERT_TRUE(QTest::qWaitFor([] { return jobLockBusy(); }, 30000)) << "the first upload never took the job lock";
    ASSERT_TRUE(StartFtpTransfer(serverB.listParam(&relay, FtpFileListRunParams::ModeUpload, "/", { second })));
    // Unfreezing A lets the first worker finish; B stays frozen until the slot handles the first
    // WorkerEnded.
    serverA.freeze(false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isFinished(); }, 60000)) << window.memoText().toStdString();
    // The workers must also be gone within 30 s before the files are checked and the servers torn
    // down.
    ASSERT_TRUE(waitForFtpWorkers(30000));
    EXPECT_FALSE(finishedTooEarly);
    EXPECT_EQ(readBytes(rootA.filePath("first.txt")), "1");
    EXPECT_EQ(readBytes(rootB.filePath("second.txt")), "22");

    // Split without dropping empties, so the memo's very last piece must be the second worker's
    // end line.
    const QStringList lines = memoAtFinish.split(u'\n');
    EXPECT_EQ(lines.last(), "关闭线程【2】") << memoAtFinish.toStdString();
    // Worker 1 started before worker 2, and worker 1 ended after worker 2 started, which proves
    // the two runs overlapped.
    const qsizetype one = lines.indexOf("开启新线程【1】");
    const qsizetype two = lines.indexOf("开启新线程【2】");
    ASSERT_GE(one, 0) << memoAtFinish.toStdString();
    ASSERT_GT(two, one) << memoAtFinish.toStdString();
    EXPECT_GT(lines.indexOf("关闭线程【1】"), two);
    EXPECT_TRUE(lines.contains("正在传输文件【" + first + "】..."));
    EXPECT_TRUE(lines.contains("文件【" + second + "】传输结束！"));
    // Each upload's run ends with the success line once, so there are exactly two.
    EXPECT_EQ(lines.count("传输文件成功完成！！"), 2);
}
