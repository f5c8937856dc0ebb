// The help and version texts of keepwell's command line.
#include "cli_help.h"

#include "engine/zip_writer.h"
#include "ftpsync/ftp_client.h"

#include <QList>
#include <QtGlobal>

namespace {
// One option line of a command's help: the flag with its argument placeholder, and its
// description. Both point at string literals, so the table holds no owned strings.
struct Option {
    const char* name;
    const char* text;
};

// One command of the help table. Its synopsis follows "keepwell [--home DIR]" in the usage line.
// The summary is a single sentence, and options stays empty for commands that take none.
struct Command {
    const char* name;
    const char* synopsis;
    const char* summary;
    QList<Option> options;
};

// The command table is built once, on the first call, as a function-local static, and is returned
// by reference. Its order is the order of the general help and of cliCommands(). cliHelp reads
// entry 1 as the options of add, so add must stay second.
const QList<Command>& commands()
{
    static const QList<Command> list = {
        { "list", "list [--json]", "shows the tasks: id, schedule, mode, source, destination, next due time",
            { { "--json", "one JSON document for scripts" } } },
        { "add", "add --source DIR --dest DIR [OPTIONS]", "adds a task and prints its id",
            {
                { "--source DIR", "the folder to back up (a folder of the server for download tasks)" },
                { "--dest DIR", "the folder to bring up to date (a folder of the server for upload tasks)" },
                { "--mode MODE", "local (the default), download, upload or zip" },
                { "--schedule KIND", "default, auto, daily, weekly, manual or custom (default: 16:00 daily)" },
                { "--minutes N", "auto: run every N minutes of monitoring, 0 to 32767" },
                { "--weekday N", "custom: the weekday, 1 Sunday to 7 Saturday (default 2)" },
                { "--hour N", "custom: the hour, 0 to 23 (default 17)" },
                { "--older-than DAYS", "copy only files older than DAYS days" },
                { "--names PATTERNS", "copy only files matching the |-separated wildcard patterns" },
                { "--copy-all", "copy every file, not only changed ones (always on for zip tasks)" },
                { "--delete RULE", "local tasks: never (the default), older or now deletes copied source files" },
                { "--delete-days N", "--delete older: the age in days of the source files to delete" },
                { "--host HOST",
                    "download and upload: the server: HOST or ftp://HOST (FTP), ftpes://HOST (FTP with TLS), "
                    "ftps://HOST (FTP with implicit TLS) or sftp://HOST (SFTP over SSH)" },
                { "--port N", "download and upload: the server's port (default 21; 22 for sftp://)" },
                { "--user NAME",
                    "download and upload: the user name; the password is read from "
                    "KEEPWELL_FTP_PASSWORD, never from the command line" },
                { "--archive NAME", "zip: the archive name, stamped with the time of each run" },
                { "--keep N", "zip: a new archive each run, keeping the newest N (0 to 255)" },
                { "--level N", "zip: compression 1 low, 2 medium, 3 high" },
            } },
        { "remove", "remove ID...", "removes the tasks", {} },
        { "run", "run ID...",
            "runs the tasks now, prints their log lines, exits 0 only when every run succeeded; SIGINT or SIGTERM "
            "stops the runs between files, each ending as a failed run",
            {} },
        { "log", "log", "prints the run log", {} },
        { "records", "records [--json]", "prints the run records: task id, time, result, source, destination",
            { { "--json", "one JSON document for scripts" } } },
        { "status", "status [--json]",
            "tells whether a monitor runs on this data folder, the runs in progress and each task's last result and "
            "next due time; exits 0 when no task's last run failed, else 1",
            { { "--json", "one JSON document for scripts" } } },
        { "daemon", "daemon",
            "runs the monitor without a display until SIGTERM or SIGINT, then leaves once the runs in progress have "
            "ended; runs still waiting for the job lock do not start",
            {} },
        { "service", "service enable|disable",
            "installs keepwell.service into the user's systemd folder and enables and starts it (enable), or "
            "stops and disables it (disable)",
            {} },
        { "autostart", "autostart on|off",
            "starts the tray program when you log in (on: writes keepwell.desktop into $XDG_CONFIG_HOME/autostart, "
            "by default ~/.config/autostart), or no longer (off: removes it)",
            {} },
        { "help", "help [COMMAND]", "shows this help, or the help of one command", {} },
    };
    return list;
}

// How an sftp:// task logs in and checks its server, after the options of add.
const char* const kSftpNote
    = "\nsftp:// servers: the server's host key must be in ~/.ssh/known_hosts; an unknown or changed key is refused\n"
      "and the run's log shows its fingerprint. To accept a server's key, check that fingerprint with the server's\n"
      "administrator, then run: ssh-keyscan -p PORT HOST >> ~/.ssh/known_hosts\n"
      "The login offers ~/.ssh/id_ed25519, id_ecdsa or id_rsa and the SSH agent (SSH_AUTH_SOCK), then the password\n"
      "of KEEPWELL_FTP_PASSWORD if one was given; without --user the login name is yours.\n";

// Formats each option as two spaces, then the name left-aligned in 20 columns (the negative width
// pads on the right), then the text. For example, "--json" is followed by 14 spaces, so every
// description starts at column 22. A name longer than 20 characters is not cut, and its text then
// starts right after it.
QString optionLines(const QList<Option>& options)
{
    QString text;
    for (const Option& o : options)
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(o.name), -20).arg(QString::fromUtf8(o.text));
    return text;
}
} // namespace

// The command names in table order, "help" included. They are built once by the immediately
// invoked lambda and shared by reference for the life of the program.
const QStringList& cliCommands()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Command& c : commands())
            list.append(QLatin1String(c.name));
        return list;
    }();
    return names;
}

// With an empty argument, returns the general help. Otherwise it returns the help of the one
// command whose name matches exactly and case-sensitively.
QString cliHelp(const QString& command)
{
    if (!command.isEmpty()) {
        for (const Command& c : commands()) {
            // The options section appears only when the command has options, and the sftp note is
            // appended only to the help of add.
            if (command == QLatin1String(c.name))
                return QStringLiteral("usage: keepwell [--home DIR] %1\n%2\n")
                           .arg(QLatin1String(c.synopsis), QString::fromUtf8(c.summary))
                    + (c.options.isEmpty() ? QString() : QStringLiteral("\noptions:\n") + optionLines(c.options))
                    + (command == QLatin1String("add") ? QString::fromUtf8(kSftpNote) : QString());
        }
        // An unknown command gives an empty string rather than the general help, so the caller can
        // tell a bad name from a good one.
        return {};
    }
    QString text = QStringLiteral("usage: keepwell [--home DIR] [COMMAND [ARGUMENTS]]\n"
                                  "Without a command keepwell is the tray program.\n\ncommands:\n");
    // Summaries start at column 28: two spaces plus a synopsis padded to 26. For example, "status
    // [--json]" (15 characters) gets 11 spaces of padding. "add --source DIR --dest DIR [OPTIONS]"
    // (37 characters) ends its line instead, and its summary follows on the next line after 28
    // spaces.
    for (const Command& c : commands()) {
        const QString synopsis = QLatin1String(c.synopsis);
        // A long synopsis gets its own line, so the summaries stay in one column.
        text += synopsis.size() < 26 ? QStringLiteral("  %1").arg(synopsis, -26)
                                     : QStringLiteral("  %1\n%2").arg(synopsis, QString(28, QLatin1Char(' ')));
        text += QString::fromUtf8(c.summary) + QLatin1Char('\n');
    }
    // Index 1 is add in the command table, so its options and the sftp note also appear in the
    // general help.
    text += QStringLiteral("\noptions of add:\n") + optionLines(commands()[1].options) + QString::fromUtf8(kSftpNote);
    // The general options and exit codes are fixed text. They are not built from the table.
    text += QStringLiteral(
        "\ngeneral options:\n"
        "  --home DIR          the data folder (default: $BRINDLE_HOME, else ~/.local/share/brindle)\n"
        "  --help, -h          this help; COMMAND --help shows the help of one command\n"
        "  --version           the versions of keepwell and its libraries\n"
        "\nexit codes: 0 success; 1 a run, a save or a task's last run failed; 2 a usage error or an unknown id;\n"
        "128 + N when run was ended by signal N\n");
    return text;
}

// qVersion() reports the Qt version found at run time. The other two version strings come from the
// FTP client and zip writer modules this file includes.
QString cliVersion()
{
    return QStringLiteral("keepwell 1.5.2\nQt %1\nlibcurl %2\nlibzip %3\n")
        .arg(QString::fromLatin1(qVersion()), ftpLibraryVersion(), zipLibraryVersion());
}
