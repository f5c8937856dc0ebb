// brindle's window with the real web module: the web engine stays out of the process until a web page or a
// document is shown, and the dock drives the web and document viewers.
#include "support/test_support.h"
#include "viewers/browser_module.h"
#include "viewers/browser_window.h"
#include "viewers/dock_preview.h"
#include "viewers/view_dispatch.h"
#include "window/file_manager_window.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// As brindle's main does before its application object exists (this runs before the test main).
const bool kSharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

bool engineInProcess()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The engine's browser inside a viewer window, found by class name (this test does not link the engine).
QWidget* browserIn(QWidget* window)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (QByteArrayView(child->metaObject()->className()) == "QWebEngineView")
            return child;
    }
    return nullptr;
}


// A page on screen: many nearly black and many nearly white pixels.
bool showsPage(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int dark = 0;
    int light = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const int gray = qGray(image.pixel(x, y));
            dark += gray < 20;
            light += gray > 235;
        }
    }
    return dark > 1000 && light > 1000;
}

const QByteArray kPage = "<html><body style='background:#fff;margin:0'>"
                         "<div style='background:#000;width:300px;height:150px'></div></body></html>";

class WebModuleTest : public testing::Test {
protected:
    static void SetUpTestSuite() { BrowserModule::setModuleFile(QStringLiteral(BRINDLE_WEB_MODULE)); }
};

} // namespace

TEST_F(WebModuleTest, TheEngineLoadsOnlyWhenAWebPageIsShownAndTheWebViewerShowsIt)
{
    TestDir files;
    const QString page = files.createFile("page.html", kPage);
    FileManagerWindow window(files.path(), files.path());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PreviewDock* dock = window.previewDock();
    dock->openAutoView();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Web);
    QTest::qWait(50);
    EXPECT_FALSE(engineInProcess());
    EXPECT_FALSE(BrowserModule::isLoaded());
    EXPECT_EQ(browserIn(dock->webViewer()), nullptr); // an empty frame

    dock->dispatch(page);
    EXPECT_TRUE(engineInProcess());
    ASSERT_NE(dock->webViewer()->viewer(), nullptr) << dock->webViewer()->failure().toStdString();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsPage(dock->webViewer()); }, 30000));
}
