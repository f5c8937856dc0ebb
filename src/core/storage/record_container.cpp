/*
 * Opens a record file under an exclusive flock and reads and writes it with pread/pwrite at the
 * position m_pos, which most methods move, so the order of calls matters. The file begins with a
 * directory of segment entries, each naming a segment by id with its item count, item size, start
 * and end. A new file gets three segments: the directory itself at 0, a header at 72 and an empty
 * record segment at 116. findEntry scans the directory; SeekSegment, ReadHeader and WriteHeader
 * build on it, and WriteHeader keeps the record segment's entry in step with the header's count
 * and size. SetCurrentPos leaves m_pos at a record chosen by its leading id, then Read copies that
 * record; RandomRecordText chains these to take the text of a random record.
 */
#include "storage/record_container.h"

#include "util/bytes.h"
#include "util/error_report.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// More directory entries than this is a damaged file, not a directory worth walking.
constexpr qint64 kMaxDirectoryEntries = 1024;

// Texts handed unchanged to reportError by report().
const char* const kMoveTooBig = "move position - offset too big,In tnqdata.Movepos func";
const char* const kMoveTooSmall = "move position - offset too small,in tnqdata.movepos func";
const char* const kCountZero = "Error!! file`s data count = 0, In tnqdata.setcurrentPos func.";
const char* const kReadIdFailed = "Error to read seg ID! In tnqdata.setcurrentPos func.";
const char* const kIdNotFound = "Set current Position ID error,In tnqdata.SetcurrentPos func.";
const char* const kReadFailed = "Error to Read base data, In tnqdata.read func";

void report(const char* text)
{
    reportError(QString::fromLatin1(text));
}
} // namespace

void SegmentEntry::encode(char* dst) const
{
    // Little-endian fields at fixed offsets 0, 2, 4, 8, 12, 16 and 20; decode reads the same
    // offsets.
    writeLe<quint16>(dst, Id);
    writeLe<quint16>(dst + 2, Zero);
    writeLe<quint32>(dst + 4, Reserved);
    writeLe<qint32>(dst + 8, Count);
    writeLe<qint32>(dst + 12, ItemSize);
    writeLe<qint32>(dst + 16, Start);
    writeLe<qint32>(dst + 20, End);
}

SegmentEntry SegmentEntry::decode(const char* src)
{
    SegmentEntry e;
    e.Id = readLe<quint16>(src);
    e.Zero = readLe<quint16>(src + 2);
    e.Reserved = readLe<quint32>(src + 4);
    e.Count = readLe<qint32>(src + 8);
    e.ItemSize = readLe<qint32>(src + 12);
    e.Start = readLe<qint32>(src + 16);
    e.End = readLe<qint32>(src + 20);
    return e;
}

void ContainerHeader::encode(char* dst) const
{
    writeLe<qint32>(dst, Field0);
    writeLe<qint32>(dst + 4, Marker);
    writeLe<qint32>(dst + 8, RecordSize);
    writeLe<qint32>(dst + 12, RecordCount);
    writeLe<qint32>(dst + 16, Field16);
    // Text and Reserved are copied as raw bytes at 20 and 32, without any conversion.
    std::memcpy(dst + 20, Text.data(), Text.size());
    writeLe<quint16>(dst + 30, Field30);
    std::memcpy(dst + 32, Reserved.data(), Reserved.size());
    writeLe<qint32>(dst + 40, Field40);
}

ContainerHeader ContainerHeader::decode(const char* src)
{
    ContainerHeader h;
    h.Field0 = readLe<qint32>(src);
    h.Marker = readLe<qint32>(src + 4);
    h.RecordSize = readLe<qint32>(src + 8);
    h.RecordCount = readLe<qint32>(src + 12);
    h.Field16 = readLe<qint32>(src + 16);
    std::memcpy(h.Text.data(), src + 20, h.Text.size());
    h.Field30 = readLe<quint16>(src + 30);
    std::memcpy(h.Reserved.data(), src + 32, h.Reserved.size());
    h.Field40 = readLe<qint32>(src + 40);
    return h;
}

RecordContainer::RecordContainer(const QString& fileName, bool& ok, int openMode)
{
    // ok stays false on every early return; only a kept descriptor sets it.
    ok = false;
    const bool create = openMode == kCreateMode;
    // Never truncate before the lock is ours: another holder may be reading the file.
    // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are accepted.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Without kCreateMode, an openMode whose two low bits are zero opens read-only and any other
    // value read-write.
    flags |= create ? (O_RDWR | O_CREAT) : ((openMode & 3) == 0 ? O_RDONLY : O_RDWR);
    const QByteArray path = nameToBytes(fileName);
    const int fd = ::open(path.constData(), flags, 0666);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st { };
    // fstat on the opened descriptor checks the object actually opened, not whatever the path
    // names later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("not a regular file");
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // The lock serialises every opener of this file for the container's lifetime; where the file system
    // offers no flock the container works without it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }

    // The truncation comes after the lock so a file another holder has locked is not emptied under
    // it.
    if (create && ::ftruncate(fd, 0) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    m_fd = fd;
    ok = true;
    // A new file is given the three-segment layout and an initial header before the directory is
    // read back below.
    if (create)
        InitLayout();

    char entry[SegmentEntry::kSize];
    // The first directory entry is cached in m_directory; its Count bounds every later findEntry
    // scan. A file shorter than one entry leaves it default-constructed.
    if (readAt(0, entry, sizeof entry) == sizeof entry)
        m_directory = SegmentEntry::decode(entry);
    // The result is not checked here; RandomRecordText calls ReadHeader again to learn whether the
    // marker matched.
    ReadHeader();
}

RecordContainer::~RecordContainer()
{
    if (m_fd >= 0)
        ::close(m_fd); // also releases the flock
}

bool RecordContainer::InitLayout()
{
    // The directory entry covers the three entries themselves; the header segment holds one
    // ContainerHeader at 72; the record segment starts empty at 116, with its end equal to its
    // start.
    const SegmentEntry entries[3] = {
        { SegmentEntry::DirectoryId, 0, 0, 3, SegmentEntry::kSize, 0, 3 * SegmentEntry::kSize },
        { SegmentEntry::HeaderId, 0, 0, 1, ContainerHeader::kSize, 72, 72 + ContainerHeader::kSize },
        { SegmentEntry::RecordsId, 0, 0, 0, 0, 116, 116 },
    };
    char bytes[3 * SegmentEntry::kSize];
    for (int i = 0; i < 3; ++i)
        entries[i].encode(bytes + i * SegmentEntry::kSize);
    m_pos = 0;
    if (!writeAt(0, bytes, sizeof bytes))
        return false;
    m_pos = sizeof bytes;
    // m_directory must hold three entries before WriteInitialHeader, because findEntry bounds its
    // scan by m_directory.Count and would otherwise find no header segment.
    m_directory = entries[0];
    return WriteInitialHeader();
}

bool RecordContainer::WriteInitialHeader()
{
    ContainerHeader header;
    // Only the marker is set; WriteHeader copies the other defaults, count and size included, into
    // the record segment's entry.
    header.Marker = ContainerHeader::kMarker;
    return WriteHeader(header);
}

bool RecordContainer::ReadHeader()
{
    if (!SeekSegment(SegmentEntry::HeaderId))
        return false;
    char bytes[ContainerHeader::kSize];
    const qint64 got = readAt(m_pos, bytes, sizeof bytes);
    // m_pos moves past whatever was read, even when the read is short and the call fails.
    if (got > 0)
        m_pos += got;
    if (got != sizeof bytes)
        return false;
    m_header = ContainerHeader::decode(bytes);
    // m_header is replaced even when the marker does not match; only the return value tells
    // whether it is a record header.
    return m_header.Marker == ContainerHeader::kMarker;
}

bool RecordContainer::WriteHeader(const ContainerHeader& header)
{
    if (!SeekSegment(SegmentEntry::HeaderId))
        return false;
    const qint64 headerPos = m_pos;
    SegmentEntry records;
    if (!ReadSegmentEntry(SegmentEntry::RecordsId, records))
        return false;
    // The directory stores 32-bit offsets: a count and size that do not fit are refused before anything
    // is written.
    if (header.RecordCount < 0 || header.RecordSize < 0)
        return false;
    // Example: a record start of 116, count 1000 and size 300 give an end of 300116; a product
    // that passes 2147483647 is refused.
    const qint64 end = qint64(records.Start) + qint64(header.RecordCount) * qint64(header.RecordSize);
    if (end > std::numeric_limits<qint32>::max())
        return false;

    char bytes[ContainerHeader::kSize];
    header.encode(bytes);
    if (!writeAt(headerPos, bytes, sizeof bytes))
        return false;
    m_pos = headerPos + sizeof bytes;
    m_header = header;
    // The record segment's entry mirrors the new header, so its count, item size and end follow
    // every header write.
    records.Count = header.RecordCount;
    records.ItemSize = header.RecordSize;
    records.End = static_cast<qint32>(end);
    return WriteSegmentEntry(SegmentEntry::RecordsId, records);
}

bool RecordContainer::findEntry(int id, SegmentEntry& entry)
{
    // Example: a cached count of 5000 in a file holding room for only three entries scans three;
    // never more than 1024.
    const qint64 entries
        = std::min({ qint64(m_directory.Count), fileSize() / SegmentEntry::kSize, kMaxDirectoryEntries });
    m_pos = 0;
    for (qint64 i = 0; i < entries; ++i) {
        char bytes[SegmentEntry::kSize];
        if (readAt(m_pos, bytes, sizeof bytes) != sizeof bytes)
            return false;
        // On success m_pos is left just after the found entry; WriteSegmentEntry steps back from
        // there to rewrite it.
        m_pos += sizeof bytes;
        const SegmentEntry e = SegmentEntry::decode(bytes);
        if (e.Id == id) {
            entry = e;
            return true;
        }
    }
    return false;
}

bool RecordContainer::SeekSegment(int id)
{
    SegmentEntry e;
    if (!findEntry(id, e))
        return false;
    // A start outside the file is a damaged directory: seeking there would read nothing and writing
    // would grow the file.
    if (e.Start < 0 || e.Start > fileSize())
        return false;
    m_pos = e.Start;
    return true;
}

bool RecordContainer::ReadSegmentEntry(int id, SegmentEntry& entry)
{
    return findEntry(id, entry);
}

bool RecordContainer::WriteSegmentEntry(int id, const SegmentEntry& entry)
{
    SegmentEntry found;
    if (!findEntry(id, found))
        return false;
    m_pos -= SegmentEntry::kSize;
    char bytes[SegmentEntry::kSize];
    entry.encode(bytes);
    if (!writeAt(m_pos, bytes, sizeof bytes))
        return false;
    m_pos += sizeof bytes;
    return true;
}

bool RecordContainer::MovePos(qint64 n)
{
    qint64 delta = 0;
    qint64 target = 0;
    // The move is n records of RecordSize bytes, checked for 64-bit overflow in both the product
    // and the sum.
    const bool overflow = __builtin_mul_overflow(n, qint64(m_header.RecordSize), &delta)
        || __builtin_add_overflow(m_pos, delta, &target);
    // On overflow the direction follows the signs: n = -2^62 with size 4 overflows, the signs
    // differ, and it counts as too small.
    const bool negative = overflow ? ((n < 0) != (m_header.RecordSize < 0)) : target < 0;
    // A target equal to the file size is accepted, leaving m_pos at the end of the file.
    if (!negative && (overflow || target > fileSize())) {
        report(kMoveTooBig);
        return false;
    }
    if (negative) {
        report(kMoveTooSmall);
        return false;
    }
    m_pos = target;
    return true;
}

bool RecordContainer::SetCurrentPos(qint32 id)
{
    const qint64 count = m_header.RecordCount;
    const qint64 size = m_header.RecordSize;
    if (count <= 0) {
        report(kCountZero);
        return false;
    }
    // Id 0 is looked up as 1; a negative id skips the search and is reported as not found.
    if (id == 0)
        id = 1;
    if (id > 0 && size > 0 && SeekSegment(SegmentEntry::RecordsId)) {
        // Start at the index where the id would stand, but never past the last whole record in the file:
        // a header whose count exceeds the records present must not send the walk beyond them.
        const qint64 present = (fileSize() - m_pos) / size;
        // Example: count 10, size 300 and 4 whole records present, id 7: index is min(7, 9, 3) =
        // 3, and the walk checks indices 3, 2, 1, 0.
        const qint64 index = std::min({ qint64(id), count - 1, std::max<qint64>(present - 1, 0) });
        m_pos += index * size;
        for (qint64 i = index; i >= 0; --i) {
            const qint64 pos = m_pos;
            qint32 found = 0;
            if (!ReadRecordId(found)) {
                // On a failed id read m_pos goes back to the start of the record being checked.
                m_pos = pos;
                report(kReadIdFailed);
                return false;
            }
            // Each check restores m_pos to the record start, so on success it points at the
            // matching record, ready for Read.
            m_pos = pos;
            if (found == id)
                return true;
            if (i > 0)
                m_pos -= size; // stays inside the segment: no message needed
        }
    }
    report(kIdNotFound);
    return false;
}

int RecordContainer::Read(QByteArray& buffer)
{
    const qint32 size = m_header.RecordSize;
    qint64 got = 0;
    // A size of zero or less, or above kMaxRecordSize, reads nothing and gives -1.
    if (size > 0 && size <= kMaxRecordSize) {
        buffer = QByteArray(size, '\0');
        got = readAt(m_pos, buffer.data(), size);
    }
    if (got <= 0) {
        buffer.clear();
        report(kReadFailed);
        return -1;
    }
    // A short read at the end of the file still counts: the buffer keeps its full size with a
    // zeroed tail, and m_pos moves only by the bytes read.
    m_pos += got;
    char id[4] = {};
    std::memcpy(id, buffer.constData(), std::min<size_t>(4, size_t(size)));
    // -2 when the leading four-byte id is zero, 0 otherwise; a record under four bytes is read
    // with its missing id bytes as zero.
    return readLe<qint32>(id) == 0 ? -2 : 0;
}

bool RecordContainer::ReadRecordId(qint32& id)
{
    char bytes[4] = {};
    const qint64 got = readAt(m_pos, bytes, sizeof bytes);
    // One to three bytes still succeed, with the missing high bytes of the id taken as zero.
    if (got <= 0)
        return false;
    m_pos += got;
    id = readLe<qint32>(bytes);
    return true;
}

qint64 RecordContainer::fileSize() const
{
    struct stat st { };
    // A closed descriptor or failed fstat reads as an empty file, so the bounds in SeekSegment,
    // MovePos and SetCurrentPos then reject any position past 0.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return st.st_size;
}

qint64 RecordContainer::readAt(qint64 pos, char* dst, qint64 length) const
{
    if (m_fd < 0 || pos < 0)
        return 0;
    qint64 done = 0;
    while (done < length) {
        // pread leaves the descriptor's own offset alone; m_pos is the only position the class
        // keeps.
        const ssize_t r = ::pread(m_fd, dst + done, size_t(length - done), off_t(pos + done));
        if (r < 0 && errno == EINTR)
            continue;
        // End of file or an error ends the loop; callers compare the returned count with what they
        // asked for.
        if (r <= 0)
            break;
        done += r;
    }
    return done;
}

bool RecordContainer::writeAt(qint64 pos, const char* src, qint64 length)
{
    if (m_fd < 0 || pos < 0)
        return false;
    qint64 done = 0;
    while (done < length) {
        const ssize_t w = ::pwrite(m_fd, src + done, size_t(length - done), off_t(pos + done));
        if (w < 0 && errno == EINTR)
            continue;
        // An error or a zero-byte write gives false, possibly after part of the data was written.
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

QString RandomRecordText(const QString& recordFilePath)
{
    if (!QFileInfo(recordFilePath).isFile())
        return {};
    bool ok = false;
    // Mode 0 opens the file read-only; the flock is still taken.
    RecordContainer file(recordFilePath, ok, 0);
    // A file without the marker is not a record file: its bytes are no names.
    if (!ok || !file.ReadHeader())
        return {};
    const qint32 count = file.header().RecordCount;
    if (count <= 0)
        return {};
    // Example: count 5 gives bounded(4), a value 0 to 3, so ids 1 to 4; with count 1 the id is 1.
    const qint32 id = count == 1 ? 1 : qint32(QRandomGenerator::global()->bounded(count - 1)) + 1;
    if (!file.SetCurrentPos(id))
        return {};
    QByteArray record;
    if (file.Read(record) != 0)
        return {};
    // The text follows the four-byte id: a 300-byte record gives 255 bytes, a 100-byte record 95,
    // and a record under 5 bytes gives an empty result.
    const int textSize = std::min<qsizetype>(255, record.size() - 5);
    if (textSize < 0)
        return {};
    return readShortString(record.constData() + 4, textSize);
}
