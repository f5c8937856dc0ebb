/*
 * Carries a list of source entries into a target folder on a worker, as a copy or a move,
 * collecting problems instead of stopping at the first one. run checks the target, totals the
 * bytes for the progress display and turns each source into an Entry; a copy within its own folder
 * gets a "复件" name. transferInto sends names that are free in the target straight into a Batch and
 * sends clashes through settle. settle merges folder into folder, refuses kinds that cannot
 * replace each other, or asks mayReplace. flush hands a batch to copyEntries or moveEntries and
 * settles again any name that was taken meanwhile. The Observer updates the progress under
 * m_mutex, which also guards m_result.
 */
#include "transfer_job.h"

#include "file_actions.h"
#include "platform/temp_names.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <QMutexLocker>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString joined(const QString& folder, const QString& name)
{
    // This avoids a doubled slash when folder already ends in one: "/" and "a" give "/a".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString reasonText(const char* what, int err)
{
    QString reason = QString::fromUtf8(what);
    // An err of 0 gives the bare text with no system message.
    if (err != 0)
        reason += QStringLiteral("：") + qt_error_string(err);
    return reason;
}

// The path with every link and "." or ".." resolved; the path itself when it cannot be resolved.
QByteArray resolved(const QByteArray& path)
{
    char buffer[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist, is compared as written.
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : path;
}

bool sameEntry(const QByteArray& a, const QByteArray& b)
{
    struct stat sa;
    struct stat sb;
    // stat follows links, so a link to the target folder counts as the same entry. Any failure
    // gives false.
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The names in a folder, without "." and "..", and without temporary copies in progress.
bool listNames(const QByteArray& folder, QList<QByteArray>& names, int* err)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        *err = errno;
        return false;
    }
    // readdir returns null both at the end and on an error. errno is zeroed before each call so
    // that only an error leaves it set.
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        // Names matched by isOurTemporaryName are left out, so they are never counted, carried or
        // seen as clashes.
        if (!isDotOrDotDot(d->d_name) && !isOurTemporaryName(d->d_name))
            names.append(QByteArray(d->d_name));
        errno = 0;
    }
    *err = errno;
    ::closedir(dir);
    return *err == 0;
}

} // namespace

class TransferJob::Observer : public CopyObserver {
public:
    explicit Observer(TransferJob& job)
        : m_job(job)
    {
    }
    bool stopRequested() const override { return m_job.isCancelled(); }
    // The user's cancel must not wait for the end of a large file.
    bool stopInsideFiles() const override { return true; }
    void fileStarted(const QString& source) override
    {
        QMutexLocker lock(&m_job.m_mutex);
        m_job.m_progress.currentFile = source;
    }
    // Adds each reported count to bytesDone under the mutex that progress() also takes.
    void bytesCopied(qint64 bytes) override
    {
        QMutexLocker lock(&m_job.m_mutex);
        m_job.m_progress.bytesDone += bytes;
    }
    void fileCopied(const QString& source, qint64 bytes) override
    {
        {
            QMutexLocker lock(&m_job.m_mutex);
            ++m_job.m_progress.filesDone;
        }
        // The signal is emitted after the lock is released, so a directly connected slot can call
        // progress() without blocking on the non-recursive mutex.
        emit m_job.fileCopied(source, bytes);
    }

private:
    TransferJob& m_job;
};

namespace {
// Whether the folder source is the resolved target or holds it.
bool holdsTarget(const QByteArray& source, const QByteArray& resolvedTarget)
{
    QByteArray folder = resolved(source);
    // A source of "/" holds every target. The trailing slash keeps a sibling with a longer name
    // from matching: "/a/b" does not hold "/a/bc" but does hold "/a/b/c".
    if (resolvedTarget == folder || folder == "/")
        return true;
    if (!folder.endsWith('/'))
        folder += '/';
    return resolvedTarget.startsWith(folder);
}
} // namespace

QString folderIntoItself(const QStringList& sources, const QString& targetFolder)
{
    // This is the same check that run makes, usable before a job starts. lstat is used, so a link
    // to a folder is never treated as a folder here.
    const QByteArray target = resolved(nameToBytes(targetFolder));
    for (const QString& source : sources) {
        const QByteArray bytes = nameToBytes(source);
        struct stat st;
        if (::lstat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode) && holdsTarget(bytes, target))
            return source;
    }
    return {};
}

QString freeCopyName(const QString& folder, const QString& name)
{
    // Tries "复件 name", then "复件 (2) name" and so on up to "复件 (999) name". A candidate counts as
    // free only when lstat fails with ENOENT; any other error moves on to the next number. After
    // the last try the result is "".
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? QStringLiteral("复件 ") + name : QStringLiteral("复件 (%1) ").arg(n) + name;
        struct stat st;
        if (::lstat(nameToBytes(joined(folder, candidate)).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
    return {};
}

TransferJob::TransferJob(
    const QStringList& sources, const QString& targetFolder, bool move, OverwriteQuestion* question)
    : m_sources(sources)
    , m_target(targetFolder)
    , m_move(move)
    , m_question(question)
    , m_observer(std::make_unique<Observer>(*this))
{
}

TransferJob::~TransferJob()
{
    // cancel comes before wait, so a running job stops at its next check rather than running to
    // its end.
    cancel();
    wait();
}

TransferResult TransferJob::result() const
{
    QMutexLocker lock(&m_mutex);
    return m_result;
}

TransferJob::Progress TransferJob::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

TransferResult TransferJob::run()
{
    TransferResult result;
    const QByteArray target = nameToBytes(m_target);
    struct stat targetStat;
    int targetErr = 0;
    // A relative target is refused as if it were missing. stat follows links, so a link to a
    // folder is accepted as the target.
    if (!m_target.startsWith(QLatin1Char('/')))
        targetErr = ENOENT;
    else if (::stat(target.constData(), &targetStat) != 0)
        targetErr = errno;
    else if (!S_ISDIR(targetStat.st_mode))
        targetErr = ENOTDIR;
    if (targetErr != 0) {
        result.problems.push_back({ m_target, reasonText("无法打开目标文件夹", targetErr) });
    } else {
        // What will be copied byte by byte, for the progress shown: a move on one file system is a rename.
        // Each source is looked at once here; folders are noted for the check against the target.
        qint64 total = 0;
        std::vector<bool> isFolder(static_cast<std::size_t>(m_sources.size()), false);
        for (qsizetype i = 0; i < m_sources.size() && !isCancelled(); ++i) {
            struct stat st;
            const QByteArray bytes = nameToBytes(m_sources[i]);
            if (::lstat(bytes.constData(), &st) != 0)
                continue;
            isFolder[static_cast<std::size_t>(i)] = S_ISDIR(st.st_mode);
            // A move on the same device adds nothing to bytesTotal.
            if (m_move && st.st_dev == targetStat.st_dev)
                continue;
            // A folder's bytes come from walking it with countBytes; links and special files add
            // 0.
            total += S_ISDIR(st.st_mode) ? countBytes(bytes) : S_ISREG(st.st_mode) ? st.st_size : 0;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_progress.bytesTotal = total;
        }
        QList<Entry> entries;
        entries.reserve(m_sources.size());
        const QByteArray resolvedTarget = resolved(target);
        QString lastFrom;
        bool lastFromIsTarget = false;
        for (qsizetype i = 0; i < m_sources.size(); ++i) {
            if (isCancelled())
                break;
            const QString& source = m_sources[i];
            const QString name = entryName(source);
            const QString from = parentFolder(source);
            // Relative paths, and paths whose name is empty, "." or "..", are refused.
            if (!source.startsWith(QLatin1Char('/')) || name.isEmpty() || name == QLatin1String(".")
                || name == QLatin1String("..")) {
                result.problems.push_back({ source, QStringLiteral("不是完整路径") });
                continue;
            }
            // isFolder comes from lstat, so a link to a folder is carried as a link and is not
            // checked here.
            if (isFolder[static_cast<std::size_t>(i)] && holdsTarget(nameToBytes(source), resolvedTarget)) {
                result.problems.push_back({ source, QStringLiteral("不能把文件夹放入它自身或它的子文件夹") });
                continue;
            }
            QString toName = name;
            // Sources often share one parent, so sameEntry runs again only when the parent
            // changes.
            if (from != lastFrom) {
                lastFrom = from;
                lastFromIsTarget = sameEntry(nameToBytes(from), target);
            }
            // On a move, an entry already in the target is dropped without a problem; on a copy it
            // gets a free "复件" name.
            if (lastFromIsTarget) {
                if (m_move)
                    continue; // already there
                toName = freeCopyName(m_target, name);
                if (toName.isEmpty()) {
                    result.problems.push_back({ source, QStringLiteral("没有可用的副本名称") });
                    continue;
                }
            }
            entries.append({ from, name, toName });
        }
        transferInto(entries, m_target, result);
    }
    // cancelled is read at the very end, so a cancel during the last flush is still reported.
    result.cancelled = isCancelled();
    QMutexLocker lock(&m_mutex);
    // m_result is written under the lock because result() may read it from another thread.
    m_result = result;
    return result;
}

// Entries waiting to be carried from one folder into another by one call, which copies its files side
// by side; a question or a folder merge first carries out what waits before it.
struct TransferJob::Batch {
    QString from;
    QString to;
    // names[i], toNames[i] and mayReplace[i] describe the same entry, and every entry shares from
    // and to.
    QStringList names;
    QStringList toNames;
    std::vector<bool> mayReplace;
};

void TransferJob::transferInto(const QList<Entry>& entries, const QString& toFolder, TransferResult& result)
{
    // Read once; a name that turns up after this is met by the no-replace rename and then settled.
    QList<QByteArray> names;
    int err = 0;
    // If the folder cannot be listed, every entry goes through settle, which looks up its target
    // name with lstat one by one.
    const bool listed = listNames(nameToBytes(toFolder), names, &err);
    const QSet<QByteArray> present(names.begin(), names.end());
    Batch batch;
    for (const Entry& entry : entries) {
        if (isCancelled())
            return;
        // The comparison is by bytes. A toName already in the listing is settled rather than
        // batched.
        if (!listed || present.contains(nameToBytes(entry.toName))) {
            settle(entry, toFolder, batch, result);
            continue;
        }
        // A copy reads its source first anyway; a move would only say it could not move it.
        struct stat src;
        const QString source = joined(entry.from, entry.name);
        // A copy checks nothing here; a move checks only that its source still exists.
        if (m_move && ::lstat(nameToBytes(source).constData(), &src) != 0)
            result.problems.push_back({ source, reasonText("无法读取", errno) });
        else
            add(batch, entry, toFolder, false, result);
    }
    flush(batch, result);
}

void TransferJob::settle(const Entry& entry, const QString& toFolder, Batch& batch, TransferResult& result)
{
    const QString source = joined(entry.from, entry.name);
    const QString target = joined(toFolder, entry.toName);
    struct stat src;
    if (::lstat(nameToBytes(source).constData(), &src) != 0) {
        result.problems.push_back({ source, reasonText("无法读取", errno) });
        return;
    }
    struct stat dst;
    // A target that is missing (ENOENT) is batched without asking; any other lstat error skips the
    // entry.
    if (::lstat(nameToBytes(target).constData(), &dst) != 0) {
        if (errno == ENOENT)
            add(batch, entry, toFolder, false, result);
        else
            result.problems.push_back({ target, reasonText("无法读取", errno) });
        return;
    }
    // A link in the target is never followed: it stands for what it leads to, so one that leads to a
    // folder is no more replaced by a file than a folder is, and nothing is ever merged into it.
    struct stat led;
    const bool linkToFolder
        = S_ISLNK(dst.st_mode) && ::stat(nameToBytes(target).constData(), &led) == 0 && S_ISDIR(led.st_mode);
    // Folder onto folder is merged. What waits in the batch is carried first, then the folder's
    // contents go through transferInto one level down.
    if (S_ISDIR(src.st_mode) && S_ISDIR(dst.st_mode)) {
        flush(batch, result);
        mergeFolder(source, target, result);
    } else if (S_ISDIR(src.st_mode) && S_ISLNK(dst.st_mode)) {
        result.problems.push_back({ target, QStringLiteral("目标中的同名项是符号链接，不跟随，已跳过") });
    } else if (linkToFolder) {
        result.problems.push_back({ target, QStringLiteral("目标中的同名项是指向文件夹的符号链接，不能用文件替换") });
    } else if (S_ISDIR(src.st_mode)) {
        result.problems.push_back({ target, QStringLiteral("目标中已有同名的项目，它不是文件夹") });
    } else if (S_ISDIR(dst.st_mode)) {
        result.problems.push_back({ target, QStringLiteral("目标中已有同名的文件夹，不能用文件替换") });
    } else if (!S_ISREG(dst.st_mode) && !S_ISLNK(dst.st_mode)) {
        result.problems.push_back({ target, QStringLiteral("目标中的同名项是特殊文件，不替换") });
    } else if (mayReplace(source, target, batch, result)) {
        add(batch, entry, toFolder, true, result);
    }
}

void TransferJob::mergeFolder(const QString& from, const QString& to, TransferResult& result)
{
    QList<QByteArray> names;
    int err = 0;
    if (!listNames(nameToBytes(from), names, &err)) {
        result.problems.push_back({ from, reasonText("无法读取文件夹", err) });
        return;
    }
    // Comparing the problem count before and after tells whether anything inside failed. rmdir
    // failing with ENOTEMPTY or EEXIST, because skipped entries are still there, is not counted as
    // a problem.
    const std::size_t problemsBefore = result.problems.size();
    QList<Entry> entries;
    entries.reserve(names.size());
    for (const QByteArray& name : names) {
        const QString child = nameFromBytes(name);
        entries.append({ from, child, child });
    }
    transferInto(entries, to, result);
    // A moved folder goes once everything in it has gone; what was skipped keeps it.
    if (m_move && !isCancelled() && result.problems.size() == problemsBefore
        && ::rmdir(nameToBytes(from).constData()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        result.problems.push_back({ from, reasonText("无法删除源文件夹", errno) });
}

void TransferJob::add(Batch& batch, const Entry& entry, const QString& toFolder, bool replace, TransferResult& result)
{
    // A batch holds entries from one source folder only; an entry from another parent first sends
    // what is waiting.
    if (!batch.names.isEmpty() && batch.from != entry.from)
        flush(batch, result);
    batch.from = entry.from;
    batch.to = toFolder;
    batch.names.append(entry.name);
    batch.toNames.append(entry.toName);
    batch.mayReplace.push_back(replace);
}

void TransferJob::flush(Batch& batch, TransferResult& result)
{
    // A name taken meanwhile is settled (asked about) and tried again; one taken time after time is given up.
    constexpr int kRounds = 4;
    for (int round = 0; !batch.names.isEmpty() && !isCancelled(); ++round) {
        // The batch is moved out and cleared, so settle can fill it with this round's taken names
        // for the next round.
        const Batch current = std::exchange(batch, Batch {});
        CopyOptions options;
        options.observer = m_observer.get();
        options.mayReplace = &current.mayReplace;
        // removeStale is set only the first time this job writes into a given target folder.
        options.removeStale = !m_cleaned.contains(current.to);
        m_cleaned.insert(current.to);
        EntryOpResult r;
        if (m_move) {
            r = moveEntries(current.from, current.names, current.to, options);
        } else {
            options.targetNames = &current.toNames;
            r = copyEntries(current.from, current.names, current.to, options);
        }
        result.problems.insert(result.problems.end(), r.problems.begin(), r.problems.end());
        for (int i = 0; i < current.names.size(); ++i) {
            // r.taken marks names that were found occupied when written. Indexes past its end
            // count as not taken.
            if (i >= static_cast<int>(r.taken.size()) || !r.taken[static_cast<std::size_t>(i)] || isCancelled())
                continue;
            // With kRounds 4, a name taken in rounds 0, 1 and 2 is settled again each time. If it
            // is taken again in round 3, it becomes a problem.
            if (round + 1 < kRounds)
                settle({ current.from, current.names[i], current.toNames[i] }, current.to, batch, result);
            else
                result.problems.push_back({ joined(current.to, current.toNames[i]),
                    QStringLiteral("目标中的同名项一再被别的程序占用，已跳过") });
        }
    }
    // After a cancel, whatever is still waiting is dropped here.
    batch = Batch {};
}

bool TransferJob::mayReplace(const QString& source, const QString& target, Batch& batch, TransferResult& result)
{
    OverwriteAnswer answer = OverwriteAnswer::Skip;
    // A standing answer from OverwriteAll or SkipAll is reused without asking. With no question
    // object, the answer is Skip.
    if (m_hasStanding) {
        answer = m_standing;
    } else if (m_question) {
        // What waits is carried out first, so that a Cancel stops only what comes after the question.
        flush(batch, result);
        answer = m_question->askOverwrite(source, target);
    }
    switch (answer) {
    case OverwriteAnswer::OverwriteAll:
    case OverwriteAnswer::SkipAll:
        m_standing = answer;
        m_hasStanding = true;
        break;
    case OverwriteAnswer::Cancel:
        // Cancel marks the whole job cancelled; the entry is neither replaced nor counted as
        // skipped.
        cancel();
        return false;
    default:
        break;
    }
    const bool replace = answer == OverwriteAnswer::Overwrite || answer == OverwriteAnswer::OverwriteAll;
    // Skip and SkipAll, including standing ones, add to skipped.
    if (!replace)
        ++result.skipped;
    return replace;
}

qint64 TransferJob::countBytes(const QByteArray& path)
{
    struct stat st;
    // A cancel or an unreadable entry counts 0. A folder that cannot be fully listed counts the
    // names read before the error.
    if (isCancelled() || ::lstat(path.constData(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    if (!S_ISDIR(st.st_mode))
        return 0;
    QList<QByteArray> names;
    int err = 0;
    listNames(path, names, &err);
    qint64 total = 0;
    // lstat does not follow links, so a link counts 0 and the walk cannot loop through a linked
    // folder.
    for (const QByteArray& name : names)
        total += countBytes(path + '/' + name);
    return total;
}
