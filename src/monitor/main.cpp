// keepwell: the backup monitor. Without a command it is the tray program; with one, a command-line tool.
#include "cli.h"
#include "engine/runner.h"
#include "ftpsync/ftp_task_start.h"
#include "ftpsync/ftp_workers.h"
#include "monitor_lock.h"
#include "monitor_window.h"
#include "ui/translations.h"
#include "util/native_name.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

constexpr char kNoDisplay[]
    = "keepwell: a display is needed for the tray program; \"keepwell daemon\" runs the monitor without one\n";

// A display that is named but cannot be reached (a stale DISPLAY of an ended session) is only found out
// while QApplication starts, where Qt aborts with several lines about plugins. Its messages are held back
// meanwhile: a failed start says the one line above, a good one passes them on.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> g_heldMessages;

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    g_heldMessages.append({ type, QByteArray(context.category ? context.category : ""), text });
}

void passOnStartupMessages(QtMessageHandler handler)
{
    for (const HeldMessage& held : std::exchange(g_heldMessages, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (handler)
            handler(held.type, context, held.text);
        else
            std::fprintf(stderr, "%s\n", held.text.toLocal8Bit().constData());
    }
}
} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(nameFromBytes(argv[i])); // folder names may be any bytes
    if (!args.isEmpty() && args[0] == QLatin1String("--home")) {
        // An empty name (an unset variable in a script) must not quietly become the default data folder.
        if (args.size() < 2 || args[1].isEmpty()) {
            std::fputs("keepwell: --home needs a folder name\nTry \"keepwell --help\" for more information.\n", stderr);
            return 2;
        }
        qputenv("BRINDLE_HOME", nameToBytes(QFileInfo(args[1]).absoluteFilePath()));
        args = args.mid(2);
    }

    setFtpSyncStarter(StartFtpSyncThread);

    if (!args.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runCommandLine(args);
    }

    if (!displayAvailable()) {
        std::fputs(kNoDisplay, stderr);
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
    const QtMessageHandler previousHandler = qInstallMessageHandler(holdStartupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    passOnStartupMessages(previousHandler);
    QApplication::setApplicationName(QStringLiteral("keepwell"));
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the tray
    installQtChineseTranslations();
    int rc = 0;
    {
        MonitorWindow window;
        window.show();
        rc = QApplication::exec();
        if (runningBackupRuns() > 0 || FtpWorkerCount() > 0)
            std::_Exit(rc); // runs still going end with the process
    }
    return rc;
}
