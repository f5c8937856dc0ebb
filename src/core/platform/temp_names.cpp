#include "platform/temp_names.h"

#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr std::size_t kPrefixLength = sizeof(kTempCopyPrefix) - 1;
constexpr std::size_t kSuffixLength = sizeof(kTempCopySuffix) - 1;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether name in dirFd is the open file fd.
bool sameFile(int fd, int dirFd, const char* name)
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd, &open) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
} // namespace

bool isTemporaryCopyName(const char* name, std::size_t length)
{
    if (length < kPrefixLength + 3 + kSuffixLength)
        return false;
    if (std::memcmp(name, kTempCopyPrefix, kPrefixLength) != 0)
        return false;
    if (std::memcmp(name + length - kSuffixLength, kTempCopySuffix, kSuffixLength) != 0)
        return false;
    const char* p = name + kPrefixLength;
    const char* end = name + length - kSuffixLength;
    int dashes = 0;
    bool digitBefore = false;
    for (; p < end; ++p) {
        if (*p == '-') {
            if (!digitBefore || ++dashes > 1)
                return false;
            digitBefore = false;
        } else if (isHexDigit(*p)) {
            digitBefore = true;
        } else {
            return false;
        }
    }
    return dashes == 1 && digitBefore;
}

bool isTemporaryDownloadName(const char* name, std::size_t length)
{
    constexpr std::size_t prefix = sizeof(kTempDownloadPrefix) - 1;
    constexpr std::size_t suffix = sizeof(kTempDownloadSuffix) - 1;
    if (length < prefix + 1 + suffix || std::memcmp(name, kTempDownloadPrefix, prefix) != 0
        || std::memcmp(name + length - suffix, kTempDownloadSuffix, suffix) != 0)
        return false;
    // Groups of hex digits joined by single dashes (an owner part, then a random part).
    bool digitBefore = false;
    for (const char* p = name + prefix; p < name + length - suffix; ++p) {
        if (*p == '-' && digitBefore)
            digitBefore = false;
        else if (isHexDigit(*p))
            digitBefore = true;
        else
            return false;
    }
    return digitBefore;
}

bool isUnfinishedFolderMark(const char* name, std::size_t length)
{
    constexpr std::size_t prefix = sizeof(kFolderMarkPrefix) - 1;
    if (length < prefix + 3 + kSuffixLength || std::memcmp(name, kFolderMarkPrefix, prefix) != 0
        || std::memcmp(name + length - kSuffixLength, kTempCopySuffix, kSuffixLength) != 0)
        return false;
    // Hex digits, one dash, octal digits.
    const char* p = name + prefix;
    const char* end = name + length - kSuffixLength;
    const char* dash = p;
    while (dash < end && isHexDigit(*dash))
        ++dash;
    if (dash == p || dash == end || *dash != '-' || dash + 1 == end || end - (dash + 1) > 4)
        return false;
    for (const char* q = dash + 1; q < end; ++q) {
        if (*q < '0' || *q > '7')
            return false;
    }
    return true;
}

QByteArray markUnfinishedFolder(int dirFd, mode_t finalMode)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%s%lx-%o%s", kFolderMarkPrefix,
        static_cast<unsigned long>(::getpid()), static_cast<unsigned>(finalMode & 07777), kTempCopySuffix);
    const int fd = ::openat(dirFd, buffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::close(fd);
    return QByteArray(buffer, n);
}

bool isOurTemporaryName(const char* name, std::size_t length)
{
    return length > 9 && name[0] == '.' && name[1] == 'b'
        && (isTemporaryCopyName(name, length) || isTemporaryDownloadName(name, length)
            || isUnfinishedFolderMark(name, length));
}

bool isOurTemporaryName(const char* name)
{
    return name[0] == '.' && isOurTemporaryName(name, std::strlen(name));
}

bool isTemporaryCopyName(const char* name)
{
    return isTemporaryCopyName(name, std::strlen(name));
}

bool isTemporaryCopyName(const QString& name)
{
    const QByteArray native = nameToBytes(name);
    return isTemporaryCopyName(native.constData(), static_cast<std::size_t>(native.size()));
}

QByteArray makeTemporaryCopyName()
{
    static std::atomic<unsigned long long> counter { 0 };
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof buffer, "%s%lx-%llx%s", kTempCopyPrefix,
        static_cast<unsigned long>(::getpid()), counter.fetch_add(1) + 1, kTempCopySuffix);
    return QByteArray(buffer, n);
}

int createLockedTemporaryCopy(int dirFd, int openFlags, QByteArray* name, mode_t mode)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = makeTemporaryCopyName();
        const int fd = ::openat(dirFd, name->constData(), openFlags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // left by a killed process that had our process id
            return -1;
        }
        // Waits while a cleanup that opened the file before we locked it holds it; it then removes it.
        int rc;
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        // Where the file system has no flock (rc != 0) the file cannot be marked live; it is used all the same.
        if (sameFile(fd, dirFd, name->constData()))
            return fd;
        ::close(fd);
    }
    name->clear();
    errno = EAGAIN;
    return -1;
}

namespace {

// The mark's maker is gone (so the folder will not be finished by it) and its mode, read from its name.
bool staleMark(const char* name, mode_t* finalMode)
{
    const char* pid = name + sizeof(kFolderMarkPrefix) - 1;
    char* dash = nullptr;
    const unsigned long maker = std::strtoul(pid, &dash, 16);
    if (maker == 0 || maker > 0x7fffffffUL || ::kill(static_cast<pid_t>(maker), 0) == 0 || errno != ESRCH)
        return false;
    *finalMode = static_cast<mode_t>(std::strtoul(dash + 1, nullptr, 8));
    return true;
}

} // namespace

int removeStaleTemporaryCopies(int dirFd, UnfinishedFolder* unfinished)
{
    // A second descriptor for the walk, so the caller's stays unread and in place.
    UniqueFd walkFd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!walkFd)
        return 0;
    DIR* dir = ::fdopendir(walkFd.get());
    if (!dir)
        return 0;
    walkFd.release();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            continue;
        if (unfinished && unfinished->mark.isEmpty() && entry->d_type != DT_LNK
            && isUnfinishedFolderMark(entry->d_name, std::strlen(entry->d_name))
            && staleMark(entry->d_name, &unfinished->finalMode)) {
            unfinished->mark = entry->d_name;
            continue;
        }
        if (!isTemporaryCopyName(entry->d_name))
            continue;
        UniqueFd file(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file) {
            // A live copy holds the lock; a killed one released it with its last descriptor. The name is
            // checked again under the lock, so it is this stale file that goes and never a new one.
            if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !sameFile(file.get(), dirFd, entry->d_name))
                continue;
        } else if (errno != ELOOP) {
            continue;
        }
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
