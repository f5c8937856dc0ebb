#include "file_actions.h"

#include "platform/temp_names.h"
#include "platform/trash.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemReason(const char* what, int err)
{
    return QString::fromUtf8(what) + QStringLiteral("：") + qt_error_string(err);
}
} // namespace

QString freeNewFolderName(const QStringList& displayNames)
{
    const QString base = QStringLiteral("新建文件夹");
    QString candidate = base;
    for (int n = 1; displayNames.contains(candidate, Qt::CaseSensitive); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

bool createFolder(const QString& folder, const QString& name, QString* error)
{
    const QByteArray bytes = nameToBytes(name);
    if (bytes.isEmpty() || bytes.contains('/') || bytes == "." || bytes == "..") {
        if (error)
            *error = QStringLiteral("不是有效的名称");
        return false;
    }
    QByteArray path = nameToBytes(folder);
    if (!path.endsWith('/'))
        path += '/';
    path += bytes;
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
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString entryName(const QString& path)
{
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
    UniqueFd dir(::open(nameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return failed(systemReason("无法打开文件夹", errno));
    const QString link = shortcutName(name);
    const QByteArray linkBytes = nameToBytes(link);
    struct stat st;
    if (::fstatat(dir.get(), linkBytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)
        && !S_ISREG(st.st_mode))
        return failed(QStringLiteral("已有同名的文件夹或特殊文件“%1”，不替换").arg(printableName(displayName(link))));
    // Made under a temporary name and renamed over the old one, so the name never points nowhere; a
    // folder put there meanwhile makes the rename fail rather than be replaced.
    const QByteArray temp = makeTemporaryCopyName();
    if (::symlinkat(nameToBytes(itemPath).constData(), dir.get(), temp.constData()) != 0)
        return failed(systemReason("无法创建链接", errno));
    if (::renameat(dir.get(), temp.constData(), dir.get(), linkBytes.constData()) != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), temp.constData(), 0);
        return failed(systemReason("无法创建链接", err));
    }
    return folder == QLatin1String("/") ? folder + link : folder + QLatin1Char('/') + link;
}

ItemProblems moveToTrash(const QStringList& paths)
{
    ItemProblems problems;
    if (paths.isEmpty())
        problems.push_back({ {}, QStringLiteral("没有选定的项目") });
    for (const QString& path : paths) {
        QString reason;
        if (!moveEntryToTrash(path, &reason))
            problems.push_back({ path, reason });
    }
    return problems;
}
