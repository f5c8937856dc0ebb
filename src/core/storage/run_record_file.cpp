/*
 * Encodes and decodes the 528-byte run records and keeps the record file in step with its 20-byte
 * header. The constructor either writes a fresh empty header or reads and checks an existing one,
 * setting the format flag to -1 when the header does not match. Appending writes the record after
 * the last whole record, syncs it, then rewrites the header with the new count, and puts the
 * in-memory count back if that header write fails. Reads are bounded by wholeRecordCount, so a
 * stored count larger than the file never drives a read past its end. Failures are kept as text
 * through fail(), which adds the file's own error string.
 */
#include "storage/run_record_file.h"

#include "util/bytes.h"
#include "util/file_time.h"
#include "util/gbk.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {
// Each folder field spans 256 bytes (264 - 8 and 520 - 264), and the 8-byte day count at 520 ends
// exactly at kSize 528.
constexpr int kDestOffset = 8;
constexpr int kSourceOffset = 264;
constexpr int kTimeOffset = 520;
constexpr int kFolderChars = 255;
} // namespace

QByteArray RunRecord::encode() const
{
    QByteArray out(kSize, '\0');
    char* p = out.data();
    writeLe<qint32>(p, TaskId);
    writeLe<qint32>(p + 4, result);
    writeShortString(p + kDestOffset, kFolderChars, destFolder);
    writeShortString(p + kSourceOffset, kFolderChars, sourceFolder);
    writeLe<double>(p + kTimeOffset, time.isValid() ? dateTimeToDayCount(time) : 0.0);
    return out;
}

RunRecord RunRecord::decode(const char* data)
{
    RunRecord r;
    r.TaskId = readLe<qint32>(data);
    r.result = readLe<qint32>(data + 4);
    r.destFolder = readShortString(data + kDestOffset, kFolderChars);
    r.sourceFolder = readShortString(data + kSourceOffset, kFolderChars);
    r.time = dayCountToDateTime(readLe<double>(data + kTimeOffset));
    return r;
}

RunRecordFile::RunRecordFile(const QString& fileName, int openMode)
    : m_file(fileName)
{
    if (openMode == OpenCreate) {
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail(QStringLiteral("cannot create"));
            return;
        }
        // Field order is marker, version, record size, count, reserved; a new file counts 0
        // records.
        m_header = Header { kMarker, kVersion, RunRecord::kSize, 0, 0 };
        // writeHeader has already set m_error; closing makes isOpen() false, so the caller sees
        // the failure.
        if (!writeHeader()) {
            m_file.close();
            return;
        }
        return;
    }

    // Only the low two bits are tested: 0x102 gives 2 and opens read-write, while 0 opens
    // read-only.
    const QIODevice::OpenMode access = (openMode & 3) == OpenRead ? QIODevice::ReadOnly : QIODevice::ReadWrite;
    if (!m_file.open(access | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("cannot open"));
        return;
    }
    QByteArray bytes = m_file.read(kHeaderSize);
    const bool whole = bytes.size() == kHeaderSize;
    // whole already records whether the full header was present, so the padding only keeps the
    // field reads below in bounds.
    bytes.resize(kHeaderSize, '\0'); // fields past the end of a short file read as 0
    const char* p = bytes.constData();
    m_header.marker = readLe<quint32>(p);
    m_header.version = readLe<qint32>(p + 4);
    m_header.recordSize = readLe<qint32>(p + 8);
    m_header.count = readLe<qint32>(p + 12);
    m_header.reserved = readLe<qint32>(p + 16);
    // Records of another size cannot be read or extended at our stride: such a file is as foreign
    // as one with another marker.
    if (!whole || m_header.marker != kMarker || m_header.recordSize != RunRecord::kSize) {
        // The file stays open, so isOpen() is true while AppendRecord and ReadRecordAt refuse its
        // records.
        m_formatFlag = -1;
        m_error = QStringLiteral("%1: not a run-record file").arg(fileName);
    }
}

int RunRecordFile::wholeRecordCount() const
{
    if (!isOpen() || m_formatFlag != 0)
        return 0;
    // Example: a 1704-byte file holds (1704 - 20) / 528 = 3 whole records; a stored count of 5
    // becomes 3 and a negative count becomes 0.
    const qint64 held = std::max<qint64>(0, (m_file.size() - kHeaderSize) / RunRecord::kSize);
    return static_cast<int>(std::clamp<qint64>(m_header.count, 0, held));
}

bool RunRecordFile::AppendRecord(const RunRecord& record)
{
    if (!isOpen() || !m_file.isWritable()) {
        m_error = QStringLiteral("%1: not open for writing").arg(m_file.fileName());
        return false;
    }
    if (m_formatFlag != 0) {
        m_error = QStringLiteral("%1: not a run-record file").arg(m_file.fileName());
        return false;
    }
    // n comes from the file, so an overstated count is cut and the new record starts right after
    // the last whole record, over any partial tail; INT_MAX is refused because n + 1 would
    // overflow the stored qint32.
    const int n = wholeRecordCount();
    if (n == INT_MAX) {
        m_error = QStringLiteral("%1: file full").arg(m_file.fileName());
        return false;
    }
    const QByteArray bytes = record.encode();
    if (!m_file.seek(kHeaderSize + qint64(n) * RunRecord::kSize) || m_file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("cannot write"));
        return false;
    }
    // The record must be on disk before the header counts it.
    ::fdatasync(m_file.handle());
    // Restored on failure so m_header never counts a record that the header on disk may not count.
    const qint32 oldCount = m_header.count;
    m_header.count = n + 1;
    if (!writeHeader()) {
        m_header.count = oldCount;
        return false;
    }
    return true;
}

int RunRecordFile::ReadRecordAt(int index, RunRecord& out)
{
    // Checked against the stored count, not the whole records, so an overstated count reaches the
    // size checks below and yields a short read instead of -1.
    if (!isOpen() || m_formatFlag != 0 || index < 0 || index >= m_header.count)
        return -1;
    const qint64 pos = kHeaderSize + qint64(index) * RunRecord::kSize;
    const qint64 available = m_file.size() - pos;
    // A record lying entirely past the end of the file gives 0.
    if (available <= 0 || !m_file.seek(pos))
        return 0;
    // At most one record is read: with 100 bytes left, 100 is returned and out keeps its old
    // value.
    const QByteArray bytes = m_file.read(std::min<qint64>(available, RunRecord::kSize));
    if (bytes.size() == RunRecord::kSize)
        out = RunRecord::decode(bytes.constData());
    return static_cast<int>(bytes.size());
}

QList<RunRecord> RunRecordFile::readAllRecords()
{
    QList<RunRecord> records;
    // Only reads that return the full 528 bytes are kept, so a short read drops that record rather
    // than appending stale data.
    const int n = wholeRecordCount();
    records.reserve(n);
    for (int i = 0; i < n; ++i) {
        RunRecord r;
        if (ReadRecordAt(i, r) == RunRecord::kSize)
            records.append(r);
    }
    return records;
}

// Writes all five fields of m_header at offset 0; used both for a new file and after each append.
bool RunRecordFile::writeHeader()
{
    QByteArray bytes(kHeaderSize, '\0');
    char* p = bytes.data();
    writeLe<quint32>(p, m_header.marker);
    writeLe<qint32>(p + 4, m_header.version);
    writeLe<qint32>(p + 8, m_header.recordSize);
    writeLe<qint32>(p + 12, m_header.count);
    writeLe<qint32>(p + 16, m_header.reserved);
    if (!m_file.seek(0) || m_file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("cannot write"));
        return false;
    }
    return true;
}

// The message reads "file name: what: system error text".
void RunRecordFile::fail(const QString& what)
{
    m_error = QStringLiteral("%1: %2: %3").arg(m_file.fileName(), what, m_file.errorString());
}
