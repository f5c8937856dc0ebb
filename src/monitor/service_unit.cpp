// keepwell as a systemd user service: the unit text and the enable and disable commands.
#include "service_unit.h"
#include "start_file.h"

#include "util/native_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace {
// One word of a command line in a unit: quoted, with systemd's specifier and variable signs doubled.
QString quotedWord(const QString& word)
{
    // Backslash and double quote get a backslash, while percent and dollar are written twice so
    // systemd keeps them literal; for example a%b"c becomes "a%%b\"c" once the outer quotes are
    // added.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            quoted += c;
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The result of one systemctl call: whether it succeeded, and either its trimmed combined output
// or the reason it did not finish.
struct Outcome {
    bool ok = false;
    QString text;
};

Outcome systemctl(const QString& program, const QStringList& args)
{
    QProcess p;
    // Merged channels put systemctl's error text into the same readAll, so a failure message
    // carries it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList({ "--user" }) + args);
    // Waits at most 120000 ms, two minutes; a failed start or a timeout gives the process error
    // text instead of output.
    if (!p.waitForFinished(120000))
        return { false, p.errorString() };
    return { p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, QString::fromUtf8(p.readAll()).trimmed() };
}

// Prints the complaint and the help hint, and returns 2 as the exit code for a bad command line.
int usage()
{
    say(stderr, QStringLiteral("service takes enable or disable"));
    std::fputs("Try \"keepwell service --help\" for more information.\n", stderr);
    return 2;
}
} // namespace

QString serviceUnitText(const QString& program, const QStringList& arguments)
{
    QStringList words = { quotedWord(program) };
    for (const QString& a : arguments)
        words.append(quotedWord(a));
    // QString::arg fills %1 once and does not rescan the inserted words, so the doubled percent
    // signs from quotedWord reach the file as written.
    return QStringLiteral(
        "[Unit]\n"
        "Description=keepwell backup monitor\n"
        "Documentation=man:keepwell(1)\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=%1\n"
        "Restart=on-failure\n"
        "RestartSec=30\n"
        "# On SIGTERM the daemon starts nothing new and leaves once the runs in progress have ended.\n"
        "KillSignal=SIGTERM\n"
        "TimeoutStopSec=30min\n"
        "\n"
        "[Install]\n"
        "WantedBy=default.target\n")
        .arg(words.join(QLatin1Char(' ')));
}

QString userUnitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as unset, and the folder falls back to the home
    // folder.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user");
}

int serviceCommand(const QStringList& args)
{
    // Exactly one argument, enable or disable, is accepted; anything else, no argument included,
    // is a usage error.
    if (args.size() != 1 || (args[0] != QLatin1String("enable") && args[0] != QLatin1String("disable")))
        return usage();
    const bool enable = args[0] == QLatin1String("enable");
    const QString folder = userUnitFolder();
    const QString unitPath = folder + QStringLiteral("/keepwell.service");
    // systemd is present when it runs the machine and its control program can be found.
    const QString systemctlProgram = QFileInfo(QStringLiteral("/run/systemd/system")).isDir()
        ? QStandardPaths::findExecutable(QStringLiteral("systemctl"))
        : QString();

    // Disabling goes on after a failed systemctl call: the unit file is still removed, and the
    // failure only turns the exit code to 1.
    if (!enable) {
        bool ok = true;
        if (!systemctlProgram.isEmpty()) {
            const Outcome off = systemctl(systemctlProgram, { "disable", "--now", "keepwell.service" });
            if (!off.ok) {
                say(stderr, QStringLiteral("systemctl --user disable --now keepwell.service failed: %1").arg(off.text));
                ok = false;
            }
        }
        // A missing unit file is not an error, and "removed" is printed either way.
        if (QFile::exists(unitPath) && !QFile::remove(unitPath)) {
            say(stderr, QStringLiteral("%1 could not be removed").arg(printableName(unitPath)));
            return 1;
        }
        if (!systemctlProgram.isEmpty())
            systemctl(systemctlProgram, { "daemon-reload" });
        say(stdout, QStringLiteral("removed %1").arg(printableName(unitPath)));
        return ok ? 0 : 1;
    }

    // The daemon runs this program on this data folder.
    const QString program = QCoreApplication::applicationFilePath();
    // The data folder chosen by BRINDLE_HOME is handed on as --home, followed by the daemon
    // command.
    const QStringList daemonArgs = dataFolderArguments() + QStringList { QStringLiteral("daemon") };
    // The program and each argument are checked as words before the unit text is written.
    if (!writeStartFile(folder, unitPath, QStringLiteral("a systemd unit"), QStringList { program } + daemonArgs,
            serviceUnitText(program, daemonArgs)))
        return 1;
    say(stdout, QStringLiteral("wrote %1").arg(printableName(unitPath)));
    // The unit is written even when systemd is absent, but the command then returns 1 and prints
    // the command line to start by hand.
    if (systemctlProgram.isEmpty()) {
        say(stderr,
            QStringLiteral("systemd is not running here (or systemctl is not on PATH), so the service was not enabled; "
                           "start \"%1\" another way, for example from the system's start-up scripts")
                .arg(QStringList(QStringList { program } + daemonArgs).join(QLatin1Char(' '))));
        return 1;
    }
    // Reloading first makes systemd read the freshly written unit before it is enabled and
    // started.
    systemctl(systemctlProgram, { "daemon-reload" });
    const Outcome on = systemctl(systemctlProgram, { "enable", "--now", "keepwell.service" });
    if (!on.ok) {
        say(stderr, QStringLiteral("systemctl --user enable --now keepwell.service failed: %1").arg(on.text));
        return 1;
    }
    say(stdout, QStringLiteral("keepwell.service is enabled and started"));
    return 0;
}
