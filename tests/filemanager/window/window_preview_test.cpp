// brindle's window with its preview dock, on the offscreen platform over a real folder: choosing a file in a
// list (a click, or an arrow key let go) previews it by its kind, and the 查看 menu and the tool bar carry the
// dock's commands.
#include "panes/folder_model.h"
#include "panes/local_pane.h"
#include "support/test_support.h"
#include "util/native_name.h"
#include "viewers/dock_preview.h"
#include "viewers/picture_viewer.h"
#include "viewers/text_viewer.h"
#include "viewers/view_dispatch.h"
#include "window/file_manager_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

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

QByteArray jpeg()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg");
    return data;
}

QPoint rowCentre(LocalPane* pane, const QString& rawName)
{
    QAbstractItemView* list = pane->view();
    return list->visualRect(list->model()->index(pane->model()->rowOfName(rawName), 0)).center();
}

void sendKey(QWidget* to, QEvent::Type type, Qt::Key key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(to, &event);
    QCoreApplication::processEvents();
}

} // namespace

TEST(WindowPreview, ChoosingFilesInAListPreviewsTextThenPictureInTheDock)
{
    TestDir left;
    TestDir right;
    const QString text = left.createFile("a.txt", "preview me");
    const QString picture = left.createFile("b.jpg", jpeg());
    left.createFile("c.mp3", "x");
    FileManagerWindow window(left.path(), right.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitFor([&] { return window.statusText(0) == displayName(left.path()); }));
    PreviewDock* dock = window.previewDock();
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(dock->autoAction()->isChecked());

    // A click on a file that is not yet selected (clicking a selected one would start a rename).
    ASSERT_TRUE(window.leftPane()->focusName("c.mp3", false));
    QAbstractItemView* list = window.leftPane()->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(window.leftPane(), "a.txt"));
    ASSERT_TRUE(waitFor([&] { return dock->isDocked(ViewerIds::Text) && dock->textViewer()->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return dock->textViewer()->textBox()->toPlainText() == "preview me"; }));
    // The dock opens at its height, or as high as the panes above it let it be.
    EXPECT_TRUE(waitFor([&] { return dock->currentHeight() > 88; }));
    const int open = dock->currentHeight();
    EXPECT_LE(open, PreviewDock::kStartDockHeight);

    // An arrow key chooses the file it moves to.
    window.leftPane()->view()->setFocus();
    QTest::keyClick(window.leftPane()->view(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return dock->pictureViewer()->CurrentFileName() == picture; }));
    EXPECT_TRUE(dock->isDocked(ViewerIds::Picture));
    EXPECT_FALSE(dock->textViewer()->isVisible());
    EXPECT_EQ(dock->currentHeight(), open);

    // Collapsed and opened again on auto view: a click on the focused file shows it although the focus stays.
    dock->toggle();
    dock->toggle();
    ASSERT_TRUE(dock->autoAction()->isChecked());
    ASSERT_FALSE(dock->pictureViewer()->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
    EXPECT_TRUE(waitFor([&] { return dock->isDocked(ViewerIds::Picture) && dock->pictureViewer()->isVisible(); }));

    QTest::keyClick(window.leftPane()->view(), Qt::Key_Down); // c.mp3: no viewer for it
    EXPECT_TRUE(waitFor([&] { return window.leftPane()->focusedPath().endsWith("c.mp3"); }));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Picture);
    EXPECT_EQ(dock->pictureViewer()->CurrentFileName(), picture);
}

// Holding an arrow key down repeats press and release pairs marked as repeats, each moving the focus: none of
// them loads a file; letting the key go previews the file the focus ended on. In both kinds of list view.
TEST(WindowPreview, AHeldArrowKeyPreviewsOnlyWhereItIsLetGo)
{
    TestDir left;
    TestDir right;
    for (int i = 0; i < 20; ++i)
        left.createFile(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "text");
    FileManagerWindow window(left.path(), right.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    LocalPane* pane = window.leftPane();
    ASSERT_TRUE(waitFor([&] { return pane->displayNames().size() == 20; }));
    PreviewDock* dock = window.previewDock();
    TextViewer* viewer = dock->textViewer();

    struct Run {
        ViewStyle style;
        const char* from;
        Qt::Key key;
        const char* to;
    };
    for (const Run& run : { Run { ViewStyle::Report, "f00.txt", Qt::Key_Down, "f19.txt" },
             Run { ViewStyle::List, "f19.txt", Qt::Key_Up, "f00.txt" } }) {
        SCOPED_TRACE(run.to);
        pane->setViewStyle(run.style);
        ASSERT_TRUE(pane->focusName(run.from, false));
        pane->view()->setFocus(Qt::OtherFocusReason);
        const QString before = viewer->path(); // nothing yet, then the first run's last file
        QWidget* list = pane->view();
        sendKey(list, QEvent::KeyPress, run.key, false);
        for (int i = 0; i < 18; ++i) {
            sendKey(list, QEvent::KeyRelease, run.key, true);
            sendKey(list, QEvent::KeyPress, run.key, true);
        }
        ASSERT_EQ(pane->focusedPath(), left.filePath(run.to));
        EXPECT_EQ(viewer->path(), before);
        sendKey(list, QEvent::KeyRelease, run.key, false);
        EXPECT_TRUE(waitFor([&] { return viewer->path() == left.filePath(run.to); }));
        EXPECT_TRUE(dock->isDocked(ViewerIds::Text));
    }

    // A click previews the clicked file at once.
    QTest::mouseClick(pane->view()->viewport(), Qt::LeftButton, {}, rowCentre(pane, "f07.txt"));
    EXPECT_EQ(viewer->path(), left.filePath("f07.txt"));
}

TEST(WindowPreview, TheViewMenuAndTheToolBarCarryTheDockCommands)
{
    TestDir left;
    FileManagerWindow window(left.path(), left.path());
    PreviewDock* dock = window.previewDock();
    EXPECT_EQ(window.viewerMenu()->actions(), dock->viewerMenu()->actions());
    EXPECT_TRUE(window.actions().viewerToggle->isEnabled());
    EXPECT_EQ(window.actions().viewerFullScreen, dock->fullScreenAction());
    auto* button = qobject_cast<QToolButton*>(window.mainToolBar()->widgetForAction(dock->toggleAction()));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("浏览窗"));
    EXPECT_EQ(button->menu(), dock->dropDownMenu());

    // Starting a rename lets the viewers free the file first.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy released(dock, &PreviewDock::fileReleaseRequested);
    left.createFile("r.txt", "x");
    window.leftPane()->reread();
    ASSERT_TRUE(waitFor([&] { return window.leftPane()->focusName("r.txt", false); }));
    window.leftPane()->view()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return window.activeList() == ActiveList::Left; }));
    window.actions().rename->trigger();
    EXPECT_EQ(released.count(), 1);
}
