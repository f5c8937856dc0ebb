// The web viewer window: its menu, compact mode, the start page, showing files, reattaching and favourites.
#include "filemanager/viewers/web/favourites.h"
#include "filemanager/viewers/web/web_page_host.h"
#include "filemanager/viewers/web/web_settings.h"
#include "filemanager/viewers/web/web_viewer.h"
#include "filemanager/viewers/zip_fixture.h"
#include "support/test_support.h"
#include "ui/tab_strip.h"
#include "util/native_name.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Polls for up to 15 seconds until the current page has this title and has finished loading, so a
// title seen part way through a load does not count. The index check covers the case where no page
// is current, for example after every page has been closed. It returns false on timeout, so
// callers wrap it in ASSERT or EXPECT.
bool waitForTitle(WebViewer& viewer, const QString& title)
{
    return QTest::qWaitFor(
        [&] {
            const int i = viewer.pageHost()->currentIndex();
            return i >= 0 && viewer.pageHost()->page(i).title == title && viewer.pageHost()->page(i).progress == 100;
        },
        15000);
}

// The captions are compared as one ordered list, so moving, adding or dropping any menu or toolbar
// action fails the test, and so does changing its text or accelerator.
TEST(WebViewer, MenuHoldsTheCommandsInOrder)
{
    WebViewer viewer;
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("简易浏览器"));
    EXPECT_EQ(viewer.size(), QSize(800, 430));
    EXPECT_EQ(viewer.advancedMenu()->title(), QStringLiteral("高级[&M]"));
    QStringList captions;
    // Separators become "-" so that where they sit is checked along with the captions.
    for (const QAction* action : viewer.advancedMenu()->actions())
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions,
        QStringList({ "关闭当前页[&C]", "关闭所有页[&E]", "-", "添加到收藏夹[&A]", "管理收藏夹...[&O]", "-",
            "属性...[&R]", "另存为...[&S]", "页面设置...[&U]", "打印[&P]", "打印预览...[&V]", "-", "全选[&A]",
            "复制[&C]", "-", "Internet选项...[&I]", "-", "联系我们[&T]", "关于...[&H]" }));
    EXPECT_FALSE(viewer.aboutAction()->isEnabled());
    QStringList tools;
    for (const QAction* action : viewer.toolBar()->actions())
        tools.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(tools, QStringList({ "后退[&B]", "前进[&F]", "停止[&S]", "刷新[&R]", "-", "新建页面[&N]" }));
    EXPECT_EQ(viewer.fullScreenAction()->text(), QStringLiteral("全屏[&F]"));
    EXPECT_EQ(viewer.fullScreenAction()->shortcut(), QKeySequence(Qt::Key_F11));
}

// A newly shown viewer starts in compact mode. The full-screen action is checked and the host's
// address row is hidden, and exactly one page loads the start page from WebSettings::kStartPage.
TEST(WebViewer, OpensTheLocalStartPageInCompactMode)
{
    WebViewer viewer;
    viewer.show();
    EXPECT_TRUE(viewer.isCompactMode());
    EXPECT_TRUE(viewer.fullScreenAction()->isChecked());
    EXPECT_FALSE(viewer.pageHost()->isAddressRowShown());
    ASSERT_EQ(viewer.pageHost()->pageCount(), 1);
    // Loading is asynchronous, so the title is waited for before the address is compared.
    EXPECT_TRUE(waitForTitle(viewer, QStringLiteral("起始页")));
    EXPECT_EQ(viewer.pageHost()->page(0).address, QString::fromLatin1(WebSettings::kStartPage));
}

// Compact mode, the checked state of the full-screen action and the hidden address row change
// together, whether the key or the action is used.
TEST(WebViewer, F11TogglesTheAddressRow)
{
    WebViewer viewer;
    viewer.show();
    viewer.activateWindow();
    // The window has to be active before the key click, so that the F11 shortcut reaches it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
    QTest::keyClick(&viewer, Qt::Key_F11);
    EXPECT_FALSE(viewer.isCompactMode());
    EXPECT_TRUE(viewer.pageHost()->isAddressRowShown());
    EXPECT_FALSE(viewer.fullScreenAction()->isChecked());
    viewer.fullScreenAction()->trigger();
    EXPECT_TRUE(viewer.isCompactMode());
    EXPECT_FALSE(viewer.pageHost()->isAddressRowShown());
}

// Shows a file whose name bytes are not valid UTF-8, then checks that reattaching returns to it
// and that the two ways of closing all pages differ.
TEST(WebViewer, ShowsAFileByItsOwnBytesAndReattachesToIt)
{
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    // The name is built from raw bytes and turned into a QString with nameFromBytes, so the viewer
    // has to map it back to the same bytes to open the file.
    const QByteArray raw = nameToBytes(dir.path()) + "/\xb2\xe2\xca\xd4.html";
    ASSERT_TRUE(writeRaw(raw, "<html><head><meta charset=utf-8><title>本地页</title></head><body>x</body></html>"));
    const QString path = nameFromBytes(raw);
    WebViewer viewer;
    viewer.show();
    viewer.showFile(path);
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("本地页")));
    const QString address = viewer.pageHost()->page(0).address;
    // Each raw name byte is expected as its own percent escape, which shows the address was made
    // from the file's bytes and not from a re-encoded name.
    EXPECT_TRUE(address.endsWith(QStringLiteral("/%B2%E2%CA%D4.html"))) << address.toStdString();

    // With a second, blank page open and the file's page current, reattach must end with a single
    // page showing the file again.
    viewer.pageHost()->newPage();
    viewer.pageHost()->makeCurrent(0);
    viewer.reattach();
    ASSERT_EQ(viewer.pageHost()->pageCount(), 1);
    EXPECT_TRUE(waitForTitle(viewer, QStringLiteral("本地页")));

    // closeAllPages leaves no pages and an empty tab strip. Triggering the close-all action from
    // that state instead ends with one page.
    viewer.closeAllPages();
    EXPECT_EQ(viewer.pageHost()->pageCount(), 0);
    EXPECT_EQ(viewer.pageHost()->tabStrip()->count(), 0);
    viewer.closeAllAction()->trigger();
    EXPECT_EQ(viewer.pageHost()->pageCount(), 1);
}

TEST(WebViewer, AnAddressTypedInCompactModeOpensOnEnterAndEachCurrentPageShowsItsAddress)
{
    TestDir dir;
    const QString first = dir.createFile("first.html", "<html><head><title>第一页</title></head><body>1</body></html>");
    const QString second
        = dir.createFile("second.html", "<html><head><title>第二页</title></head><body>2</body></html>");
    WebViewer viewer;
    viewer.show();
    ASSERT_TRUE(viewer.isCompactMode());
    QLineEdit* edit = viewer.addressEdit();
    ASSERT_EQ(edit->objectName(), QStringLiteral("edtUrl"));
    // Compact mode hides only the page host's address row, so the viewer's own edit stays usable.
    EXPECT_TRUE(edit->isVisible()) << "compact mode hides only the page host's row";
    const auto* label = qobject_cast<QLabel*>(edit->parentWidget()->findChild<QLabel*>());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("地址:"));

    // Typed, not opened until Enter.
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("起始页")));
    edit->clear();
    // The text is only typed here. The next check proves the page still shows the start page until
    // Enter is pressed.
    QTest::keyClicks(edit, QUrl::fromLocalFile(first).toString());
    EXPECT_EQ(viewer.pageHost()->page(0).address, QString::fromLatin1(WebSettings::kStartPage));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("第一页")));
    EXPECT_EQ(viewer.pageHost()->pageCount(), 1) << "the current page, not a new one";

    // A bare path is read as an address too (the same reading as the host's address row).
    edit->setText(second);
    // The keypad Enter key opens the address just as Return does.
    QTest::keyClick(edit, Qt::Key_Enter);
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("第二页")));

    // Making a page current shows its address; a new blank page shows none.
    viewer.newPageAction()->trigger();
    // A new blank page has no address, so the edit is cleared when that page becomes current.
    EXPECT_TRUE(edit->text().isEmpty());
    viewer.pageHost()->makeCurrent(0);
    // Switching back shows the stored address, which is the file URL form of the bare path typed
    // earlier.
    EXPECT_EQ(edit->text(), QUrl::fromLocalFile(second).toString());

    // A file shown in the current page (as the dock sends it) shows its address as well.
    viewer.showFile(first);
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("第一页")));
    EXPECT_EQ(edit->text(), QUrl::fromLocalFile(first).toString());
}

TEST(WebViewer, FavouriteIsWrittenAndListedInTheMenu)
{
    WebViewer viewer;
    viewer.show();
    // Without a title nothing is written.
    viewer.pageHost()->newPage();
    // A page with no title gives an empty path, meaning no favourite file is written.
    EXPECT_TRUE(viewer.addFavourite().isEmpty());

    viewer.pageHost()->currentView()->setHtml(QStringLiteral("<html><head><title>a/../b</title></head></html>"),
        QUrl(QStringLiteral("https://fav.example/")));
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("a/../b")));
    const QString path = viewer.addFavourite();
    // Slashes in the title become underscores. "a/../b" therefore gives "a_.._b.url" directly
    // inside favouritesFolder(), and the title cannot reach another folder.
    EXPECT_EQ(path, favouritesFolder() + QStringLiteral("/a_.._b.url"));
    EXPECT_FALSE(favouriteAddress(path).isEmpty());

    viewer.rebuildFavouritesMenu();
    QStringList texts;
    QAction* item = nullptr;
    for (QAction* action : viewer.favouritesMenu()->actions()) {
        texts.append(action->text());
        if (action->text() == QStringLiteral("a_.._b.url"))
            item = action;
    }
    ASSERT_NE(item, nullptr) << texts.join(QLatin1Char('|')).toStdString();
    // The add action stays first and the favourite files follow, each listed by its file name.
    EXPECT_EQ(texts.first(), QStringLiteral("添加到收藏夹[&A]"));

    // Choosing it opens its address in the current page.
    writeBytes(path, "[InternetShortcut]\r\nURL=data:text/html,<title>fav</title>\r\n");
    item->trigger();
    EXPECT_TRUE(waitForTitle(viewer, QStringLiteral("fav")));
}

// The picture on a local page must render, while neither its inline title change nor its request
// for the neighbouring file may run.
TEST(WebViewer, ALocalPageShowsItsPicturesButRunsNoScripts)
{
    // A page previewed from disk may come from anywhere, and the engine lets local pages read the files
    // beside them: its scripts must not run (or they could read a file and send it away).
    TestDir dir;
    dir.createFile(QStringLiteral("secret.txt"), "key");
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("picture.png"))));
    const QString page = dir.createFile(QStringLiteral("page.html"),
        "<html><head><title>start</title></head><body style='margin:0;background:#fff'>"
        "<img src='picture.png' width=200 height=200><script>"
        "document.title = 'ran';"
        "const x = new XMLHttpRequest(); x.onload = () => { document.title = 'read:' + x.responseText; };"
        "x.open('GET', 'secret.txt'); x.send();"
        "</script></body></html>");
    WebViewer viewer;
    viewer.resize(500, 400);
    viewer.show();
    viewer.showFile(page);
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("start")));
    QWebEngineView* view = viewer.pageHost()->currentView();
    const bool red = QTest::qWaitFor(
        [&] {
            const QImage shot = view->grab().toImage();
            // The width check waits until the view has been laid out. Pixel (50, 50) then lies
            // inside the 200×200 picture, which sits at the corner because the body margin is 0.
            return shot.width() > 100 && shot.pixelColor(50, 50) == QColor(Qt::red);
        },
        15000);
    EXPECT_TRUE(red) << "the page's picture is not shown";
    // The title still being "start" shows that neither the inline script nor the request's handler
    // ran.
    EXPECT_EQ(viewer.pageHost()->page(0).title, QStringLiteral("start"));

    // Pages that are not local files keep their scripts.
    viewer.pageHost()->currentView()->setHtml(QStringLiteral("<title>a</title><script>document.title='b'</script>"));
    EXPECT_TRUE(waitForTitle(viewer, QStringLiteral("b")));
}

// The page commands open no dialog on a blank page. Once the page has an address, properties and
// save-as open their dialogs.
TEST(WebViewer, PageCommandsActOnlyOnAPageWithAnAddress)
{
    WebViewer viewer;
    viewer.show();
    // Records and closes every modal dialog a command opens.
    QStringList opened;
    QTimer watcher;
    watcher.setInterval(5);
    // The 5 ms timer records and rejects every modal dialog, so a command that calls exec()
    // returns and the test keeps going.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened.append(dialog->windowTitle());
            dialog->reject();
        }
    });
    watcher.start();
    const QList<QAction*> commands = { viewer.propertiesAction(), viewer.saveAsAction(), viewer.pageSetupAction(),
        viewer.printAction(), viewer.printPreviewAction() };

    viewer.pageHost()->newPage();
    for (QAction* command : commands)
        command->trigger();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char('|')).toStdString();

    // A data: URL counts as an address for these commands.
    viewer.pageHost()->navigate(QStringLiteral("data:text/html,<title>addressed</title>"));
    ASSERT_TRUE(waitForTitle(viewer, QStringLiteral("addressed")));
    viewer.propertiesAction()->trigger();
    viewer.saveAsAction()->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QStringLiteral("属性"));
    EXPECT_EQ(opened[1], QStringLiteral("另存为"));
}

} // namespace
