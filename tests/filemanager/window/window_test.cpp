// brindle's main window on the offscreen platform, over real folders.
#include "panes/local_pane.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "ui/file_clipboard.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"
#include "window/brindle_about_box.h"
#include "window/file_manager_window.h"
#include "window/ftp_tab.h"
#include "window/help_page.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs the event loop until the condition holds or the time is up; returns the condition.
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

// Uses lstat on the name's native bytes, so a name that is not valid UTF-8 can still be checked,
// and a symbolic link counts as present even when its target is gone.
bool exists(const QString& path)
{
    struct stat info { };
    return ::lstat(nameToBytes(path).constData(), &info) == 0;
}

QStringList entriesOf(const QString& folder)
{
    // Includes hidden entries and leaves out "." and "..", sorted by name, so two calls on an
    // unchanged folder give equal lists for before-and-after comparisons.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A shown window over two temporary folders, both lists filled.
struct WindowFixture {
    TestDir left;
    TestDir right;
    // Declared after both folders, so it is destroyed before them: the window goes away before its
    // temporary folders are removed.
    std::unique_ptr<FileManagerWindow> window;

    // Files are made before the window exists, so the first listing shows them: a.txt and b.txt on
    // the left, c.txt on the right.
    WindowFixture()
    {
        left.createFile(QStringLiteral("a.txt"), "left a");
        left.createFile(QStringLiteral("b.txt"), "left b");
        right.createFile(QStringLiteral("c.txt"), "right c");
        window = std::make_unique<FileManagerWindow>(left.path(), right.path());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A status panel holding its folder's display name is taken as the sign that the list has
        // been read; until then tests would see empty lists.
        EXPECT_TRUE(waitFor([this] {
            return window->statusText(0) == displayName(left.path())
                && window->statusText(1) == displayName(right.path());
        })) << "the lists were never filled";
    }

    LocalPane* leftPane() const { return window->leftPane(); }
    LocalPane* rightPane() const { return window->rightPane(); }

    // Gives a list the focus, as a click into it would (a dialog that was open may have taken the
    // window's activation with it).
    void enter(LocalPane* pane)
    {
        // Reactivation comes first because focus given to a view in an inactive window may not
        // make that list the active one.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        pane->view()->setFocus(Qt::MouseFocusReason);
        // The expected value is picked by comparing the pane pointer, so any pane other than the
        // left one is treated as the right one.
        const ActiveList wanted = pane == leftPane() ? ActiveList::Left : ActiveList::Right;
        EXPECT_TRUE(waitFor([&] { return window->activeList() == wanted; }));
    }
};

// What a menu, tool bar or strip shows, in order: a caption (with its key after a tab), "-" for a separator,
// "> title" for a sub-menu.
QStringList entries(const QList<QAction*>& actions)
{
    // The checks run in this order: separator first, then sub-menu, then shortcut. So an action
    // with both a sub-menu and a shortcut shows only as "> title". For example, 复制[&C] with Ctrl+C
    // becomes "复制[&C]\tCtrl+C".
    QStringList out;
    for (QAction* action : actions) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else if (action->menu())
            out << QStringLiteral("> ") + action->menu()->title();
        else if (action->shortcut().isEmpty())
            out << action->text();
        else
            out << action->text() + QLatin1Char('\t') + action->shortcut().toString();
    }
    return out;
}
} // namespace

TEST(FileManagerWindow, StartsAsDesignedWithBothPanesOnTheirFolders)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brindle"));
    // The window starts at a fixed 811 by 683 size, whatever the screen.
    EXPECT_EQ(w.size(), QSize(811, 683));
    EXPECT_EQ(f.leftPane()->folder(), f.left.path());
    EXPECT_EQ(f.rightPane()->folder(), f.right.path());
    // No list counts as active until one of them gets focus, so list commands have no target yet.
    EXPECT_EQ(w.activeList(), ActiveList::None);
    EXPECT_EQ(w.leftPanel()->width(), FileManagerWindow::kLeftDesignWidth);
    EXPECT_EQ(w.splitter()->handleWidth(), 3);
    EXPECT_EQ(w.buttonStrip()->width(), 40);
    EXPECT_EQ(w.leftTabs()->count(), 1);
    EXPECT_EQ(w.leftTabs()->tabText(0), QStringLiteral("本地"));
    ASSERT_EQ(w.rightTabs()->count(), 2);
    EXPECT_EQ(w.rightTabs()->tabText(0), QStringLiteral("本地"));
    EXPECT_EQ(w.rightTabs()->tabText(1), QStringLiteral("远程FTP"));
    EXPECT_EQ(w.ftpTab()->siteCombo()->placeholderText(), QStringLiteral("请选择站点或点击[连接]按钮"));
    EXPECT_EQ(w.ftpTab()->connectButton()->text(), QStringLiteral("连接"));
    // Status panels: half and half.
    EXPECT_EQ(w.statusPanel(0)->width(), w.statusBar()->width() / 2);
    // The view styles are one radio group, report view checked.
    EXPECT_TRUE(w.actions().reportView->isChecked());
    // The view styles are exclusive, so checking large icons must clear report view.
    w.actions().largeIcons->trigger();
    EXPECT_TRUE(w.actions().largeIcons->isChecked());
    EXPECT_FALSE(w.actions().reportView->isChecked());
}

TEST(FileManagerWindow, CloseCopyPaneThenF6GivesTwoEqualPanes)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    w.actions().closeCopyPane->trigger();
    // A collapsed panel may either keep a zero width or be hidden, so the wait accepts either
    // state before the splitter's first size is checked.
    ASSERT_TRUE(waitFor([&] { return w.leftPanel()->width() == 0 || !w.leftPanel()->isVisible(); }));
    EXPECT_EQ(w.splitter()->sizes().value(0), 0);

    QTest::keyClick(&w, Qt::Key_F6);
    // F6 reaches the same alignment as the menu command. The left panel must come back visible at
    // exactly half the window width.
    ASSERT_TRUE(waitFor([&] { return w.leftPanel()->isVisible() && w.leftPanel()->width() == w.width() / 2; }))
        << "left pane " << w.leftPanel()->width() << " of a window " << w.width() << " wide";

    // Again at another window width: always half of the current client width, an odd one rounded down.
    w.resize(901, 600);
    // Resizing is asynchronous on the platform, so the new width is awaited before aligning.
    // Example: 901 / 2 gives 450 in integer division.
    ASSERT_TRUE(waitFor([&] { return w.width() == 901; }));
    w.actions().alignPanes->trigger();
    EXPECT_TRUE(waitFor([&] { return w.leftPanel()->width() == 450; })) << w.leftPanel()->width();
}

TEST(FileManagerWindow, MenusToolBarAndStripHoldTheirEntriesInOrder)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    QHash<QString, QMenu*> menus;
    QStringList titles;
    // Only the top menus and their direct sub-menus are collected, keyed by title. Every top-level
    // action is assumed to carry a menu.
    for (QAction* top : w.menuBar()->actions()) {
        titles << top->menu()->title();
        menus.insert(top->menu()->title(), top->menu());
        for (QAction* inner : top->menu()->actions()) {
            if (inner->menu())
                menus.insert(inner->menu()->title(), inner->menu());
        }
    }
    EXPECT_EQ(titles,
        QStringList({ QStringLiteral("文件[&F]"), QStringLiteral("编辑[&E]"), QStringLiteral("查看[&V]"),
            QStringLiteral("快捷[&S]"), QStringLiteral("帮助[&H]") }));

    QStringList strip;
    // Children are read in creation order. A tool button counts by its tooltip, and any other
    // frame stands for a separator line.
    for (QObject* child : w.buttonStrip()->children()) {
        if (auto* button = qobject_cast<QToolButton*>(child))
            strip << button->toolTip();
        else if (qobject_cast<QFrame*>(child))
            strip << QStringLiteral("-");
    }
    QStringList toolBar;
    // Tool bar entries are compared by icon text, which differs from the menu captions, for
    // example 剪切 against 剪切[&T].
    for (QAction* action : w.mainToolBar()->actions())
        toolBar << (action->isSeparator() ? QStringLiteral("-") : action->iconText());

    // Each case pairs a label with what is shown and what is expected, so one loop can report
    // which menu differs.
    const struct {
        const char* name;
        QStringList shown;
        QStringList expected;
    } cases[] = {
        { "文件", entries(menus.value(QStringLiteral("文件[&F]"))->actions()),
            { "新建文件夹[&N]", "新建快捷方式[&S]", "-", "删除[&D]", "重命名[&M]", "属性[&R]", "-", "关闭[&C]" } },
        { "编辑", entries(menus.value(QStringLiteral("编辑[&E]"))->actions()),
            { "剪切[&T]\tCtrl+X", "复制[&C]\tCtrl+C", "粘贴[&P]\tCtrl+V", "-", "全部选定[&A]\tCtrl+A", "反向选择[&I]",
                "-", "向右复制[&R]", "向左复制[&L]", "向右自动更新[&Y]", "向左自动更新[&Z]", "自动双向更新...[&D]", "-",
                "添加备份文件夹[&B]", "管理备份设置[&S]" } },
        { "查看", entries(menus.value(QStringLiteral("查看[&V]"))->actions()),
            { "排列窗口[&W]\tF6", "关闭复制窗口[&C]", "-", "> 工具栏[&T]", "> 浏览窗口[&V]", "开关全屏浏览[&F]", "-",
                "大图标[&G]", "小图标[&M]", "列表[&L]", "详细列表[&D]", "-", "向上[&U]", "刷新[&R]", "-",
                "选项...[&O]" } },
        { "工具栏", entries(menus.value(QStringLiteral("工具栏[&T]"))->actions()),
            { "工具条[&T]", "快捷文件夹[&S]", "历史文件夹[&H]" } },
        { "快捷", entries(menus.value(QStringLiteral("快捷[&S]"))->actions()),
            { "> 快捷文件夹[&S]", "> 历史文件夹[&H]", "-", "添加为快捷文件夹[&A]", "-", "管理快捷文件夹...[&M]" } },
        { "帮助", entries(menus.value(QStringLiteral("帮助[&H]"))->actions()), { "帮助主题[&H]", "-", "关于...[&A]" } },
        { "tool bar", toolBar,
            { "新建文件夹", "-", "剪切", "复制", "粘贴", "删除", "-", "自动备份", "-", "属性", "管理快捷", "-",
                "浏览窗" } },
        { "strip", strip,
            { "向上", "-", "向左复制", "向右复制", "-", "向左自动更新", "向右自动更新", "自动双向更新", "-", "排列窗口",
                "关闭复制窗口" } },
    };
    // The name is streamed into the failure message so a mismatch points at its menu, tool bar or
    // strip.
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, c.expected) << c.name;

    // The two-way update's menu item runs the command (whose own caption is "自动双向更新.. [&D]"): with
    // the FTP page showing, the command says it cannot update an FTP site both ways.
    QAction* updateBothItem = nullptr;
    // The item is found by its menu caption. The command's own caption differs, so the item cannot
    // be matched by comparing texts with the command.
    for (QAction* item : menus.value(QStringLiteral("编辑[&E]"))->actions()) {
        if (item->text() == QStringLiteral("自动双向更新...[&D]"))
            updateBothItem = item;
    }
    ASSERT_NE(updateBothItem, nullptr);
    // The menu item's enabled state must match the command's.
    EXPECT_EQ(updateBothItem->isEnabled(), w.actions().updateBoth->isEnabled());
    // Index 1 is the FTP page, the case the two-way update refuses.
    w.rightTabs()->setCurrentIndex(1);
    QString said;
    {
        // The callback gets each modal that opens, keeps an OkBox's message and closes the modal
        // with done(1). The braces end the driver's life right after the trigger returns.
        ModalDriver driver([&](QWidget* modal) {
            if (auto* box = qobject_cast<OkBox*>(modal))
                said = box->banner()->message();
            qobject_cast<QDialog*>(modal)->done(1);
        });
        updateBothItem->trigger();
    }
    EXPECT_EQ(said, QStringLiteral("对不起！暂不支持FTP双向自动同步功能！"));
    // Back to the local page so the bar checks below run with the normal layout.
    w.rightTabs()->setCurrentIndex(0);

    // The bars' labels, and the three bars follow their check marks under 查看 ▸ 工具栏.
    EXPECT_NE(childWithText<QLabel>(w.quickFolderBar(), QStringLiteral("快捷: ")), nullptr);
    EXPECT_NE(childWithText<QLabel>(w.historyBar(), QStringLiteral("历史:  ")), nullptr);
    // Each bar starts checked and visible. Two triggers must hide it and then show it again, so a
    // toggle that only works one way fails.
    for (auto [toggle, bar] : { std::pair { w.actions().showToolBar, w.mainToolBar() },
             std::pair { w.actions().showQuickFolderBar, w.quickFolderBar() },
             std::pair { w.actions().showHistoryBar, w.historyBar() } }) {
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_TRUE(bar->isVisible());
        toggle->trigger();
        EXPECT_FALSE(bar->isVisible()) << toggle->text().toStdString();
        toggle->trigger();
        EXPECT_TRUE(bar->isVisible()) << toggle->text().toStdString();
    }
}

TEST(FileManagerWindow, ActiveListFollowsFocusAndPageChanges)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    ASSERT_EQ(w.activeList(), ActiveList::None);
    f.enter(f.leftPane());
    f.enter(f.rightPane());
    // Showing the FTP page makes the FTP list active, so no local pane is the target.
    w.rightTabs()->setCurrentIndex(1);
    EXPECT_EQ(w.activeList(), ActiveList::Ftp);
    EXPECT_EQ(w.activeLocalPane(), nullptr);
    // Returning to the local page gives back the right list, the one entered last, not None.
    w.rightTabs()->setCurrentIndex(0);
    EXPECT_EQ(w.activeList(), ActiveList::Right);
    EXPECT_EQ(w.activeLocalPane(), f.rightPane());
    f.enter(f.leftPane());
    EXPECT_EQ(w.activeLocalPane(), f.leftPane());
}

TEST(FileManagerWindow, ListCommandsDoNothingWhileNoListIsActive)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    TestDir elsewhere;
    // The file lies outside both panes and is placed on the clipboard as a copy (the false), so
    // the check below can see whether any command replaced it.
    const QString onClipboard = elsewhere.createFile(QStringLiteral("kept.txt"), "x");
    ASSERT_TRUE(PutFilesOnClipboard(&w, { onClipboard }, false));
    // A full selection of the two left files gives delete, cut and copy something to act on, if
    // they wrongly ignore that no list is active.
    f.leftPane()->selectAll();
    ASSERT_EQ(f.leftPane()->selectedPaths().size(), 2);
    const QStringList leftBefore = entriesOf(f.left.path());
    const QStringList rightBefore = entriesOf(f.right.path());

    // Any box a command opens is noted and closed, so a command that should have done nothing cannot hang.
    QStringList dialogs;
    // Every 20 ms, any modal present is recorded by class name and closed, so a wrongly opened
    // dialog neither blocks the loop nor goes unnoticed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogs << QString::fromLatin1(modal->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(0);
            else
                modal->close();
        }
    });
    closer.start(20);
    for (QAction* action : { w.actions().newFolder, w.actions().deleteItems, w.actions().rename, w.actions().cut,
             w.actions().copy, w.actions().paste })
        action->trigger();
    // One pass of the event loop lets queued work from the triggers run before the timer is
    // stopped.
    QCoreApplication::processEvents();
    closer.stop();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u',').toStdString();
    EXPECT_EQ(w.activeList(), ActiveList::None);
    EXPECT_EQ(entriesOf(f.left.path()), leftBefore);
    EXPECT_EQ(entriesOf(f.right.path()), rightBefore);
    EXPECT_FALSE(f.leftPane()->isEditing());
    EXPECT_FALSE(f.rightPane()->isEditing());
    QStringList paths;
    bool cut = true;
    // cut starts as true, so the later false proves that readFileList filled it from the
    // clipboard.
    ASSERT_TRUE(readFileList(QApplication::clipboard()->mimeData(), paths, cut)) << "the clipboard was replaced";
    EXPECT_EQ(paths, QStringList { onClipboard });
    EXPECT_FALSE(cut);

    // The same commands work once a list was entered: paste copies into the right list.
    f.enter(f.rightPane());
    w.actions().paste->trigger();
    EXPECT_TRUE(waitFor([&] { return exists(f.right.filePath(QStringLiteral("kept.txt"))); }));
}

TEST(FileManagerWindow, DeleteWithNothingSelectedSaysItFailed)
{
    WindowFixture f;
    f.enter(f.leftPane());
    // The selection is cleared after entering, because giving focus may select the current item.
    f.leftPane()->view()->clearSelection();
    ASSERT_TRUE(f.leftPane()->selectedPaths().isEmpty());
    QString shown;
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* box = qobject_cast<OkBox*>(modal);
            // A failing ASSERT inside the callback returns only from the lambda. The class name in
            // the message shows which modal came up instead.
            ASSERT_NE(box, nullptr) << modal->metaObject()->className();
            shown = box->banner()->message();
            box->done(1);
        });
        f.window->actions().deleteItems->trigger();
    }
    EXPECT_EQ(shown, QStringLiteral("对不起！删除文件时出错！"));
    // Nothing was deleted: both left files remain.
    EXPECT_EQ(entriesOf(f.left.path()).size(), 2);
}

TEST(FileManagerWindow, DeleteKeyAsksTheMenusQuestionBeforeTrashing)
{
    TestDir home;
    // The trash location comes from XDG_DATA_HOME. It is set before the window is built so that
    // deleted files land under this temporary home.
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    WindowFixture f;
    // The "no" pass runs first, so b.txt is still there for the "yes" pass.
    for (const bool yes : { false, true }) {
        SCOPED_TRACE(yes ? "yes" : "no");
        f.enter(f.leftPane());
        // b.txt becomes the current item, the one the Delete key acts on.
        ASSERT_TRUE(f.leftPane()->focusName(QStringLiteral("b.txt"), false));
        QString asked;
        {
            ModalDriver driver([&](QWidget* modal) {
                auto* box = qobject_cast<YesNoBox*>(modal);
                ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                asked = box->banner()->message();
                // The answer is given by clicking the box's own 是 or 否 button.
                childWithText<QPushButton>(box, yes ? QStringLiteral("是") : QStringLiteral("否"))->click();
            });
            QTest::keyClick(f.leftPane()->view(), Qt::Key_Delete);
        }
        EXPECT_EQ(asked, QStringLiteral("确实要把“b.txt”放入回收站吗？"));
        // The file must survive the "no" pass and be gone after "yes".
        EXPECT_EQ(exists(f.left.filePath(QStringLiteral("b.txt"))), !yes);
    }
    // The trashed file keeps its contents under the trash folder's files directory.
    EXPECT_EQ(readBytes(home.filePath(QStringLiteral("data/Trash/files/b.txt"))), "left b");
    // The left list drops the trashed name without a manual refresh.
    EXPECT_TRUE(waitFor([&] { return f.leftPane()->displayNames() == QStringList { QStringLiteral("a.txt") }; }));
}

TEST(FileManagerWindow, CutInTheLeftListAndPasteInTheRightMovesAndBothListsShowIt)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    f.enter(f.leftPane());
    ASSERT_TRUE(f.leftPane()->focusName(QStringLiteral("a.txt"), false));
    // Keyboard shortcuts are sent to the views themselves, the same path a user's keys take.
    QTest::keyClick(f.leftPane()->view(), Qt::Key_X, Qt::ControlModifier);
    f.enter(f.rightPane());
    QTest::keyClick(f.rightPane()->view(), Qt::Key_V, Qt::ControlModifier);

    // Both lists must update: the right one gains a.txt and the left one loses it.
    EXPECT_TRUE(waitFor([&] {
        return f.rightPane()->displayNames().contains(QStringLiteral("a.txt"))
            && !f.leftPane()->displayNames().contains(QStringLiteral("a.txt"));
    })) << "left "
        << f.leftPane()->displayNames().join(u',').toStdString() << "; right "
        << f.rightPane()->displayNames().join(u',').toStdString();
    // The moved file keeps its contents, and the source file is gone.
    EXPECT_EQ(readBytes(f.right.filePath(QStringLiteral("a.txt"))), "left a");
    EXPECT_FALSE(exists(f.left.filePath(QStringLiteral("a.txt"))));

    // The cut was consumed: a second paste into the left list brings nothing back.
    f.enter(f.leftPane());
    // A cut clipboard is used up by the first paste, so this paste must create nothing.
    w.actions().paste->trigger();
    QCoreApplication::processEvents();
    // Only b.txt remains on the left, so nothing was pasted back.
    EXPECT_EQ(entriesOf(f.left.path()), QStringList { QStringLiteral("b.txt") });
}

TEST(FileManagerWindow, StatusPanelsShowEachListsFolderAfterNavigation)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    // A folder whose name is not UTF-8 (GBK bytes of 测试) shows decoded.
    const QString raw = f.left.path() + QLatin1Char('/') + nameFromBytes("\xb2\xe2\xca\xd4");
    // mkdir takes the native bytes directly, because Qt's file functions would encode the name as
    // UTF-8.
    ASSERT_EQ(::mkdir(nameToBytes(raw).constData(), 0755), 0);
    const QString sub = f.right.createDir(QStringLiteral("sub"));

    ASSERT_TRUE(f.leftPane()->setFolder(raw));
    ASSERT_TRUE(f.rightPane()->setFolder(sub));
    // The status panel must show the decoded folder name, not the raw bytes.
    EXPECT_TRUE(waitFor([&] { return w.statusText(0) == f.left.path() + QStringLiteral("/测试"); }))
        << w.statusText(0).toStdString();
    EXPECT_TRUE(waitFor([&] { return w.statusText(1) == sub; })) << w.statusText(1).toStdString();

    // A single up command moves both panes to their parents, and each status panel follows.
    w.actions().up->trigger(); // both lists to their parents
    EXPECT_TRUE(waitFor([&] { return w.statusText(0) == f.left.path() && w.statusText(1) == f.right.path(); }));
    ::rmdir(nameToBytes(raw).constData()); // QTemporaryDir cannot remove a name that is not UTF-8
}

TEST(FileManagerWindow, NewFolderLeavesFolderWatchingAsItWas)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    f.enter(f.leftPane());
    QList<bool> changes;
    // Every autoRefreshChanged emission is recorded in order, so the exact suspend-and-resume
    // sequence can be checked.
    QObject::connect(&w, &FileManagerWindow::autoRefreshChanged, [&](bool on) { changes << on; });

    w.setFolderWatching(true);
    ASSERT_TRUE(waitFor([&] { return w.watchedFolder(0) == f.left.path(); }));
    // Emissions caused by turning watching on are dropped, so that only the new-folder command's
    // own emissions are compared.
    changes.clear();
    w.actions().newFolder->trigger();
    // Taken at once: the watcher's own later re-read of the folder toggles the flag again.
    const QList<bool> during = changes;
    EXPECT_EQ(during, QList<bool>({ false, true })) << "watching is suspended while the folder is made";
    EXPECT_TRUE(waitFor([&] { return f.leftPane()->isEditing(); })) << "the new folder's name is not being edited";
    // The new folder gets the default name 新建文件夹.
    EXPECT_TRUE(exists(f.left.filePath(QStringLiteral("新建文件夹"))));
    // Watching is back on after the command, and each pane still watches its own folder.
    EXPECT_TRUE(w.autoRefresh());
    EXPECT_EQ(w.watchedFolder(0), f.left.path());
    EXPECT_EQ(w.watchedFolder(1), f.right.path());

    w.setFolderWatching(false);
    changes.clear();
    // Entering the list again ends the rename of the first new folder, so the second command is
    // not blocked by an open editor.
    f.enter(f.leftPane()); // ends the editing of the first name
    w.actions().newFolder->trigger();
    // The default name is already taken, so the second folder gets the suffix 1.
    EXPECT_TRUE(waitFor([&] { return exists(f.left.filePath(QStringLiteral("新建文件夹1"))); }));
    // While watching is off, creating a folder neither suspends nor resumes it, so no signal is
    // emitted.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(w.autoRefresh());
    EXPECT_FALSE(w.isWatching(0));
}

TEST(FileManagerWindow, WatchingFollowsEachPanesFolderAndRefreshesItsList)
{
    WindowFixture f;
    FileManagerWindow& w = *f.window;
    w.setFolderWatching(true);
    // The file is written straight to disk, bypassing the panes, so only the watcher can make it
    // appear in the list.
    writeBytes(f.left.filePath(QStringLiteral("from elsewhere.txt")), "x");
    EXPECT_TRUE(waitFor([&] { return f.leftPane()->displayNames().contains(QStringLiteral("from elsewhere.txt")); }))
        << "a file made by another program never appeared";

    const QString sub = f.left.createDir(QStringLiteral("sub"));
    // Navigating must move only the left watcher to the subfolder. The right one keeps watching
    // its own folder, and a change there still refreshes the right list.
    ASSERT_TRUE(f.leftPane()->setFolder(sub));
    EXPECT_TRUE(waitFor([&] { return w.watchedFolder(0) == sub; }));
    EXPECT_EQ(w.watchedFolder(1), f.right.path()) << "navigating the left pane touched the right watcher";
    writeBytes(f.right.filePath(QStringLiteral("new.txt")), "y");
    EXPECT_TRUE(waitFor([&] { return f.rightPane()->displayNames().contains(QStringLiteral("new.txt")); }));

    // One call turns off watching for both panes.
    w.setFolderWatching(false);
    EXPECT_FALSE(w.isWatching(0));
    EXPECT_FALSE(w.isWatching(1));
}

TEST(FileManagerWindow, AboutOpensTheAboutBox)
{
    WindowFixture f;
    QString opened;
    {
        ModalDriver driver([&](QWidget* modal) {
            // The class name is recorded for any modal, so a wrong dialog shows up in the
            // comparison below.
            opened = QString::fromLatin1(modal->metaObject()->className());
            if (auto* box = qobject_cast<BrindleAboutBox*>(modal))
                box->buttonBar()->buttons().first()->click();
        });
        f.window->actions().about->trigger();
    }
    EXPECT_EQ(opened, QStringLiteral("BrindleAboutBox"));
}

namespace {
// Catches file URLs that would otherwise go to the desktop's browser. It needs Q_OBJECT and the
// moc include at the end, because the handler is reached by its slot name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};
} // namespace

TEST(FileManagerWindow, HelpOpensTheHelpPageInTheBrowser)
{
    WindowFixture f;
    UrlCatcher catcher;
    // While this handler is registered, help's request for a file URL is delivered to the
    // catcher's "open" slot instead of opening a real browser. It is removed again straight after
    // the trigger.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    f.window->actions().help->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Exactly one URL must be requested, and it must name a help.html file that exists on disk.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls[0].toLocalFile().endsWith(QStringLiteral("help.html")));
    EXPECT_TRUE(QFileInfo(catcher.urls[0].toLocalFile()).isFile());
}

#include "window_test.moc"
