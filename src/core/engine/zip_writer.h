#pragma once
// A small wrapper over libzip for writing and reading ZIP archives. zip_writer.cpp and zip_archive.cpp are the only
// files that include <zip.h>; everything else talks to archives through this header.
//
// Entry names keep the bytes of the file names they come from (util/native_name.h). Names that are valid
// UTF-8 and hold anything beyond ASCII carry the UTF-8 flag (general purpose bit 11), which current unzip
// tools, Python's zipfile and the desktop archive managers read; other names are stored as their bytes,
// without the flag. The archive comment has no such flag, so it is written as the raw bytes the caller gives.
//
// An archive is written under a temporary name in its folder and renamed to its own name only once complete
// and on the disk, so its name only ever holds a whole archive.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter(); // discards an archive that was opened and not committed
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Opens the archive at path (a name from util/native_name.h) for adding; an existing archive is extended
    // and keeps its entries. Either way the archive gets comment as its comment, as raw bytes (any
    // encoding). Removes the temporary files that killed runs left in the folder. False with *error when
    // the folder cannot be opened or the file exists but is no archive.
    bool open(const QString& path, const QByteArray& comment, QString* error);
    bool isOpen() const;
    // Device and inode of the archive file while it is open, so a walk can leave the archive out.
    bool isArchiveFile(quint64 device, quint64 inode) const;

    // Checks that sourcePath (a file system path in its own bytes) is a readable regular file now and
    // queues it under entryName ("/" separators, no leading "/") with the given deflate level (1 to 9),
    // replacing an entry of the same name. The file is streamed from disk at commit(), never held whole
    // in memory. False with *error when the file cannot be read or the entry cannot be added.
    bool addFile(const QString& entryName, const QByteArray& sourcePath, int deflateLevel, QString* error);
    // Queues a symbolic link under entryName: stored as a link (its target as the data, the link type in
    // the entry's Unix attributes), never what it points to.
    bool addLink(const QString& entryName, const QByteArray& target, time_t mtime, QString* error);
    int pendingCount() const;
    // Files up to largestPooledFile bytes are compressed ahead on this many threads while the archive is
    // written; larger files are streamed. 0 threads streams everything. Set before addFile(); the default
    // uses every core for files up to 8 MiB.
    void setParallelism(int threads, qint64 largestPooledFile);

    // Asked while commit() writes (between blocks of data): true cancels the commit, which then fails and
    // leaves no temporary file. Empty: never.
    void setCancelCheck(std::function<bool()> cancelRequested);
    // Told while commit() writes how much of the writing is done, from 0 to 1.
    void setProgress(std::function<void(double)> progress);

    struct CommitResult {
        bool ok = false;
        QStringList droppedEntries; // entries left out because their file could no longer be read
        QStringList droppedReasons; // why, one per dropped entry
        QString error; // why the archive could not be written, when ok is false
    };
    // Writes the archive in one go: to a temporary file beside it, renamed over it when complete. A queued
    // file that can no longer be read is left out (named in droppedEntries) and the rest is written; an
    // entry it would have replaced keeps its old content. When nothing at all remains in a new archive, no
    // file is left behind. After commit() the writer is closed either way.
    CommitResult commit();
    // Drops every change; a new archive that was begun by open() is removed again.
    void discard();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

struct ZipEntryInfo {
    QString name; // as stored, decoded from UTF-8 (or CP437 for unflagged non-ASCII names)
    QByteArray rawName; // the stored bytes of the name
    quint64 size = 0;
    quint64 compressedSize = 0;
    int method = 0; // 0 stored, 8 deflated
    bool operator==(const ZipEntryInfo&) const = default;
};

struct ZipListing {
    bool ok = false;
    QString error;
    QByteArray comment; // raw bytes of the archive comment
    QList<ZipEntryInfo> entries;
};

// True when path holds an archive that can be opened and has at least one entry (this program never writes
// an archive without entries).
bool isWholeZipArchive(const QString& path);
// Lists an archive without changing it. Never trusts the archive: a damaged file gives ok false and an
// error, never a crash.
ZipListing readZipListing(const QString& path);
// The content of one entry, checked against its CRC; nothing when the entry is missing, damaged or
// larger than maxBytes.
std::optional<QByteArray> readZipEntry(const QString& path, const QString& entryName, qint64 maxBytes);

// The version of the zip library in use, such as "1.7.3".
QString zipLibraryVersion();
