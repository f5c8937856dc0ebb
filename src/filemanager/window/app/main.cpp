// brindle: the dual-pane file manager.
#include "ui/translations.h"
#include "util/native_name.h"
#include "window/command_line.h"
#include "window/file_manager_window.h"
#include "window/stall_meter.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // QApplication takes its own options (-platform, -display ...) out of argv; the rest are ours. Folder
    // names may be any bytes, so they are read with nameFromBytes rather than through QString's locale.
    // No shared OpenGL context is asked for here: creating it loads the OpenGL driver at start. The web
    // module's loader creates it when the first web page or document is shown (viewers/browser_module.cpp).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindle"));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(nameFromBytes(argv[i]));

    const BrindleCommandLine line = parseBrindleCommandLine(args);
    if (!line.error.isEmpty()) {
        std::fprintf(
            stderr, "brindle: %s\nTry \"brindle --help\" for more information.\n", line.error.toUtf8().constData());
        return 2;
    }
    if (line.help) {
        std::fputs(brindleUsage().toUtf8().constData(), stdout);
        return 0;
    }
    const StartFolders folders = resolveStartFolders(line, defaultStartFolder());
    for (const QString& problem : folders.problems)
        std::fprintf(stderr, "brindle: %s\n", problem.toUtf8().constData());

    installQtChineseTranslations();
    FileManagerWindow window(folders.left, folders.right);
    window.show();
    // With BRINDLE_STALL_MS set, every stall of the window thread that long or longer is logged.
    const std::unique_ptr<StallMeter> stallMeter = StallMeter::fromEnvironment();
    return QApplication::exec();
}
