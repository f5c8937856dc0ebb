// brindle's window with the real web module: the web engine stays out of the process until a web page or a
// document is shown, and the dock drives the web and document viewers.
#include "support/test_support.h"
#include "viewers/browser_module.h"
#include "viewers/browser_window.h"
#include "viewers/dock_preview.h"
#include "viewers/view_dispatch.h"
#include "window/file_manager_window.h"
#include "window/window_settings.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QOpenGLContext>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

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

int browsersIn(QWidget* window)
{
    int count = 0;
    for (QWidget* child : window->findChildren<QWidget*>())
        count += QByteArrayView(child->metaObject()->className()) == "QWebEngineView";
    return count;
}

QUrl urlOf(QWidget* browser)
{
    return browser ? browser->property("url").toUrl() : QUrl();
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

// A small PDF file (one empty page), enough for the engine's PDF viewer to open.
const QByteArray kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                        "trailer<</Root 1 0 R>>\n%%EOF\n";

class WebModuleTest : public testing::Test {
protected:
    static void SetUpTestSuite() { BrowserModule::setModuleFile(QStringLiteral(BRINDLE_WEB_MODULE)); }

    // brindle's window on the test folder, shown; returns its dock.
    PreviewDock* openWindow()
    {
        m_window = std::make_unique<FileManagerWindow>(m_files.path(), m_files.path());
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return m_window->previewDock();
    }

    TestDir m_files;
    std::unique_ptr<FileManagerWindow> m_window;
};

} // namespace

TEST_F(WebModuleTest, TheEngineLoadsOnlyWhenAWebPageIsShownAndTheWebViewerShowsIt)
{
    const QString page = m_files.createFile("page.html", kPage);
    PreviewDock* dock = openWindow();
    // Opened at start by the options, the document and web viewers wait for a file too.
    m_window->settings()->openStartViewer(StartViewer::Document);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Document));
    m_window->settings()->openStartViewer(StartViewer::Web);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    dock->openAutoView();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Web);
    EXPECT_FALSE(engineInProcess());
    EXPECT_FALSE(BrowserModule::isLoaded());
    EXPECT_EQ(browserIn(dock->webViewer()), nullptr); // an empty frame
    // Nor is the shared OpenGL context made (as brindle's main does not ask for it): it would load the driver.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

    dock->dispatch(page);
    EXPECT_TRUE(engineInProcess());
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    ASSERT_NE(dock->webViewer()->viewer(), nullptr) << dock->webViewer()->failure().toStdString();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    // The web viewer starts in compact mode (its "全屏[&F]" checked, the address row hidden).
    QAction* compact = nullptr;
    for (QAction* action : dock->webViewer()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("全屏[&F]"))
            compact = action;
    }
    ASSERT_NE(compact, nullptr);
    EXPECT_TRUE(compact->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsPage(dock->webViewer()); }, 30000));
}

TEST_F(WebModuleTest, TheWebViewerKeepsItsPageInFullScreenAndIsLeftBlankWhenClosed)
{
    const QString page = m_files.createFile("page.html", kPage);
    PreviewDock* dock = openWindow();
    dock->openAutoView();
    dock->dispatch(page);
    BrowserWindow* web = dock->webViewer();
    const QUrl pageUrl = QUrl::fromLocalFile(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(web)) == pageUrl; }, 20000));

    dock->fullScreenAction()->trigger();
    EXPECT_EQ(web->parentWidget(), nullptr);
    EXPECT_TRUE(web->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::Web);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dock->currentHeight() == 0; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(web)) == pageUrl; }, 20000));

    // Minimised: docked again, still on the page.
    web->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Web));
    EXPECT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(web)) == pageUrl; }, 20000));

    // Closed: its pages are closed and one blank page is left.
    dock->fullScreenAction()->trigger();
    web->close();
    EXPECT_FALSE(web->isVisible());
    EXPECT_EQ(web->geometry(), QRect(10, 10, 390, 290));
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::None);
    EXPECT_TRUE(dock->toggleAction()->isChecked());
    EXPECT_EQ(browsersIn(web), 1);
    EXPECT_NE(urlOf(browserIn(web)), pageUrl);
}

TEST_F(WebModuleTest, TheDocumentViewerLetsGoOfItsFileWhenTheWindowAsksAndWhenClosed)
{
    const QString pdf = m_files.createFile("a.pdf", kPdf);
    PreviewDock* dock = openWindow();
    BrowserWindow* document = dock->documentViewer();
    dock->viewerAction(ViewerIds::Document)->trigger(); // chosen by its action: the engine is there at once
    ASSERT_NE(document->viewer(), nullptr) << document->failure().toStdString();
    EXPECT_TRUE(dock->isDocked(ViewerIds::Document));
    dock->dispatch(pdf); // not an auto-view kind, but the viewer's own action is checked
    const QUrl pdfUrl = QUrl::fromLocalFile(pdf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(document)) == pdfUrl; }, 20000));

    // The window's file commands release it: an empty browser, the same file not shown again.
    QWidget* before = browserIn(document);
    m_window->previewDock()->releaseFile();
    EXPECT_NE(browserIn(document), before);
    EXPECT_TRUE(urlOf(browserIn(document)).isEmpty());
    dock->dispatch(pdf);
    EXPECT_TRUE(urlOf(browserIn(document)).isEmpty());

    // Full screen and back: the document is shown again in a new browser.
    dock->fullScreenAction()->trigger();
    EXPECT_EQ(document->parentWidget(), nullptr);
    EXPECT_TRUE(document->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(document)) == pdfUrl; }, 20000));
    document->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(dock->isDocked(ViewerIds::Document));
    EXPECT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(document)) == pdfUrl; }, 20000));

    document->close();
    EXPECT_FALSE(document->isVisible());
    EXPECT_EQ(dock->dockedViewerId(), ViewerIds::None);
    EXPECT_TRUE(urlOf(browserIn(document)).isEmpty());
}

TEST_F(WebModuleTest, AViewerDraggedIntoOrOutOfTheDockReattachesAndOneMovedAloneDoesNot)
{
    const QString pdf = m_files.createFile("a.pdf", kPdf);
    const QString page = m_files.createFile("page.html", kPage);
    PreviewDock* dock = openWindow();
    const QPoint overThePanes = m_window->mapToGlobal(QPoint(300, 150));
    struct Case {
        int id;
        QString file;
    };
    for (const Case& c : { Case { ViewerIds::Document, pdf }, Case { ViewerIds::Web, page } }) {
        SCOPED_TRACE(c.id);
        auto* viewer = static_cast<BrowserWindow*>(dock->viewer(c.id));
        dock->viewerAction(c.id)->trigger();
        dock->dispatch(c.file);
        const QUrl url = QUrl::fromLocalFile(c.file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(viewer)) == url; }, 20000));

        // Out of the dock: a new browser, back on the same file.
        QWidget* before = browserIn(viewer);
        dock->beginDrag(viewer, overThePanes);
        dock->endDrag(overThePanes);
        ASSERT_EQ(viewer->parentWidget(), nullptr);
        EXPECT_NE(browserIn(viewer), before);
        EXPECT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(viewer)) == url; }, 20000));

        // Moved while floating, still floating: the browser stays.
        before = browserIn(viewer);
        dock->beginDrag(viewer, overThePanes);
        dock->endDrag(overThePanes + QPoint(40, 40));
        EXPECT_EQ(browserIn(viewer), before);

        // Into the collapsed dock: docked, a new browser again, on the file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dock->currentHeight() == 0; }, 3000));
        const QPoint onDock = dock->dropPreviewRect().topLeft() + QPoint(100, 0);
        dock->beginDrag(viewer, onDock);
        dock->endDrag(onDock);
        ASSERT_TRUE(dock->isDocked(c.id));
        EXPECT_NE(browserIn(viewer), before);
        EXPECT_TRUE(QTest::qWaitFor([&] { return urlOf(browserIn(viewer)) == url; }, 20000));
    }
}
