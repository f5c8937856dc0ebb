// Renders the web viewer (two pages, the address row shown) and its two dialogs to PNG files, for a person to
// look at. Usage: brindle_web_screenshots OUTPUT_FOLDER
#include "filemanager/viewers/web/favourites.h"
#include "filemanager/viewers/web/favourites_dialog.h"
#include "filemanager/viewers/web/internet_options_dialog.h"
#include "filemanager/viewers/web/tools/engine_tool_start.h"
#include "filemanager/viewers/web/web_page_host.h"
#include "filemanager/viewers/web/web_viewer.h"
#include "ui/tab_strip.h"
#include "ui/tools/window_shot.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

const char kSamplePage[] = R"(<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>备份说明</title>
<style>body{font-family:"Noto Sans CJK SC",sans-serif;margin:20px;color:#223}h2{color:#2f5d8a}
td,th{border:1px solid #aab;padding:4px 10px}table{border-collapse:collapse}</style></head><body>
<h2>每日备份</h2><p>每天 16:00 自动备份“项目”文件夹，保留最新的 5 个压缩文件。</p>
<table><tr><th>任务</th><th>方式</th><th>时间</th></tr><tr><td>项目</td><td>压缩备份</td><td>每天 16:00</td></tr>
<tr><td>照片</td><td>同步</td><td>每周五 16:00</td></tr></table></body></html>)";

} // namespace

int main(int argc, char** argv)
{
    prepareEngineTool();
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();
    QTemporaryDir home;
    qputenv("BRINDLE_HOME", home.path().toLocal8Bit());
    writeFavourite(favouritesFolder(), QStringLiteral("备份说明"), QStringLiteral("https://www.example.org/backup"));
    writeFavourite(favouritesFolder() + QStringLiteral("/工具"), QStringLiteral("示例网站"),
        QStringLiteral("https://www.example.org/"));

    WebViewer viewer;
    viewer.setCompactMode(false);
    viewer.show();
    WebPageHost* host = viewer.pageHost();
    auto loaded = [host](int index) {
        return QTest::qWaitFor([host, index] { return host->page(index).progress == 100; }, 20000);
    };
    shots.check(loaded(0));
    host->newPage();
    host->currentView()->setHtml(
        QString::fromUtf8(kSamplePage), QUrl(QStringLiteral("file:///home/user/备份说明.html")));
    shots.check(loaded(1));
    host->makeCurrent(0);
    host->tabStrip()->setCurrentIndex(0);
    QTest::qWait(300); // the engine paints its frame after the load is reported
    shots.shoot(&viewer, QStringLiteral("brindle_web_viewer"));
    // As it sits in the preview dock: compact, the height the dock starts with.
    viewer.setCompactMode(true);
    viewer.resize(WebViewer::kWidth, 250);
    host->tabStrip()->setCurrentIndex(1);
    viewer.show(); // shoot() hid it: the engine draws again only for a shown page
    QTest::qWait(1000);
    shots.shoot(&viewer, QStringLiteral("brindle_web_viewer_compact"));

    FavouritesDialog favourites(favouritesFolder());
    shots.shoot(&favourites, QStringLiteral("brindle_web_favourites_dialog"));
    InternetOptionsDialog options(viewer.settings(), host->page(0).address);
    shots.shoot(&options, QStringLiteral("brindle_web_internet_options"));
    return shots.exitCode();
}
