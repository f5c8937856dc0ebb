// With zip_archive.cpp, the only file that includes <zip.h>.
#include "engine/zip_writer.h"
#include "engine/zip_io.h"

#include "platform/temp_names.h"
#include "util/native_name.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <zip.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class DeflatePool;

// A file queued for the archive. libzip reads it only when the archive is written; the callback opens
// it then and keeps the descriptor only while libzip reads it, so a folder of many files does not run
// out of descriptors.
struct PendingFile {
    QByteArray path;
    QString entryName;
    quint64 size = 0;
    time_t mtime = 0;
    int level = 6;
    zip_int64_t index = -1;
    bool replacedExisting = false;
    bool superseded = false; // a later file took the same entry
    bool failed = false; // could not be read while the archive was written
    int fd = -1;
    zip_error_t error {};
    // Small files are compressed ahead by the pool while the archive is written.
    bool pooled = false;
    DeflatePool* pool = nullptr;
    size_t poolSlot = 0;
    qsizetype readPosition = 0;

    PendingFile() { zip_error_init(&error); }
    ~PendingFile()
    {
        if (fd >= 0)
            ::close(fd);
        zip_error_fini(&error);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void fail(int zipCode, int systemError)
    {
        failed = true;
        zip_error_set(&error, zipCode, systemError);
    }
};

// The size and time libzip asks for before it reads a file.
zip_int64_t statOf(const PendingFile& file, void* data)
{
    auto* st = static_cast<zip_stat_t*>(data);
    zip_stat_init(st);
    st->size = file.size;
    st->mtime = file.mtime;
    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
}

// Streams a file from disk into libzip, which compresses it.
zip_int64_t fileSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<PendingFile*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        file->fd = ::open(file->path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file->fd < 0) {
            file->fail(ZIP_ER_OPEN, errno);
            return -1;
        }
        struct stat st { };
        if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(file->fd);
            file->fd = -1;
            file->fail(ZIP_ER_OPEN, EINVAL);
            return -1;
        }
        ::posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return 0;
    }
    case ZIP_SOURCE_READ: {
        for (;;) {
            const ssize_t n = ::read(file->fd, data, static_cast<size_t>(std::min<zip_uint64_t>(length, 1 << 30)));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                file->fail(ZIP_ER_READ, errno);
                return -1;
            }
        }
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: // the writer owns the record; it outlives the archive handle
        if (file->fd >= 0)
            ::close(file->fd);
        file->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT:
        return statOf(*file, data);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// One file compressed ahead: the deflated bytes with what the entry's header needs.
struct Precompressed {
    bool done = false;
    bool failed = false;
    int zipCode = 0;
    int systemError = 0;
    QByteArray data;
    zip_uint64_t size = 0;
    zip_uint64_t compressedSize = 0;
    zip_uint32_t crc = 0;
    zip_uint16_t method = ZIP_CM_DEFLATE;
};

// Compresses one file with libzip into an archive in memory and takes the entry's raw data out of it,
// so that the real archive can store it as it is.
Precompressed compressInMemory(const PendingFile& file)
{
    Precompressed result;
    PendingFile reader;
    reader.path = file.path;
    reader.size = file.size;
    reader.mtime = file.mtime;
    const auto fail = [&](int zipCode, int systemError) {
        result.failed = true;
        result.zipCode = zipCode;
        result.systemError = systemError;
        return std::move(result);
    };

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        return fail(ZIP_ER_MEMORY, 0);
    zip_source_keep(buffer); // still needed after the writing archive is closed
    zip_t* writing = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!writing) {
        zip_source_free(buffer);
        zip_source_free(buffer);
        return fail(ZIP_ER_MEMORY, 0);
    }
    zip_source_t* source = zip_source_function(writing, fileSourceCallback, &reader);
    if (!source || zip_file_add(writing, "f", source, 0) < 0) {
        if (source)
            zip_source_free(source);
        zip_discard(writing);
        zip_source_free(buffer);
        return fail(ZIP_ER_MEMORY, 0);
    }
    zip_set_file_compression(writing, 0, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(file.level));
    if (zip_close(writing) != 0) {
        const int code = reader.failed ? zip_error_code_zip(&reader.error) : ZIP_ER_WRITE;
        const int system = reader.failed ? zip_error_code_system(&reader.error) : 0;
        zip_discard(writing);
        zip_source_free(buffer);
        return fail(code, system);
    }

    zip_t* reading = zip_open_from_source(buffer, ZIP_RDONLY, &error);
    if (!reading) {
        zip_source_free(buffer);
        return fail(ZIP_ER_INTERNAL, 0);
    }
    zip_stat_t st;
    zip_file_t* entry = nullptr;
    if (zip_stat_index(reading, 0, 0, &st) == 0 && (entry = zip_fopen_index(reading, 0, ZIP_FL_COMPRESSED))) {
        result.data.resize(static_cast<qsizetype>(st.comp_size));
        if (zip_fread(entry, result.data.data(), st.comp_size) == static_cast<zip_int64_t>(st.comp_size)) {
            result.size = st.size;
            result.compressedSize = st.comp_size;
            result.crc = st.crc;
            result.method = st.comp_method;
            result.done = true;
        }
        zip_fclose(entry);
    }
    zip_discard(reading);
    return result.done ? std::move(result) : fail(ZIP_ER_INTERNAL, 0);
}

// Compresses the small files of an archive on worker threads, in the order libzip will ask for them,
// while libzip writes the archive on the committing thread. Finished data waiting to be written is held
// to a budget; the file libzip waits for is always allowed to start, so the two sides cannot block
// each other.
class DeflatePool {
public:
    DeflatePool(std::vector<PendingFile*> files, int threads, qint64 budget)
        : m_files(std::move(files))
        , m_results(m_files.size())
        , m_budget(budget)
    {
        for (size_t i = 0; i < m_files.size(); ++i) {
            m_files[i]->pool = this;
            m_files[i]->poolSlot = i;
        }
        const int count = std::min<int>(threads, static_cast<int>(m_files.size()));
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~DeflatePool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads)
            thread.join();
        for (PendingFile* file : m_files)
            file->pool = nullptr;
    }
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    // Blocks until the slot's file is compressed (or has failed).
    Precompressed& wait(size_t slot)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[slot].done || m_results[slot].failed; });
        return m_results[slot];
    }
    // The slot's data has been written: free it, and let the workers go further ahead.
    void release(size_t slot)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held -= m_results[slot].data.size();
            m_results[slot].data = QByteArray();
            m_nextWritten = std::max(m_nextWritten, slot + 1);
        }
        m_changed.notify_all();
    }

private:
    void work()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_stop || m_nextTaken >= m_files.size() || m_nextTaken <= m_nextWritten || m_held < m_budget;
            });
            if (m_stop || m_nextTaken >= m_files.size())
                return;
            const size_t slot = m_nextTaken++;
            lock.unlock();
            Precompressed result = compressInMemory(*m_files[slot]);
            lock.lock();
            m_held += result.data.size();
            m_results[slot] = std::move(result);
            lock.unlock();
            m_changed.notify_all();
        }
    }

    std::vector<PendingFile*> m_files;
    std::vector<Precompressed> m_results;
    const qint64 m_budget;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nextTaken = 0;
    size_t m_nextWritten = 0;
    qint64 m_held = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Hands libzip a file that the pool compressed, to be stored as it is.
zip_int64_t pooledSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<PendingFile*>(userdata);
    if (command == ZIP_SOURCE_ERROR)
        return zip_error_to_data(&file->error, data, length);
    if (command == ZIP_SOURCE_SUPPORTS)
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    if (command == ZIP_SOURCE_FREE)
        return 0;
    if (!file->pool) {
        // Asked outside a commit: only what is known without compressing.
        if (command == ZIP_SOURCE_STAT)
            return statOf(*file, data);
        zip_error_set(&file->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }

    Precompressed& result = file->pool->wait(file->poolSlot);
    if (result.failed) {
        file->fail(result.zipCode, result.systemError);
        return -1;
    }
    switch (command) {
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = result.size;
        st->crc = result.crc;
        st->comp_size = result.compressedSize;
        st->comp_method = result.method;
        st->mtime = file->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        file->readPosition = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qsizetype n = std::min<qsizetype>(
            static_cast<qsizetype>(std::min<zip_uint64_t>(length, 1 << 30)), result.data.size() - file->readPosition);
        std::memcpy(data, result.data.constData() + file->readPosition, static_cast<size_t>(n));
        file->readPosition += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        file->pool->release(file->poolSlot);
        return 0;
    default:
        zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// libzip sets up a fresh deflate state of some 400 KiB for every entry and frees it afterwards. With
// glibc's default thresholds each of those goes to the kernel and back (mmap or heap trim), so a folder
// of many small files spends more time faulting in zeroed pages than compressing. Keeping freed blocks of
// that size in the heap costs at most a few MiB for the life of the process.
void keepDeflateBuffersInHeap()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    });
#endif
}

// The archive file as libzip sees it. Reading shows the archive being extended (or, for a new archive, an
// empty one) with the comment it is to carry; writing goes to a temporary file in the same folder, locked
// while it is written and renamed over the final name only once complete and on the disk. A run killed on
// the way leaves the final name as it was, and a temporary file that a later run removes. (libzip takes only
// UTF-8 comments through its API, so the GBK comment is put into the written file before it is renamed.)
struct ArchiveFile {
    int dirFd = -1; // the archive's folder
    QByteArray name; // the archive's name in it
    int originalFd = -1; // the archive being extended, or -1 for a new one
    struct stat original { };
    qint64 prefixSize = 0; // bytes of the original shown to libzip
    QByteArray tail; // for a new archive: an empty one
    QByteArray comment; // the comment the written archive carries
    int writtenCommentLength = 0; // the length of the comment libzip carries over
    qint64 readPosition = 0;
    int tempFd = -1;
    QByteArray tempName;
    zip_error_t error {};

    ArchiveFile() { zip_error_init(&error); }
    ~ArchiveFile()
    {
        dropTemporary();
        if (originalFd >= 0)
            ::close(originalFd);
        zip_error_fini(&error);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    qint64 size() const { return prefixSize + tail.size(); }
    zip_int64_t fail(int zipCode, int systemError)
    {
        zip_error_set(&error, zipCode, systemError);
        return -1;
    }
    void dropTemporary()
    {
        if (tempFd < 0)
            return;
        ::unlinkat(dirFd, tempName.constData(), 0);
        ::close(tempFd);
        tempFd = -1;
        tempName.clear();
    }

    // Shows the original as it is, or for a new archive an empty one.
    void setOriginal()
    {
        if (originalFd >= 0) {
            prefixSize = original.st_size;
            tail.clear();
        } else {
            prefixSize = 0;
            tail = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'); // an end record: no entries, no comment
        }
    }

    // libzip ends what it writes with the end record and the comment it read from the original (of
    // writtenCommentLength bytes): put the archive's own comment in its place.
    bool replaceComment()
    {
        struct stat st { };
        if (::fstat(tempFd, &st) != 0) {
            fail(ZIP_ER_WRITE, errno);
            return false;
        }
        const qint64 at = st.st_size - 22 - writtenCommentLength;
        uchar record[22];
        if (at < 0 || ::pread(tempFd, record, sizeof record, at) != 22 || record[0] != 'P' || record[1] != 'K'
            || record[2] != 5 || record[3] != 6 || (record[20] | record[21] << 8) != writtenCommentLength) {
            fail(ZIP_ER_INTERNAL, 0);
            return false;
        }
        const QByteArray text = comment.left(0xFFFF);
        QByteArray end(2, '\0');
        end[0] = static_cast<char>(text.size() & 0xFF);
        end[1] = static_cast<char>((text.size() >> 8) & 0xFF);
        end += text;
        if (::pwrite(tempFd, end.constData(), static_cast<size_t>(end.size()), at + 20) != end.size()
            || ::ftruncate(tempFd, at + 20 + end.size()) != 0) {
            fail(ZIP_ER_WRITE, errno);
            return false;
        }
        return true;
    }

    zip_int64_t read(void* data, zip_uint64_t length)
    {
        const qint64 wanted = static_cast<qint64>(std::min<zip_uint64_t>(length, 1 << 30));
        qint64 done = 0;
        while (done < wanted && readPosition < size()) {
            auto* out = static_cast<char*>(data) + done;
            if (readPosition < prefixSize) {
                const ssize_t n = ::pread(originalFd, out,
                    static_cast<size_t>(std::min(wanted - done, prefixSize - readPosition)), readPosition);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(ZIP_ER_READ, errno);
                if (n == 0)
                    return fail(ZIP_ER_READ, EIO); // the file shrank under us
                done += n;
                readPosition += n;
            } else {
                const qint64 n = std::min(wanted - done, size() - readPosition);
                std::memcpy(out, tail.constData() + (readPosition - prefixSize), static_cast<size_t>(n));
                done += n;
                readPosition += n;
            }
        }
        return done;
    }

    zip_int64_t beginWrite()
    {
        dropTemporary();
        // Locked before anything relies on it, so others clearing stale temporaries leave it alone.
        tempFd = createLockedTemporaryCopy(dirFd, O_RDWR, &tempName);
        return tempFd < 0 ? fail(ZIP_ER_TMPOPEN, errno) : 0;
    }

    zip_int64_t commitWrite()
    {
        if (tempFd < 0)
            return fail(ZIP_ER_INTERNAL, 0);
        if (!replaceComment())
            return -1;
        // An archive that is extended keeps its permissions; a new one is for its owner only, as it holds
        // copies of files that may have been private.
        if (originalFd >= 0 && ::fchmod(tempFd, original.st_mode & 07777) != 0)
            return fail(ZIP_ER_WRITE, errno);
        if (::fdatasync(tempFd) != 0)
            return fail(ZIP_ER_WRITE, errno);
        if (::renameat(dirFd, tempName.constData(), dirFd, name.constData()) != 0)
            return fail(ZIP_ER_RENAME, errno);
        ::fsync(dirFd);
        ::close(tempFd); // renamed while still open and locked
        tempFd = -1;
        tempName.clear();
        // From now on the written archive is the original.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_CLOEXEC);
        if (originalFd >= 0)
            ::close(originalFd);
        originalFd = fd;
        if (fd >= 0 && ::fstat(fd, &original) != 0) {
            ::close(fd);
            originalFd = -1;
        }
        setOriginal();
        writtenCommentLength = comment.left(0xFFFF).size();
        return 0;
    }

    zip_int64_t seekWrite(void* data, zip_uint64_t length)
    {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error);
        if (!args)
            return -1;
        if (::lseek(tempFd, args->offset, args->whence) < 0)
            return fail(ZIP_ER_SEEK, errno);
        return 0;
    }
};

zip_int64_t archiveSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<ArchiveFile*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        file->readPosition = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return file->read(data, length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: // the writer owns the record
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(file->size());
        st->mtime = file->originalFd >= 0 ? file->original.st_mtime : ::time(nullptr);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t position = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(file->readPosition),
            static_cast<zip_uint64_t>(file->size()), data, length, &file->error);
        if (position < 0)
            return -1;
        file->readPosition = position;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return file->readPosition;
    case ZIP_SOURCE_BEGIN_WRITE:
        return file->beginWrite();
    case ZIP_SOURCE_WRITE:
        return writeAll(file->tempFd, static_cast<const char*>(data), static_cast<size_t>(length))
            ? static_cast<zip_int64_t>(length)
            : file->fail(ZIP_ER_WRITE, errno);
    case ZIP_SOURCE_SEEK_WRITE:
        return file->seekWrite(data, length);
    case ZIP_SOURCE_TELL_WRITE: {
        const off_t position = ::lseek(file->tempFd, 0, SEEK_CUR);
        return position < 0 ? file->fail(ZIP_ER_TELL, errno) : position;
    }
    case ZIP_SOURCE_COMMIT_WRITE:
        return file->commitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
        file->dropTemporary();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // Asked when an archive ends up with no entry at all.
        if (file->originalFd >= 0 && ::unlinkat(file->dirFd, file->name.constData(), 0) != 0 && errno != ENOENT)
            return file->fail(ZIP_ER_REMOVE, errno);
        return 0;
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        return file->fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

// The entry's name bytes and how libzip is to mark them: the UTF-8 flag only for names that are UTF-8.
std::pair<QByteArray, zip_flags_t> entryNameBytes(const QString& entryName)
{
    return { nameToBytes(entryName), hasRawBytes(entryName) ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8 };
}

zip_t* openArchiveForReading(const QString& path, int* code)
{
    return zip_open(nameToBytes(path).constData(), ZIP_RDONLY, code);
}

} // namespace

struct ZipWriter::Impl {
    zip_t* archive = nullptr;
    std::unique_ptr<ArchiveFile> file;
    int queued = 0; // entries added in this session
    zip_int64_t originalEntries = 0;
    int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    qint64 largestPooledFile = 8 * 1024 * 1024;
    std::vector<std::unique_ptr<PendingFile>> pending;
    std::unordered_map<zip_int64_t, PendingFile*> byIndex;
    std::function<bool()> cancelRequested;
    std::function<void(double)> progress;

    void close()
    {
        archive = nullptr;
        pending.clear();
        byIndex.clear();
        byRawName.clear();
        queued = 0;
        if (file && file->dirFd >= 0)
            ::close(file->dirFd);
        file.reset();
    }

    // The entries by their stored name bytes. libzip's own lookup goes by names it has converted to UTF-8
    // and misses names stored in other encodings, so an entry of such a name would not be replaced.
    QHash<QByteArray, zip_int64_t> byRawName;

    void indexRawNames()
    {
        byRawName.clear();
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = count - 1; i >= 0; --i) { // backwards, so the first of duplicate names stays
            if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
                byRawName.insert(QByteArray(name), i);
        }
    }

    // Adds source under entryName, or in place of an entry of the same name bytes; the index, or -1.
    zip_int64_t addOrReplace(const QString& entryName, zip_source_t* source, zip_int64_t* existing)
    {
        const auto [name, encoding] = entryNameBytes(entryName);
        *existing = byRawName.value(name, -1);
        if (*existing >= 0)
            return zip_file_replace(archive, static_cast<zip_uint64_t>(*existing), source, 0) == 0 ? *existing : -1;
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, encoding);
        if (index >= 0)
            byRawName.insert(name, index);
        return index;
    }
};

ZipWriter::ZipWriter()
    : m_impl(std::make_unique<Impl>())
{
}

ZipWriter::~ZipWriter()
{
    discard();
}

bool ZipWriter::isOpen() const
{
    return m_impl->archive != nullptr;
}

bool ZipWriter::isArchiveFile(quint64 device, quint64 inode) const
{
    const ArchiveFile* file = m_impl->file.get();
    return isOpen() && file->originalFd >= 0 && file->original.st_dev == device && file->original.st_ino == inode;
}

void ZipWriter::setCancelCheck(std::function<bool()> cancelRequested)
{
    m_impl->cancelRequested = std::move(cancelRequested);
}

void ZipWriter::setProgress(std::function<void(double)> progress)
{
    m_impl->progress = std::move(progress);
}

void ZipWriter::setParallelism(int threads, qint64 largestPooledFile)
{
    m_impl->threads = std::max(threads, 0);
    m_impl->largestPooledFile = largestPooledFile;
}

int ZipWriter::pendingCount() const
{
    return m_impl->queued;
}

bool ZipWriter::open(const QString& path, const QByteArray& comment, QString* error)
{
    discard();
    Impl& d = *m_impl;
    const QByteArray bytes = nameToBytes(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : bytes.left(slash);
    auto file = std::make_unique<ArchiveFile>();
    file->name = bytes.mid(slash + 1);
    if (file->name.isEmpty()) {
        *error = QStringLiteral("no archive name");
        return false;
    }
    file->dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->dirFd < 0) {
        *error = errnoText(errno);
        return false;
    }
    const auto fail = [&](const QString& text) {
        ::close(file->dirFd);
        *error = text;
        return false;
    };
    // What killed runs left behind; files of runs still going are locked and stay.
    removeStaleTemporaryCopies(file->dirFd);

    file->originalFd = ::openat(file->dirFd, file->name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file->originalFd < 0 && errno != ENOENT)
        return fail(errno == ELOOP ? QStringLiteral("not a regular file") : errnoText(errno));
    if (file->originalFd >= 0 && (::fstat(file->originalFd, &file->original) != 0 || !S_ISREG(file->original.st_mode)))
        return fail(QStringLiteral("not a regular file"));
    file->setOriginal();
    file->comment = comment;

    zip_source_t* source = zip_source_function_create(archiveSourceCallback, file.get(), nullptr);
    if (!source)
        return fail(zipErrorText(ZIP_ER_MEMORY));
    zip_error_t openError;
    zip_error_init(&openError);
    d.archive = zip_open_from_source(source, 0, &openError);
    if (!d.archive) {
        zip_source_free(source);
        const QString text = QString::fromUtf8(zip_error_strerror(&openError));
        zip_error_fini(&openError);
        return fail(text);
    }
    zip_error_fini(&openError);
    int commentLength = 0;
    zip_get_archive_comment(d.archive, &commentLength, ZIP_FL_ENC_RAW);
    file->writtenCommentLength = commentLength;
    d.file = std::move(file);
    d.originalEntries = zip_get_num_entries(d.archive, ZIP_FL_UNCHANGED);
    d.indexRawNames();
    return true;
}

bool ZipWriter::addFile(const QString& entryName, const QByteArray& sourcePath, int deflateLevel, QString* error)
{
    Impl& d = *m_impl;
    if (!d.archive) {
        *error = QStringLiteral("archive not open");
        return false;
    }

    // Check the file now, so that a file that cannot be read is reported on its own and does not make
    // the whole archive fail when it is written.
    const int fd = ::open(sourcePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        *error = errnoText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        return false;
    }
    char probe = 0;
    if (::pread(fd, &probe, 1, 0) < 0) {
        *error = errnoText(errno);
        ::close(fd);
        return false;
    }
    ::close(fd);

    auto file = std::make_unique<PendingFile>();
    file->path = sourcePath;
    file->entryName = entryName;
    file->size = static_cast<quint64>(st.st_size);
    file->mtime = st.st_mtime;
    file->level = qBound(1, deflateLevel, 9);
    // Larger files are streamed through libzip's own compression, never held in memory.
    file->pooled = d.threads > 0 && st.st_size <= d.largestPooledFile;

    zip_source_t* source
        = zip_source_function(d.archive, file->pooled ? pooledSourceCallback : fileSourceCallback, file.get());
    if (!source) {
        *error = QString::fromUtf8(zip_strerror(d.archive));
        return false;
    }
    zip_int64_t existing = -1;
    const zip_int64_t index = d.addOrReplace(entryName, source, &existing);
    if (index < 0) {
        *error = QString::fromUtf8(zip_strerror(d.archive));
        zip_source_free(source);
        return false;
    }
    if (!file->pooled) // pooled data arrives deflated and is stored as it is
        zip_set_file_compression(
            d.archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(file->level));
    zip_file_set_external_attributes(d.archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
        static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 07777)) << 16);

    file->index = index;
    file->replacedExisting = existing >= 0 && existing < d.originalEntries;
    if (auto it = d.byIndex.find(index); it != d.byIndex.end())
        it->second->superseded = true;
    d.byIndex[index] = file.get();
    d.pending.push_back(std::move(file));
    ++d.queued;
    return true;
}

bool ZipWriter::addLink(const QString& entryName, const QByteArray& target, time_t mtime, QString* error)
{
    Impl& d = *m_impl;
    if (!d.archive) {
        *error = QStringLiteral("archive not open");
        return false;
    }
    void* copy = std::malloc(static_cast<size_t>(std::max<qsizetype>(target.size(), 1)));
    if (!copy) {
        *error = zipErrorText(ZIP_ER_MEMORY);
        return false;
    }
    std::memcpy(copy, target.constData(), static_cast<size_t>(target.size()));
    zip_source_t* source = zip_source_buffer(d.archive, copy, static_cast<zip_uint64_t>(target.size()), 1);
    if (!source) {
        std::free(copy);
        *error = QString::fromUtf8(zip_strerror(d.archive));
        return false;
    }
    zip_int64_t existing = -1;
    const zip_int64_t index = d.addOrReplace(entryName, source, &existing);
    if (index < 0) {
        *error = QString::fromUtf8(zip_strerror(d.archive));
        zip_source_free(source);
        return false;
    }
    if (auto it = d.byIndex.find(index); it != d.byIndex.end()) {
        it->second->superseded = true;
        d.byIndex.erase(it);
    }
    // As unzip tools expect it: the link's type and mode in the Unix attributes, its target as the data.
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(d.archive, i, ZIP_CM_STORE, 0);
    zip_file_set_external_attributes(d.archive, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    zip_file_set_mtime(d.archive, i, mtime, 0);
    ++d.queued;
    return true;
}

ZipWriter::CommitResult ZipWriter::commit()
{
    Impl& d = *m_impl;
    CommitResult result;
    if (!d.archive) {
        result.error = QStringLiteral("archive not open");
        return result;
    }
    if (d.queued == 0) {
        // Nothing was added: a new archive is not made, an existing one is left as it is.
        discard();
        result.ok = true;
        return result;
    }

    keepDeflateBuffersInHeap();
    if (d.cancelRequested) {
        // libzip asks while it copies data; a cancelled close keeps the archive open, to be discarded below.
        zip_register_cancel_callback_with_state(
            d.archive, [](zip_t*, void* check) { return (*static_cast<std::function<bool()>*>(check))() ? 1 : 0; },
            nullptr, &d.cancelRequested);
    }
    if (d.progress) {
        zip_register_progress_callback_with_state(
            d.archive, 0.001,
            [](zip_t*, double fraction, void* progress) {
                (*static_cast<std::function<void(double)>*>(progress))(fraction);
            },
            nullptr, &d.progress);
    }
    // A file that fails while libzip reads it makes zip_close fail as a whole and leaves the archive
    // untouched and still open; take the failed files out and write again.
    for (size_t attempt = 0; attempt <= d.pending.size(); ++attempt) {
        std::vector<PendingFile*> pooled;
        for (auto& file : d.pending) {
            file->failed = false;
            if (file->pooled && !file->superseded)
                pooled.push_back(file.get());
        }
        // libzip writes the entries in index order; the pool works in the same order.
        std::sort(pooled.begin(), pooled.end(), [](auto* a, auto* b) { return a->index < b->index; });
        int closed = -1;
        {
            DeflatePool pool(std::move(pooled), d.threads, 64 * 1024 * 1024);
            closed = zip_close(d.archive);
        }
        if (closed == 0) {
            d.close();
            result.ok = true;
            return result;
        }
        bool droppedAny = false;
        for (auto& file : d.pending) {
            if (!file->failed || file->superseded)
                continue;
            const auto index = static_cast<zip_uint64_t>(file->index);
            if (file->replacedExisting)
                zip_unchange(d.archive, index);
            else
                zip_delete(d.archive, index);
            file->superseded = true; // its source is gone now
            d.byIndex.erase(file->index);
            --d.queued;
            result.droppedEntries.append(file->entryName);
            result.droppedReasons.append(QString::fromUtf8(zip_error_strerror(&file->error)));
            droppedAny = true;
        }
        if (!droppedAny)
            break;
        if (d.queued == 0) {
            discard();
            result.ok = true;
            return result;
        }
    }
    result.error = QString::fromUtf8(zip_strerror(d.archive));
    discard();
    return result;
}

void ZipWriter::discard()
{
    Impl& d = *m_impl;
    if (!d.archive)
        return;
    zip_discard(d.archive);
    if (d.file)
        d.file->dropTemporary();
    d.close();
}

bool isWholeZipArchive(const QString& path)
{
    int code = 0;
    zip_t* archive = openArchiveForReading(path, &code);
    if (!archive)
        return false;
    const bool whole = zip_get_num_entries(archive, 0) > 0;
    zip_discard(archive);
    return whole;
}

ZipListing readZipListing(const QString& path)
{
    ZipListing listing;
    int code = 0;
    zip_t* archive = openArchiveForReading(path, &code);
    if (!archive) {
        listing.error = zipErrorText(code);
        return listing;
    }
    int commentLength = 0;
    if (const char* comment = zip_get_archive_comment(archive, &commentLength, ZIP_FL_ENC_RAW))
        listing.comment = QByteArray(comment, commentLength);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            listing.error = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return listing;
        }
        ZipEntryInfo entry;
        if (st.valid & ZIP_STAT_NAME)
            entry.name = QString::fromUtf8(st.name);
        if (const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            entry.rawName = QByteArray(raw);
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
        listing.entries.append(entry);
    }
    zip_discard(archive);
    listing.ok = true;
    return listing;
}

std::optional<QByteArray> readZipEntry(const QString& path, const QString& entryName, qint64 maxBytes)
{
    int code = 0;
    zip_t* archive = openArchiveForReading(path, &code);
    if (!archive)
        return std::nullopt;
    std::optional<QByteArray> result;
    const zip_int64_t index = zip_name_locate(archive, nameToBytes(entryName).constData(), ZIP_FL_ENC_RAW);
    zip_stat_t st;
    if (index >= 0 && zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) == 0
        && (st.valid & ZIP_STAT_SIZE) && st.size <= static_cast<zip_uint64_t>(qMax<qint64>(maxBytes, 0))) {
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
            QByteArray data;
            char buffer[65536];
            zip_int64_t n = 0;
            while ((n = zip_fread(file, buffer, sizeof buffer)) > 0 && data.size() + n <= maxBytes)
                data.append(buffer, static_cast<qsizetype>(n));
            if (n == 0)
                result = std::move(data);
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return result;
}

QString zipLibraryVersion()
{
    return QString::fromLatin1(zip_libzip_version());
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
