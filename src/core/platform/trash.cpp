#include "platform/trash.h"

#include "platform/dir_listing.h"
#include "platform/unique_fd.h"
#include "util/native_name.h"

#include <QDateTime>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A trash folder: its "files" and "info" folders, open, and the folder that Path= lines are relative
// to (empty for the home trash, whose lines hold full paths).
struct TrashFolder {
    UniqueFd files;
    UniqueFd info;
    QByteArray relativeTo;
};

// Makes folder (and its parents) with mode 0700 where missing. Returns 0 or an errno value.
int makeFolders(const QByteArray& folder)
{
    for (qsizetype at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/')
            continue;
        const QByteArray part = folder.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st;
    if (::stat(folder.constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Opens the trash at root (made when missing); false when it cannot be used.
bool openTrash(const QByteArray& root, TrashFolder& trash)
{
    if (makeFolders(root + "/files") != 0 || makeFolders(root + "/info") != 0)
        return false;
    trash.files.reset(::open((root + "/files").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    trash.info.reset(::open((root + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return trash.files && trash.info;
}

// The top of the file system that holds path: the last folder upwards on the same device.
QByteArray mountTop(const QByteArray& path, dev_t device)
{
    QByteArray top = path;
    for (;;) {
        const qsizetype slash = top.lastIndexOf('/');
        if (slash <= 0)
            return "/";
        const QByteArray parent = top.left(slash);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            return top;
        top = parent;
    }
}

} // namespace

// The trashes opened so far and where the home trash lies.
struct TrashSession::Cache {
    bool homeKnown = false;
    QByteArray home; // empty: no home trash
    dev_t homeDevice = 0;
    std::map<QByteArray, std::unique_ptr<TrashFolder>> opened; // by root; nullptr: cannot be used
};

namespace {

// The trash root at root, opened once per session; nullptr when it cannot be used.
TrashFolder* openedTrash(std::map<QByteArray, std::unique_ptr<TrashFolder>>& opened, const QByteArray& root)
{
    auto it = opened.find(root);
    if (it == opened.end()) {
        auto trash = std::make_unique<TrashFolder>();
        if (!openTrash(root, *trash))
            trash.reset();
        it = opened.emplace(root, std::move(trash)).first;
    }
    return it->second.get();
}

// The trash for an entry on device: the home trash when it lies on the same file system, else the
// file system's own .Trash-$uid.
TrashFolder* findTrash(const QByteArray& path, dev_t device, TrashSession::Cache& cache)
{
    if (!cache.homeKnown) {
        cache.homeKnown = true;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        struct stat st;
        // The home trash's device is that of its nearest existing folder.
        if (data.startsWith(QLatin1Char('/'))) {
            const QByteArray home = nameToBytes(data) + "/Trash";
            if (!nearestExistingPath(home, &st).isEmpty()) {
                cache.home = home;
                cache.homeDevice = st.st_dev;
            }
        }
    }
    if (cache.home.isEmpty())
        return nullptr;
    if (cache.homeDevice == device)
        return openedTrash(cache.opened, cache.home);
    const QByteArray top = mountTop(path, device);
    const QByteArray relativeTo = top.endsWith('/') ? top : top + '/';
    TrashFolder* trash = openedTrash(cache.opened, relativeTo + ".Trash-" + QByteArray::number(::getuid()));
    if (trash)
        trash->relativeTo = relativeTo;
    return trash;
}

// The bytes of a path as a URL path: unreserved characters and "/" as they are, every other byte %HH.
QByteArray percentEncoded(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~' || b == '/') {
            out += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

QByteArray trashInfo(const QByteArray& path, const QByteArray& relativeTo)
{
    const QByteArray shown = relativeTo.isEmpty() ? path : path.mid(relativeTo.size());
    return "[Trash Info]\nPath=" + percentEncoded(shown)
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
}

} // namespace

TrashSession::TrashSession()
    : m_cache(std::make_unique<Cache>())
{
}

TrashSession::~TrashSession() = default;

bool moveEntryToTrash(const QString& path, QString* error)
{
    return TrashSession().moveToTrash(path, error);
}

bool TrashSession::moveToTrash(const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!path.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("不是完整路径"));
    QByteArray native = nameToBytes(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return fail(QStringLiteral("无法移到回收站：") + qt_error_string(errno));
    TrashFolder* found = findTrash(native, st.st_dev, *m_cache);
    if (!found)
        return fail(QStringLiteral("回收站不可用"));
    const TrashFolder& trash = *found;
    if (!trash.relativeTo.isEmpty() && !native.startsWith(trash.relativeTo))
        return fail(QStringLiteral("回收站不可用"));

    // The name in the trash need not be the entry's (the info file keeps the path), but the info file's
    // own name, the name plus ".trashinfo" and a number, must fit into a name.
    constexpr qsizetype kNameMax = 255 - 10 - 4;
    QByteArray base = native.mid(native.lastIndexOf('/') + 1);
    if (base.size() > kNameMax)
        base.truncate(kNameMax);
    const QByteArray info = trashInfo(native, trash.relativeTo);
    for (int n = 1; n < 1000; ++n) {
        const QByteArray name = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoName = name + ".trashinfo";
        // The info file is made first and exclusively: it reserves the name in the trash.
        UniqueFd infoFd(
            ::openat(trash.info.get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST)
                continue;
            return fail(QStringLiteral("无法移到回收站：") + qt_error_string(errno));
        }
        int err = ::write(infoFd.get(), info.constData(), static_cast<size_t>(info.size())) == info.size() ? 0 : EIO;
        if (err == 0 && ::close(infoFd.release()) != 0)
            err = errno;
        if (err == 0
            && ::renameat2(AT_FDCWD, native.constData(), trash.files.get(), name.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (err == 0)
            err = errno;
        ::unlinkat(trash.info.get(), infoName.constData(), 0);
        if (err != EEXIST)
            return fail(QStringLiteral("无法移到回收站：") + qt_error_string(err));
    }
    return fail(QStringLiteral("回收站中同名项过多"));
}
