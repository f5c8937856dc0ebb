// The backup task manager and the add command, on task files in the test's data folder.
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/backup_task_manager.h"
#include "ui/banner.h"
#include "ui/framed_dialog.h"
#include "ui/task_dialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Builds a task from the defaults, setting only the fields the tests check. Kind and mode are
// narrowed to qint16, as the task stores them.
BackupTask task(const QString& source, const QString& dest, int scheduleKind = 0, int syncMode = 0)
{
    BackupTask t = BackupTask::newTaskDefaults();
    t.sourceFolder = source;
    t.destFolder = dest;
    t.ScheduleKind = static_cast<qint16>(scheduleKind);
    t.SyncMode = static_cast<qint16>(syncMode);
    return t;
}

// A task file holding the tasks with exactly these ids.
void writeTasks(const QString& path, const QList<BackupTask>& tasks, const QList<qint32>& ids)
{
    // ids must be at least as long as tasks. Each task keeps its given id, so tests can start from
    // gaps such as 4, 9, 12.
    const auto refused = updateTaskFile(path, [&](TaskFile& file) -> std::optional<QString> {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            BackupTask t = tasks[i];
            t.TaskId = ids[i];
            file.AddTaskKeepId(t);
        }
        return std::nullopt;
    });
    // ASSERT in a void helper ends only this helper; the test continues with whatever file exists.
    ASSERT_FALSE(refused) << refused->toStdString();
}

QList<qint32> idsIn(const QString& path)
{
    QList<qint32> ids;
    const TaskFile file(path, TaskFile::OpenRead); // the list is the file's: keep it alive for the loop
    for (const BackupTask& t : file.tasks())
        ids.append(t.TaskId);
    return ids;
}

QStringList column(QTreeWidget* list, int c)
{
    QStringList texts;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        texts.append(list->topLevelItem(r)->text(c));
    return texts;
}

void click(QWidget* window, const QString& caption)
{
    QPushButton* button = childWithText<QPushButton>(window, caption);
    // ASSERT returns from click alone; the step that called it carries on after the recorded
    // failure.
    ASSERT_NE(button, nullptr) << caption.toStdString();
    button->click();
}

class BackupTaskManagerTest : public testing::Test {
protected:
    QString path = backupTaskFilePath();
    TestDir folders;
    BackupTask a = task("/data/a", "/backup/a", 2, 0);
    BackupTask b = task("/data/b", "/backup/b", 5, 3);
    BackupTask c = task("/data/c", "ftp/c", 4, 2);
};

TEST_F(BackupTaskManagerTest, ColumnWords)
{
    const QStringList schedules { "默认", "自动", "每天", "每周", "手动", "自定义", "默认", "默认" };
    // Kinds 6 and -1 lie outside the named ones and fall back to the same word as 0. Mode 4 gives
    // an empty word.
    const int kinds[] = { 0, 1, 2, 3, 4, 5, 6, -1 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(BackupTaskManager::scheduleWord(kinds[i]), schedules[i]) << kinds[i];
    const QStringList modes { "本地文件同步", "FTP同步下载", "FTP同步上传", "本地文件压缩备份", "" };
    for (int mode = 0; mode < 5; ++mode)
        EXPECT_EQ(BackupTaskManager::modeWord(mode), modes[mode]) << mode;
}

TEST_F(BackupTaskManagerTest, ConfirmedUnchangedListIsRenumberedFromOne)
{
    // The ids have gaps (4, 9, 12). Saving an unedited list must still renumber them 1, 2, 3 and
    // set the last issued id to 3.
    writeTasks(path, { a, b, c }, { 4, 9, 12 });
    BackupTaskManager manager;
    ASSERT_TRUE(manager.loadTasks(path));
    EXPECT_EQ(column(manager.taskList(), 0), (QStringList { "/data/a", "/data/b", "/data/c" }));
    // Columns 2 and 3 show the words for kinds 2, 5, 4 and modes 0, 3, 2 of a, b and c.
    EXPECT_EQ(column(manager.taskList(), 2), (QStringList { "每天", "自定义", "手动" }));
    EXPECT_EQ(column(manager.taskList(), 3), (QStringList { "本地文件同步", "本地文件压缩备份", "FTP同步上传" }));
    QString error;
    ASSERT_TRUE(manager.saveTasks(path, &error)) << error.toStdString();
    const TaskFile saved(path, TaskFile::OpenRead);
    EXPECT_EQ(idsIn(path), (QList<qint32> { 1, 2, 3 }));
    EXPECT_EQ(saved.lastIssuedId(), 3);
    EXPECT_EQ(saved.tasks()[1].sourceFolder, "/data/b");
    EXPECT_EQ(saved.tasks()[1].ScheduleKind, 5);
}

TEST_F(BackupTaskManagerTest, ATaskAnotherProgramAddsWhileTheListIsOpenIsKept)
{
    writeTasks(path, { a, b }, { 3, 7 });
    BackupTaskManager manager;
    ASSERT_TRUE(manager.loadTasks(path));
    // Meanwhile: another program adds a task and changes task 7.
    ASSERT_FALSE(updateTaskFile(path, [&](TaskFile& file) -> std::optional<QString> {
        file.AddTask(c);
        file.GetTask(1)->destFolder = "/backup/b2";
        return std::nullopt;
    }));
    // Here: the first row is deleted.
    manager.taskList()->topLevelItem(0)->setSelected(true);
    // Deleting row 0 removes a, as this manager loaded it. The save combines this with the file as
    // it is now, so b keeps the other program's new destination and c, never seen here, stays.
    manager.deleteTasks();
    ASSERT_TRUE(manager.saveTasks(path));
    const TaskFile saved(path, TaskFile::OpenRead);
    ASSERT_EQ(saved.TaskCount(), 2);
    EXPECT_EQ(saved.tasks()[0].destFolder, "/backup/b2") << "the untouched row keeps the other program's change";
    EXPECT_EQ(saved.tasks()[1].sourceFolder, "/data/c");
    // The two survivors are renumbered from 1, whatever ids 7 and the newly added task had.
    EXPECT_EQ(idsIn(path), (QList<qint32> { 1, 2 }));
}

TEST_F(BackupTaskManagerTest, DeletingThreeRowsThenCancelLeavesTheFileAndConfirmSavesTheRest)
{
    // Four rows, so that one is left after three are deleted. The last row repeats a, and the
    // confirm check expects it to survive.
    writeTasks(path, { a, b, c, a }, { 1, 2, 3, 4 });
    const QByteArray before = readBytes(path);
    const auto deleteThree = [](QWidget* modal) {
        auto* manager = qobject_cast<BackupTaskManager*>(modal);
        ASSERT_NE(manager, nullptr);
        for (int r = 0; r < 3; ++r)
            manager->taskList()->topLevelItem(r)->setSelected(true);
        click(manager, "删除...[&D]");
        EXPECT_EQ(manager->taskList()->topLevelItemCount(), 1);
    };
    {
        // manageBackupTasks shows the manager modally and returns only once the step has closed
        // it. The driver leaves scope after that loop has ended.
        ModalDriver driver([&](QWidget* modal) {
            deleteThree(modal);
            click(modal, "取消[&C]");
        });
        manageBackupTasks(nullptr, path);
    }
    // Cancel discards the three deletions: not one byte of the file changes.
    EXPECT_EQ(readBytes(path), before);
    {
        ModalDriver driver([&](QWidget* modal) {
            deleteThree(modal);
            click(modal, "确认[&O]");
        });
        manageBackupTasks(nullptr, path);
    }
    EXPECT_EQ(idsIn(path), QList<qint32> { 1 });
    // Of a, b, c, a, only the fourth row remains, and it is renumbered 1.
    EXPECT_EQ(TaskFile(path, TaskFile::OpenRead).tasks()[0].sourceFolder, "/data/a");
}

TEST_F(BackupTaskManagerTest, AddedCustomScheduleShowsAtOnceAndAfterReopening)
{
    const QString source = folders.createDir("src");
    const QString dest = folders.createDir("dst");
    QStringList shown;
    {
        // The click opens the task dialog's own loop, so it runs after this step has returned.
        ModalDriver driver(
            { [](QWidget* modal) { QTimer::singleShot(0, modal, [modal] { click(modal, "添加...[&A]"); }); },
                [&](QWidget* modal) {
                    auto* dialog = qobject_cast<TaskDialog*>(modal);
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_TRUE(dialog->GetSourceDir().isEmpty());
                    dialog->SetSourceDir(source);
                    dialog->SetDestDir(dest);
                    dialog->SetScheduleKind(5);
                    // Closing with Ok hands control back to the manager's loop. The driver sees
                    // the manager again as a new modal window, and the third step takes it.
                    dialog->done(ModalResult::Ok);
                },
                [&](QWidget* modal) {
                    auto* manager = qobject_cast<BackupTaskManager*>(modal);
                    ASSERT_NE(manager, nullptr) << "the manager is modal again once the task dialog closed";
                    shown = column(manager->taskList(), 2);
                    click(manager, "确认[&O]");
                } });
        manageBackupTasks(nullptr, path);
    }
    EXPECT_EQ(shown, QStringList { "自定义" });
    // A fresh manager, never shown, reads the saved file back to show that the added task was
    // stored.
    BackupTaskManager reopened;
    ASSERT_TRUE(reopened.loadTasks(path));
    EXPECT_EQ(column(reopened.taskList(), 2), QStringList { "自定义" });
    EXPECT_EQ(column(reopened.taskList(), 0), QStringList { source });
}

TEST_F(BackupTaskManagerTest, ModifyRewritesTheFirstSelectedRow)
{
    writeTasks(path, { a, task("/data/b", "/backup/b") }, { 1, 2 });
    BackupTaskManager manager;
    manager.loadTasks(path);
    manager.modifyTask(); // nothing selected: nothing happens, no dialog
    // Row 1 is selected. modifyTask edits only the first selected row, so row 0 keeps /data/a.
    manager.taskList()->topLevelItem(1)->setSelected(true);
    const QString source = folders.createDir("new source");
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TaskDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->GetSourceDir(), "/data/b");
            dialog->SetSourceDir(source);
            dialog->done(ModalResult::Ok);
        });
        manager.modifyTask();
    }
    // The list changes before any save; the file holds the change only after saveTasks.
    EXPECT_EQ(column(manager.taskList(), 0), (QStringList { "/data/a", source }));
    ASSERT_TRUE(manager.saveTasks(path));
    EXPECT_EQ(TaskFile(path, TaskFile::OpenRead).tasks()[1].sourceFolder, source);
}

TEST_F(BackupTaskManagerTest, ADamagedFileIsListedButNeverOverwritten)
{
    writeTasks(path, { a, b }, { 1, 2 });
    QByteArray bytes = readBytes(path);
    // Only the first record stays readable, so the list shows a alone.
    bytes.chop(100); // the second record cut short
    writeBytes(path, bytes);
    QString message;
    {
        ModalDriver driver({ [](QWidget* modal) {
                                auto* manager = qobject_cast<BackupTaskManager*>(modal);
                                ASSERT_NE(manager, nullptr);
                                EXPECT_EQ(column(manager->taskList(), 0), QStringList { "/data/a" });
                                // Confirm tries to save. The damaged file is refused, and the
                                // second step takes the message box that reports it.
                                click(manager, "确认[&O]");
                            },
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                message = box->text();
                box->done(QMessageBox::Ok);
            } });
        manageBackupTasks(nullptr, path);
    }
    EXPECT_TRUE(message.startsWith("备份设置没有保存：")) << message.toStdString();
    // The file keeps its cut bytes: the save wrote nothing.
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(BackupTaskManagerTest, AddCommandStoresAValidTaskAndRefusesAnEmptySource)
{
    const QString source = folders.createDir("left");
    const QString dest = folders.createDir("right");
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TaskDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->GetSourceDir(), source);
            EXPECT_EQ(dialog->GetDestDir(), dest);
            dialog->done(ModalResult::Ok);
        });
        // The dialog opens already filled with the given folders, and Ok stores the task as id 1.
        EXPECT_TRUE(addBackupTask(nullptr, source, dest, path));
    }
    ASSERT_EQ(idsIn(path), QList<qint32> { 1 });
    const QByteArray before = readBytes(path);
    QString message;
    {
        // With an empty source, Ok is refused, and the next modal window shown has a banner with
        // the refusal. It is also closed with Ok.
        ModalDriver driver({ [](QWidget* modal) { qobject_cast<QDialog*>(modal)->done(ModalResult::Ok); },
            [&](QWidget* modal) {
                message = qobject_cast<FramedDialog*>(modal)->banner()->message();
                qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
            } });
        EXPECT_FALSE(addBackupTask(nullptr, QString(), dest, path));
    }
    EXPECT_EQ(message, "对不起!你必须输入有效的原文件路径和有效的目标文件路径！设置出错,没有保存!");
    // The add was refused, so addBackupTask returns false and the file is unchanged byte for byte.
    EXPECT_EQ(readBytes(path), before);
}

// Two managers open on one task file, with the command line adding or removing tasks in between. Every save
// renumbers the tasks from 1, so an id read when a list was loaded may name another task by the time it is
// saved: what one manager, the other or the command line deleted goes, and nothing else.
TEST_F(BackupTaskManagerTest, TwoManagersAndTheCommandLineLoseNoTaskTheyDidNotDelete)
{
    const BackupTask x = task("/data/x", "/backup/x");
    const BackupTask y = task("/data/y", "/backup/y");
    const BackupTask z = task("/data/z", "/backup/z");
    // Waits up to 60 seconds. A timeout or a nonzero exit fails the test without stopping it, and
    // stderr is printed with the exit code.
    const auto keepwell = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(KEEPWELL_BINARY), args); // the same data folder, from the environment
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // Selects the row with this source folder and presses a button of the dialog.
    const auto press = [](BackupTaskManager& manager, const QString& source, const QString& caption) {
        for (int r = 0; r < manager.taskList()->topLevelItemCount(); ++r)
            manager.taskList()->topLevelItem(r)->setSelected(manager.taskList()->topLevelItem(r)->text(0) == source);
        click(&manager, caption);
    };
    const auto sourcesIn = [](const QString& file) {
        QStringList sources;
        const TaskFile tasks(file, TaskFile::OpenRead);
        for (const BackupTask& t : tasks.tasks())
            sources.append(t.sourceFolder);
        return sources;
    };
    struct Case {
        const char* name;
        std::function<void(BackupTaskManager&)> first; // then saved
        std::function<void()> between;
        std::function<void(BackupTaskManager&)> second; // then saved
        QStringList expected;
    };
    // All three cases start from x, y, z with ids 1, 2, 3. Each manager loads that list before
    // either one saves.
    const std::vector<Case> cases {
        { "each deletes another task", [&](BackupTaskManager& m) { press(m, "/data/x", "删除...[&D]"); }, [] {},
            [&](BackupTaskManager& m) { press(m, "/data/y", "删除...[&D]"); }, { "/data/z" } },
        { "the command line adds a task in between", [&](BackupTaskManager& m) { press(m, "/data/x", "删除...[&D]"); },
            [&] {
                // After the first save the file holds y, z as 1, 2. The add appends w, and the
                // second manager, still showing x, y, z, deletes z.
                keepwell({ "add", "--source", "/data/w", "--dest", "/backup/w" });
            },
            [&](BackupTaskManager& m) { press(m, "/data/z", "删除...[&D]"); }, { "/data/y", "/data/w" } },
        { "the command line removes a task in between, the second manager changes another",
            [&](BackupTaskManager& m) { press(m, "/data/x", "删除...[&D]"); },
            [&] {
                // After the remove only y is left. The second manager still shows x, y, z from its
                // load and modifies y.
                keepwell({ "remove", "2" });
            }, // /data/z, renumbered by the first save
            [&](BackupTaskManager& m) {
                // The driver is set up before the press, whose click opens the task dialog modally
                // and returns once the step has closed it.
                ModalDriver driver([](QWidget* modal) {
                    auto* dialog = qobject_cast<TaskDialog*>(modal);
                    ASSERT_NE(dialog, nullptr);
                    dialog->SetDestDir("/backup/y2");
                    dialog->done(ModalResult::Ok);
                });
                press(m, "/data/y", "修改...[&M]");
            },
            { "/data/y" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first, so each case writes ids 1, 2, 3 fresh rather than adding to
        // the previous case's tasks.
        QFile::remove(path);
        writeTasks(path, { x, y, z }, { 1, 2, 3 });
        BackupTaskManager first;
        BackupTaskManager second;
        ASSERT_TRUE(first.loadTasks(path));
        ASSERT_TRUE(second.loadTasks(path));
        first.show();
        second.show();
        c.first(first);
        // The first manager saves before the between step and the second manager's edits, so the
        // second saves over a file changed since it loaded.
        ASSERT_TRUE(first.saveTasks(path));
        c.between();
        c.second(second);
        ASSERT_TRUE(second.saveTasks(path));
        EXPECT_EQ(sourcesIn(path), c.expected);
    }
    // The change made in the second manager is the one kept.
    EXPECT_EQ(TaskFile(path, TaskFile::OpenRead).tasks().value(0).destFolder, "/backup/y2");
}

} // namespace
