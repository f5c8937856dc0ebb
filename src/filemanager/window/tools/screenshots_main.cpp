// Renders brindle's main window for a person to look at: the window over two folders with a few files, its
// 文件, 编辑 and 查看 menus open, and the about box. Usage: brindle_window_screenshots OUTPUT_FOLDER
#include "panes/local_pane.h"
#include "ui/dialog_font.h"
#include "ui/translations.h"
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
    return g_failures == 0 ? 0 : 1;
}
