// Renders brindle's main window for a person to look at: the window over two folders with a few files, its
// 文件, 编辑 and 查看 menus open, the about box, and the window previewing a zip archive and a rich-text file
// in its dock. Usage: brindle_window_screenshots OUTPUT_FOLDER
#include "engine/zip_archive.h"
#include "panes/local_pane.h"
#include "ui/dialog_font.h"
#include "ui/translations.h"
#include "viewers/dock_preview.h"
#include "viewers/text_viewer.h"
#include "viewers/view_dispatch.h"
#include "viewers/zip_viewer.h"
#include "window/brindle_about_box.h"
#include "window/file_manager_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {
QDir g_output;
int g_failures = 0;

void settle(int ms = 300)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The picture of a window: its client area under a plain title bar with the caption.
QImage framed(const QImage& client, const QString& title)
{
    const int titleHeight = 26;
    QImage image(client.width() + 2, client.height() + titleHeight + 1, QImage::Format_RGB32);
    image.fill(QColor(60, 90, 150));
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, QColor(40, 80, 160));
    gradient.setColorAt(1, QColor(110, 150, 215));
    painter.fillRect(QRect(0, 0, image.width(), titleHeight), gradient);
    QFont font = dialogFont();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 0, image.width() - 40, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
    painter.drawText(QRect(image.width() - 24, 0, 18, titleHeight), Qt::AlignCenter, QStringLiteral("×"));
    painter.drawImage(1, titleHeight, client);
    return image;
}

void save(const QImage& image, const QString& name)
{
    const QString path = g_output.filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void makeFile(const QString& path, int size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
}

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

const char kSampleRtf[] = R"({\rtf1\ansi\ansicpg936\deff0{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}
{\colortbl ;\red192\green0\blue0;\red0\green96\blue160;}
\uc1\pard\qc\b\fs36 \'b1\'b8\'b7\'dd\'cb\'b5\'c3\'f7\b0\par
\pard\fs22 \'c3\'bf\'cc\'ec 16:00 \'d7\'d4\'b6\'af\'b1\'b8\'b7\'dd\'a3\'ac\'b1\'a3\'c1\'f4\'d7\'ee\'d0\'c2\'b5\'c4 \b 5\b0  \'b8\'f6\'d1\'b9\'cb\'f5\'ce\'c4\'bc\'fe\'a1\'a3\par
\cf1\b \'d7\'a2\'d2\'e2\'a3\'ba\b0\cf0  \'c4\'bf\'b1\'ea\'ce\'c4\'bc\'fe\'bc\'d0\'d6\'d0\'b6\'e0\'b3\'f6\'b5\'c4\'ce\'c4\'bc\'fe\'b2\'bb\'bb\'e1\'b1\'bb\'c9\'be\'b3\'fd\'a1\'a3\par
\i Unicode: \u25991?\u20214?\'a1\'a2\u27983?\u35272?\i0 , \ul underlined\ulnone , \cf2 blue\cf0 .\par
}
)";

// Moves the focus of the left list onto a file and waits for auto view to show it in the dock.
bool previewInDock(FileManagerWindow& window, const QString& name, int viewerId)
{
    PreviewDock* dock = window.previewDock();
    if (!window.leftPane()->focusName(name, false)) {
        std::fprintf(stderr, "cannot focus %s\n", qPrintable(name));
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!(dock->isDocked(viewerId) && dock->viewer(viewerId)->isVisible() && dock->currentHeight() > 0)) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "%s did not open in the dock\n", qPrintable(name));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    return true;
}

// The window with one of its menus dropped down, drawn where it opens.
QImage withMenuOpen(FileManagerWindow& window, int index)
{
    QAction* top = window.menuBar()->actions().value(index);
    QMenu* menu = top->menu();
    const QRect item = window.menuBar()->actionGeometry(top);
    window.menuBar()->setActiveAction(top);
    menu->popup(window.menuBar()->mapToGlobal(item.bottomLeft()));
    settle();
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    painter.drawImage(window.menuBar()->mapTo(&window, item.bottomLeft()), menu->grab().toImage());
    painter.end();
    menu->hide();
    window.menuBar()->setActiveAction(nullptr);
    settle(100);
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: brindle_window_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    installQtChineseTranslations();
    g_output = QDir(QString::fromLocal8Bit(argv[1]));
    g_output.mkpath(QStringLiteral("."));

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/演示-XXXXXX"));
    QDir(root.path()).mkpath(QStringLiteral("项目资料/设计图"));
    QDir(root.path()).mkpath(QStringLiteral("备份盘/项目资料"));
    QDir(root.path()).mkpath(QStringLiteral("项目资料/会议记录"));
    const QString left = root.filePath(QStringLiteral("项目资料"));
    const QString right = root.filePath(QStringLiteral("备份盘/项目资料"));
    makeFile(left + QStringLiteral("/年度报告.docx"), 48213);
    makeFile(left + QStringLiteral("/预算表.xlsx"), 20480);
    makeFile(left + QStringLiteral("/readme.txt"), 812);
    makeFile(left + QStringLiteral("/logo.png"), 5321);
    makeFile(left + QStringLiteral("/源码.zip"), 1203441);
    makeFile(right + QStringLiteral("/年度报告.docx"), 40110);
    makeFile(right + QStringLiteral("/readme.txt"), 790);

    FileManagerWindow window(left, right);
    window.show();
    const QDeadlineTimer deadline(10000);
    while ((window.statusText(0).isEmpty() || window.statusText(1).isEmpty()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    window.actions().alignPanes->trigger();
    settle();
    save(framed(window.grab().toImage(), window.windowTitle()), QStringLiteral("brindle_window"));
    const char* names[] = { "brindle_menu_file", "brindle_menu_edit", "brindle_menu_view" };
    for (int i = 0; i < 3; ++i)
        save(framed(withMenuOpen(window, i), window.windowTitle()), QString::fromLatin1(names[i]));

    BrindleAboutBox about;
    about.show();
    settle();
    save(framed(about.grab().toImage(), about.windowTitle()), QStringLiteral("brindle_about"));
    about.hide();

    // The window over a folder with an archive and a rich-text file, each previewed in the dock.
    const QString samples = root.filePath(QStringLiteral("资料"));
    const QString project = root.filePath(QStringLiteral("项目"));
    write(project + QStringLiteral("/说明.txt"), QByteArray("本文件说明备份的用法。\n").repeated(40));
    write(project + QStringLiteral("/docs/用户手册.html"), QByteArray("<p>手册</p>\n").repeated(300));
    write(project + QStringLiteral("/docs/更新记录.txt"), QByteArray("1.5.2 修正\n").repeated(120));
    write(project + QStringLiteral("/images/logo.png"), QByteArray(2048, '\x7f'));
    write(project + QStringLiteral("/src/main.cpp"), QByteArray("int main() { return 0; }\n").repeated(64));
    QDir().mkpath(samples);
    QList<ZipItemFailure> failures;
    addToZipArchive(
        samples + QStringLiteral("/项目备份.zip"), zipAdditionsForPath(project, QStringLiteral("项目"), &failures));
    write(samples + QStringLiteral("/说明.rtf"), kSampleRtf);
    window.hide();
    FileManagerWindow previewing(samples, right);
    previewing.show();
    const QDeadlineTimer listed(10000);
    while (previewing.statusText(0).isEmpty() && !listed.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    previewing.actions().alignPanes->trigger();
    settle();
    if (previewInDock(previewing, QStringLiteral("项目备份.zip"), ViewerIds::Zip))
        save(framed(previewing.grab().toImage(), previewing.windowTitle()), QStringLiteral("zip_viewer_docked"));
    else
        ++g_failures;
    if (previewInDock(previewing, QStringLiteral("说明.rtf"), ViewerIds::Text))
        save(framed(previewing.grab().toImage(), previewing.windowTitle()), QStringLiteral("text_viewer_docked"));
    else
        ++g_failures;
    return g_failures == 0 ? 0 : 1;
}
