#include "util/file_names.h"

#include "util/native_name.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool nameTaken(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0 || errno != ENOENT;
}

// Empties the folder open as dirFd (which this function takes over and closes). The names are read
// first and deleted afterwards, since deleting while reading may make some file systems skip entries.
// Every sub-folder is opened relative to its parent with O_NOFOLLOW, so a folder swapped for a link
// while we work is never entered.
bool emptyFolder(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                ok = false;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.push_back({ entry->d_name, entry->d_type });
    }
    const int fd = ::dirfd(dir);
    for (const Entry& entry : entries) {
        const char* name = entry.name.c_str();
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = false;
                continue;
            }
            isFolder = S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            const int subFd = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (subFd < 0 || !emptyFolder(subFd))
                ok = false;
        } else if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

QString FreeFileName(const QString& head, const QString& tail)
{
    QString name = head + tail;
    if (!nameTaken(name))
        return name;
    for (int n = 0; n <= 99; ++n) {
        name = head + QString::number(n) + tail;
        if (!nameTaken(name))
            return name;
    }
    return {};
}

bool DeleteFilesInTree(const QString& folder)
{
    // An empty path would otherwise mean the root folder.
    if (folder.isEmpty())
        return false;
    const QByteArray path = nameToBytes(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return emptyFolder(fd);
}
