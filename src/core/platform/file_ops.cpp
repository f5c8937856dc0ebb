#include "platform/file_ops.h"

#include "platform/file_copy.h"
#include "platform/trash.h"

#include <QFile>
#include <algorithm>
#include <utility>

namespace {

FileOpResult allFailed(qsizetype count, const QString& why)
{
    FileOpResult result;
    result.failed.assign(static_cast<std::size_t>(count), true);
    if (!why.isEmpty())
        result.errors.append(why);
    return result;
}

FileOpResult fromEntryResult(EntryOpResult&& r)
{
    FileOpResult result;
    result.ok = r.ok();
    result.failed = std::move(r.failed);
    result.errors = std::move(r.errors);
    return result;
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The folder and the name of a full path ("/a/b/" gives "/a" and "b"); the folder is empty for a
// relative path.
std::pair<QString, QString> splitPath(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return { QString(), path };
    return { path.left(slash == 0 ? 1 : slash), path.mid(slash + 1) };
}

// Refuses what no operation accepts: an empty list or one past the name-buffer bound.
bool checkList(const QStringList& names, FileOpResult& refused)
{
    if (names.isEmpty()) {
        refused = allFailed(0, QStringLiteral("no names given"));
        return false;
    }
    if (nameListBytes(names) > kNameListBytesLimit) {
        refused = allFailed(
            names.size(), QStringLiteral("the list of names is longer than %1 bytes").arg(kNameListBytesLimit));
        return false;
    }
    return true;
}

FileOpResult trashPaths(const QStringList& paths)
{
    FileOpResult result;
    result.failed.assign(static_cast<std::size_t>(paths.size()), false);
    result.ok = true;
    for (int i = 0; i < paths.size(); ++i) {
        QString error;
        if (!moveEntryToTrash(paths[i], &error)) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.errors.append(error);
            result.ok = false;
        }
    }
    return result;
}

FileOpResult renameOne(const QString& from, const QString& to)
{
    FileOpResult result;
    QString error;
    result.ok = renameEntry(from, to, &error);
    result.failed.assign(1, !result.ok);
    if (!result.ok)
        result.errors.append(error);
    return result;
}

// One operation on names of a single folder, after the list was checked.
FileOpResult runInFolder(int operation, const QString& fromFolder, const QStringList& names, const QString& to,
    const QStringList* targetNames = nullptr)
{
    switch (operation) {
    case FileOp::Copy:
        return fromEntryResult(copyEntries(fromFolder, names, to, targetNames));
    case FileOp::Move:
        return fromEntryResult(moveEntries(fromFolder, names, to));
    case FileOp::Delete: {
        QStringList paths;
        paths.reserve(names.size());
        for (const QString& name : names)
            paths.append(joinPath(fromFolder, name));
        return trashPaths(paths);
    }
    case FileOp::Rename:
        if (names.size() != 1)
            return allFailed(names.size(), QStringLiteral("a rename takes exactly one name"));
        return renameOne(joinPath(fromFolder, names.first()), to);
    default:
        return allFailed(names.size(), QStringLiteral("unknown file operation %1").arg(operation));
    }
}

} // namespace

qint64 nameListBytes(const QStringList& names)
{
    qint64 bytes = 1;
    for (const QString& name : names)
        bytes += QFile::encodeName(name).size() + 1;
    return bytes;
}

FileOpResult runFileOp(int operation, const QString& fromFolder, const QStringList& names, const QString& to,
    quint32 flags, const QStringList* targetNames)
{
    Q_UNUSED(flags);
    FileOpResult refused;
    if (!checkList(names, refused))
        return refused;
    return runInFolder(operation, fromFolder, names, to, targetNames);
}

FileOpResult runFileOp(int operation, const QStringList& paths, const QString& to, quint32 flags)
{
    Q_UNUSED(flags);
    FileOpResult refused;
    if (!checkList(paths, refused))
        return refused;
    if (operation == FileOp::Delete)
        return trashPaths(paths);
    if (operation == FileOp::Rename) {
        if (paths.size() != 1)
            return allFailed(paths.size(), QStringLiteral("a rename takes exactly one name"));
        return renameOne(paths.first(), to);
    }
    // Copy and move work folder by folder: each run of paths with the same parent is one call.
    FileOpResult result;
    result.failed.assign(static_cast<std::size_t>(paths.size()), false);
    int start = 0;
    while (start < paths.size()) {
        const QString folder = splitPath(paths[start]).first;
        QStringList names;
        int end = start;
        for (; end < paths.size(); ++end) {
            auto [pathFolder, name] = splitPath(paths[end]);
            if (pathFolder != folder)
                break;
            names.append(name);
        }
        FileOpResult part = folder.isEmpty()
            ? allFailed(names.size(), QStringLiteral("not a full path: %1").arg(paths[start]))
            : runInFolder(operation, folder, names, to);
        for (int i = 0; i < names.size(); ++i)
            result.failed[static_cast<std::size_t>(start + i)] = part.failed[static_cast<std::size_t>(i)];
        result.errors.append(part.errors);
        start = end;
    }
    result.ok = std::find(result.failed.begin(), result.failed.end(), true) == result.failed.end();
    return result;
}

bool ShellFileOp(const QString& from, const QString& to, quint32 flags, int operation)
{
    return runFileOp(operation, QStringList { from }, to, flags).ok;
}

bool ShellFileOpUndo(const QString& from, const QString& to, int operation)
{
    return ShellFileOp(from, to, FileOpFlag::AllowUndo, operation);
}

bool ShellFileOpList(const QStringList& from, const QString& to, quint32 flags, int operation)
{
    return runFileOp(operation, from, to, flags).ok;
}

bool ShellFileOpListUndo(const QStringList& from, const QString& to, int operation)
{
    return ShellFileOpList(from, to, FileOpFlag::AllowUndo, operation);
}
