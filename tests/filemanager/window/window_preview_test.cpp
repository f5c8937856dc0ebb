// brindle's window with its preview dock, on the offscreen platform over a real folder: moving the focus in a
// list previews the file by its kind, and the 查看 menu and the tool bar carry the dock's commands.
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

} // namespace

TEST(WindowPreview, FocusMovingInAListPreviewsTextThenPictureInTheDock)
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

    ASSERT_TRUE(window.leftPane()->focusName("a.txt", false));
    ASSERT_TRUE(waitFor([&] { return dock->isDocked(ViewerIds::Text) && dock->textViewer()->isVisible(); }));
    EXPECT_EQ(dock->textViewer()->textBox()->toPlainText(), QStringLiteral("preview me"));
    // The dock opens at its height, or as high as the panes above it let it be.
    EXPECT_TRUE(waitFor([&] { return dock->currentHeight() > 88; }));
    const int open = dock->currentHeight();
    EXPECT_LE(open, PreviewDock::kStartDockHeight);

    // The arrow keys move the focus as well.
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
    QAbstractItemView* list = window.leftPane()->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->currentIndex()).center());
    EXPECT_TRUE(waitFor([&] { return dock->isDocked(ViewerIds::Picture) && dock->pictureViewer()->isVisible(); }));

    QTest::keyClick(window.leftPane()->view(), Qt::Key_Down); // c.mp3: no viewer for it
    EXPECT_TRUE(waitFor([&] { return window.leftPane()->focusedPath().endsWith("c.mp3"); }));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Picture);
    EXPECT_EQ(dock->pictureViewer()->CurrentFileName(), picture);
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
