// keepwell's window on the offscreen platform, over a task file of the test's data folder.
#include "main_window.h"
#include "support/test_support.h"
#include "ui/dia_backup.h"
#include "ui/nq_assian.h"
#include "ui/nq_dia_form.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <functional>

namespace {
DQFBackupData task(qint32 id, const QString& source)
{
    DQFBackupData t = DQFBackupData::newTaskDefaults();
    t.TaskId = id;
    t.sourceFolder = source;
    t.destFolder = QStringLiteral("/mnt/bak");
    t.ScheduleKind = 4;
    t.RunState = 3; // stale state in the file; the window shows every row idle
    return t;
}

void writeTasks(const QList<DQFBackupData>& tasks)
{
    TDQFBackupFile file(MonitorModel::taskFilePath(), TDQFBackupFile::OpenCreate);
    for (const auto& t : tasks)
        file.AddTaskKeepId(t);
    ASSERT_TRUE(file.SaveToFile(MonitorModel::taskFilePath()));
}

// Runs action on the next modal dialog that opens, once it is shown.
void onNextModal(std::function<void(QDialog*)> action)
{
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            onNextModal(action);
            return;
        }
        action(dialog);
    });
}

struct Window {
    TfrmAutoBack w;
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
    writeTasks({task(1, "/a"), task(5, "/b")});
    Window win;
    EXPECT_EQ(win.w.windowTitle(), QStringLiteral("自动备份"));
    EXPECT_FALSE(win.w.actRun->isEnabled());
    EXPECT_TRUE(win.w.actStop->isEnabled());
    ASSERT_EQ(win.w.lvBackup->topLevelItemCount(), 2);
    EXPECT_EQ(win.w.lvBackup->topLevelItem(1)->text(0), "5");
    EXPECT_EQ(win.w.lvBackup->topLevelItem(1)->text(3), QStringLiteral("手动"));
    EXPECT_EQ(win.w.lvBackup->topLevelItem(1)->text(4), QStringLiteral("本地同步"));
    EXPECT_EQ(win.w.model().rows()[0].task.RunState, 0);
    // Where there is a tray the window hides into it, else it is minimised; either way it never closes.
    EXPECT_TRUE(!win.w.isVisible() || win.w.isMinimized());

    win.w.actStop->trigger();
    EXPECT_TRUE(win.w.actRun->isEnabled());
    EXPECT_FALSE(win.w.actStop->isEnabled());
    win.w.close();
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(&win.w));
}

TEST(MainWindow, AddModifyKeepingTheIdAndDeleteWithoutSelection)
{
    writeTasks({task(1, "/a"), task(2, "/b")});
    Window win;
    win.w.RestoreFromTray();

    onNextModal([](QDialog* d) {
        auto* dia = qobject_cast<TdiaBackup*>(d);
        ASSERT_NE(dia, nullptr);
        dia->edtSource->setText("/new/src");
        dia->edtDest->setText("/new/dst");
        dia->done(1);
    });
    win.w.actAddSet->trigger();
    EXPECT_EQ(win.ids(), QList<qint32>({1, 2, 3}));

    win.w.lvBackup->topLevelItem(0)->setSelected(true);
    onNextModal([](QDialog* d) {
        auto* dia = qobject_cast<TdiaBackup*>(d);
        ASSERT_NE(dia, nullptr);
        EXPECT_EQ(dia->edtSource->text(), "/a");
        dia->edtSource->setText("/changed");
        dia->done(1);
    });
    win.w.actModify->trigger();
    EXPECT_EQ(win.ids(), QList<qint32>({1, 2, 3}));
    EXPECT_EQ(win.w.lvBackup->topLevelItem(0)->text(1), "/changed");
    TDQFBackupFile saved(MonitorModel::taskFilePath(), TDQFBackupFile::OpenRead);
    ASSERT_EQ(saved.TaskCount(), 3);
    EXPECT_EQ(saved.GetTask(0)->sourceFolder, "/changed");
    EXPECT_EQ(saved.GetTask(0)->TaskId, 1);

    // Delete with nothing selected deletes nothing but still rewrites the file from the rows.
    win.w.lvBackup->clearSelection();
    writeTasks({task(9, "/stale")});
    win.w.actDelSet->trigger();
    TDQFBackupFile after(MonitorModel::taskFilePath(), TDQFBackupFile::OpenRead);
    EXPECT_EQ(after.TaskCount(), 3);

    win.w.lvBackup->topLevelItem(1)->setSelected(true);
    win.w.actDelSet->trigger();
    EXPECT_EQ(win.ids(), QList<qint32>({1, 3}));
}

TEST(MainWindow, ModifyWithoutSelectionAndInvalidAddShowMessages)
{
    writeTasks({task(1, "/a")});
    Window win;
    QString shown;
    const auto readBox = [&shown](QDialog* d) {
        auto* box = qobject_cast<TnqmsgBoxOk*>(d);
        ASSERT_NE(box, nullptr);
        shown = box->banner()->said();
        d->done(1);
    };
    onNextModal(readBox);
    win.w.actModify->trigger();
    EXPECT_EQ(shown, QStringLiteral("对不起!请在列表中选择需要修改的备份项目。"));

    // An add whose folders are empty fails validation: a message, nothing saved.
    onNextModal([&readBox](QDialog* d) {
        d->done(1); // the task dialog, left empty
        onNextModal(readBox);
    });
    win.w.actAddSet->trigger();
    EXPECT_EQ(shown, QStringLiteral("对不起!你必须输入有效的原文件路径和有效的目标文件路径！"));
    EXPECT_EQ(win.ids(), QList<qint32>({1}));
}

TEST(MainWindow, UnrecognisedTaskFileIsDeletedOnYes)
{
    writeBytes(MonitorModel::taskFilePath(), QByteArray(40, '\0'));
    onNextModal([](QDialog* d) { d->done(6); });
    Window win;
    EXPECT_FALSE(QFileInfo::exists(MonitorModel::taskFilePath()));
    EXPECT_EQ(win.w.lvBackup->topLevelItemCount(), 0);
}
