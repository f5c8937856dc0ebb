// With zip_writer.cpp, the only file that includes <zip.h>.
#include "engine/zip_archive.h"

#include "engine/zip_io.h"
#include "engine/zip_writer.h"
#include "platform/temp_names.h"
#include "util/native_name.h"
#include "util/regular_file.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Opens an archive that is a regular file; a pipe named like an archive would block the open for good and
// a device would be read without end, so they are refused (*reason says what they are).
zip_t* openArchive(const QString& path, int flags, int* code, QString* reason = nullptr)
{
    *code = 0;
    RegularFile file(path);
    if (!file.isOpen()) {
        struct stat st { };
        if (::stat(nameToBytes(path).constData(), &st) == 0) { // there, but no regular file
            *code = ZIP_ER_OPEN;
            if (reason)
                *reason = file.error();
            return nullptr;
        }
    } else if (flags == ZIP_RDONLY) {
        // Read through the descriptor checked above, so nothing can swap the file in between.
        if (zip_t* archive = zip_fdopen(file.fd(), 0, code)) {
            file.release(); // the archive owns the descriptor now
            return archive;
        }
        return nullptr;
    }
    return zip_open(nameToBytes(path).constData(), flags, code);
}

// The index of the first entry of each stored name. The library's own lookup goes by the names it has
// converted to UTF-8, which misses names stored in other encodings.
QHash<QByteArray, zip_int64_t> indexByRawName(zip_t* archive)
{
    QHash<QByteArray, zip_int64_t> index;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = count - 1; i >= 0; --i) { // backwards, so the first of duplicate names stays
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            index.insert(QByteArray(name), i);
    }
    return index;
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding is lazy: it happens here
    return !decoder.hasError();
}

ZipArchiveEntry entryAt(zip_t* archive, zip_uint64_t index)
{
    ZipArchiveEntry entry;
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    entry.rawName = QByteArray(raw ? raw : "");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool madeOnUnix
        = zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX;
    // The library puts the name of a Unicode Path extra field (0x7075, version 1, whose CRC-32 matches the
    // header's name) in place of the header's name and marks it UTF-8, as it does a name with flag bit 11.
    // Read strictly, such a name comes back unchanged; any other is converted from CP437.
    entry.utf8 = raw && strict && std::strcmp(raw, strict) == 0;
    // Linux's zip writes names in the locale's UTF-8 with neither the flag nor the field; names from
    // Chinese Windows tools are GBK. A name made on Unix that is valid UTF-8 is therefore read as UTF-8.
    if (!entry.utf8 && madeOnUnix)
        entry.utf8 = isUtf8(entry.rawName);
    entry.name = nameFromBytes(entry.rawName);
    entry.isFolder = entry.rawName.endsWith('/');

    QByteArray trimmed = entry.rawName;
    while (trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    entry.displayName = zipEntryDisplayName(entry.rawName, entry.utf8);
    entry.displayFileName = zipEntryDisplayName(trimmed.mid(slash + 1), entry.utf8);
    entry.displayFolder = slash < 0 ? QString() : zipEntryDisplayName(trimmed.left(slash), entry.utf8);

    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) == 0) {
        if (st.valid & ZIP_STAT_SIZE)
            entry.size = st.size;
        if (st.valid & ZIP_STAT_COMP_SIZE)
            entry.compressedSize = st.comp_size;
        if (st.valid & ZIP_STAT_MTIME)
            entry.modified = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.mtime));
    }
    if (madeOnUnix) {
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        entry.isLink = S_ISLNK(mode);
        if (mode != 0)
            entry.unixMode = static_cast<int>(mode & 07777);
    }
    return entry;
}

// Why an entry may not be extracted, or an empty text when it may: its path must stay below the target.
QString refusalOf(const ZipArchiveEntry& entry)
{
    if (entry.isLink)
        return QStringLiteral("是符号链接，不解压缩");
    if (entry.rawName.isEmpty())
        return QStringLiteral("没有文件名");
    if (entry.rawName.startsWith('/'))
        return QStringLiteral("是绝对路径，会解压到目标文件夹之外");
    for (const QByteArray& part : entry.rawName.split('/')) {
        if (part == "..")
            return QStringLiteral("路径含“..”，会解压到目标文件夹之外");
    }
    return {};
}

// Opens (creating when missing) each folder of parts below base, never following a link.
Fd openFolders(int base, const QList<QByteArray>& parts, QString* error)
{
    Fd current(::dup(base));
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == ".")
            continue;
        if (::mkdirat(current.get(), part.constData(), 0755) != 0 && errno != EEXIST) {
            *error = errnoText(errno);
            return Fd();
        }
        Fd next(::openat(current.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            *error = (errno == ELOOP || errno == ENOTDIR) ? QStringLiteral("路径中有符号链接或文件，不解压缩")
                                                          : errnoText(errno);
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

// Renames from to to inside folder unless to exists; 0 or the errno (EEXIST when to is taken).
int renameNoReplace(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link fails on a taken name just the same.
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Nor hard links (FAT): look, then rename; only another program writing that name at once can lose.
    struct stat st { };
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// One extraction run: the archive, the target, and what the question has answered for good.
struct Extraction {
    zip_t* archive = nullptr;
    int target = -1;
    QString targetPath;
    const ZipReplaceQuestion* question = nullptr;
    std::optional<bool> standing; // replace (true) or keep (false) every file from now on
    ZipExtractResult* result = nullptr;
    quint64 totalLimit = 0; // what the whole run may unpack (see kZipRatioLimit)
    quint64 unpacked = 0; // what it has unpacked so far
    const ZipRunHooks* hooks = nullptr;
    quint64 total = 0; // the declared sizes of the entries to extract, for progress
    quint64 done = 0; // bytes written of that total

    bool cancelled() const { return hooks->cancelled && hooks->cancelled(); }
    void tell(const QString& item) const
    {
        if (hooks->progress)
            hooks->progress(item, done, total);
    }
};

quint64 megabytes(quint64 bytes)
{
    return (bytes + 1024 * 1024 - 1) / (1024 * 1024);
}

// What the run may unpack in all: the larger of the floor and the ratio to the archive's size, and no more
// than leaves the reserve free on the target's file system (a twentieth of a small one, so a nearly full
// stick still takes a small file).
quint64 totalLimitOf(const QString& archivePath, int target)
{
    struct stat st { };
    const quint64 archiveBytes = ::stat(nameToBytes(archivePath).constData(), &st) == 0 ? quint64(st.st_size) : 0;
    quint64 limit = std::max(kZipEntryFloorBytes, archiveBytes * kZipRatioLimit);
    struct statvfs fs { };
    if (::fstatvfs(target, &fs) == 0) {
        const quint64 free = quint64(fs.f_bavail) * fs.f_frsize;
        const quint64 reserve = std::min(kZipDiskReserveBytes, quint64(fs.f_blocks) * fs.f_frsize / 20);
        limit = std::min(limit, free > reserve ? free - reserve : 0);
    }
    return limit;
}

// Why the entry may not unpack to `bytes` (its declared size before it is read, what it has given so far
// while read), or an empty text when it may. Passing a limit stops the run.
QString limitPassed(const Extraction& run, const ZipArchiveEntry& entry, quint64 bytes, bool declared)
{
    if (!declared && bytes > entry.size)
        return QStringLiteral("解压后的数据多于压缩文件中记载的大小（%1 字节），可能是恶意压缩文件").arg(entry.size);
    const quint64 entryLimit = std::max(kZipEntryFloorBytes, entry.compressedSize * kZipRatioLimit);
    if (bytes > entryLimit)
        return QStringLiteral("解压后超过 %1 MB（压缩数据的 %2 倍），可能是恶意压缩文件")
            .arg(megabytes(entryLimit))
            .arg(kZipRatioLimit);
    if (run.unpacked + bytes > run.totalLimit)
        return QStringLiteral("解压缩的总量超过 %1 MB（受压缩文件大小和目标磁盘剩余空间限制）")
            .arg(megabytes(run.totalLimit));
    return {};
}

enum class Landed { Written, Kept, Failed };

// Whether an extracted file may replace the file or link existing; asks when no answer stands.
bool mayReplace(Extraction& run, const QString& extracted, const QString& existing)
{
    if (run.standing)
        return *run.standing;
    if (!run.question || !*run.question)
        return false;
    switch ((*run.question)(extracted, existing)) {
    case ZipReplaceAnswer::Replace:
        return true;
    case ZipReplaceAnswer::Keep:
        return false;
    case ZipReplaceAnswer::ReplaceAll:
        run.standing = true;
        return true;
    case ZipReplaceAnswer::KeepAll:
        run.standing = false;
        return false;
    case ZipReplaceAnswer::Stop:
        run.result->stopped = true;
        return false;
    }
    return false;
}

// Writes one entry's data to a temporary name in folder (folderPath) and, when complete, gives it the name
// leaf, replacing what holds that name only as the question allows.
Landed extractFile(Extraction& run, zip_uint64_t index, const ZipArchiveEntry& entry, int folder,
    const QString& folderPath, const QByteArray& leaf, QString* reason)
{
    const auto existingKind = [&]() -> std::optional<mode_t> {
        struct stat st { };
        if (::fstatat(folder, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        return st.st_mode & S_IFMT;
    };
    const QString folderThere = QStringLiteral("目标文件夹中已有同名的文件夹，不替换");
    // What is there already and will be kept anyway is not unpacked at all.
    if (const std::optional<mode_t> kind = existingKind()) {
        if (*kind == S_IFDIR) {
            *reason = folderThere;
            return Landed::Failed;
        }
        if (run.standing == false || !run.question || !*run.question)
            return Landed::Kept;
    }

    // A size declared past the limits is refused before anything is written.
    if (QString refusal = limitPassed(run, entry, entry.size, true); !refusal.isEmpty()) {
        *reason = refusal + QStringLiteral("，已停止解压缩");
        run.result->stopped = run.result->overLimit = true;
        return Landed::Failed;
    }
    zip_file_t* source = zip_fopen_index(run.archive, index, 0);
    if (!source) {
        *reason = QString::fromUtf8(zip_strerror(run.archive));
        return Landed::Failed;
    }
    // Made with the archive's permission bits, so the kernel takes off the umask (or applies the folder's
    // default ACL) as for any file the user makes; the archive's own bits would hand out 0666 and 0777.
    const mode_t mode = entry.unixMode >= 0 ? static_cast<mode_t>(entry.unixMode & 0777) : 0666;
    // Locked from the start, so another run's cleanup of stale temporaries leaves it alone.
    QByteArray tempName;
    Fd out(createLockedTemporaryCopy(folder, O_WRONLY, &tempName, mode));
    if (!out.valid()) {
        *reason = errnoText(errno);
        zip_fclose(source);
        return Landed::Failed;
    }
    char buffer[65536];
    quint64 written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(source, buffer, sizeof buffer);
        if (n < 0) { // a damaged entry, or one whose CRC does not match
            *reason = QString::fromUtf8(zip_file_strerror(source));
            break;
        }
        if (n == 0)
            break;
        // Asked once a block, so a cancel breaks off a big file too; its temporary goes below.
        if (run.cancelled()) {
            run.result->cancelled = true;
            break;
        }
        // The data is held to the limits as it comes: the header's size may lie.
        written += quint64(n);
        if (QString refusal = limitPassed(run, entry, written, false); !refusal.isEmpty()) {
            *reason = refusal + QStringLiteral("，已停止解压缩");
            run.result->stopped = run.result->overLimit = true;
            break;
        }
        if (!writeAll(out.get(), buffer, static_cast<size_t>(n))) {
            *reason = errnoText(errno);
            break;
        }
        run.done += quint64(n);
        run.tell(entry.displayName);
    }
    zip_fclose(source);
    run.unpacked += written;
    Landed landed = Landed::Failed;
    if (run.result->cancelled) {
        ::unlinkat(folder, tempName.constData(), 0);
        return Landed::Kept; // neither written nor failed: the run ends here
    }
    if (reason->isEmpty()) {
        if (entry.modified.isValid()) {
            const timespec times[2]
                = { { 0, UTIME_OMIT }, { static_cast<time_t>(entry.modified.toSecsSinceEpoch()), 0 } };
            ::futimens(out.get(), times);
        }
        if (::fdatasync(out.get()) != 0)
            *reason = errnoText(errno);
    }
    if (reason->isEmpty()) {
        // Never over a name taken meanwhile: the rename itself refuses one, and only then is the question
        // asked, with the complete file to show beside the existing one.
        int error = renameNoReplace(folder, tempName.constData(), leaf.constData());
        if (error == EEXIST) {
            if (existingKind() == mode_t(S_IFDIR))
                *reason = folderThere;
            else if (!mayReplace(
                         run, joinPath(folderPath, nameFromBytes(tempName)), joinPath(folderPath, nameFromBytes(leaf))))
                landed = Landed::Kept;
            else // a rename replaces a link itself, never what it points to
                error = ::renameat(folder, tempName.constData(), folder, leaf.constData()) == 0 ? 0 : errno;
        }
        if (error != 0 && error != EEXIST)
            *reason = errnoText(error);
        else if (error == 0)
            landed = Landed::Written;
    }
    if (landed != Landed::Written)
        ::unlinkat(folder, tempName.constData(), 0);
    return landed;
}

// Extracts one entry below the target; a refusal or failure is in *reason.
Landed extractEntry(Extraction& run, zip_uint64_t index, const ZipArchiveEntry& entry, QString* reason)
{
    if (QString refusal = refusalOf(entry); !refusal.isEmpty()) {
        *reason = refusal;
        return Landed::Failed;
    }
    QList<QByteArray> parts = entry.rawName.split('/');
    QByteArray leaf;
    if (!entry.isFolder)
        leaf = parts.takeLast();
    if (leaf == ".") {
        *reason = QStringLiteral("没有文件名");
        return Landed::Failed;
    }
    const Fd folder = openFolders(run.target, parts, reason);
    if (!folder.valid())
        return Landed::Failed;
    if (entry.isFolder)
        return Landed::Written;
    QByteArray folderBytes = nameToBytes(run.targetPath);
    for (const QByteArray& part : parts) {
        if (!part.isEmpty() && part != ".")
            folderBytes += '/' + part;
    }
    return extractFile(run, index, entry, folder.get(), nameFromBytes(folderBytes), leaf, reason);
}

ZipOperationResult failedResult(int code, const QString& error = {})
{
    ZipOperationResult result;
    result.errorCode = code;
    result.error = error.isEmpty() ? zipErrorText(code) : error;
    return result;
}

// What the library's callbacks see while it writes an archive: the hooks and the archive's name.
struct HookState {
    const ZipRunHooks* hooks;
    QString item;
};

// Lets the library ask the hooks while it writes the archive. The state must outlive the archive handle.
void registerHooks(zip_t* archive, const HookState* state)
{
    void* data = const_cast<HookState*>(state);
    if (state->hooks->cancelled) {
        zip_register_cancel_callback_with_state(
            archive, [](zip_t*, void* p) { return static_cast<HookState*>(p)->hooks->cancelled() ? 1 : 0; }, nullptr,
            data);
    }
    if (state->hooks->progress) {
        zip_register_progress_callback_with_state(
            archive, 0.001,
            [](zip_t*, double fraction, void* p) {
                const auto* s = static_cast<HookState*>(p);
                s->hooks->progress(s->item, static_cast<quint64>(fraction * 1000), 1000);
            },
            nullptr, data);
    }
}

} // namespace

QString zipEntryDisplayName(const QByteArray& rawName, bool utf8)
{
    if (utf8)
        return displayName(nameFromBytes(rawName));
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(rawName);
    if (!decoder.hasError())
        return text;
    return displayName(nameFromBytes(rawName));
}

ZipArchiveListing listZipArchive(const QString& archivePath, const ZipRunHooks& hooks)
{
    ZipArchiveListing listing;
    int code = 0;
    QString reason;
    zip_t* archive = openArchive(archivePath, ZIP_RDONLY, &code, &reason);
    if (!archive) {
        listing.errorCode = code;
        listing.error = reason.isEmpty() ? zipErrorText(code) : reason;
        return listing;
    }
    int commentLength = 0;
    if (const char* comment = zip_get_archive_comment(archive, &commentLength, ZIP_FL_ENC_RAW))
        listing.comment = QByteArray(comment, commentLength);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    listing.entries.reserve(count);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (i % 256 == 0) {
            if (hooks.cancelled && hooks.cancelled()) {
                zip_discard(archive);
                listing.cancelled = true;
                listing.errorCode = ZIP_ER_CANCELLED;
                listing.error = zipErrorText(ZIP_ER_CANCELLED);
                return listing;
            }
            if (hooks.progress)
                hooks.progress({}, quint64(i), quint64(count));
        }
        listing.entries.append(entryAt(archive, static_cast<zip_uint64_t>(i)));
    }
    zip_discard(archive);
    listing.ok = true;
    return listing;
}

ZipExtractResult extractZipEntries(const QString& archivePath, const QList<QByteArray>& rawNames,
    const QString& targetFolder, const ZipReplaceQuestion& replace, const ZipRunHooks& hooks)
{
    ZipExtractResult result;
    int code = 0;
    zip_t* archive = openArchive(archivePath, ZIP_RDONLY, &code);
    if (!archive) {
        static_cast<ZipOperationResult&>(result) = failedResult(code);
        return result;
    }
    const Fd target(::open(nameToBytes(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.valid()) {
        const int error = errno;
        zip_discard(archive);
        static_cast<ZipOperationResult&>(result) = failedResult(ZIP_ER_OPEN, errnoText(error));
        return result;
    }

    result.ok = true;
    Extraction run { archive, target.get(), targetFolder, &replace, std::nullopt, &result,
        totalLimitOf(archivePath, target.get()), 0, &hooks };
    const auto extractOne = [&](zip_uint64_t index) {
        const ZipArchiveEntry entry = entryAt(archive, index);
        QString reason;
        switch (extractEntry(run, index, entry, &reason)) {
        case Landed::Failed:
            result.failures.append({ entry.displayName, reason });
            break;
        case Landed::Kept:
            if (!result.stopped && !result.cancelled)
                ++result.kept;
            break;
        case Landed::Written:
            if (!entry.isFolder)
                result.done.append(joinPath(targetFolder, entry.name));
            break;
        }
    };
    // The entries in order, -1 for a name not in the archive.
    QList<zip_int64_t> indexes;
    if (rawNames.isEmpty()) {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            indexes.append(i);
    } else {
        const QHash<QByteArray, zip_int64_t> byName = indexByRawName(archive);
        for (const QByteArray& name : rawNames)
            indexes.append(byName.value(name, -1));
    }
    for (const zip_int64_t index : indexes) {
        zip_stat_t st;
        if (index >= 0 && zip_stat_index(archive, quint64(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            run.total += st.size;
    }
    for (qsizetype i = 0; i < indexes.size() && !result.stopped; ++i) {
        if (run.cancelled())
            result.cancelled = true;
        if (result.cancelled)
            break;
        if (indexes[i] < 0)
            result.failures.append({ displayName(nameFromBytes(rawNames[i])), QStringLiteral("不在压缩文件中") });
        else
            extractOne(static_cast<zip_uint64_t>(indexes[i]));
    }
    zip_discard(archive);
    return result;
}

ZipOperationResult deleteZipEntries(
    const QString& archivePath, const QList<QByteArray>& rawNames, const ZipRunHooks& hooks)
{
    int code = 0;
    zip_t* archive = openArchive(archivePath, 0, &code);
    if (!archive)
        return failedResult(code);
    ZipOperationResult result;
    QStringList deleted;
    QHash<QByteArray, zip_int64_t> byName = indexByRawName(archive);
    for (const QByteArray& name : rawNames) {
        const zip_int64_t index = byName.value(name, -1);
        byName.remove(name); // a name given twice is deleted once
        if (index < 0 || zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0)
            result.failures.append({ displayName(nameFromBytes(name)), QStringLiteral("不在压缩文件中") });
        else
            deleted.append(nameFromBytes(name));
    }
    const HookState state { &hooks, displayName(archivePath) };
    registerHooks(archive, &state);
    // The library writes the new archive to a temporary file beside it and renames it over the archive only
    // when complete; when that fails or is cancelled, the archive is untouched and the handle still open.
    const bool cancelledFirst = hooks.cancelled && hooks.cancelled();
    if (cancelledFirst || zip_close(archive) != 0) {
        const int error = cancelledFirst ? ZIP_ER_CANCELLED : zip_error_code_zip(zip_get_error(archive));
        ZipOperationResult failed = error == ZIP_ER_CANCELLED
            ? failedResult(error)
            : failedResult(error, QString::fromUtf8(zip_strerror(archive)));
        failed.cancelled = error == ZIP_ER_CANCELLED;
        zip_discard(archive);
        return failed;
    }
    result.ok = true;
    result.done = deleted;
    return result;
}

QList<ZipAddition> zipAdditionsForPath(const QString& path, const QString& entryPrefix, QList<ZipItemFailure>* failures)
{
    QList<ZipAddition> items;
    struct stat st { };
    if (::lstat(nameToBytes(path).constData(), &st) != 0) {
        failures->append({ displayName(path), errnoText(errno) });
        return items;
    }
    if (!S_ISDIR(st.st_mode)) {
        items.append({ entryPrefix, path });
        return items;
    }
    DIR* dir = ::opendir(nameToBytes(path).constData());
    if (!dir) {
        failures->append({ displayName(path), errnoText(errno) });
        return items;
    }
    QList<QByteArray> names;
    while (const dirent* child = ::readdir(dir)) {
        const QByteArray name(child->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const QString childName = nameFromBytes(name);
        items += zipAdditionsForPath(joinPath(path, childName), entryPrefix + u'/' + childName, failures);
    }
    return items;
}

ZipOperationResult addToZipArchive(
    const QString& archivePath, const QList<ZipAddition>& items, const ZipRunHooks& hooks)
{
    const auto cancelled = [&] { return hooks.cancelled && hooks.cancelled(); };
    const auto cancelledResult = [] {
        ZipOperationResult result = failedResult(ZIP_ER_CANCELLED);
        result.cancelled = true;
        return result;
    };
    QByteArray comment;
    struct stat st { };
    if (::stat(nameToBytes(archivePath).constData(), &st) == 0) {
        const ZipArchiveListing listing = listZipArchive(archivePath);
        if (!listing.ok)
            return failedResult(listing.errorCode, listing.error);
        comment = listing.comment;
    }
    ZipWriter writer;
    QString error;
    if (!writer.open(archivePath, comment, &error))
        return failedResult(ZIP_ER_OPEN, error);
    if (hooks.cancelled)
        writer.setCancelCheck(hooks.cancelled);
    if (hooks.progress) {
        writer.setProgress([&hooks, item = displayName(archivePath)](
                               double fraction) { hooks.progress(item, static_cast<quint64>(fraction * 1000), 1000); });
    }
    ZipOperationResult result;
    QStringList queued;
    for (const ZipAddition& item : items) {
        if (cancelled())
            return cancelledResult(); // the writer discards what it began
        const QByteArray source = nameToBytes(item.sourcePath);
        struct stat link { };
        bool added = false;
        if (::lstat(source.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link is stored as a link, never as what it points to.
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(source.constData(), target.data(), static_cast<size_t>(target.size()));
            if (n < 0)
                error = errnoText(errno);
            else
                added = writer.addLink(item.entryName, target.left(n), link.st_mtime, &error);
        } else {
            added = writer.addFile(item.entryName, source, 6, &error);
        }
        if (added)
            queued.append(item.entryName);
        else
            result.failures.append({ displayName(item.sourcePath), error });
    }
    if (cancelled())
        return cancelledResult();
    const ZipWriter::CommitResult commit = writer.commit();
    if (!commit.ok)
        return cancelled() ? cancelledResult() : failedResult(ZIP_ER_WRITE, commit.error);
    for (qsizetype i = 0; i < commit.droppedEntries.size(); ++i) {
        queued.removeAll(commit.droppedEntries[i]);
        result.failures.append({ displayName(commit.droppedEntries[i]), commit.droppedReasons.value(i) });
    }
    result.ok = true;
    result.done = queued;
    return result;
}
