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
#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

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
