// The conflict question of a file-list run, put to the user on the GUI thread while the worker waits:
// answered, closed, and released at shutdown.
#include "ftp/gui_conflict_question.h"
#include "ftp_test_server.h"
#include "ftpsync/ftp_workers.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/transfer_policy_dialog.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A run that uploads the files into the server's root and asks about every file the server already has.
FtpFileListRunParams askingUpload(
    const FtpTestServer& server, ProgressSink* sink, FtpConflictQuestion* question, const QStringList& files)
{
    FtpFileListRunParams p = server.listParam(sink, FtpFileListRunParams::ModeUpload, "/", files);
    p.Policy = 3;
    p.Question = question;
    return p;
}

// Lets the GUI thread answer questions until every worker has ended.
bool workersEnded()
{
    return QTest::qWaitFor([] { return FtpWorkerCount() == 0; }, 60000) && waitForFtpWorkers(30000);
}

// The files in the server's root whose names start with the stem and carry a stamp.
QStringList stampedCopies(const QString& root, const QString& stem)
{
    return QDir(root).entryList({ stem + "_*" }, QDir::Files);
}

} // namespace

TEST(GuiConflictQuestion, AnsweredWithApplyToAllDecidesTheRestOfTheRunWithoutAskingAgain)
{
    TestDir remote;
    remote.createFile("a.txt", "old a");
    remote.createFile("b.txt", "old b");
    TestDir local;
    const QString a = local.createFile("a.txt", "new a");
    const QString b = local.createFile("b.txt", "new b");
    const QString c = local.createFile("c.txt", "new c");
    FtpTestServer server(remote.path());
    ASSERT_TRUE(server.start());

    GuiConflictQuestion question;
    QString prompt;
    bool onGuiThread = false;
    ModalDriver driver([&](QWidget* widget) {
        auto* dialog = qobject_cast<TransferPolicyDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
        onGuiThread = QThread::currentThread() == question.thread();
        prompt = dialog->m_banner->message();
        childWithText<QCheckBox>(dialog, "此次传输均采用此方式。")->setChecked(true);
        childWithText<QRadioButton>(dialog, "新传输文件重命名。")->click();
        childWithText<QPushButton>(dialog, "确定")->click();
    });
    RecordingSink sink;
    ASSERT_TRUE(StartFtpTransfer(askingUpload(server, &sink, &question, { a, b, c })));
    ASSERT_TRUE(workersEnded());

    EXPECT_EQ(driver.steps(), 1u);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(prompt, "远程主机已存在文件【/a.txt】，请选择传输方式！");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the second conflict was asked about";
    // Both conflicting files went to stamped names beside the untouched originals; the new one kept its name.
    EXPECT_EQ(readBytes(remote.filePath("a.txt")), "old a");
    EXPECT_EQ(readBytes(remote.filePath("b.txt")), "old b");
    const QStringList stampedA = stampedCopies(remote.path(), "a");
    const QStringList stampedB = stampedCopies(remote.path(), "b");
    ASSERT_EQ(stampedA.size(), 1);
    ASSERT_EQ(stampedB.size(), 1);
    EXPECT_EQ(readBytes(remote.filePath(stampedA[0])), "new a");
    EXPECT_EQ(readBytes(remote.filePath(stampedB[0])), "new b");
    EXPECT_EQ(readBytes(remote.filePath("c.txt")), "new c");
    EXPECT_EQ(textsOf(sink, 3), QStringList({ a, b, c }));
}

TEST(GuiConflictQuestion, AQuestionClosedByItsCloseBoxMeansOverwrite)
{
    TestDir remote;
    remote.createFile("a.txt", "old a");
    TestDir local;
    const QString a = local.createFile("a.txt", "new a");
    FtpTestServer server(remote.path());
    ASSERT_TRUE(server.start());
    GuiConflictQuestion question;

    {
        // Asked on the GUI thread itself: shown directly, no waiting on a queue this thread would run.
        ModalDriver driver([](QWidget* dialog) { dialog->close(); });
        const FtpPolicyAnswer answer = question.askTransferPolicy("本机已存在文件【/tmp/x】，请选择传输方式！");
        EXPECT_EQ(answer.policy, 0);
        EXPECT_FALSE(answer.applyToAll);
    }
    {
        ModalDriver driver([](QWidget* dialog) {
            // A different choice on screen must not count when the dialog is not ended with OK.
            childWithText<QRadioButton>(dialog, "已存在文件重命名。")->click();
            dialog->close();
        });
        RecordingSink sink;
        ASSERT_TRUE(StartFtpTransfer(askingUpload(server, &sink, &question, { a })));
        ASSERT_TRUE(workersEnded());
    }
    EXPECT_EQ(readBytes(remote.filePath("a.txt")), "new a");
    EXPECT_TRUE(stampedCopies(remote.path(), "a").isEmpty());
}

// Shutdown: the GUI thread stops answering and waits for the workers. A worker waiting for an answer is
// released with overwrite, by cancelPending() or by the question's end, and later questions are not shown.
TEST(GuiConflictQuestion, CancellingOrDestroyingReleasesAWaitingWorker)
{
    for (const bool destroy : { false, true }) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        TestDir remote;
        remote.createFile("a.txt", "old a");
        TestDir local;
        const QString a = local.createFile("a.txt", "new a");
        FtpTestServer server(remote.path());
        ASSERT_TRUE(server.start());

        auto question = std::make_unique<GuiConflictQuestion>();
        RecordingSink sink;
        ASSERT_TRUE(StartFtpTransfer(askingUpload(server, &sink, question.get(), { a })));
        // The GUI thread runs no events here, so the question is never shown.
        const QDeadlineTimer deadline(30000);
        while (question->waitingWorkers() == 0 && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_EQ(question->waitingWorkers(), 1);

        if (destroy) {
            question.reset(); // the run has no further conflict to ask about

        } else {
            question->cancelPending();
            EXPECT_EQ(question->waitingWorkers(), 0);
        }
        ASSERT_TRUE(waitForFtpWorkers(30000)) << "the worker still waits for an answer";
        EXPECT_EQ(readBytes(remote.filePath("a.txt")), "new a");

        // The question queued before the release is not shown afterwards, and new ones are answered at once.
        bool shown = false;
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        closer.start(2000);
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown);
        if (question) {
            const FtpPolicyAnswer later = question->askTransferPolicy("远程主机已存在文件【/a.txt】，请选择传输方式！");
            EXPECT_EQ(later.policy, 0);
            EXPECT_FALSE(later.applyToAll);
        }
    }
}
