// keepwell's window on the offscreen platform, over a task file of the test's data folder.
#include "engine/runner.h"
#include "monitor_window.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/task_dialog.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "ui/framed_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
BackupTask task(qint32 id, const QString& source)
{
    BackupTask t = BackupTask::newTaskDefaults();
    t.TaskId = id;
    t.sourceFolder = source;
    t.destFolder = QStringLiteral("/mnt/bak");
    t.ScheduleKind = 4;
    t.RunState = 3; // stale state in the file; the window shows every row idle
    return t;
}

void writeTasks(const QList<BackupTask>& tasks)
{
    TaskFile file(MonitorModel::taskFilePath(), TaskFile::OpenCreate);
    for (const auto& t : tasks)
        file.AddTaskKeepId(t);
    ASSERT_TRUE(file.SaveToFile(MonitorModel::taskFilePath()));
}

// The text of the OK box that is open, then closes it.
std::function<void(QWidget*)> readOkBox(QString& shown)
{
    return [&shown](QWidget* modal) {
        auto* box = qobject_cast<OkBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->banner()->message();
        box->done(1);
    };
}

// Fills the open task dialog's folders and presses its OK button.
std::function<void(QWidget*)> enterFolders(const QString& source, const QString& dest)
{
    return [=](QWidget* modal) {
        auto* dia = qobject_cast<TaskDialog*>(modal);
        ASSERT_NE(dia, nullptr);
        dia->m_sourceEdit->setText(source);
        dia->m_destEdit->setText(dest);
        childWithText<QPushButton>(dia->m_buttonBar, QStringLiteral("确定"))->click();
    };
}

struct Window {
    MonitorWindow w;
    Window()
    {
        w.show();
        QApplication::processEvents(); // first show loads the lists; the posted hide follows
    }
    QList<qint32> ids()
    {
        QList<qint32> result;
        for (const auto& row : w.model().rows())
            result.append(row.task.TaskId);
        return result;
    }
};
} // namespace

TEST(MainWindow, StartsMonitoringLoadsRowsAndHides)
{
    writeTasks({ task(1, "/a"), task(5, "/b") });
    Window win;
    EXPECT_EQ(win.w.windowTitle(), QStringLiteral("自动备份"));
    EXPECT_FALSE(win.w.m_startMonitoringAction->isEnabled());
    EXPECT_TRUE(win.w.m_stopMonitoringAction->isEnabled());
    ASSERT_EQ(win.w.m_taskList->topLevelItemCount(), 2);
    EXPECT_EQ(win.w.m_taskList->topLevelItem(1)->text(0), "5");
    EXPECT_EQ(win.w.m_taskList->topLevelItem(1)->text(3), QStringLiteral("手动"));
    EXPECT_EQ(win.w.m_taskList->topLevelItem(1)->text(4), QStringLiteral("本地同步"));
    EXPECT_EQ(win.w.model().rows()[0].task.RunState, 0);
    // Where there is a tray the window hides into it, else it is minimised; either way it never closes.
    EXPECT_TRUE(!win.w.isVisible() || win.w.isMinimized());

    win.w.m_stopMonitoringAction->trigger();
    EXPECT_TRUE(win.w.m_startMonitoringAction->isEnabled());
    EXPECT_FALSE(win.w.m_stopMonitoringAction->isEnabled());
}

TEST(MainWindow, TheCloseBoxHidesAndTheProgramGoesOn)
{
    writeTasks({ task(1, "/a") });
    Window win;
    win.w.RestoreFromTray();
    ASSERT_TRUE(win.w.isVisible());
    ASSERT_FALSE(win.w.isMinimized());

    // Close the window the way the close box does, inside the program's own event loop: a program that
    // quits on it leaves the loop before the marker below runs.
    bool lastWindowClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastWindowClosed = true; });
    bool stillRunning = false;
    QTimer::singleShot(0, [&] {
        win.w.windowHandle()->close(); // what the close box, the window menu and Alt+F4 send
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                QMetaObject::invokeMethod(
                    qApp,
                    [&] {
                        stillRunning = true;
                        QCoreApplication::exit(0);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    QApplication::exec();
    giveUp.stop();
    QCoreApplication::processEvents();

    EXPECT_TRUE(stillRunning) << "closing the window ended the program";
    EXPECT_FALSE(lastWindowClosed);
    EXPECT_TRUE(win.w.model().isMonitoring());
    if (win.w.hasTray()) {
        EXPECT_FALSE(win.w.isVisible());
        EXPECT_TRUE(win.w.trayIcon()->isVisible());
    } else {
        // No tray here: the window stays as a minimised window.
        EXPECT_TRUE(win.w.isVisible());
        EXPECT_TRUE(win.w.isMinimized());
    }
    EXPECT_TRUE(win.w.m_logView->toPlainText().isEmpty()) << "hidden: the log view is emptied";
}

TEST(MainWindow, AddModifyKeepingTheIdAndDeleteWithoutSelection)
{
    writeTasks({ task(1, "/a"), task(2, "/b") });
    Window win;
    win.w.RestoreFromTray();

    {
        ModalDriver driver(enterFolders("/new/src", "/new/dst"));
        win.w.m_addTaskAction->trigger();
    }
    EXPECT_EQ(win.ids(), QList<qint32>({ 1, 2, 3 }));

    win.w.m_taskList->topLevelItem(0)->setSelected(true);
    {
        ModalDriver driver([](QWidget* d) {
            auto* dia = qobject_cast<TaskDialog*>(d);
            ASSERT_NE(dia, nullptr);
            EXPECT_EQ(dia->m_sourceEdit->text(), "/a");
            dia->m_sourceEdit->setText("/changed");
            dia->done(1);
        });
        win.w.m_editTaskAction->trigger();
    }
    EXPECT_EQ(win.ids(), QList<qint32>({ 1, 2, 3 }));
    EXPECT_EQ(win.w.m_taskList->topLevelItem(0)->text(1), "/changed");
    TaskFile saved(MonitorModel::taskFilePath(), TaskFile::OpenRead);
    ASSERT_EQ(saved.TaskCount(), 3);
    EXPECT_EQ(saved.GetTask(0)->sourceFolder, "/changed");
    EXPECT_EQ(saved.GetTask(0)->TaskId, 1);

    win.w.m_taskList->topLevelItem(1)->setSelected(true);
    win.w.m_deleteTaskAction->trigger();
    EXPECT_EQ(win.ids(), QList<qint32>({ 1, 3 }));

    // Delete with nothing selected deletes nothing; what another program wrote meanwhile is kept and shown.
    win.w.m_taskList->clearSelection();
    writeTasks({ task(9, "/other") });
    win.w.m_deleteTaskAction->trigger();
    TaskFile after(MonitorModel::taskFilePath(), TaskFile::OpenRead);
    EXPECT_EQ(after.TaskCount(), 1);
    EXPECT_EQ(win.ids(), QList<qint32>({ 9 }));
}

TEST(MainWindow, ModifyTakesTheTopmostSelectedRow)
{
    writeTasks({ task(1, "/a"), task(2, "/b"), task(3, "/c") });
    Window win;
    win.w.RestoreFromTray();
    // Selected m_buttonBar first: the selection's own order would name row 2.
    win.w.m_taskList->topLevelItem(2)->setSelected(true);
    win.w.m_taskList->topLevelItem(1)->setSelected(true);
    QString loaded;
    ModalDriver driver([&](QWidget* d) {
        auto* dia = qobject_cast<TaskDialog*>(d);
        ASSERT_NE(dia, nullptr);
        loaded = dia->m_sourceEdit->text();
        dia->done(ModalResult::Cancel);
    });
    win.w.m_editTaskAction->trigger();
    EXPECT_EQ(loaded, "/b");
}

TEST(MainWindow, OpeningATaskAndPressingOkChangesNothing)
{
    BackupTask odd = task(4, "/a");
    odd.AutoMinutes = -25536;
    odd.OlderThanDays = -1;
    odd.DeleteDays = 32767;
    odd.ScheduleKind = 5;
    odd.CustomTime = 0x60FF; // Friday, no valid hour: never due
    odd.destSite.port = -1; // port 65535
    odd.RunState = 0; // the list saves every row idle
    writeTasks({ odd });
    const QByteArray before = readBytes(MonitorModel::taskFilePath());
    Window win;
    win.w.RestoreFromTray();
    win.w.m_taskList->topLevelItem(0)->setSelected(true);
    ModalDriver driver([](QWidget* d) {
        auto* dia = qobject_cast<TaskDialog*>(d);
        ASSERT_NE(dia, nullptr);
        childWithText<QPushButton>(dia->m_buttonBar, QStringLiteral("确定"))->click();
    });
    win.w.m_editTaskAction->trigger();
    ASSERT_TRUE(driver.acted());
    EXPECT_EQ(readBytes(MonitorModel::taskFilePath()), before);
}

TEST(MainWindow, FailedChecksComeBeforeNumbersAndModifyShowsTheDialogAgain)
{
    writeTasks({ task(1, "/a") });
    Window win;
    QString shown;
    {
        ModalDriver driver(readOkBox(shown));
        win.w.m_editTaskAction->trigger();
    }
    EXPECT_EQ(shown, QStringLiteral("对不起!请在列表中选择需要修改的备份项目。"));

    // An empty form with a bad number: the folders are what it is told about, and nothing is saved.
    {
        ModalDriver driver({ [](QWidget* d) {
                                auto* dia = qobject_cast<TaskDialog*>(d);
                                ASSERT_NE(dia, nullptr);
                                dia->m_olderThanDaysEdit->clear();
                                dia->done(ModalResult::Ok);
                            },
            readOkBox(shown) });
        win.w.m_addTaskAction->trigger();
    }
    EXPECT_EQ(shown, QStringLiteral("对不起!你必须输入有效的原文件路径和有效的目标文件路径！"));
    EXPECT_EQ(win.ids(), QList<qint32>({ 1 }));

    // Modify: an emptied folder brings the dialog back with the reason; a bad number shows its error and
    // brings the dialog back too, edits kept; a good entry then saves.
    win.w.RestoreFromTray();
    win.w.m_taskList->topLevelItem(0)->setSelected(true);
    QString banner;
    QString errorText;
    QString keptSource;
    ModalDriver driver({
        [](QWidget* d) {
            auto* dia = qobject_cast<TaskDialog*>(d);
            ASSERT_NE(dia, nullptr);
            dia->m_destEdit->clear();
            dia->done(ModalResult::Ok);
        },
        [&](QWidget* d) {
            auto* dia = qobject_cast<TaskDialog*>(d);
            ASSERT_NE(dia, nullptr);
            banner = dia->m_banner->message();
            dia->m_destEdit->setText("/mnt/new");
            dia->m_olderThanDaysEdit->setText("x");
            dia->done(ModalResult::Ok);
        },
        [&](QWidget* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            ASSERT_NE(box, nullptr);
            errorText = box->text();
            box->done(QMessageBox::Ok);
        },
        [&](QWidget* d) {
            auto* dia = qobject_cast<TaskDialog*>(d);
            ASSERT_NE(dia, nullptr);
            keptSource = dia->m_destEdit->text();
            dia->m_olderThanDaysEdit->setText("12");
            dia->done(ModalResult::Ok);
        },
    });
    win.w.m_editTaskAction->trigger();
    EXPECT_TRUE(driver.acted());
    EXPECT_EQ(banner, QStringLiteral("源目录和备份目录必须填写。"));
    EXPECT_TRUE(errorText.contains(QStringLiteral("文件日期天数"))) << errorText.toStdString();
    EXPECT_EQ(keptSource, "/mnt/new");
    TaskFile saved(MonitorModel::taskFilePath(), TaskFile::OpenRead);
    ASSERT_EQ(saved.TaskCount(), 1);
    EXPECT_EQ(saved.GetTask(0)->destFolder, "/mnt/new");
    EXPECT_EQ(saved.GetTask(0)->OlderThanDays, 12);
}

TEST(MainWindow, AFailedReloadEmptiesTheView)
{
    writeTasks({ task(1, "/a"), task(2, "/b") });
    Window win;
    win.w.RestoreFromTray();
    win.w.m_taskList->topLevelItem(1)->setSelected(true);
    ASSERT_TRUE(QFile::remove(MonitorModel::taskFilePath()));
    EXPECT_FALSE(win.w.model().ReloadTaskList());
    EXPECT_EQ(win.w.m_taskList->topLevelItemCount(), 0);

    // No stale row is left to act on.
    QString shown;
    {
        ModalDriver driver(readOkBox(shown));
        win.w.m_editTaskAction->trigger();
    }
    EXPECT_EQ(shown, QStringLiteral("对不起!请在列表中选择需要修改的备份项目。"));
}

TEST(MainWindow, RecordTimesShowTheClockTimeInFull)
{
    RunRecord record;
    record.TaskId = 7;
    record.result = RunRecord::ResultCopyDone;
    record.sourceFolder = "/src";
    record.destFolder = "/dst";
    record.time = QDateTime(QDate(2026, 12, 13), QTime(9, 53, 49));
    {
        RunRecordFile file(MonitorModel::recordFilePath(), RunRecordFile::OpenCreate);
        ASSERT_TRUE(file.AppendRecord(record));
    }
    Window win;
    win.w.RestoreFromTray();
    ASSERT_EQ(win.w.m_recordList->topLevelItemCount(), 1);
    const QString text = win.w.m_recordList->topLevelItem(0)->text(1);
    EXPECT_EQ(text, QLocale().toString(QDate(2026, 12, 13), QLocale::ShortFormat) + " 9:53:49");
    // The column is wide enough for the whole text, seconds included.
    const int needed = win.w.m_recordList->fontMetrics().horizontalAdvance(text);
    EXPECT_GE(win.w.m_recordList->columnWidth(1), needed);
}

TEST(MainWindow, UnrecognisedTaskFileAsksOnlyOnceSavedAsideAndDeletesOnlyOnYes)
{
    struct Case {
        const char* name;
        int answer;
        bool deleted;
    };
    for (const Case& c : { Case { "yes", ModalResult::Yes, true }, Case { "no", ModalResult::No, false },
             Case { "close box", ModalResult::Cancel, false } }) {
        SCOPED_TRACE(c.name);
        const QByteArray damaged(40, '\0');
        writeBytes(MonitorModel::taskFilePath(), damaged);
        QDir folder = QFileInfo(MonitorModel::taskFilePath()).dir();
        for (const QString& old : folder.entryList({ "backup.dat.damaged-*" }))
            ASSERT_TRUE(folder.remove(old));
        QString asked;
        QList<QByteArray> copiesWhenAsked;
        ModalDriver driver([&](QWidget* d) {
            auto* box = qobject_cast<YesNoBox*>(d);
            ASSERT_NE(box, nullptr);
            asked = box->banner()->message();
            for (const QString& copy : folder.entryList({ "backup.dat.damaged-*" }))
                copiesWhenAsked.append(readBytes(folder.filePath(copy)));
            box->done(c.answer);
        });
        Window win;
        EXPECT_TRUE(driver.acted());
        EXPECT_EQ(asked,
            QStringLiteral("备份设置文件【%1】格式不符，程序将要删除此文件并重新建立备份设置文件。是否删除？")
                .arg(MonitorModel::taskFilePath()));
        EXPECT_EQ(copiesWhenAsked, QList<QByteArray> { damaged }) << "the copy is made before the question";
        EXPECT_EQ(QFileInfo::exists(MonitorModel::taskFilePath()), !c.deleted);
        EXPECT_EQ(win.w.m_taskList->topLevelItemCount(), 0);
    }
}

namespace {
// Runs body with the effective user and group "nobody", as a user without root's rights over files.
void asNobody(const std::function<void()>& body)
{
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::setegid(nobody), 0);
    ASSERT_EQ(::seteuid(nobody), 0);
    body();
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
}

// Processes events until done() holds; false when it did not within the time.
bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QImage iconImage(const QTreeWidgetItem* item)
{
    return item->icon(0).pixmap(16, 16).toImage();
}
} // namespace

// Real local runs that fail: one whose source file cannot be read, one whose copied files cannot be
// deleted from their folder. Both end in the log, the row picture and the run records as failures.
TEST(MainWindow, FailedLocalCopyAndDeleteReachLogRowsAndRecords)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the case as nobody";
    TestDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString unreadable = dir.createDir("unreadable");
    dir.createFile("unreadable/ok.txt", "fine");
    const QString secret = dir.createFile("unreadable/secret.txt", "root only");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString undeletable = dir.createDir("undeletable");
    dir.createFile("undeletable/a.txt", "copied, then kept");
    const QString idle = dir.createDir("idle");
    for (const char* name : { "dest1", "dest2" }) {
        const QString dest = dir.createDir(name);
        ASSERT_EQ(::chown(QFile::encodeName(dest).constData(), 65534, 65534), 0);
    }

    BackupTask copyFails = task(1, unreadable);
    copyFails.destFolder = dir.filePath("dest1");
    copyFails.DeleteMode = 0;
    BackupTask deleteFails = task(2, undeletable);
    deleteFails.destFolder = dir.filePath("dest2");
    deleteFails.DeleteMode = 2;
    writeTasks({ copyFails, deleteFails, task(3, idle) });

    Window win;
    win.w.RestoreFromTray();
    QList<qint32> ended;
    QObject::connect(&win.w.model(), &MonitorModel::runEnded, [&](qint32 id, bool) { ended.append(id); });
    asNobody([&] {
        RunLocalSync(&win.w.sink(), win.w.model().rows()[0].task);
        RunLocalSync(&win.w.sink(), win.w.model().rows()[1].task);
    });
    ASSERT_TRUE(waitFor([&] { return ended.size() == 2; }));

    // The log: the copy phase of task 1 failed; task 2 copied, then failed to delete.
    const QStringList log = win.w.m_logView->toPlainText().split('\n');
    const auto has = [&log](const QString& start, const QString& event, const QString& tail) {
        return std::any_of(log.begin(), log.end(),
            [&](const QString& line) { return line.startsWith(start) && line.contains(event) && line.endsWith(tail); });
    };
    EXPECT_TRUE(has("[ID:1]", "[备份出错]", unreadable + "--->" + dir.filePath("dest1")))
        << log.join('\n').toStdString();
    EXPECT_FALSE(has("[ID:1]", "[备份完成]", ""));
    EXPECT_TRUE(has("[ID:2]", "[备份完成]", undeletable + "--->" + dir.filePath("dest2")));
    EXPECT_TRUE(has("[ID:2]", "[删除出错]", undeletable)) << log.join('\n').toStdString();
    EXPECT_FALSE(has("[ID:2]", "[删除完成]", ""));
    // Each failed item is named in the log with the system's reason.
    const auto reasonFor = [&log](const QString& item) {
        return std::any_of(log.begin(), log.end(),
            [&](const QString& line) { return line.contains(QStringLiteral("出错原因：")) && line.contains(item); });
    };
    EXPECT_TRUE(reasonFor(secret)) << log.join('\n').toStdString();
    EXPECT_TRUE(reasonFor(dir.filePath("undeletable/a.txt"))) << log.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("undeletable/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("dest2/a.txt")));

    // The rows: copy failed (8) and delete failed (9), each shown with its own picture, neither idle.
    EXPECT_EQ(win.w.model().rows()[0].task.RunState, 3);
    EXPECT_EQ(win.w.model().rows()[0].picture, 8);
    EXPECT_EQ(win.w.model().rows()[1].task.RunState, 4);
    EXPECT_EQ(win.w.model().rows()[1].picture, 9);
    const QImage copyFailed = iconImage(win.w.m_taskList->topLevelItem(0));
    const QImage deleteFailed = iconImage(win.w.m_taskList->topLevelItem(1));
    const QImage untouched = iconImage(win.w.m_taskList->topLevelItem(2));
    EXPECT_NE(copyFailed, deleteFailed);
    EXPECT_NE(copyFailed, untouched);
    EXPECT_NE(deleteFailed, untouched);

    // The records: 4 for the failed copy; 1 then 8 for the copy that worked and the delete that did not.
    RunRecordFile records(MonitorModel::recordFilePath(), RunRecordFile::OpenRead);
    QList<std::pair<qint32, qint32>> results;
    for (const RunRecord& r : records.readAllRecords())
        results.append({ r.TaskId, r.result });
    EXPECT_EQ(results, (QList<std::pair<qint32, qint32>> { { 1, 4 }, { 2, 1 }, { 2, 8 } }));
    ASSERT_EQ(win.w.m_recordList->topLevelItemCount(), 3);
    EXPECT_NE(iconImage(win.w.m_recordList->topLevelItem(0)), iconImage(win.w.m_recordList->topLevelItem(1)));
}
