// keepwell: the backup monitor. Without a command it is the tray program; with one, a command-line tool.
#include "cli.h"
#include "engine/runner.h"
#include "ftpsync/ftp_task_start.h"
#include "ftpsync/ftp_workers.h"
#include "main_window.h"
#include "monitor_lock.h"
#include "ui/translations.h"
#include "util/native_name.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace {
// Whether the window platform Qt will pick has a display to talk to. Without one Qt aborts with a plugin
// message that does not say what to do instead.
bool displayAvailable()
{
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        return x11 || wayland;
    for (const QString& platform : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (platform.startsWith(QLatin1String("xcb"))           ? x11
                : platform.startsWith(QLatin1String("wayland")) ? wayland
                                                                : true)
            return true; // offscreen, vnc and the like need no display
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(nameFromBytes(argv[i])); // folder names may be any bytes
    if (args.size() >= 2 && args[0] == QLatin1String("--home")) {
        qputenv("BRINDLE_HOME", nameToBytes(QFileInfo(args[1]).absoluteFilePath()));
        args = args.mid(2);
    }

    setFtpSyncStarter(StartFtpSyncThread);

    if (!args.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runCommandLine(args);
    }

    if (!displayAvailable()) {
        std::fputs(
            "keepwell: a display is needed for the tray program; \"keepwell daemon\" runs the monitor without one\n",
            stderr);
        return 1;
    }
    // One monitor per data folder: a second would start every due task twice.
    MonitorLock lock;
    QString problem;
    if (!lock.acquire(&problem)) {
        std::fprintf(stderr, "keepwell: %s\n", problem.toUtf8().constData());
        return 1;
    }
    lock.write({ .pid = 0, .started = QDateTime::currentDateTime(), .runningTasks = {} });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("keepwell"));
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the tray
    installQtChineseTranslations();
    int rc = 0;
    {
        TfrmAutoBack window;
        window.show();
        rc = QApplication::exec();
        if (runningBackupRuns() > 0 || FtpWorkerCount() > 0)
            std::_Exit(rc); // runs still going end with the process
    }
    return rc;
}
