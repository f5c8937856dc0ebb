// keepwell: the backup monitor. Without a command it is the tray program; with one, a command-line tool.
#include "cli.h"
#include "engine/runner.h"
#include "ftpsync/ftp_task_start.h"
#include "ftpsync/ftp_workers.h"
#include "main_window.h"
#include "ui/translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.size() >= 2 && args[0] == QLatin1String("--home")) {
        qputenv("BRINDLE_HOME", QFile::encodeName(QFileInfo(args[1]).absoluteFilePath()));
        args = args.mid(2);
    }

    setFtpSyncStarter(StartFtpSyncThread);

    if (!args.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runCommandLine(args);
    }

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
