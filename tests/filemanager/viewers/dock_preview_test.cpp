// The preview dock in a real main window on the offscreen platform: the view actions and their menus,
// auto view by file kind, the toggle, full screen, and viewers that are minimised or closed.
#include "filemanager/viewers/dock_preview.h"
#include "filemanager/viewers/picture_viewer.h"
#include "filemanager/viewers/text_viewer.h"
#include "filemanager/viewers/view_dispatch.h"
#include "filemanager/viewers/zip_viewer.h"
#include "support/test_support.h"

#include <QAction>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// With BRINDLE_SCREENSHOTS set to a folder, the picture is kept there for a person to look at.
void keepPicture(QWidget* widget, const QString& name)
{
    const QByteArray folder = qgetenv("BRINDLE_SCREENSHOTS");
    if (!folder.isEmpty())
        widget->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
}

QStringList captions(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// A main window with the dock, shown, with a few files to preview.
class DockTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.setCentralWidget(new QWidget);
        window.resize(811, 683);
        dock = new PreviewDock(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "jpeg");
        picture = files.createFile("photo.jpg", jpeg);
        otherPicture = files.createFile("other.jpg", jpeg);
        text = files.createFile("notes.txt", "hello dock");
    }

    // The window's central area once the window has laid it out after the dock collapsed, on screen.
    QRect centralAreaWithoutDock()
    {
        QWidget* central = window.centralWidget();
        EXPECT_TRUE(QTest::qWaitFor([&] { return central->geometry().bottom() == window.height() - 1; }, 3000));
        return QRect(window.mapToGlobal(central->pos()), central->size());
    }

    // The dock's height once the window has laid it out.
    bool settlesAt(int height)
    {
        return QTest::qWaitFor([&] { return dock->currentHeight() == height; }, 3000);
    }

    TestDir files;
    QMainWindow window;
    PreviewDock* dock = nullptr;
    QString picture;
    QString otherPicture;
    QString text;
};

} // namespace

TEST_F(DockTest, ActionsMenusAndToolButtonCarryTheirCaptionsInOrder)
{
    EXPECT_EQ(captions(dock->viewerMenu()),
        (QStringList { "自动浏览[&A]", "-", "文本浏览[&T]", "图片浏览[&P]", "网页浏览[&W]", "Ole文件浏览[&O]",
            "压缩文件浏览[&Z]", "-", "开关浏览窗[&C]" }));
    EXPECT_EQ(dock->viewerMenu()->title(), QStringLiteral("浏览窗口[&V]"));
    QToolButton* button = dock->createToolButton(&window);
    EXPECT_EQ(button->text(), QStringLiteral("浏览窗"));
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_EQ(captions(button->menu()),
        (QStringList { "自动浏览[&A]", "-", "图片浏览[&P]", "文本浏览[&T]", "网页浏览[&W]", "Ole文件浏览[&O]",
            "压缩文件浏览[&Z]", "-", "开关全屏浏览[&F]" }));
    EXPECT_EQ(dock->autoAction()->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_TRUE(dock->autoAction()->isChecked());
    EXPECT_EQ(dock->pictureViewer()->windowTitle(), QStringLiteral("图片浏览"));

    // One radio group: choosing a view unchecks the others.
    dock->viewerAction(ViewerIds::Text)->trigger();
    EXPECT_TRUE(dock->viewerAction(ViewerIds::Text)->isChecked());
    EXPECT_FALSE(dock->autoAction()->isChecked());
    QTest::keyClick(&window, Qt::Key_F7);
    EXPECT_TRUE(dock->autoAction()->isChecked());
    EXPECT_FALSE(dock->viewerAction(ViewerIds::Text)->isChecked());
}

TEST_F(DockTest, AutoViewDocksTheViewerOfEachKindAndTheDockStaysOpen)
{
    EXPECT_TRUE(settlesAt(88)); // the design height, holding nothing
    dock->dispatch(text);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Text));
    EXPECT_TRUE(dock->textViewer()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dock->textViewer()->textBox()->toPlainText() == "hello dock"; }));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Text);
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight));

    dock->dispatch(picture);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Picture));
    EXPECT_EQ(dock->pictureViewer()->CurrentFileName(), picture);
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Picture);
    EXPECT_FALSE(dock->isDocked(ViewerIds::Text));
    EXPECT_FALSE(dock->textViewer()->isVisible());
    EXPECT_EQ(dock->textViewer()->geometry(), QRect(10, 10, 390, 290));
    EXPECT_EQ(dock->currentHeight(), PreviewDock::kStartDockHeight);

    // Files no viewer shows change nothing.
    dock->dispatch(files.createFile("song.mp3", "x"));
    dock->dispatch(files.createFile("tool.exe", "x"));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Picture);
    EXPECT_TRUE(dock->pictureViewer()->isVisible());
    EXPECT_EQ(dock->pictureViewer()->CurrentFileName(), picture);
}

TEST_F(DockTest, AKindLeftOutOfAutoViewIsNotShownEvenByAVisibleViewer)
{
    dock->dispatch(picture);
    ASSERT_TRUE(dock->pictureViewer()->isVisible());
    dock->setAutoViewKinds(kDefaultAutoViewKinds & ~autoViewBit(ViewerIds::Picture));
    dock->dispatch(otherPicture);
    EXPECT_EQ(dock->pictureViewer()->CurrentFileName(), picture);

    // A viewer chosen by its own action is updated while it is visible.
    dock->viewerAction(ViewerIds::Picture)->trigger();
    dock->dispatch(otherPicture);
    EXPECT_EQ(dock->pictureViewer()->CurrentFileName(), otherPicture);
    dock->dispatch(text); // text viewer hidden, its action not chosen
    EXPECT_FALSE(dock->textViewer()->isVisible());
}

TEST_F(DockTest, TheToggleCollapsesTheDockThenReopensAutoView)
{
    dock->dispatch(picture);
    ASSERT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    QSignalSpy released(dock, &PreviewDock::fileReleaseRequested);
    dock->toggleAction()->trigger();
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(dock->currentHeight(), 0);
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::None);
    EXPECT_TRUE(dock->toggleAction()->isChecked());

    // Collapsed: clicking files opens nothing.
    dock->dispatch(text);
    EXPECT_FALSE(dock->textViewer()->isVisible());
    EXPECT_EQ(dock->currentHeight(), 0);

    dock->toggleAction()->trigger();
    EXPECT_TRUE(dock->autoAction()->isChecked());
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    EXPECT_FALSE(dock->pictureViewer()->isVisible());
    dock->dispatch(text);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Text));
}

TEST_F(DockTest, FullScreenFloatsTheViewerAndMinimisingDocksItAgain)
{
    dock->viewerAction(ViewerIds::Picture)->trigger();
    ASSERT_TRUE(dock->isDocked(ViewerIds::Picture));
    ASSERT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    dock->fullScreenAction()->trigger();
    PictureViewer* viewer = dock->pictureViewer();
    EXPECT_EQ(viewer->parentWidget(), nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(dock->currentHeight(), 0);
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Picture);

    viewer->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Picture));
    EXPECT_FALSE(viewer->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    EXPECT_TRUE(dock->viewerAction(ViewerIds::Picture)->isChecked());

    // After full screen the toggle docks the viewer whose action is still checked.
    dock->fullScreenAction()->trigger();
    ASSERT_EQ(dock->currentHeight(), 0);
    dock->toggleAction()->trigger();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Picture));
    EXPECT_TRUE(dock->viewerAction(ViewerIds::Picture)->isChecked());
}

TEST_F(DockTest, ClosingAFloatingViewerHidesItAndChecksTheToggle)
{
    dock->viewerAction(ViewerIds::Zip)->trigger();
    dock->fullScreenAction()->trigger();
    ZipViewer* viewer = dock->zipViewer();
    ASSERT_TRUE(viewer->isVisible());
    viewer->close();
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::None);
    EXPECT_TRUE(dock->toggleAction()->isChecked());
    // Never destroyed: it can be opened again.
    dock->viewerAction(ViewerIds::Zip)->trigger();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Zip));
    EXPECT_TRUE(viewer->isVisible());
}

TEST_F(DockTest, AWindowTooLowForTheDockHalvesIt)
{
    dock->viewerAction(ViewerIds::Picture)->trigger();
    ASSERT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    window.resize(811, 400);
    EXPECT_TRUE(settlesAt(200));
    EXPECT_EQ(dock->dockHeight(), PreviewDock::kStartDockHeight); // not a choice of the user's
}

TEST_F(DockTest, DraggingTheSplitterSetsTheHeightTheDockReturnsTo)
{
    dock->viewerAction(ViewerIds::Picture)->trigger();
    ASSERT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    const QRect dockRect = dock->dockWidget()->geometry();
    const QPoint grip(dockRect.center().x(), dockRect.top() - 2); // the separator above the dock
    // Through the window system, as a real drag arrives.
    QWindow* handle = window.windowHandle();
    QTest::mouseMove(handle, grip);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    for (int step = 10; step <= 60; step += 10)
        QTest::mouseMove(handle, grip - QPoint(0, step));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 60));
    ASSERT_TRUE(settlesAt(PreviewDock::kStartDockHeight + 60));
    EXPECT_EQ(dock->dockHeight(), PreviewDock::kStartDockHeight + 60);

    dock->toggle();
    ASSERT_EQ(dock->currentHeight(), 0);
    dock->viewerAction(ViewerIds::Text)->trigger();
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight + 60));
}

TEST_F(DockTest, TheGripDragsTheDockedViewerOutAndTheDockCollapses)
{
    dock->viewerAction(ViewerIds::Text)->trigger();
    ASSERT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
    TextViewer* viewer = dock->textViewer();
    QWidget* grip = dock->dockGrip();
    ASSERT_TRUE(grip->isVisible());
    ASSERT_GT(grip->height(), 100);
    keepPicture(&window, QStringLiteral("brindle_dock_grip.png"));
    // Through the window system, as a real drag arrives.
    QWindow* handle = window.windowHandle();
    const QPoint start = grip->mapTo(&window, grip->rect().center());

    // A press that slips less than the drag distance is a click: nothing moves.
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(1, -1));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(1, -1));
    EXPECT_TRUE(dock->isDocked(ViewerIds::Text));
    EXPECT_FALSE(dock->isDragging());

    const QPoint end(300, 120); // over the panes, well away from the dock
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(handle, start + (end - start) * step / 5);
    // While it is dragged the viewer stays docked and the outline shows the window it will become: the dock
    // holds a viewer, so the dock itself takes no drop.
    EXPECT_TRUE(dock->isDragging());
    EXPECT_TRUE(dock->isDocked(ViewerIds::Text));
    EXPECT_TRUE(dock->dragOutline()->isVisible());
    const QPoint endOnScreen = window.mapToGlobal(end);
    EXPECT_EQ(dock->dragOutline()->geometry(), QRect(endOnScreen - QPoint(10, 10), QSize(390, 290)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);

    EXPECT_FALSE(dock->isDragging());
    EXPECT_FALSE(dock->dragOutline()->isVisible());
    EXPECT_EQ(viewer->parentWidget(), nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->geometry(), QRect(endOnScreen - QPoint(10, 10), QSize(390, 290)));
    EXPECT_TRUE(settlesAt(0));
    EXPECT_EQ(dock->dockHeight(), PreviewDock::kStartDockHeight);

    // The toggle then docks the viewer whose action is still checked.
    dock->toggleAction()->trigger();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Text));
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
}

TEST_F(DockTest, AFloatingViewerDropsOnlyOntoAnEmptyDockAndWithinItsReach)
{
    dock->viewerAction(ViewerIds::Picture)->trigger();
    dock->fullScreenAction()->trigger(); // floats it; the dock collapses
    ASSERT_TRUE(settlesAt(0));
    PictureViewer* viewer = dock->pictureViewer();
    ASSERT_EQ(viewer->parentWidget(), nullptr);

    // The collapsed dock lies along the bottom of the window's central area.
    const QRect central = centralAreaWithoutDock();
    const QPoint onDock(central.center().x(), central.bottom() + 1);
    EXPECT_EQ(dock->dropPreviewRect(), QRect(QPoint(central.left(), central.bottom() + 1), QSize(window.width(), 200)));
    struct Case {
        const char* where;
        QPoint at;
        bool docks;
    };
    const Case cases[] = {
        { "on the dock's line", onDock, true },
        { "10 pixels above it", onDock - QPoint(0, 10), true },
        { "11 pixels above it", onDock - QPoint(0, 11), false },
        { "9 pixels below it", onDock + QPoint(0, 9), true },
        { "10 pixels below it", onDock + QPoint(0, 10), false },
        { "beside the window", QPoint(central.right() + 20, onDock.y()), false },
    };
    dock->beginDrag(viewer, central.center());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(dock->acceptsDrop(c.at), c.docks);
        dock->dragTo(c.at);
        EXPECT_EQ(
            dock->dragOutline()->isVisible() && dock->dragOutline()->geometry() == dock->dropPreviewRect(), c.docks);
    }
    dock->endDrag(onDock + QPoint(0, 5));
    EXPECT_TRUE(dock->isDocked(ViewerIds::Picture));
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight));

    // With a viewer docked the dock takes no other: the dragged viewer stays where it floats.
    viewer->hide();
    dock->viewerAction(ViewerIds::Text)->trigger();
    dock->fullScreenAction()->trigger();
    dock->viewerAction(ViewerIds::Zip)->trigger();
    TextViewer* text = dock->textViewer();
    text->show();
    text->setGeometry(10, 10, 390, 290);
    const QPoint onOpenDock = dock->dockWidget()->mapToGlobal(dock->dockWidget()->rect().center());
    EXPECT_FALSE(dock->acceptsDrop(onOpenDock));
    dock->beginDrag(text, onOpenDock);
    dock->endDrag(onOpenDock);
    EXPECT_EQ(text->parentWidget(), nullptr);
    EXPECT_EQ(text->geometry(), QRect(10, 10, 390, 290));
    EXPECT_TRUE(dock->isDocked(ViewerIds::Zip));
}

TEST_F(DockTest, AFloatingViewerMovedByItsTitleBarDocksWhenTheButtonIsLetGoOverTheDock)
{
    dock->viewerAction(ViewerIds::Text)->trigger();
    dock->fullScreenAction()->trigger();
    ASSERT_TRUE(settlesAt(0));
    TextViewer* viewer = dock->textViewer();
    viewer->showNormal();
    viewer->setGeometry(10, 10, 390, 290);
    const QRect central = centralAreaWithoutDock();
    const QPoint onDock(central.center().x(), central.bottom() + 1);

    // A window manager moves the window while the button is held; the program sees the moves only.
    QWindow* handle = window.windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(200, 100));
    QCursor::setPos(central.center());
    viewer->move(100, 100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dock->isDragging(); }, 3000));
    EXPECT_FALSE(dock->dragOutline()->isVisible()) << "away from the dock the window shows where it goes";
    QCursor::setPos(onDock);
    viewer->move(300, onDock.y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dock->dragOutline()->isVisible(); }, 3000));
    EXPECT_EQ(dock->dragOutline()->geometry(), dock->dropPreviewRect());
    EXPECT_FALSE(dock->isDocked(ViewerIds::Text)) << "nothing docks before the button is let go";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dock->isDocked(ViewerIds::Text); }, 3000));
    EXPECT_FALSE(dock->isDragging());
    EXPECT_FALSE(dock->dragOutline()->isVisible());
    EXPECT_TRUE(settlesAt(PreviewDock::kStartDockHeight));
}
