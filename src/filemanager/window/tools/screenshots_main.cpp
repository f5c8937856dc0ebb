// Renders brindle's main window for a person to look at: the window over two folders with a few files, its
// 文件, 编辑 and 查看 menus open, the about box, and the window previewing a zip archive and a rich-text file
// in its dock. Usage: brindle_window_screenshots OUTPUT_FOLDER
#include "filemanager/viewers/tools/sample_files.h"
#include "panes/local_pane.h"
#include "ui/tools/window_shot.h"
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
// Keeps the event loop running for ms milliseconds, in slices of at most 20 ms, so layouts,
// repaints and queued work can finish before a grab; it always waits the full time, even when
// nothing is pending.
void settle(int ms = 300)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Writes size bytes of 'x', so each listed file shows the given size; a file that cannot be opened
// is simply not made.
void makeFile(const QString& path, int size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
}

// Moves the focus of the left list onto a file and waits for auto view to show it in the dock.
bool previewInDock(FileManagerWindow& window, const QString& name, int viewerId)
{
    PreviewDock* dock = window.previewDock();
    if (!window.leftPane()->focusName(name, false)) {
        std::fprintf(stderr, "cannot focus %s\n", qPrintable(name));
        return false;
    }
    // Waits up to 10 seconds for the dock to hold the viewer, show it and have a height above
    // zero, so the preview is on screen before the grab.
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
    // The index counts the menu bar's top-level actions from the left, so 0, 1 and 2 are its first
    // three menus.
    QAction* top = window.menuBar()->actions().value(index);
    QMenu* menu = top->menu();
    const QRect item = window.menuBar()->actionGeometry(top);
    window.menuBar()->setActiveAction(top);
    menu->popup(window.menuBar()->mapToGlobal(item.bottomLeft()));
    settle();
    // The popup is a window of its own that the window's grab does not contain, so the menu is
    // grabbed separately and painted at its item's bottom-left corner, mapped into the window's
    // coordinates.
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    painter.drawImage(window.menuBar()->mapTo(&window, item.bottomLeft()), menu->grab().toImage());
    painter.end();
    // Closing the menu and clearing the active item puts the bar back as it was, so the next menu
    // opens from a quiet window.
    menu->hide();
    window.menuBar()->setActiveAction(nullptr);
    settle(100);
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();
    installQtChineseTranslations();

    // The XXXXXX becomes a unique suffix, and the folder with everything made in it is removed
    // when root goes out of scope at the end of main.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/演示-XXXXXX"));
    // mkpath also makes missing parents, so these three calls give both pane folders plus two
    // subfolders in the left one.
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
    // Waits until both panes show a status line, meaning they have listed their folders, for at
    // most 10 seconds; after that the shots are taken anyway.
    const QDeadlineTimer deadline(10000);
    while ((window.statusText(0).isEmpty() || window.statusText(1).isEmpty()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    window.actions().alignPanes->trigger();
    settle();
    shots.save(framed(window.grab().toImage(), window.windowTitle()), QStringLiteral("brindle_window"));
    const char* names[] = { "brindle_menu_file", "brindle_menu_edit", "brindle_menu_view" };
    for (int i = 0; i < 3; ++i)
        shots.save(framed(withMenuOpen(window, i), window.windowTitle()), QString::fromLatin1(names[i]));

    BrindleAboutBox about;
    about.show();
    settle();
    shots.save(framed(about.grab().toImage(), about.windowTitle()), QStringLiteral("brindle_about"));
    about.hide();

    // The window over a folder with an archive and a rich-text file, each previewed in the dock.
    const QString samples = root.filePath(QStringLiteral("资料"));
    const QString project = root.filePath(QStringLiteral("项目"));
    writeSampleArchive(project, samples + QStringLiteral("/项目备份.zip"));
    writeSampleFile(samples + QStringLiteral("/说明.rtf"), kSampleRtf);
    window.hide();
    FileManagerWindow previewing(samples, right);
    previewing.show();
    const QDeadlineTimer listed(10000);
    while (previewing.statusText(0).isEmpty() && !listed.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    previewing.actions().alignPanes->trigger();
    settle();
    // Focusing the archive lets the dock's auto view open the zip viewer; a preview that never
    // docks goes to shots.check as a failure instead of a saved shot, and the text preview is
    // still tried.
    if (previewInDock(previewing, QStringLiteral("项目备份.zip"), ViewerIds::Zip))
        shots.save(framed(previewing.grab().toImage(), previewing.windowTitle()), QStringLiteral("zip_viewer_docked"));
    else
        shots.check(false);
    // Moving the focus on to the rich-text file switches the dock from the zip viewer to the text
    // viewer.
    if (previewInDock(previewing, QStringLiteral("说明.rtf"), ViewerIds::Text))
        shots.save(framed(previewing.grab().toImage(), previewing.windowTitle()), QStringLiteral("text_viewer_docked"));
    else
        shots.check(false);
    return shots.exitCode();
}
