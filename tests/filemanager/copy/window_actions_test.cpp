// The copy actions of the real main window, over its real panes.
#include "filemanager/copy/copy_commands.h"
#include "filemanager/panes/local_pane.h"
#include "filemanager/window/file_manager_window.h"
#include "filemanager/window/window_settings.h"
#include "storage/data_folder.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/backup_task_manager.h"
#include "ui/banner.h"
#include "ui/file_urls.h"
#include "ui/framed_dialog.h"
#include "ui/task_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A real window over a left folder holding a.txt and dir/b.txt and an empty right folder, with
// every left entry selected.
struct Window {
    TestDir left;
    TestDir right;
    std::unique_ptr<FileManagerWindow> window;

    Window()
    {
        left.createFile(QStringLiteral("a.txt"), "left a");
        left.createFile(QStringLiteral("dir/b.txt"), "left b");
        // Written before the window is built so that it reads these options; CopyAnswer=0 is what
        // the first test checks for.
        writeBytes(dataFilePath(QStringLiteral("BROPTION.INI")), "[File]\r\nCopyAnswer=0\r\nDefaultCompare=1\r\n");
        window = std::make_unique<FileManagerWindow>(left.path(), right.path());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Selecting before the left pane lists its two entries (a.txt and dir) would select
        // nothing.
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->leftPane()->displayNames().size() == 2; }));
        window->leftPane()->selectAll();
    }
};

TEST(CopyWindowActions, UpdateRightCopiesTheLeftSelectionAndTheRightListShowsIt)
{
    Window w;
    EXPECT_FALSE(w.window->copyCommands()->settings().copyAnswer) << "the options file was read";
    // The files are read right after trigger returns, so the update has finished by then.
    w.window->actions().updateRight->trigger();
    EXPECT_EQ(readBytes(w.right.filePath("a.txt")), "left a");
    EXPECT_EQ(readBytes(w.right.filePath("dir/b.txt")), "left b");
    // The right pane is re-read asynchronously, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.window->rightPane()->displayNames().size() == 2; }))
        << "the right list was not re-read";

    w.left.createFile(QStringLiteral("new.txt"), "n");
    w.window->rightPane()->selectAll();
    w.window->actions().updateLeft->trigger(); // nothing newer on the right
    EXPECT_EQ(readBytes(w.left.filePath("a.txt")), "left a");

    // Options applied later reach the commands.
    w.window->settings()->setCopySettings(true, true, 6);
    EXPECT_EQ(w.window->copyCommands()->settings().compareFlags, 6);
    EXPECT_TRUE(w.window->copyCommands()->settings().copyAnswer);
}

// A file dropped on the right pane's empty area is copied into that pane's folder, but only after
// sendEvent for the drop has returned.
TEST(CopyWindowActions, ADropCopiesOnlyAfterTheDropEventHasReturned)
{
    Window w;
    const std::unique_ptr<QMimeData> drag(fileDragMimeData({ w.left.filePath("a.txt") }));
    QWidget* viewport = w.window->rightPane()->view()->viewport();
    const QPoint below(20, viewport->height() - 5); // under the rows: the pane's own folder
    QDragEnterEvent enter(below, Qt::CopyAction | Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // The drop is sent only if the pane accepted the drag's entry.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(below, Qt::CopyAction | Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // The progress window is modal: running it inside the drop would nest its loop in the drag's.
    EXPECT_FALSE(QFileInfo::exists(w.right.filePath("a.txt"))) << "the copy ran inside the drop event";
    // The copy runs later from the event loop, which qWaitFor spins.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(w.right.filePath("a.txt")); }));
    EXPECT_EQ(readBytes(w.right.filePath("a.txt")), "left a");
    // The source stays, so a plain drop copies and does not move.
    EXPECT_EQ(readBytes(w.left.filePath("a.txt")), "left a") << "a plain drop copies";
}

TEST(CopyWindowActions, TwoWayUpdateWhileTheFtpPageShowsOnlyApologises)
{
    Window w;
    // Tab 1 is the right side's FTP page; with it showing, updateBoth only opens a message box and
    // copies nothing.
    w.window->rightTabs()->setCurrentIndex(1);
    QString message;
    {
        ModalDriver driver([&](QWidget* modal) {
            message = qobject_cast<FramedDialog*>(modal)->banner()->message();
            qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
        });
        w.window->actions().updateBoth->trigger();
    }
    EXPECT_EQ(message, "对不起！暂不支持FTP双向自动同步功能！");
    EXPECT_FALSE(QFile::exists(w.right.filePath("a.txt")));
}

// addBackup opens a TaskDialog preset with the two panes' folders; accepting it stores one task in
// the backup task file.
TEST(CopyWindowActions, AddBackupPresetsTheTwoFoldersAndStoresTheTask)
{
    Window w;
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TaskDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
            EXPECT_EQ(dialog->GetSourceDir(), w.left.path());
            EXPECT_EQ(dialog->GetDestDir(), w.right.path());
            dialog->done(ModalResult::Ok);
        });
        w.window->actions().addBackup->trigger();
    }
    // The task file is reopened for reading, so the checks see what was written to disk.
    const TaskFile file(backupTaskFilePath(), TaskFile::OpenRead);
    ASSERT_EQ(file.TaskCount(), 1);
    EXPECT_EQ(file.tasks()[0].sourceFolder, w.left.path());
    EXPECT_EQ(file.tasks()[0].destFolder, w.right.path());
}

} // namespace
