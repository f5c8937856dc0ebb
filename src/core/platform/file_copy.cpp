#include "platform/file_copy.h"

#include "platform/copy_workers.h"
#include "platform/dir_listing.h"
#include "platform/temp_names.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The step of a watched copy (CopyObserver::bytesCopied).
constexpr off_t kObservedChunk = 8 * 1024 * 1024;

// What the data loops return when the observer broke the file off (CopyObserver::stopInsideFiles);
// never an errno value.
constexpr int kStoppedInFile = -2;

using SharedFd = std::shared_ptr<UniqueFd>;

QByteArray childPath(const QByteArray& folder, const char* name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

// Paths of a copy in progress are std::string: they are handed between threads, and Qt's shared
// data would be too, through reference counts that thread checkers cannot follow.
std::string childPath(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// The reason of a problem: what could not be done and, when the system said why, its words.
QString reasonText(const char* what, int err)
{
    QString reason = QString::fromUtf8(what);
    if (err != 0)
        reason += QStringLiteral("：") + qt_error_string(err);
    return reason;
}

ItemProblem problem(const QByteArray& path, const char* what, int err)
{
    return { nameFromBytes(path), reasonText(what, err) };
}

// Keeps the owner and group of st on the open file where the process may; false when it could not
// keep both, and then the set-user-id and set-group-id bits must not be kept either.
bool keepOwner(int fd, const struct stat& st)
{
    if (::fchown(fd, st.st_uid, st.st_gid) == 0)
        return true;
    ::fchown(fd, static_cast<uid_t>(-1), st.st_gid); // the group alone, where we are in it
    return false;
}

// Tells the observer (if any) of bytes written.
void reportBytes(CopyObserver* observer, ssize_t bytes)
{
    if (observer && bytes > 0)
        observer->bytesCopied(bytes);
}

// Whether the file being written is to be broken off now.
bool stopInFile(const CopyObserver* observer)
{
    return observer && observer->stopInsideFiles() && observer->stopRequested();
}

// Writes the bytes [from, to) of in at the same place in out. Returns 0, an errno value or
// kStoppedInFile.
int copyRange(int in, int out, off_t from, off_t to, CopyObserver* observer)
{
    off_t inAt = from;
    off_t outAt = from;
    while (inAt < to) {
        if (stopInFile(observer))
            return kStoppedInFile;
        const size_t chunk = static_cast<size_t>(std::min<off_t>(to - inAt, observer ? kObservedChunk : to - inAt));
        const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, chunk, 0);
        if (n > 0) {
            reportBytes(observer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return errno;
        break; // the rest with plain reads and writes
    }
    char buffer[128 * 1024];
    while (inAt < to) {
        if (stopInFile(observer))
            return kStoppedInFile;
        const ssize_t n = ::pread(in, buffer, static_cast<size_t>(std::min<off_t>(to - inAt, sizeof buffer)), inAt);
        if (n == 0)
            return 0; // shrank meanwhile
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buffer + done, static_cast<size_t>(n - done), outAt);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
            outAt += w;
        }
        inAt += n;
        reportBytes(observer, n);
    }
    return 0;
}

// Copies a file with holes: only its data ranges are written, and the holes stay holes. Returns 0, an
// errno value, kStoppedInFile, or -1 when the file system cannot tell data from holes.
int copySparse(int in, int out, off_t size, CopyObserver* observer)
{
    off_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole is left
            return at == 0 ? -1 : errno;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return errno;
        hole = std::min(hole, size);
        if (const int err = copyRange(in, out, data, hole, observer))
            return err;
        at = hole;
    }
    return ::ftruncate(out, size) == 0 ? 0 : errno;
}

// Renames a finished temporary in dirFd to its final name. keepExisting: never over an entry that holds
// the name, even one another program made a moment ago; EEXIST then. Returns 0 or an errno value.
int placeEntry(int dirFd, const char* temp, const char* name, bool keepExisting)
{
    if (!keepExisting)
        return ::renameat(dirFd, temp, dirFd, name) == 0 ? 0 : errno;
    if (::renameat2(dirFd, temp, dirFd, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without no-replace renames: a hard link claims the name just as surely.
    if (::linkat(dirFd, temp, dirFd, name, 0) == 0) {
        ::unlinkat(dirFd, temp, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // Neither: the best left is to look first.
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(dirFd, temp, dirFd, name) == 0 ? 0 : errno;
}

// Moves an entry to a name that must be free (EEXIST when it is not). Returns 0 or an errno value.
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to)
{
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    struct stat st;
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

// Whether entries made in the open folder take its group (set-group-id), or that is not known.
bool folderGivesGroup(int dirFd)
{
    struct stat st;
    return ::fstat(dirFd, &st) != 0 || (st.st_mode & S_ISGID) != 0;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool validEntryName(const QByteArray& name)
{
    return !name.isEmpty() && !isDotOrDotDot(name.constData()) && !name.contains('/');
}

// Copies the bytes of in to out: copy_file_range, else sendfile, else read and write. Returns 0, an
// errno value or kStoppedInFile.
int copyData(int in, int out, off_t expected, CopyObserver* observer)
{
    // Watched copies go in smaller steps, so that their progress moves within a large file.
    const size_t kChunk = observer ? static_cast<size_t>(kObservedChunk) : size_t(1) << 30;
    off_t copied = 0;
    bool fallBack = false;
    // Copies the size the listing saw; a file that grows meanwhile has a newer time and is copied again
    // by the next run.
    while (copied < expected) {
        if (stopInFile(observer))
            return kStoppedInFile;
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n > 0) {
            copied += n;
            reportBytes(observer, n);
            continue;
        }
        if (n == 0) {
            // Some file systems (procfs and the like) report nothing for files that have content.
            fallBack = copied == 0;
            break;
        }
        if (errno == EINTR)
            continue;
        if (copied == 0
            && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EPERM
                || errno == EBADF)) {
            fallBack = true;
            break;
        }
        return errno;
    }
    if (!fallBack)
        return 0;
    for (;;) {
        if (stopInFile(observer))
            return kStoppedInFile;
        const ssize_t n = ::sendfile(out, in, nullptr, kChunk);
        if (n > 0) {
            copied += n;
            reportBytes(observer, n);
            continue;
        }
        if (n == 0) {
            if (copied == 0 && expected > 0)
                break;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (copied != 0)
            return errno;
        break; // sendfile cannot do these files: plain reads and writes
    }
    char buffer[128 * 1024];
    for (;;) {
        if (stopInFile(observer))
            return kStoppedInFile;
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
        reportBytes(observer, n);
    }
}

// Creates folder and its missing parents. Returns 0 or an errno value; *created tells whether the
// folder itself was made now.
int makePath(const QByteArray& folder, bool* created)
{
    *created = false;
    if (folder.isEmpty())
        return ENOENT;
    if (::mkdir(folder.constData(), 0777) == 0) {
        *created = true;
        return 0;
    }
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT)
        return errno;
    QByteArray parent = folder;
    while (parent.size() > 1 && parent.endsWith('/'))
        parent.chop(1);
    const qsizetype slash = parent.lastIndexOf('/');
    if (slash <= 0)
        return ENOENT;
    parent.truncate(slash);
    bool parentCreated = false;
    if (const int err = makePath(parent, &parentCreated))
        return err;
    if (::mkdir(folder.constData(), 0777) == 0) {
        *created = true;
        return 0;
    }
    return errno == EEXIST ? 0 : errno;
}

// Removes an entry and, for a folder, everything in it, for good. Used only for the source of a move
// after it was copied in full.
bool removeTree(int dirFd, const char* name)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0;
    UniqueFd sub(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub)
        return false;
    const int walkFd = ::fcntl(sub.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = walkFd >= 0 ? ::fdopendir(walkFd) : nullptr;
    if (!dir) {
        if (walkFd >= 0)
            ::close(walkFd);
        return false;
    }
    bool ok = true;
    while (const dirent* d = ::readdir(dir)) {
        if (!isDotOrDotDot(d->d_name))
            ok = removeTree(sub.get(), d->d_name) && ok;
    }
    ::closedir(dir);
    return ok && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

// What a copy may do to an entry that holds a target name.
enum class Keep {
    No, // replace a file, merge into a folder
    Report, // leave it, and tell the caller the name was taken (a top entry, CopyOptions::mayReplace)
    Refuse, // leave it, as a problem (inside a folder made by such an entry)
};

// One side of an entry being copied: the open folder it is in, that folder's path (for messages and
// folder times) and the entry's name; for a target, whether what holds the name is kept.
struct Where {
    SharedFd dir;
    std::string folder;
    std::string name;
    Keep keep = Keep::No;
    bool groupFromFolder = true; // the folder is set-group-id (or not known): what is made there takes its group
    std::string path() const { return childPath(folder, name.c_str()); }
};

// One copy operation: walks the source on the calling thread, creates folders and symbolic links there
// and hands the files to the copy workers.
class TreeCopier {
public:
    TreeCopier(std::size_t count, const CopyOptions& options)
        : m_failed(count, false)
        , m_taken(count, false)
        , m_leaveOutDevice(static_cast<dev_t>(options.leaveOutDevice))
        , m_leaveOutInode(static_cast<ino_t>(options.leaveOutInode))
        , m_observer(options.observer)
    {
    }

    void copyTop(int top, const Where& from, const Where& to)
    {
        if (stopHere(top))
            return;
        struct stat st;
        if (::fstatat(from.dir->get(), from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(top, from.path(), "无法读取", errno);
            return;
        }
        if (isLeftOut(st))
            return;
        copyEntry(top, from, st, to);
    }

    EntryOpResult finish()
    {
        m_batch.wait();
        // Folder times and modes last, deepest first: filling a folder changes its time, and a folder
        // without write permission could not have been filled.
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
            if (!it->mark.empty())
                ::unlinkat(AT_FDCWD, childPath(it->path, it->mark.c_str()).c_str(), 0);
            if (it->setTimes)
                ::utimensat(AT_FDCWD, it->path.c_str(), it->times, AT_SYMLINK_NOFOLLOW);
            ::fchmodat(AT_FDCWD, it->path.c_str(), it->mode, 0);
        }
        EntryOpResult result;
        std::lock_guard lock(m_mutex);
        result.failed = m_failed;
        result.taken = m_taken;
        result.problems = std::move(m_problems);
        result.skipped = std::move(m_skipped);
        result.stopped = m_stopped;
        return result;
    }

    void fail(int top, const std::string& path, const char* what, int err)
    {
        fail(top, QByteArray::fromStdString(path), what, err);
    }

    void fail(int top, const QByteArray& path, const char* what, int err)
    {
        std::lock_guard lock(m_mutex);
        m_failed[static_cast<std::size_t>(top)] = true;
        m_problems.push_back(problem(path, what, err));
    }

    void failAll(const QByteArray& path, const char* what, int err)
    {
        std::lock_guard lock(m_mutex);
        m_failed.assign(m_failed.size(), true);
        m_problems.push_back(problem(path, what, err));
    }

    // The target name of a kept entry is held by something else: the entry fails, as a problem or as
    // a name taken (Keep).
    void keptOut(int top, const Where& to)
    {
        if (to.keep == Keep::Refuse) {
            fail(top, to.path(), "目标中已有同名的项目，未替换", 0);
            return;
        }
        std::lock_guard lock(m_mutex);
        m_failed[static_cast<std::size_t>(top)] = true;
        m_taken[static_cast<std::size_t>(top)] = true;
    }

    // Gives the folder at path, which a killed copy left unfinished, its mode at the end. Walker thread.
    void finishLeftFolder(const std::string& path, const UnfinishedFolder& left)
    {
        if (!left.mark.isEmpty())
            m_created.push_back({ path, left.finalMode, {}, left.mark.toStdString(), false });
    }

    void skip(const std::string& path, const char* why)
    {
        std::lock_guard lock(m_mutex);
        m_skipped.push_back(problem(QByteArray::fromStdString(path), why, 0));
    }

private:
    struct FolderMeta {
        std::string path;
        mode_t mode;
        timespec times[2];
        std::string mark; // the folder's unfinished mark (platform/temp_names.h); empty: none
        bool setTimes = true; // false for a folder made by another copy, whose times are not known
    };

    // True, with the entry marked failed, when the observer asks to stop.
    bool stopHere(int top)
    {
        if (!m_observer || !m_observer->stopRequested())
            return false;
        std::lock_guard lock(m_mutex);
        m_failed[static_cast<std::size_t>(top)] = true;
        m_stopped = true;
        return true;
    }

    void copyEntry(int top, const Where& from, const struct stat& st, const Where& to)
    {
        if (stopHere(top))
            return;
        if (S_ISREG(st.st_mode))
            m_batch.add([this, top, from, st, to] { copyFile(top, from, st, to); });
        else if (S_ISDIR(st.st_mode))
            copyFolder(top, from, st, to);
        else if (S_ISLNK(st.st_mode))
            copySymlink(top, from, st, to);
        else
            skip(from.path(), specialFileReason(st.st_mode));
    }

    void copyFile(int top, const Where& from, const struct stat& st, const Where& to)
    {
        if (stopHere(top))
            return;
        if (m_observer)
            m_observer->fileStarted(nameFromBytes(QByteArray::fromStdString(from.path())));
        const int dstDir = to.dir->get();
        UniqueFd in(::openat(from.dir->get(), from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) {
            fail(top, from.path(), "无法打开", errno);
            return;
        }
        // Locked from before anything else relies on it, so another run's cleanup leaves it alone.
        QByteArray temp;
        UniqueFd out(createLockedTemporaryCopy(dstDir, O_WRONLY, &temp));
        if (!out) {
            fail(top, to.path(), "无法创建", errno);
            return;
        }
        const char* what = nullptr;
        // A file with fewer blocks than its size has holes.
        int err = static_cast<off_t>(st.st_blocks) * 512 < st.st_size
            ? copySparse(in.get(), out.get(), st.st_size, m_observer)
            : -1;
        if (err == -1)
            err = copyData(in.get(), out.get(), st.st_size, m_observer);
        if (err == kStoppedInFile) {
            // Broken off on request: like an entry never started, not a problem.
            ::unlinkat(dstDir, temp.constData(), 0);
            std::lock_guard lock(m_mutex);
            m_failed[static_cast<std::size_t>(top)] = true;
            m_stopped = true;
            return;
        }
        mode_t mode = st.st_mode & 07777;
        // A file of our own user and group has its owner from the start: one inode change less a file.
        const bool ownerAsMade = st.st_uid == m_euid && st.st_gid == m_egid && !to.groupFromFolder;
        if (!ownerAsMade && !keepOwner(out.get(), st))
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (err != 0) {
            what = "无法写入";
        } else if (::fchmod(out.get(), mode) != 0) {
            what = "无法设置权限";
            err = errno;
        } else {
            const timespec times[2] = { st.st_atim, st.st_mtim };
            if (::futimens(out.get(), times) != 0) {
                what = "无法设置时间";
                err = errno;
            } else if ((err = placeEntry(dstDir, temp.constData(), to.name.c_str(), to.keep != Keep::No)) != 0) {
                what = "无法替换目标文件";
            }
        }
        if (what && err == EEXIST && to.keep != Keep::No) {
            ::unlinkat(dstDir, temp.constData(), 0);
            keptOut(top, to);
            return;
        }
        if (what) {
            ::unlinkat(dstDir, temp.constData(), 0);
            fail(top, to.path(), what, err);
            return;
        }
        // Renamed while still open and locked, so no other copy takes it for a stale temporary file.
        if (::close(out.release()) != 0 && errno != EINTR)
            fail(top, to.path(), "无法写入", errno);
        else if (m_observer)
            m_observer->fileCopied(nameFromBytes(QByteArray::fromStdString(from.path())), st.st_size);
    }

    void copySymlink(int top, const Where& from, const struct stat& st, const Where& to)
    {
        const int dstDir = to.dir->get();
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 256, Qt::Uninitialized);
        ssize_t n;
        for (;;) {
            n = ::readlinkat(from.dir->get(), from.name.c_str(), target.data(), static_cast<size_t>(target.size()));
            if (n < 0 || n < target.size())
                break;
            target.resize(target.size() * 2);
        }
        if (n < 0) {
            fail(top, from.path(), "无法读取链接", errno);
            return;
        }
        target.truncate(n);
        // A link cannot be locked, so another run's cleanup of stale temporaries may remove ours before
        // it is renamed: the rename then finds nothing, and the link is made again.
        int err = 0;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray temp = makeTemporaryCopyName();
            if (::symlinkat(target.constData(), dstDir, temp.constData()) != 0) {
                err = errno;
                if (err == EEXIST)
                    continue;
                fail(top, to.path(), "无法创建链接", err);
                return;
            }
            ::fchownat(dstDir, temp.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
            const timespec times[2] = { st.st_atim, st.st_mtim };
            ::utimensat(dstDir, temp.constData(), times, AT_SYMLINK_NOFOLLOW);
            err = placeEntry(dstDir, temp.constData(), to.name.c_str(), to.keep != Keep::No);
            if (err == 0)
                return;
            ::unlinkat(dstDir, temp.constData(), 0);
            if (err == EEXIST && to.keep != Keep::No) {
                keptOut(top, to);
                return;
            }
            // ENOENT: a cleanup took the link (made again), or the folder went (the next symlinkat fails).
            if (err != ENOENT)
                break;
        }
        fail(top, to.path(), "无法替换目标文件", err);
    }

    void copyFolder(int top, const Where& from, const struct stat& st, const Where& to)
    {
        const int dstDir = to.dir->get();
        bool created = false;
        if (::mkdirat(dstDir, to.name.c_str(), 0700) == 0) {
            created = true;
        } else if (errno == EEXIST && to.keep != Keep::No) {
            keptOut(top, to);
            return;
        } else if (errno == EEXIST) {
            // An existing folder is merged into; a link is never followed out of the target.
            struct stat existing;
            if (::fstatat(dstDir, to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(top, to.path(), "无法读取", errno);
                return;
            }
            if (S_ISLNK(existing.st_mode)) {
                fail(top, to.path(), "目标中的同名项是符号链接，不跟随，已跳过", 0);
                return;
            }
            if (!S_ISDIR(existing.st_mode)) {
                fail(top, to.path(), "目标中的同名项不是目录", 0);
                return;
            }
        } else {
            fail(top, to.path(), "无法创建目录", errno);
            return;
        }
        Where inner { std::make_shared<UniqueFd>(::openat(
                          from.dir->get(), from.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
            from.path(), {} };
        if (!*inner.dir) {
            fail(top, inner.folder, "无法打开目录", errno);
            return;
        }
        Where innerTo { std::make_shared<UniqueFd>(
                            ::openat(dstDir, to.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
            to.path(), {}, to.keep == Keep::No ? Keep::No : Keep::Refuse };
        if (!*innerTo.dir) {
            fail(top, innerTo.folder, "无法打开目录", errno);
            return;
        }
        if (created) {
            mode_t mode = st.st_mode & 07777;
            if (!keepOwner(innerTo.dir->get(), st))
                mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
            // Its own mode from the start, plus what we need to fill it, so that a run killed half-way
            // leaves it readable as it should be; where its mode takes our rights away, a mark says so
            // until the end, for the next copy into it to finish.
            const mode_t filling = mode | S_IRWXU;
            ::fchmod(innerTo.dir->get(), filling);
            QByteArray mark;
            if (filling != mode)
                mark = markUnfinishedFolder(innerTo.dir->get(), mode);
            m_created.push_back({ innerTo.folder, mode, { st.st_atim, st.st_mtim }, mark.toStdString(), true });
        } else {
            UnfinishedFolder left;
            removeStaleTemporaryCopies(innerTo.dir->get(), &left);
            finishLeftFolder(innerTo.folder, left);
        }

        innerTo.groupFromFolder = folderGivesGroup(innerTo.dir->get());
        const int walkFd = ::fcntl(inner.dir->get(), F_DUPFD_CLOEXEC, 0);
        DIR* dir = walkFd >= 0 ? ::fdopendir(walkFd) : nullptr;
        if (!dir) {
            if (walkFd >= 0)
                ::close(walkFd);
            fail(top, inner.folder, "无法读取目录", errno);
            return;
        }
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            const char* child = d->d_name;
            if (isDotOrDotDot(child) || isOurTemporaryName(child))
                continue;
            struct stat childStat;
            if (::fstatat(inner.dir->get(), child, &childStat, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    fail(top, childPath(inner.folder, child), "无法读取", errno);
                errno = 0;
                continue;
            }
            if (isLeftOut(childStat)) {
                errno = 0;
                continue;
            }
            inner.name = child;
            innerTo.name = inner.name;
            copyEntry(top, inner, childStat, innerTo);
            errno = 0;
        }
        if (errno != 0)
            fail(top, inner.folder, "无法读取目录", errno);
        ::closedir(dir);
    }

    bool isLeftOut(const struct stat& st) const
    {
        return m_leaveOutInode != 0 && S_ISDIR(st.st_mode) && st.st_ino == m_leaveOutInode
            && st.st_dev == m_leaveOutDevice;
    }

    std::mutex m_mutex;
    std::vector<bool> m_failed;
    std::vector<bool> m_taken;
    ItemProblems m_problems;
    ItemProblems m_skipped;
    const dev_t m_leaveOutDevice;
    const ino_t m_leaveOutInode;
    CopyObserver* const m_observer;
    const uid_t m_euid = ::geteuid();
    const gid_t m_egid = ::getegid();
    bool m_stopped = false; // under m_mutex
    std::vector<FolderMeta> m_created; // walker thread only
    CopyBatch m_batch; // last: destroyed first, waiting for jobs that use the above
};

struct OpenedFolders {
    SharedFd src;
    SharedFd dst;
    QByteArray srcPath;
    QByteArray dstPath;
    bool dstCreated = false;
    bool dstGivesGroup = true;
};

// Opens the source folder and the target folder (made when missing); false after marking every name
// failed.
bool openFolders(
    const QString& fromFolder, const QString& toFolder, bool removeStale, OpenedFolders& f, TreeCopier& copier)
{
    f.srcPath = nameToBytes(fromFolder);
    f.dstPath = nameToBytes(toFolder);
    if (!f.srcPath.startsWith('/') || !f.dstPath.startsWith('/')) {
        copier.failAll(f.srcPath.startsWith('/') ? f.dstPath : f.srcPath, "不是完整路径", 0);
        return false;
    }
    f.src = std::make_shared<UniqueFd>(::open(f.srcPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*f.src) {
        copier.failAll(f.srcPath, "无法打开目录", errno);
        return false;
    }
    if (const int err = makePath(f.dstPath, &f.dstCreated)) {
        copier.failAll(f.dstPath, "无法创建目录", err);
        return false;
    }
    f.dst = std::make_shared<UniqueFd>(::open(f.dstPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*f.dst) {
        copier.failAll(f.dstPath, "无法打开目录", errno);
        return false;
    }
    f.dstGivesGroup = folderGivesGroup(f.dst->get());
    if (!f.dstCreated && removeStale) {
        UnfinishedFolder left;
        removeStaleTemporaryCopies(f.dst->get(), &left);
        copier.finishLeftFolder(f.dstPath.toStdString(), left);
    }
    return true;
}

} // namespace

bool EntryOpResult::ok() const
{
    for (bool f : failed) {
        if (f)
            return false;
    }
    return !failed.empty();
}

EntryOpResult copyEntries(
    const QString& fromFolder, const QStringList& names, const QString& toFolder, const CopyOptions& options)
{
    TreeCopier copier(static_cast<std::size_t>(names.size()), options);
    OpenedFolders f;
    const QStringList* targetNames = options.targetNames;
    const std::vector<bool>* mayReplace = options.mayReplace;
    if ((targetNames && targetNames->size() != names.size())
        || (mayReplace && mayReplace->size() != static_cast<std::size_t>(names.size()))) {
        copier.failAll(nameToBytes(toFolder), "目标名称与源名称数目不符", 0);
    } else if (openFolders(fromFolder, toFolder, options.removeStale, f, copier)) {
        for (int i = 0; i < names.size(); ++i) {
            const QByteArray name = nameToBytes(names[i]);
            const QByteArray target = targetNames ? nameToBytes(targetNames->at(i)) : name;
            if (!validEntryName(name) || !validEntryName(target)) {
                copier.fail(i, childPath(f.srcPath, name.constData()), "不是目录中的名称", 0);
                continue;
            }
            const bool keep = mayReplace && !(*mayReplace)[static_cast<std::size_t>(i)];
            copier.copyTop(i, { f.src, f.srcPath.toStdString(), name.toStdString() },
                { f.dst, f.dstPath.toStdString(), target.toStdString(), keep ? Keep::Report : Keep::No,
                    f.dstGivesGroup });
        }
    }
    return copier.finish();
}

EntryOpResult moveEntries(
    const QString& fromFolder, const QStringList& names, const QString& toFolder, const CopyOptions& options)
{
    EntryOpResult result;
    result.failed.assign(static_cast<std::size_t>(names.size()), false);
    result.taken.assign(static_cast<std::size_t>(names.size()), false);
    if (options.mayReplace && options.mayReplace->size() != static_cast<std::size_t>(names.size())) {
        result.failed.assign(result.failed.size(), true);
        result.problems.push_back(problem(nameToBytes(toFolder), "目标名称与源名称数目不符", 0));
        return result;
    }
    const QByteArray srcPath = nameToBytes(fromFolder);
    const QByteArray dstPath = nameToBytes(toFolder);
    bool created = false;
    UniqueFd src(srcPath.startsWith('/') ? ::open(srcPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    int err = src ? 0 : (srcPath.startsWith('/') ? errno : ENOENT);
    if (err == 0)
        err = dstPath.startsWith('/') ? makePath(dstPath, &created) : ENOENT;
    UniqueFd dst(err == 0 ? ::open(dstPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (err == 0 && !dst)
        err = errno;
    if (err != 0) {
        result.failed.assign(result.failed.size(), true);
        result.problems.push_back(problem(src ? dstPath : srcPath, "无法打开目录", err));
        return result;
    }
    CopyOptions copyOptions;
    copyOptions.observer = options.observer;
    copyOptions.removeStale = options.removeStale;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray name = nameToBytes(names[i]);
        if (options.observer && options.observer->stopRequested()) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.stopped = true;
            continue;
        }
        if (!validEntryName(name)) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.problems.push_back(problem(childPath(srcPath, name.constData()), "不是目录中的名称", 0));
            continue;
        }
        const bool keep = options.mayReplace && !(*options.mayReplace)[static_cast<std::size_t>(i)];
        const int renameErr = keep ? renameNoReplace(src.get(), name.constData(), dst.get(), name.constData())
            : ::renameat(src.get(), name.constData(), dst.get(), name.constData()) == 0 ? 0
                                                                                        : errno;
        if (renameErr == 0)
            continue;
        if (keep && renameErr == EEXIST) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.taken[static_cast<std::size_t>(i)] = true;
            continue;
        }
        if (renameErr != EXDEV && renameErr != EEXIST && renameErr != ENOTEMPTY) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.problems.push_back(problem(childPath(srcPath, name.constData()), "无法移动", renameErr));
            continue;
        }
        // Another file system, or a folder to merge into: copy, then remove what was copied in full.
        const std::vector<bool> mayReplaceOne { !keep };
        copyOptions.mayReplace = &mayReplaceOne;
        const EntryOpResult copied = copyEntries(fromFolder, { names[i] }, toFolder, copyOptions);
        copyOptions.mayReplace = nullptr;
        copyOptions.removeStale = false; // done by the first copy into the folder
        if (copied.taken[0]) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.taken[static_cast<std::size_t>(i)] = true;
            continue;
        }
        result.stopped = result.stopped || copied.stopped;
        result.problems.insert(result.problems.end(), copied.problems.begin(), copied.problems.end());
        result.skipped.insert(result.skipped.end(), copied.skipped.begin(), copied.skipped.end());
        if (!copied.ok()) {
            result.failed[static_cast<std::size_t>(i)] = true;
        } else if (!removeTree(src.get(), name.constData())) {
            result.failed[static_cast<std::size_t>(i)] = true;
            result.problems.push_back(problem(childPath(srcPath, name.constData()), "已复制，但无法删除源", errno));
        }
    }
    return result;
}

bool renameEntry(const QString& from, const QString& to, QString* error)
{
    const QByteArray f = nameToBytes(from);
    const QByteArray t = nameToBytes(to);
    int err = 0;
    if (!f.startsWith('/') || !t.startsWith('/')) {
        err = ENOENT;
    } else if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without no-replace renames: check, then rename.
            struct stat st;
            if (::lstat(t.constData(), &st) == 0)
                err = EEXIST;
            else
                err = ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
        }
    }
    if (err != 0 && error)
        *error = problem(f, "无法改名", err).line();
    return err == 0;
}
