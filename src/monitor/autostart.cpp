// keepwell started at log-in: writing and removing ~/.config/autostart/keepwell.desktop.
#include "autostart.h"
#include "start_file.h"

#include "util/native_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {
// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped by a backslash, then every
// backslash doubled once more (the value is a string of the entry), and % doubled (a field code otherwise).
QString execWord(const QString& word)
{
    // Worked through: the word a"b$ gives "a\\"b\\$", C:\x gives "C:\\\\x" because a backslash
    // gains three more, and 50% gives "50%%"; other characters pass unchanged.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// Exit code 2 marks a wrong invocation, distinct from 1 for a change that failed.
int usage()
{
    say(stderr, QStringLiteral("autostart takes on or off"));
    std::fputs("Try \"keepwell autostart --help\" for more information.\n", stderr);
    return 2;
}
} // namespace

QString autostartEntryText(const QString& program, const QStringList& arguments)
{
    // The program and each argument are quoted on their own, so a space inside one never splits
    // it; single spaces join them into the Exec line.
    QStringList words = { execWord(program) };
    for (const QString& a : arguments)
        words.append(execWord(a));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Keepwell\n"
                          "GenericName=Backup Monitor\n"
                          "GenericName[zh_CN]=备份监视器\n"
                          "Comment=Runs scheduled backups and FTP transfers from the notification area\n"
                          "Comment[zh_CN]=在通知区域按计划运行备份与 FTP 传送\n"
                          "Exec=%1\n"
                          "Icon=keepwell\n"
                          "Terminal=false\n"
                          "StartupNotify=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(words.join(QLatin1Char(' ')));
}

QString autostartFolder()
{
    // An unset, empty or relative XDG_CONFIG_HOME is ignored; for example XDG_CONFIG_HOME=cfg
    // still gives $HOME/.config/autostart.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

int autostartCommand(const QStringList& args)
{
    // Exactly one argument, on or off, is accepted; anything else, extra words included, is a
    // usage error with exit code 2.
    if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
        return usage();
    const QString folder = autostartFolder();
    const QString entryPath = folder + QStringLiteral("/keepwell.desktop");
    if (args[0] == QLatin1String("off")) {
        // Turning off when no entry exists is not an error: the asked-for state already holds, so
        // the command ends with 0.
        if (!QFile::exists(entryPath)) {
            say(stdout,
                QStringLiteral("%1 was not there: keepwell was not started at log-in").arg(printableName(entryPath)));
            return 0;
        }
        if (!QFile::remove(entryPath)) {
            say(stderr, QStringLiteral("%1 could not be removed").arg(printableName(entryPath)));
            return 1;
        }
        say(stdout, QStringLiteral("removed %1").arg(printableName(entryPath)));
        return 0;
    }

    // The tray program of this executable on this data folder.
    const QString program = QCoreApplication::applicationFilePath();
    // The entry runs this same executable with the arguments from dataFolderArguments, so the
    // program started at log-in works on the same data folder.
    const QStringList arguments = dataFolderArguments();
    // When writeStartFile reports failure the command ends with 1 and prints no success line.
    if (!writeStartFile(folder, entryPath, QStringLiteral("a desktop entry"), QStringList { program } + arguments,
            autostartEntryText(program, arguments)))
        return 1;
    say(stdout, QStringLiteral("wrote %1: keepwell starts when you log in").arg(printableName(entryPath)));
    return 0;
}
