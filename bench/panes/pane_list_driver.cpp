// Opens a local pane on a folder, waits for its list to fill and quits, printing how long the longest
// gap between two ticks of a 5 ms timer was while it listed (the event loop's longest stall).
//   pane_list_driver FOLDER [--view report|large|small|list] [--grab OUT.png] [--width W --height H]
//                   [--rereads N]
// With --rereads, the folder is read again N times after the first listing (a file added before each),
// and the longest stall of those re-reads is printed as well.
#include "filemanager/panes/local_pane.h"

#include "filemanager/panes/folder_combo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: pane_list_driver FOLDER [--view V] [--grab OUT.png] [--width W --height H]\n");
        return 2;
    }
    const QString folder = args.takeFirst();
    QString grab;
    ViewStyle style = ViewStyle::Report;
    int width = 640;
    int height = 480;
    int rereads = 0;
    while (args.size() >= 2) {
        const QString key = args.takeFirst();
        const QString value = args.takeFirst();
        if (key == "--grab")
            grab = value;
        else if (key == "--width")
            width = value.toInt();
        else if (key == "--height")
            height = value.toInt();
        else if (key == "--rereads")
            rereads = value.toInt();
        else if (key == "--view")
            style = value == "large" ? ViewStyle::LargeIcons
                : value == "small"   ? ViewStyle::SmallIcons
                : value == "list"    ? ViewStyle::List
                                     : ViewStyle::Report;
    }

    LocalPane pane;
    pane.setViewStyle(style);
    pane.resize(width, height);
    pane.show();
    // The window's first paint and layout (fonts, icon theme) are start-up, not listing: they happen before
    // the clock runs.
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();
    // So is the folder combo's first re-layout after the window shows (about 30 ms once per process, from
    // its first size computation with the icon theme); it runs here once, on the start folder.
    pane.combo()->setFolder(pane.folder());
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    int fills = 0;
    qint64 listingStall = 0;
    QObject::connect(&pane, &LocalPane::listFilled, [&] {
        // One more turn of the loop, so the views lay the new rows out and paint before we go on.
        QTimer::singleShot(0, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            if (fills++ == 0) {
                listingStall = longest;
                if (!grab.isEmpty())
                    pane.grab().save(grab);
                std::printf("items %d, listed in %lld ms, longest stall %lld ms\n", pane.view()->model()->rowCount(),
                    now, longest);
                longest = 0;
            }
            if (fills <= rereads) {
                const QByteArray added = QFile::encodeName(folder) + "/added-" + QByteArray::number(fills);
                QFile(QString::fromUtf8(added)).open(QIODevice::WriteOnly);
                pane.reread();
                return;
            }
            if (rereads > 0)
                std::printf("re-reads %d, items %d, longest stall %lld ms\n", rereads, pane.view()->model()->rowCount(),
                    longest);
            app.quit();
        });
    });
    clock.start();
    ticks.start();
    if (!pane.setFolder(folder)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(folder));
        return 1;
    }
    return app.exec();
}
