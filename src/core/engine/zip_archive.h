#pragma once
// Reading, extracting from and editing existing ZIP archives, as the zip viewer does. zip_archive.cpp and
// zip_writer.cpp are the only files that include <zip.h>.
//
// Entry names are bytes. An entry's name keeps its stored bytes (util/native_name.h) for every file system
// call, so an entry extracts under exactly the name it carries. A name is UTF-8 when a Unicode Path extra
// field (0x7075, version 1) gives it for the header's name (its CRC-32 matches; that UTF-8 name is then the
// entry's name), else when general-purpose bit 11 marks it, else when it was made on Unix and its bytes are
// valid UTF-8, as Linux's zip writes them. Any other name is read as GBK (GB18030), as older Chinese
// systems wrote them.
//
// Extraction never writes outside its target folder: absolute names, ".." components, link entries and
// paths through links are refused and reported. Unpacked sizes are held to limits as the data comes (see
// extractZipEntries), so an archive of a few kilobytes cannot fill the disk. Each file is written under a temporary
// name and renamed when complete, so a final name never holds half a file. Deleting and adding write the archive to a
// temporary file that replaces it only when complete; a failure leaves the old archive as it was.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

struct ZipArchiveEntry {
    QByteArray rawName; // the stored bytes of the name, "/" separated
    QString name; // the same as a lossless name (nameToBytes(name) == rawName)
    bool utf8 = false; // the name is UTF-8 (see above)
    QString displayName; // the whole name as a person reads it
    QString displayFileName; // the part after the last "/"
    QString displayFolder; // the part before the last "/", empty at the top level
    quint64 size = 0;
    quint64 compressedSize = 0;
    QDateTime modified; // local time, invalid when the archive gives none
    bool isFolder = false; // the name ends in "/"
    bool isLink = false; // a symbolic link entry (Unix attributes)
    int unixMode = -1; // permission bits from the Unix attributes, -1 when the archive gives none
};

// What a long archive operation asks and tells while it runs, always on the thread that runs it. Either may
// be empty.
struct ZipRunHooks {
    // True stops the operation as soon as it can without leaving anything half done.
    std::function<bool()> cancelled;
    // The item being worked on, and how much of the total is done: bytes when extracting, entries when
    // listing, thousandths of the archive's writing when adding or deleting.
    std::function<void(const QString& item, quint64 done, quint64 total)> progress;
};

struct ZipArchiveListing {
    bool ok = false;
    bool cancelled = false; // stopped by the hooks: entries is incomplete
    int errorCode = 0; // the zip library's error code when not ok
    QString error;
    QByteArray comment; // raw bytes of the archive comment
    QList<ZipArchiveEntry> entries;
};

// One item that could not be extracted, added or deleted, and why.
struct ZipItemFailure {
    QString item; // the entry or file as a person reads it
    QString reason;
    bool operator==(const ZipItemFailure&) const = default;
};

struct ZipOperationResult {
    bool ok = false; // the archive could be opened (and, for edits, written)
    bool cancelled = false; // stopped by the hooks; an edit then left the archive as it was
    int errorCode = 0; // the zip library's error code when not ok
    QString error;
    QStringList done; // extracted files (full lossless paths) or entries added or deleted
    QList<ZipItemFailure> failures; // items that failed while the rest went on
};

// The display form of an entry name's bytes: UTF-8 when utf8 is set, else GB18030 when the bytes are valid
// GB18030, else as util/native_name.h shows undecodable bytes.
QString zipEntryDisplayName(const QByteArray& rawName, bool utf8);

// Lists every entry. Never trusts the archive: a damaged file gives ok false and the library's error. A
// cancel gives ok false and cancelled.
ZipArchiveListing listZipArchive(const QString& archivePath, const ZipRunHooks& hooks = {});

// What becomes of an entry whose file would take the name of an existing file or link: replace it or
// keep it, this once or for every later one, or stop the extraction.
enum class ZipReplaceAnswer { Replace, Keep, ReplaceAll, KeepAll, Stop };
// Asked with the entry's file, already complete under a temporary name beside the existing one (so its size
// and time can be shown), and the existing file's path, both full lossless paths. Called on the thread
// that extracts.
using ZipReplaceQuestion = std::function<ZipReplaceAnswer(const QString& extracted, const QString& existing)>;

struct ZipExtractResult : ZipOperationResult {
    int kept = 0; // existing files left as they were, by the answer (or for want of a question)
    bool stopped = false; // the answer was Stop, or a size limit was reached: later entries were not extracted
    bool overLimit = false; // stopped at a size limit; the entry it stopped in is in failures, with the limit
};

// What one extraction may unpack. Deflate packs at most about 1:1000, so a small archive can declare, or
// simply hold, gigabytes. An entry may unpack to the larger of kZipEntryFloorBytes and kZipRatioLimit times
// its packed size, and never to more than its header declares (more data is a forged header); a run as a
// whole to the larger of kZipEntryFloorBytes and kZipRatioLimit times the archive's size, leaving at least
// kZipDiskReserveBytes (or a twentieth of a smaller file system) free on the target's file system.
inline constexpr quint64 kZipEntryFloorBytes = 64ULL * 1024 * 1024;
inline constexpr quint64 kZipRatioLimit = 200;
inline constexpr quint64 kZipDiskReserveBytes = 64ULL * 1024 * 1024;

// Extracts the entries of the given stored names (all entries when names is empty) into targetFolder,
// re-creating their folders. A file or link already there is replaced only when replace says so; without
// a question it is kept. A folder is never replaced. Files get the archive's permission bits less the
// process's umask (0666 less the umask when the archive has none). An entry that passes a size limit above
// is removed, reported in failures, and ends the extraction (stopped and overLimit). Entries that would
// leave the folder,
// links, entries that cannot be read and files that cannot be written are reported in failures; the rest
// is extracted. The folder must exist. A cancel stops within one block of data: the file being written goes
// with its temporary, what is done stays, and the result is ok and cancelled.
ZipExtractResult extractZipEntries(const QString& archivePath, const QList<QByteArray>& rawNames,
    const QString& targetFolder, const ZipReplaceQuestion& replace = {}, const ZipRunHooks& hooks = {});

// Deletes the entries of the given stored names. An archive left with no entry is removed, as the zip
// library does. A cancel leaves the archive as it was (ok false, cancelled).
ZipOperationResult deleteZipEntries(
    const QString& archivePath, const QList<QByteArray>& rawNames, const ZipRunHooks& hooks = {});

// One file, folder or link to add: entryName "/" separated, sourcePath a lossless path.
struct ZipAddition {
    QString entryName;
    QString sourcePath;
};
// The files, folders and links found under path, named entryPrefix + their path below it (a file gives
// itself alone). Links are taken as links and never followed. Folders that cannot be read are reported.
QList<ZipAddition> zipAdditionsForPath(
    const QString& path, const QString& entryPrefix, QList<ZipItemFailure>* failures);
// Adds the items to the archive (created when missing; its comment is kept), replacing entries of the same
// name. Items that cannot be read are reported and left out. A cancel leaves the archive as it was, or no
// archive when there was none (ok false, cancelled).
ZipOperationResult addToZipArchive(
    const QString& archivePath, const QList<ZipAddition>& items, const ZipRunHooks& hooks = {});
