/*
 * Chooses free names and creates folders, shortcut links and trash moves, with every name turned
 * into its own bytes by nameToBytes before a system call. claimFreeName is the shared loop: it
 * builds numbered candidates and lets a callback decide, so freeNewFolderName only checks a list
 * while createShortcut creates the link inside the callback, making the choice and the creation
 * one step. Failures are phrased with systemReason; moveToTrash hands each path to one
 * TrashSession and gathers what failed.
 */
#include "file_actions.h"

#include "platform/trash.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Names tried for one shortcut before giving up; far more than a folder ever holds of one item's links.
constexpr int kMaxShortcutNames = 10000;

QString systemReason(const char* what, int err)
{
    return QString::fromUtf8(what) + QStringLiteral("：") + qt_error_string(err);
}
} // namespace

QString claimFreeName(const QString& base, NameNumbering numbering, int maxTries,
    const std::function<NameClaim(const QString& candidate)>& claim)
{
    const int first = numbering == NameNumbering::Appended ? 1 : 2;
    for (int tried = 0; tried < maxTries; ++tried) {
        QString candidate = base;
        if (tried > 0) {
            // Attempt 0 is the bare base. Appended: attempt 1 gives base + "1", attempt 2 base +
            // "2". Bracketed starts at 2: attempt 1 gives base + " (2)".
            const QString number = QString::number(first + tried - 1);
            candidate += numbering == NameNumbering::Appended ? number : QStringLiteral(" (%1)").arg(number);
        }
        switch (claim(candidate)) {
        case NameClaim::Claimed:
            return candidate;
        case NameClaim::Failed:
            // A failure stops the search at once; the callback must keep its own reason, as
            // createShortcut does in err.
            return {};
        case NameClaim::Taken:
            break;
        }
    }
    // Reached when maxTries names were all taken, or at once when maxTries is zero or less.
    return {};
}

QString freeNewFolderName(const QStringList& displayNames)
{
    // Among n names one of the first n + 1 candidates is free.
    return claimFreeName(QStringLiteral("新建文件夹"), NameNumbering::Appended,
        static_cast<int>(displayNames.size()) + 1, [&](const QString& candidate) {
            // With "新建文件夹" and "新建文件夹1" listed, three candidates are allowed and "新建文件夹2" is
            // returned.
            return displayNames.contains(candidate, Qt::CaseSensitive) ? NameClaim::Taken : NameClaim::Claimed;
        });
}

bool createFolder(const QString& folder, const QString& name, QString* error)
{
    const QByteArray bytes = nameToBytes(name);
    // The test is on the bytes, so "/", "." and ".." are refused however the name was decoded.
    if (bytes.isEmpty() || bytes.contains('/') || bytes == "." || bytes == "..") {
        if (error)
            *error = QStringLiteral("不是有效的名称");
        return false;
    }
    QByteArray path = nameToBytes(folder);
    // A slash is added only when missing, so the root "/" gives "/name" rather than "//name".
    if (!path.endsWith('/'))
        path += '/';
    path += bytes;
    // The final mode is 0777 reduced by the process umask.
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    if (error)
        *error = systemReason("无法创建文件夹", errno);
    return false;
}

QString shortcutName(const QString& name)
{
    return QStringLiteral("快捷方式") + name;
}

QString parentFolder(const QString& path)
{
    // "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives "".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString entryName(const QString& path)
{
    // Without a slash lastIndexOf gives -1 and the whole path is returned; a trailing slash gives
    // "".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString createShortcut(const QString& itemPath, QString* error)
{
    auto failed = [&](const QString& reason) {
        if (error)
            *error = printableName(displayName(itemPath)) + QStringLiteral("：") + reason;
        return QString();
    };
    const QString name = entryName(itemPath);
    if (!itemPath.startsWith(QLatin1Char('/')) || name.isEmpty())
        return failed(QStringLiteral("不是完整路径"));
    const QString folder = parentFolder(itemPath);
    // Each candidate link is made relative to this one descriptor, so every attempt lands in the
    // same directory.
    UniqueFd dir(::open(nameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return failed(systemReason("无法打开文件夹", errno));
    // The link is made under each candidate in turn: symlinkat never replaces an entry, so a name taken
    // (even a moment ago by another program) just moves us on to the next one.
    const QByteArray target = nameToBytes(itemPath);
    // err keeps the errno of the last failed attempt; still EEXIST after the loop means all
    // kMaxShortcutNames names were taken.
    int err = 0;
    const QString link
        = claimFreeName(shortcutName(name), NameNumbering::Bracketed, kMaxShortcutNames, [&](const QString& candidate) {
              if (::symlinkat(target.constData(), dir.get(), nameToBytes(candidate).constData()) == 0)
                  return NameClaim::Claimed;
              err = errno;
              return err == EEXIST ? NameClaim::Taken : NameClaim::Failed;
          });
    if (link.isEmpty())
        return failed(err == EEXIST ? QStringLiteral("没有可用的快捷方式名称") : systemReason("无法创建链接", err));
    // The root needs no extra slash: "/" + "name" rather than "//name".
    return folder == QLatin1String("/") ? folder + link : folder + QLatin1Char('/') + link;
}

ItemProblems moveToTrash(const QStringList& paths)
{
    ItemProblems problems;
    // The problem has an empty path; the loop below then does nothing.
    if (paths.isEmpty())
        problems.push_back({ {}, QStringLiteral("没有选定的项目") });
    TrashSession trash;
    for (const QString& path : paths) {
        QString reason;
        if (!trash.moveToTrash(path, &reason))
            problems.push_back({ path, reason });
    }
    return problems;
}
