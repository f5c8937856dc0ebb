/*
 * Turns the arguments into a BrindleCommandLine, then into two usable start folders. Parsing only
 * records what was given and stops at the first usage error. Resolving makes each given folder
 * absolute, checks it with stat and access, and replaces an unusable one with the default folder
 * plus a problem line. Paths cross to the system through nameToBytes and nameFromBytes, so names
 * that are not valid text keep their bytes.
 */
#include "command_line.h"

#include "util/native_name.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The current folder as the system has it, bytes kept.
QString currentFolder()
{
    QByteArray buffer(4096, '\0');
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles (4096, 8192,
    // 16384 ...) until the path fits. Any other failure falls back to Qt's current path.
    while (!::getcwd(buffer.data(), size_t(buffer.size()))) {
        if (errno != ERANGE)
            return QDir::currentPath();
        buffer.resize(buffer.size() * 2);
    }
    return nameFromBytes(buffer.constData());
}

QString absoluteFolder(const QString& path)
{
    // cleanPath folds ".", ".." and doubled slashes, so "/a/./b/../c" gives "/a/c", and a relative
    // "x/.." against /home/u gives "/home/u".
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    return QDir::cleanPath(currentFolder() + QLatin1Char('/') + path);
}

// Empty when the folder can be listed, else the reason it cannot.
QString folderProblem(const QString& path)
{
    const QByteArray bytes = nameToBytes(path);
    struct stat info { };
    // stat follows links, so a link to a folder counts as a folder. The errno text, for example
    // for a missing path, becomes the reason.
    if (::stat(bytes.constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    // Listing needs read permission and entering needs search permission, so both are checked.
    if (::access(bytes.constData(), R_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString resolveOne(const QString& given, const QString& defaultFolder, QStringList& problems)
{
    if (given.isEmpty())
        return defaultFolder;
    const QString folder = absoluteFolder(given);
    const QString problem = folderProblem(folder);
    if (problem.isEmpty())
        return folder;
    problems.append(QStringLiteral("cannot open the folder \"%1\" (%2); starting in \"%3\" instead")
                        .arg(printableName(given), problem, printableName(defaultFolder)));
    return defaultFolder;
}
} // namespace

BrindleCommandLine parseBrindleCommandLine(const QStringList& args)
{
    BrindleCommandLine line;
    bool leftGiven = false;
    bool rightGiven = false;
    const auto takeLeft = [&](const QString& folder) {
        if (leftGiven) {
            line.error = QStringLiteral("the left folder is given twice");
            return;
        }
        leftGiven = true;
        line.left = folder;
    };
    // Parsing stops at the first error. --help only sets a flag, so "--help --bogus" still ends in
    // an error, and main reports errors before help.
    for (qsizetype i = 0; i < args.size() && line.error.isEmpty(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.help = true;
        } else if (arg == QLatin1String("--left") || arg == QLatin1String("--right")) {
            // A missing or empty value is an error: "--left" as the last argument, or "--left ''".
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                line.error = QStringLiteral("%1 needs a folder").arg(arg);
                break;
            }
            const QString folder = args[++i];
            if (arg == QLatin1String("--left")) {
                takeLeft(folder);
            } else if (rightGiven) {
                line.error = QStringLiteral("the right folder is given twice");
            } else {
                rightGiven = true;
                line.right = folder;
            }
        } else if (arg == QLatin1String("--")) {
            // After -- every argument is a folder, even one starting with '-'. None is fine, one
            // is the left folder, two or more are an error, and the loop ends in each case.
            if (i + 2 < args.size())
                line.error = QStringLiteral("only one folder may follow --");
            else if (i + 1 < args.size())
                takeLeft(args[i + 1]);
            break;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            line.error = QStringLiteral("unknown option \"%1\"").arg(printableName(arg));
        } else if (arg.isEmpty()) {
            line.error = QStringLiteral("an empty folder name");
        } else {
            takeLeft(arg);
        }
    }
    return line;
}

QString brindleUsage()
{
    return QStringLiteral(
        "Usage: brindle [--left DIR] [--right DIR] [DIR]\n"
        "The dual-pane file manager.\n"
        "\n"
        "  DIR, --left DIR   the folder the left pane starts in\n"
        "  --right DIR       the folder the right pane starts in\n"
        "  -h, --help        shows this text\n"
        "\n"
        "Both panes start in the desktop folder (the home folder when there is none) unless given here.\n"
        "A folder that cannot be opened is reported and the pane starts in the default folder.\n"
        "\n"
        "Environment:\n"
        "  BRINDLE_STALL_MS=N  logs to standard error each time the window stops answering for N ms or more:\n"
        "                      brindle: window thread stalled <ms> ms in <the event it was handling>\n");
}

QString defaultStartFolder()
{
    // The desktop must be listable, not just named; otherwise the home folder is used without a
    // check.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && folderProblem(desktop).isEmpty())
        return QDir::cleanPath(desktop);
    return QDir::cleanPath(QDir::homePath());
}

StartFolders resolveStartFolders(const BrindleCommandLine& line, const QString& defaultFolder)
{
    StartFolders folders;
    folders.left = resolveOne(line.left, defaultFolder, folders.problems);
    folders.right = resolveOne(line.right, defaultFolder, folders.problems);
    return folders;
}
