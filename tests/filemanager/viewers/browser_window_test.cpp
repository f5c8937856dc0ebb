// The web and document viewer frames when the web module cannot be loaded: a message in the frame, never a
// crash, and the dock goes on working. (The real module is loaded in tests/filemanager/window.)
#include "filemanager/viewers/browser_module.h"
#include "filemanager/viewers/browser_window.h"
#include "filemanager/viewers/dock_preview.h"
#include "filemanager/viewers/view_dispatch.h"
#include "support/test_support.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

TEST(BrowserWindow, AModuleThatCannotBeLoadedLeavesAMessageInTheFrame)
{
    TestDir files;
    // Not a library at all: loading it fails.
    BrowserModule::setModuleFile(files.createFile("libbrindle_web.so", "not a library"));
    const QString page = files.createFile("page.html", "<p>x</p>");
    const QString pdf = files.createFile("a.pdf", "%PDF-1.4");

    QMainWindow window;
    window.setCentralWidget(new QWidget);
    window.resize(811, 683);
    auto* dock = new PreviewDock(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    BrowserWindow* web = dock->webViewer();
    EXPECT_EQ(web->windowTitle(), QStringLiteral("简易浏览器"));
    EXPECT_EQ(dock->documentViewer()->windowTitle(), QStringLiteral("office 文件浏览"));
    EXPECT_EQ(BrowserWindow(BrowserWindow::Kind::Web).size(), QSize(800, 430));
    EXPECT_EQ(BrowserWindow(BrowserWindow::Kind::Document).size(), QSize(696, 480));

    dock->dispatch(page); // auto view: the web viewer is docked and asked to show the page
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    EXPECT_EQ(web->viewer(), nullptr);
    EXPECT_FALSE(BrowserModule::isLoaded());
    auto* message = web->findChild<QLabel*>(QStringLiteral("browserFailure"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->text().contains(QStringLiteral("无法载入网页组件")));
    EXPECT_TRUE(message->text().contains(files.filePath("libbrindle_web.so"))) << message->text().toStdString();

    // The document viewer says the same, once; the dock's commands go on working around both frames.
    dock->viewerAction(ViewerIds::Document)->trigger();
    BrowserWindow* document = dock->documentViewer();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Document));
    EXPECT_FALSE(document->failure().isEmpty());
    dock->dispatch(pdf);
    dock->releaseFile();
    dock->fullScreenAction()->trigger();
    EXPECT_EQ(document->parentWidget(), nullptr);
    document->close();
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::None);
    EXPECT_EQ(document->findChildren<QLabel*>(QStringLiteral("browserFailure")).size(), 1);
}
