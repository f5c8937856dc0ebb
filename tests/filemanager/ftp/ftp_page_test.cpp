// The FTP list on the main window's "远程FTP" page: its sites, the connect button and the window's own
// commands (select, delete, rename, new folder, view styles) while the FTP list is the active one.
#include "ftp/ftp_connect_dialog.h"
#include "ftp/ftp_list_view.h"
#include "ftp_list_helpers.h"
#include "ftp_test_server.h"
#include "panes/local_pane.h"
#include "storage/data_folder.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/backup_task_manager.h"
#include "ui/banner.h"
#include "ui/file_clipboard.h"
#include "ui/framed_dialog.h"
#include "ui/task_dialog.h"
#include "window/file_manager_window.h"
#include "window/ftp_tab.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// With BRINDLE_SCREENSHOTS set to a folder, the picture is kept there for the documentation.
void keepPicture(QWidget* widget, const QString& name)
{
    const QByteArray folder = qgetenv("BRINDLE_SCREENSHOTS");
    if (!folder.isEmpty())
        widget->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
}

} // namespace

TEST(FtpPage, ListsTheSavedSitesConnectsAndRunsTheWindowsCommandsOnTheServer)
{
    TestDir root;
    root.createFile("readme.txt", "r");
    root.createDir("photos");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    FtpSite saved;
    saved.Name = "office";
    saved.Host = "ftp.office.example";
    saved.Port = 21;
    saved.User = "anna";
    saved.Password = "pw";
    ASSERT_TRUE(FtpSiteFile::saveSites(dataFilePath("FtpSet.dat"), { saved }));

    TestDir left;
    TestDir right;
    FileManagerWindow window(left.path(), right.path());
    window.resize(900, 560);
    window.show();
    FtpListView* list = window.ftpList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(window.ftpTab()->listArea()->isAncestorOf(list));
    list->setClientOptions(server.clientOptions());
    window.rightTabs()->setCurrentWidget(window.ftpTab());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "office");
    keepPicture(&window, "brindle_ftp_sites.png");

    ModalDriver dialog([&](QWidget* widget) {
        auto* connect = qobject_cast<FtpConnectDialog*>(widget);
        ASSERT_NE(connect, nullptr);
        connect->hostEdit()->setText(server.host());
        connect->portEdit()->setText(QString::number(server.port()));
        connect->userEdit()->setText(server.user());
        connect->passwordEdit()->setText(server.password());
        keepPicture(connect, "ftp_connect_dialog.png");
        pressButton(connect, QStringLiteral("确定"));
    });
    ASSERT_TRUE(window.ftpTab()->connectButton()->isEnabled());
    window.ftpTab()->connectButton()->click();
    ASSERT_TRUE(waitIdle(*list));
    ASSERT_EQ(list->mode(), FtpListView::Mode::Folder);
    EXPECT_EQ(window.statusText(1), list->path());
    EXPECT_EQ(window.ftpTab()->siteCombo()->currentText(), list->path());
    keepPicture(&window, "brindle_ftp_folder.png");

    // The window's new-folder and delete commands act on the server while the FTP list is active.
    window.actions().newFolder->trigger();
    ASSERT_TRUE(waitIdle(*list));
    EXPECT_TRUE(QFileInfo(root.filePath("新建文件夹")).isDir());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == "readme.txt");
    ModalDriver yes([](QWidget* box) { pressButton(box, QStringLiteral("是")); });
    window.actions().deleteItems->trigger();
    ASSERT_TRUE(waitIdle(*list));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("readme.txt")));

    // The window's rename edits the caption in place; the new text renames the folder on the server.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == "photos")
            list->setCurrentItem(list->topLevelItem(i));
    }
    window.actions().rename->trigger();
    ASSERT_TRUE(list->isEditing());
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("pictures");
    // What Return in the editor does (offscreen, the window is never the active one that gets the key).
    emit list->itemDelegate()->commitData(editor);
    emit list->itemDelegate()->closeEditor(editor);
    ASSERT_TRUE(waitIdle(*list));
    EXPECT_TRUE(QFileInfo(root.filePath("pictures")).isDir());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("photos")));

    // The page's up button goes back to the site list, which now holds the saved site and the new one.
    window.ftpTab()->upButton()->click();
    ASSERT_TRUE(waitIdle(*list));
    EXPECT_EQ(list->mode(), FtpListView::Mode::Sites);
    EXPECT_EQ(window.ftpTab()->siteCombo()->currentText(), QString());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), server.host());
}

TEST(FtpPage, AClickIntoTheFtpListMakesItTheListTheCommandsWorkOn)
{
    TestDir root;
    root.createFile("a.txt", "a");
    root.createFile("b.txt", "b");
    root.createDir("photos");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    TestDir left;
    left.createFile("local1.txt", "1");
    left.createFile("local2.txt", "2");
    TestDir right;
    FileManagerWindow window(left.path(), right.path());
    window.resize(900, 560);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    FtpListView* list = window.ftpList();
    list->setClientOptions(server.clientOptions());
    window.rightTabs()->setCurrentWidget(window.ftpTab());
    ASSERT_NO_FATAL_FAILURE(connectTo(*list, server.host(), server.port(), server.user(), server.password()));
    LocalPane* local = window.leftPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return local->displayNames().size() == 2; }, 10000));

    // The user works in the left list, then clicks into the server's list.
    local->view()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.activeList() == ActiveList::Left; }, 10000));
    const auto clickInto = [&](QAbstractItemView* view) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, view->viewport()->height() - 5));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.activeList() == ActiveList::Ftp; }, 10000));
    };
    clickInto(list);

    // 全部选定 and 反向选择 work on the server's entries ("..", the way up, is no entry); the left list keeps
    // its selection.
    local->view()->clearSelection();
    window.actions().selectAll->trigger();
    EXPECT_EQ(list->selectedItems().size(), 3);
    EXPECT_TRUE(local->selectedPaths().isEmpty());
    window.actions().invertSelection->trigger();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    itemNamed(*list, "a.txt")->setSelected(true);
    window.actions().invertSelection->trigger();
    QStringList selected;
    for (const FtpListView::Entry& entry : list->entries(true))
        selected << entry.name;
    EXPECT_EQ(selected, (QStringList { "photos", "b.txt" }));

    // Paste needs a local list: with the FTP list active it does nothing.
    ASSERT_TRUE(PutFilesOnClipboard(&window, { left.filePath("local1.txt") }, false));
    window.actions().paste->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(left.path()).entryList(QDir::Files), (QStringList { "local1.txt", "local2.txt" }));

    // The view styles reach the FTP list too; a click into its icon view keeps it the active list.
    window.actions().largeIcons->trigger();
    EXPECT_EQ(list->viewStyle(), ViewStyle::LargeIcons);
    QAbstractItemView* icons = list->shownView();
    ASSERT_NE(icons, list);
    EXPECT_TRUE(icons->isVisible());
    keepPicture(&window, "brindle_ftp_large_icons.png");
    local->view()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.activeList() == ActiveList::Left; }, 10000));
    clickInto(icons);

    // Delete asks the server's question and deletes there, never in the left folder.
    list->clearSelection();
    itemNamed(*list, "b.txt")->setSelected(true);
    QString asked;
    {
        ModalDriver yes([&](QWidget* box) {
            asked = qobject_cast<FramedDialog*>(box)->banner()->message();
            pressButton(box, QStringLiteral("是"));
        });
        window.actions().deleteItems->trigger();
        ASSERT_TRUE(waitIdle(*list));
    }
    EXPECT_EQ(asked, QStringLiteral("你确认要删除远程计算机上的文件吗？"));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("b.txt")));
    EXPECT_EQ(QDir(left.path()).entryList(QDir::Files), (QStringList { "local1.txt", "local2.txt" }));

    // Rename edits the caption in the view shown.
    list->setCurrentItem(itemNamed(*list, "a.txt"));
    window.actions().rename->trigger();
    EXPECT_TRUE(list->isEditing());
    auto* editor = icons->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("c.txt");
    emit icons->itemDelegate()->commitData(editor);
    emit icons->itemDelegate()->closeEditor(editor);
    ASSERT_TRUE(waitIdle(*list));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("c.txt")));

    window.actions().reportView->trigger();
    EXPECT_EQ(list->shownView(), list);
    EXPECT_FALSE(icons->isVisible());
}

TEST(FtpPage, AddBackupUploadsToTheConnectedSitesCurrentFolder)
{
    TestDir root;
    root.createDir("photos/2024");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    TestDir left;
    TestDir right;
    FileManagerWindow window(left.path(), right.path());
    window.show();
    FtpListView* list = window.ftpList();
    list->setClientOptions(server.clientOptions());
    window.rightTabs()->setCurrentWidget(window.ftpTab());

    // On the site list there is no remote folder yet: the destination stays empty, the mode local.
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TaskDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
            EXPECT_EQ(dialog->GetDestDir(), "");
            EXPECT_EQ(dialog->GetSyncMode(), 0);
            EXPECT_EQ(dialog->m_destHostEdit->text(), "");
            dialog->done(ModalResult::Cancel);
        });
        window.actions().addBackup->trigger();
    }

    ASSERT_NO_FATAL_FAILURE(connectTo(*list, server.host(), server.port(), server.user(), server.password()));
    const QString home = list->path();
    list->changeFolder(home.endsWith('/') ? home + "photos/2024" : home + "/photos/2024");
    ASSERT_TRUE(waitIdle(*list));
    ASSERT_TRUE(list->path().endsWith("/photos/2024")) << list->path().toStdString();
    // Values typed for another connection (one that then failed) are not the connected site.
    list->setHost("other.example");
    list->setPassword("typed-later");

    {
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TaskDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
            EXPECT_EQ(dialog->GetSourceDir(), left.path());
            EXPECT_EQ(dialog->GetDestDir(), list->path());
            EXPECT_EQ(dialog->GetSyncMode(), 2);
            EXPECT_EQ(dialog->m_destHostEdit->text(), server.host());
            EXPECT_EQ(dialog->m_destPortEdit->text(), QString::number(server.port()));
            EXPECT_EQ(dialog->m_destUserEdit->text(), server.user());
            EXPECT_EQ(dialog->m_destPasswordEdit->text(), server.password());
            dialog->done(ModalResult::Ok);
        });
        window.actions().addBackup->trigger();
    }
    const TaskFile file(backupTaskFilePath(), TaskFile::OpenRead);
    ASSERT_EQ(file.TaskCount(), 1);
    const BackupTask& task = file.tasks()[0];
    EXPECT_EQ(task.SyncMode, 2);
    EXPECT_EQ(task.sourceFolder, left.path());
    EXPECT_EQ(task.destFolder, list->path());
    EXPECT_EQ(task.destSite.host, server.host());
    EXPECT_EQ(quint16(task.destSite.port), server.port());
    EXPECT_EQ(task.destSite.user, server.user());
    EXPECT_EQ(task.destSite.password, server.password());
}
