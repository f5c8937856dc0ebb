// The window with its quick folders, folder history and options, on the offscreen platform over real
// folders and real settings files in the test's data folder.
#include "filemanager/settings/folder_bars.h"
#include "filemanager/settings/folder_history.h"
#include "filemanager/settings/list_look.h"
#include "filemanager/settings/options_dialog.h"
#include "panes/local_pane.h"
#include "storage/data_folder.h"
#include "storage/ini_file.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/button_bar.h"
#include "util/native_name.h"
#include "window/file_manager_window.h"
#include "window/window_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QString optionsFile()
{
    return dataFilePath("BROPTION.INI");
}

// A window over two temporary folders, shown (which applies the options and fills the bars).
struct Shown {
    TestDir left;
    TestDir right;
    std::unique_ptr<FileManagerWindow> window;

    void show()
    {
        window = std::make_unique<FileManagerWindow>(left.path(), right.path());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    int leftWidth() const { return window->splitter()->sizes().at(0); }
    bool gridLinesShown() const
    {
        const QList<QTableView*> lists = window->leftPane()->findChildren<QTableView*>();
        return !lists.isEmpty() && showsGridLines(lists.first());
    }
};
} // namespace

TEST(WindowOptions, AFirstStartWithoutTheFileThenOptionsOk)
{
    Shown s;
    s.show();
    // Design layout, no folder watching, the copy defaults.
    EXPECT_EQ(s.leftWidth(), FileManagerWindow::kLeftDesignWidth);
    EXPECT_FALSE(s.window->autoRefresh());
    EXPECT_FALSE(s.window->isWatching(0));
    const CopySettings copy = s.window->settings()->copySettings();
    EXPECT_TRUE(copy.copyAnswer);
    EXPECT_FALSE(copy.defaultCompare);
    EXPECT_EQ(copy.compareFlags, 1);
    EXPECT_EQ(s.window->settings()->autoViewKinds(), AutoViewKinds {});

    ASSERT_TRUE(s.window->actions().options->isEnabled());
    ModalDriver ok([](QWidget* modal) {
        auto* dialog = qobject_cast<OptionsDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->gridLinesCheck()->setChecked(true);
        dialog->askCompareCheck()->setChecked(false);
        dialog->twoPanesCheck()->setChecked(false);
        childWithText<QPushButton>(dialog->buttonBar(), "确定")->click();
    });
    s.window->actions().options->trigger();
    EXPECT_TRUE(QFileInfo::exists(optionsFile()));
    // Watching, grid lines and the compare default at once; the single pane waits for the next start.
    EXPECT_TRUE(s.window->autoRefresh());
    EXPECT_TRUE(waitFor([&] { return s.window->isWatching(0) && s.window->isWatching(1); }));
    EXPECT_TRUE(s.gridLinesShown());
    EXPECT_TRUE(s.window->settings()->copySettings().defaultCompare);
    EXPECT_EQ(s.leftWidth(), FileManagerWindow::kLeftDesignWidth);
}

TEST(WindowOptions, TheStartUpPartAtTheFirstShow)
{
    struct Case {
        const char* name;
        QByteArray file;
        bool bothPanes;
        bool gridLines;
    };
    const std::vector<Case> cases {
        // The compare dialog's keys alone: two panes, watching on, every other default.
        { "only the File section", "[File]\r\nCompareType=2\r\nDefaultCompare=1\r\n", true, false },
        { "one pane, grid lines", "[Start]\r\nShowTwoWindows=0\r\n[File]\r\nShowgridLine=1\r\n", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(optionsFile(), c.file);
        Shown s;
        s.show();
        if (c.bothPanes)
            EXPECT_EQ(s.leftWidth(), s.window->width() / 2);
        else
            EXPECT_EQ(s.leftWidth(), 0);
        EXPECT_TRUE(s.window->autoRefresh());
        EXPECT_TRUE(waitFor([&] { return s.window->watchedFolder(1) == s.right.path(); }));
        EXPECT_EQ(s.gridLinesShown(), c.gridLines);
    }
}

TEST(WindowQuickFolders, ChoosingAFolderWithNoListEnteredMovesTheRightPane)
{
    TestDir places;
    const QString there = places.createDir("there");
    const QString gone = places.createDir("gone");
    writeBytes(dataFilePath("ShortDir.ini"), QString("[ShortCut]\r\n0=%1\r\n1=%2\r\n").arg(there, gone).toUtf8());
    Shown s;
    s.show();
    FolderBars* bars = s.window->settings()->folderBars();
    ASSERT_EQ(bars->quickActions().size(), 2);
    ASSERT_EQ(s.window->activeList(), ActiveList::None);

    // A sub-menu entry does nothing while no list is active.
    bars->quickActions().at(0)->trigger();
    EXPECT_EQ(s.window->leftPane()->folder(), s.left.path());
    EXPECT_EQ(s.window->rightPane()->folder(), s.right.path());
    EXPECT_EQ(s.window->activeList(), ActiveList::None);

    // The bar's item makes the right list active first.
    s.window->quickFolderCombo()->activated(0);
    EXPECT_EQ(s.window->activeList(), ActiveList::Right);
    EXPECT_TRUE(waitFor([&] { return s.window->rightPane()->folder() == there; }));
    EXPECT_EQ(s.window->leftPane()->folder(), s.left.path());

    // The menu now goes to the active list; a stored folder that is gone gets the path error.
    s.window->setActiveList(ActiveList::Left);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    QString error;
    ModalDriver pathError([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        error = box->text();
        box->accept();
    });
    bars->quickActions().at(1)->trigger();
    EXPECT_EQ(error, QString("Error setting path: \"%1\"").arg(gone));
    EXPECT_EQ(s.window->leftPane()->folder(), s.left.path());
    bars->quickActions().at(0)->trigger();
    EXPECT_TRUE(waitFor([&] { return s.window->leftPane()->folder() == there; }));
}

TEST(WindowQuickFolders, AddAndUsesReachTheFiles)
{
    Shown s;
    s.left.createFile("a.txt", "a");
    s.show();
    const BrindleActions& a = s.window->actions();
    // No list active: nothing to add, nothing recorded.
    a.addQuickFolder->trigger();
    a.copy->trigger();
    EXPECT_EQ(s.window->quickFolderCombo()->count(), 0);

    s.window->setActiveList(ActiveList::Left);
    a.addQuickFolder->trigger();
    a.addQuickFolder->trigger();
    EXPECT_EQ(IniFile(dataFilePath("ShortDir.ini")).readInteger("Count", "Count", 0), 2);
    a.copy->trigger();
    a.cut->trigger();
    s.window->setActiveList(ActiveList::Right);
    a.paste->trigger();
    emit s.window->leftPane()->shellRun(s.left.path() + "/", "a.txt");

    s.window.reset(); // the history is saved when the window goes
    FolderHistory history;
    history.load(dataFilePath(FolderHistory::kFileName));
    const QList<HistoryEntry> best = history.entries().mid(0, 3);
    const QList<HistoryEntry> expected { { s.left.path(), 2 }, { s.right.path(), 1 }, { s.left.path() + "/", 1 } };
    EXPECT_EQ(best, expected);
}
