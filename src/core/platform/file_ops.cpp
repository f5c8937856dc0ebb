/*
 * Carries out shell-style copy, move, delete and rename on lists of names or full paths by handing
 * them to copyEntries, moveEntries, renameEntry and a TrashSession, and gathers the per-source
 * outcome into a FileOpResult. Both runFileOp forms first refuse an empty list. They then cut the
 * list with partsWithinBound into runs whose name buffers stay within kNameListBytesLimit, and
 * append each run's result in order. The path form further splits each run into stretches of
 * adjacent paths with one parent folder and calls runInFolder once per stretch. The ok flag of a
 * combined result is recomputed from its failed flags at the end.
 */
#include "platform/file_ops.h"

#include "platform/file_copy.h"
#include "platform/trash.h"
#include "util/native_name.h"

#include <algorithm>
#include <utility>

namespace {

// Builds a result with count failed flags. When why is not empty, it also holds one problem with
// no item, which errorLines prints as the bare reason.
FileOpResult allFailed(qsizetype count, const QString& why)
{
    FileOpResult result;
    result.failed.assign(static_cast<std::size_t>(count), true);
    if (!why.isEmpty())
        result.problems.push_back({ QString(), why });
    return result;
}

// Keeps failed, problems and skipped. The stopped and taken fields are not carried over, as the
// entries they concern are already flagged in failed.
FileOpResult fromEntryResult(EntryOpResult&& r)
{
    FileOpResult result;
    result.ok = r.ok();
    result.failed = std::move(r.failed);
    result.problems = std::move(r.problems);
    result.skipped = std::move(r.skipped);
    return result;
}

// Appends the result of the operation on a part of the list to the result of the whole.
void appendPart(FileOpResult& whole, FileOpResult&& part)
{
    // ok is left untouched here, so each caller recomputes it from the joined flags.
    whole.failed.insert(whole.failed.end(), part.failed.begin(), part.failed.end());
    whole.problems.insert(whole.problems.end(), part.problems.begin(), part.problems.end());
    whole.skipped.insert(whole.skipped.end(), part.skipped.begin(), part.skipped.end());
}

QString joinPath(const QString& folder, const QString& name)
{
    // A folder already ending in a slash, such as "/", takes the name directly, so "/" and "x"
    // give "/x" rather than "//x".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The folder and the name of a full path ("/a/b/" gives "/a" and "b"); the folder is empty for a
// relative path.
std::pair<QString, QString> splitPath(QString path)
{
    // Trailing slashes are dropped first, but a lone "/" is kept. A slash at index 0, as in "/a",
    // yields the folder "/" and the name "a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return { QString(), path };
    return { path.left(slash == 0 ? 1 : slash), path.mid(slash + 1) };
}

// Refuses what no operation accepts: an empty list.
bool checkList(const QStringList& names, FileOpResult& refused)
{
    if (names.isEmpty()) {
        // The result has zero flags, since there is no source to flag, and one problem without an
        // item.
        refused = allFailed(0, QStringLiteral("没有给出名称"));
        return false;
    }
    return true;
}

// Cuts the list into runs [begin, end) whose name buffers stay within the bound, in order.
std::vector<std::pair<int, int>> partsWithinBound(const QStringList& names)
{
    std::vector<std::pair<int, int>> parts;
    // The count starts at 1 for the closing zero byte, the same way nameListBytes counts.
    qint64 bytes = 1;
    int begin = 0;
    for (int i = 0; i < names.size(); ++i) {
        const qint64 one = nameToBytes(names[i]).size() + 1;
        // Example with a bound of 65536 and names of 30000 bytes (30001 with the zero byte each):
        // the first two reach 60003, and the third would make 90004. So [0,2) is closed and the
        // third starts a new run at 30002. A name that alone exceeds the bound still gets its own
        // run, since a cut needs i > begin.
        if (i > begin && bytes + one > kNameListBytesLimit) {
            parts.emplace_back(begin, i);
            begin = i;
            bytes = 1;
        }
        bytes += one;
    }
    parts.emplace_back(begin, static_cast<int>(names.size()));
    return parts;
}

FileOpResult trashPaths(const QStringList& paths)
{
    FileOpResult result;
    result.failed.assign(static_cast<std::size_t>(paths.size()), false);
    result.ok = true;
    // One trash session serves the whole list. A path that fails is flagged and recorded, and the
    // remaining paths are still tried.
    TrashSession trash;
    for (int i = 0; i < paths.size(); ++i) {
        QString error;
        if (!trash.moveToTrash(paths[i], &error)) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.problems.push_back({ paths[i], error });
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
    // The result has exactly one flag, for the single source.
    result.failed.assign(1, !result.ok);
    if (!result.ok)
        result.problems.push_back({ from, error });
    return result;
}

// One operation on names of a single folder, after the list was checked.
FileOpResult runInFolder(int operation, const QString& fromFolder, const QStringList& names, const QString& to,
    const CopyOptions& options = {})
{
    switch (operation) {
    case FileOp::Copy:
        return fromEntryResult(copyEntries(fromFolder, names, to, options));
    case FileOp::Move:
        return fromEntryResult(moveEntries(fromFolder, names, to));
    case FileOp::Delete: {
        // Delete joins each name to the folder and trashes the resulting full paths.
        QStringList paths;
        paths.reserve(names.size());
        for (const QString& name : names)
            paths.append(joinPath(fromFolder, name));
        return trashPaths(paths);
    }
    case FileOp::Rename:
        // Rename accepts exactly one name, and to is its new full path.
        if (names.size() != 1)
            return allFailed(names.size(), QStringLiteral("改名只能针对一个名称"));
        return renameOne(joinPath(fromFolder, names.first()), to);
    default:
        return allFailed(names.size(), QStringLiteral("未知的文件操作 %1").arg(operation));
    }
}

} // namespace

QStringList FileOpResult::errorLines() const
{
    QStringList lines;
    for (const ItemProblem& p : problems)
        lines.append(p.item.isEmpty() ? p.reason : p.line());
    return lines;
}

qint64 nameListBytes(const QStringList& names)
{
    qint64 bytes = 1;
    for (const QString& name : names)
        bytes += nameToBytes(name).size() + 1;
    return bytes;
}

FileOpResult runFileOp(int operation, const QString& fromFolder, const QStringList& names, const QString& to,
    quint32 flags, const CopyOptions& options)
{
    Q_UNUSED(flags);
    FileOpResult refused;
    if (!checkList(names, refused))
        return refused;
    const auto parts = partsWithinBound(names);
    // A list that fits in one buffer goes straight through with its options unchanged.
    if (parts.size() == 1)
        return runInFolder(operation, fromFolder, names, to, options);
    FileOpResult result;
    // Each run gets its own slice of targetNames and mayReplace over the same [begin, end) as its
    // names, so those lists must be at least as long as names. The slices are locals that outlive
    // the runInFolder call that points at them.
    for (const auto& [begin, end] : parts) {
        const QStringList part = names.mid(begin, end - begin);
        QStringList targets;
        CopyOptions partOptions = options;
        if (options.targetNames) {
            targets = options.targetNames->mid(begin, end - begin);
            partOptions.targetNames = &targets;
        }
        std::vector<bool> replaceFlags;
        if (options.mayReplace) {
            replaceFlags.assign(options.mayReplace->begin() + begin, options.mayReplace->begin() + end);
            partOptions.mayReplace = &replaceFlags;
        }
        appendPart(result, runInFolder(operation, fromFolder, part, to, partOptions));
    }
    // ok is recomputed here, because appendPart does not carry it.
    result.ok = std::find(result.failed.begin(), result.failed.end(), true) == result.failed.end();
    return result;
}

// One operation on full paths, within the name-buffer bound.
static FileOpResult runOnPaths(int operation, const QStringList& paths, const QString& to)
{
    if (operation == FileOp::Delete)
        return trashPaths(paths);
    if (operation == FileOp::Rename) {
        if (paths.size() != 1)
            return allFailed(paths.size(), QStringLiteral("改名只能针对一个名称"));
        return renameOne(paths.first(), to);
    }
    // Copy and move work folder by folder: each run of paths with the same parent is one call.
    FileOpResult result;
    // Flags are filled per source by index, so the result keeps the order in which the paths were
    // given.
    result.failed.assign(static_cast<std::size_t>(paths.size()), false);
    int start = 0;
    while (start < paths.size()) {
        const QString folder = splitPath(paths[start]).first;
        QStringList names;
        int end = start;
        // Only adjacent paths with the same parent share a call. The same folder met again after a
        // different one becomes a further call.
        for (; end < paths.size(); ++end) {
            auto [pathFolder, name] = splitPath(paths[end]);
            if (pathFolder != folder)
                break;
            names.append(name);
        }
        FileOpResult part
            = folder.isEmpty() ? allFailed(names.size(), QString()) : runInFolder(operation, folder, names, to);
        if (folder.isEmpty())
            part.problems.push_back({ paths[start], QStringLiteral("不是完整路径") });
        for (int i = 0; i < names.size(); ++i)
            result.failed[static_cast<std::size_t>(start + i)] = part.failed[static_cast<std::size_t>(i)];
        result.problems.insert(result.problems.end(), part.problems.begin(), part.problems.end());
        result.skipped.insert(result.skipped.end(), part.skipped.begin(), part.skipped.end());
        start = end;
    }
    result.ok = std::find(result.failed.begin(), result.failed.end(), true) == result.failed.end();
    return result;
}

FileOpResult runFileOp(int operation, const QStringList& paths, const QString& to, quint32 flags)
{
    Q_UNUSED(flags);
    FileOpResult refused;
    if (!checkList(paths, refused))
        return refused;
    FileOpResult result;
    // The list is cut into bounded runs first, and runOnPaths then groups each run by folder.
    for (const auto& [begin, end] : partsWithinBound(paths))
        appendPart(result, runOnPaths(operation, paths.mid(begin, end - begin), to));
    result.ok = std::find(result.failed.begin(), result.failed.end(), true) == result.failed.end();
    return result;
}

bool ShellFileOp(const QString& from, const QString& to, quint32 flags, int operation)
{
    // Passes a one-element list through the path form, and returns true only if that source was
    // handled in full.
    return runFileOp(operation, QStringList { from }, to, flags).ok;
}

bool ShellFileOpUndo(const QString& from, const QString& to, int operation)
{
    // AllowUndo changes nothing here, since flags are never read and every delete goes to the
    // trash anyway.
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
