/*
 * Reads and writes the binary FTP site file: a fixed-size header holding magic, version,
 * first-record offset and record count, followed by fixed-size site records. FtpSiteFile opens a
 * file either fresh or existing and sets m_state from its header; Append and readAllSites work
 * only on a valid file, and each failure leaves its text in m_error through fail. saveSites
 * instead rewrites the whole file in one atomic step. Each path that writes makes the file
 * owner-only, since records hold passwords.
 */
#include "storage/ftp_site_file.h"

#include "storage/atomic_save.h"
#include "util/bytes.h"
#include "util/gbk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Where each field sits within one record of FtpSite::kSize bytes, and the most characters each
// text field takes; encode and decode share this table, so the two stay in step.
constexpr int kNameChars = 127;
constexpr int kHostOffset = 128;
constexpr int kHostChars = 127;
constexpr int kPortOffset = 256;
constexpr int kUserOffset = 260;
constexpr int kUserChars = 23;
constexpr int kPasswordOffset = 284;
constexpr int kPasswordChars = 15;
constexpr int kAskLoginOffset = 300;

// Drops every group and other permission bit of the open file.
bool makeOwnerOnly(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return false;
    // The file is already owner-only, so no chmod is made.
    if ((st.st_mode & 077) == 0)
        return true;
    // Keeps only the owner bits: e.g. 0644 becomes 0600 and 0755 becomes 0700, and set-id bits are
    // dropped too.
    return ::fchmod(fd, st.st_mode & 0700) == 0;
}
} // namespace

QByteArray FtpSite::encode() const
{
    // Zero-filled, so bytes that no field covers are written as zeros.
    QByteArray out(kSize, '\0');
    char* p = out.data();
    writeShortString(p, kNameChars, Name);
    writeShortString(p + kHostOffset, kHostChars, Host);
    writeLe<qint32>(p + kPortOffset, Port);
    writeShortString(p + kUserOffset, kUserChars, User);
    writeShortString(p + kPasswordOffset, kPasswordChars, Password);
    // Stored as byte 1 or 0; decode takes any nonzero byte as true.
    p[kAskLoginOffset] = AskLogin ? 1 : 0;
    return out;
}

// data must hold at least FtpSite::kSize bytes; ReadNext only passes a full record.
FtpSite FtpSite::decode(const char* data)
{
    FtpSite r;
    r.Name = readShortString(data, kNameChars);
    r.Host = readShortString(data + kHostOffset, kHostChars);
    r.Port = readLe<qint32>(data + kPortOffset);
    r.User = readShortString(data + kUserOffset, kUserChars);
    r.Password = readShortString(data + kPasswordOffset, kPasswordChars);
    r.AskLogin = data[kAskLoginOffset] != 0;
    return r;
}

QByteArray FtpSiteFileHeader::encode() const
{
    // Fields sit at offsets 0, 2, 4, 8 and 12; any bytes of kSize past them stay zero.
    QByteArray out(kSize, '\0');
    char* p = out.data();
    writeLe<quint16>(p, Magic);
    writeLe<quint16>(p + 2, Version);
    writeLe<quint32>(p + 4, HeaderSize);
    writeLe<quint32>(p + 8, Count);
    writeLe<quint32>(p + 12, Reserved);
    return out;
}

FtpSiteFileHeader FtpSiteFileHeader::decode(const char* data)
{
    FtpSiteFileHeader h;
    h.Magic = readLe<quint16>(data);
    h.Version = readLe<quint16>(data + 2);
    h.HeaderSize = readLe<quint32>(data + 4);
    h.Count = readLe<quint32>(data + 8);
    h.Reserved = readLe<quint32>(data + 12);
    return h;
}

FtpSiteFileHeader FtpSiteFile::freshHeader(quint32 count)
{
    FtpSiteFileHeader h;
    h.Magic = kMagic;
    h.Version = kVersion;
    // The first record is read and written at kFirstRecord, so the header records that offset.
    h.HeaderSize = kFirstRecord;
    h.Count = count;
    return h;
}

FtpSiteFile::FtpSiteFile(const QString& path, OpenMode mode)
    : m_file(path)
{
    constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (mode == ModeCreate) {
        // An existing file keeps its mode through a truncating open: tighten it before writing.
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered, kOwnerOnly)) {
            fail(QStringLiteral("cannot create"));
            return;
        }
        if (!makeOwnerOnly(m_file.handle())) {
            m_error = QStringLiteral("%1: cannot make owner-only: %2").arg(path, qt_error_string(errno));
            m_file.close();
            return;
        }
        // A failed header write closes the file, so isOpen() is false and m_error holds the reason
        // from fail.
        if (!WriteHeader(freshHeader()))
            m_file.close();
        return;
    }

    // ExistingOnly: a missing file fails here instead of being made.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("cannot open"));
        return;
    }
    if (!makeOwnerOnly(m_file.handle())) {
        m_error = QStringLiteral("%1: cannot make owner-only: %2").arg(path, qt_error_string(errno));
        m_file.close();
        return;
    }
    const QByteArray bytes = m_file.read(FtpSiteFileHeader::kSize);
    // A file shorter than a header is decoded from zero padding so that m_header is defined, and
    // it is refused whatever its bytes.
    if (bytes.size() < FtpSiteFileHeader::kSize) {
        QByteArray padded = bytes;
        padded.resize(FtpSiteFileHeader::kSize, '\0');
        m_header = FtpSiteFileHeader::decode(padded.constData());
        m_state = StateWrongMagic; // too short to be a site file
    } else {
        m_header = FtpSiteFileHeader::decode(bytes.constData());
        m_state = m_header.Magic != kMagic ? StateWrongMagic
            : m_header.Version != kVersion ? StateWrongVersion
                                           : StateValid;
    }
    // An invalid file stays open, but wholeRecordCount gives 0 for it and Append refuses it.
    if (m_state != StateValid)
        m_error = QStringLiteral("%1: not a site file of this version").arg(path);
}

// Counts the records that the header counts and that also lie wholly in the file: min(Count, whole
// records after kFirstRecord, INT_MAX - 1). E.g. Count 5 with two and a half records on disk gives
// 2; a file shorter than kFirstRecord gives 0.
int FtpSiteFile::wholeRecordCount() const
{
    if (!isOpen() || m_state != StateValid)
        return 0;
    const qint64 held = std::max<qint64>(0, (m_file.size() - kFirstRecord) / FtpSite::kSize);
    return static_cast<int>(std::min<qint64>({ m_header.Count, held, INT_MAX - 1 }));
}

bool FtpSiteFile::Append(const FtpSite& record)
{
    if (!isOpen() || m_state != StateValid) {
        m_error = QStringLiteral("%1: not an open site file").arg(m_file.fileName());
        return false;
    }
    // The new record goes after the last whole counted record, overwriting a partial tail or any
    // records beyond Count; e.g. Count 3 with 4 records held writes slot 3 (0-based) and sets
    // Count to 4.
    const int n = wholeRecordCount();
    if (!m_file.seek(kFirstRecord + qint64(n) * FtpSite::kSize) || !WriteNext(record))
        return false;
    // The record must be on disk before the header counts it.
    ::fdatasync(m_file.handle());
    // Starts from the held header so Version and Reserved stay as read; HeaderSize is reset
    // because the record was placed at kFirstRecord.
    FtpSiteFileHeader h = m_header;
    h.HeaderSize = kFirstRecord;
    h.Count = static_cast<quint32>(n) + 1;
    // Only this write makes the header count the new record; WriteHeader updates m_header only on
    // success.
    return WriteHeader(h);
}

bool FtpSiteFile::SeekFirst()
{
    // Places the file at the first record for a run of ReadNext calls.
    if (!isOpen() || !m_file.seek(kFirstRecord)) {
        fail(QStringLiteral("cannot seek"));
        return false;
    }
    return true;
}

bool FtpSiteFile::ReadNext(FtpSite& record)
{
    if (!isOpen())
        return false;
    // Reads at the current position; a short read at end of file returns false without touching
    // m_error.
    const QByteArray bytes = m_file.read(FtpSite::kSize);
    if (bytes.size() != FtpSite::kSize)
        return false;
    record = FtpSite::decode(bytes.constData());
    return true;
}

bool FtpSiteFile::WriteNext(const FtpSite& record)
{
    const QByteArray bytes = record.encode();
    if (!isOpen() || m_file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("cannot write"));
        return false;
    }
    return true;
}

bool FtpSiteFile::WriteHeader(const FtpSiteFileHeader& header)
{
    const QByteArray bytes = header.encode();
    // The header lives at offset 0; afterwards the position is just past it, not where it was
    // before.
    if (!isOpen() || !m_file.seek(0) || m_file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("cannot write"));
        return false;
    }
    m_header = header;
    return true;
}

QList<FtpSite> FtpSiteFile::readAllSites()
{
    QList<FtpSite> sites;
    const int n = wholeRecordCount();
    // n is 0 for a closed or invalid file, so nothing is read then.
    if (n == 0 || !SeekFirst())
        return sites;
    sites.reserve(n);
    FtpSite r;
    // Stops at n even when more records follow, or earlier on a short read, and returns what was
    // read.
    while (sites.size() < n && ReadNext(r))
        sites.append(r);
    return sites;
}

bool FtpSiteFile::saveSites(const QString& path, const QList<FtpSite>& sites, QString* error)
{
    // The header keeps what it held (the other program may use its reserved field); only the count is
    // ours. A file too short for a header, or none at all, gets a fresh one.
    FtpSiteFileHeader header = freshHeader();
    QFile old(path);
    // A missing or unreadable old file is not an error here: the fresh header is used.
    if (old.open(QIODevice::ReadOnly)) {
        const QByteArray held = old.read(FtpSiteFileHeader::kSize);
        // A full-size start is kept as the header whatever its magic; only Count is replaced
        // below.
        if (held.size() == FtpSiteFileHeader::kSize)
            header = FtpSiteFileHeader::decode(held.constData());
    }
    header.Count = static_cast<quint32>(sites.size());
    QByteArray bytes = header.encode();
    bytes.reserve(FtpSiteFileHeader::kSize + sites.size() * FtpSite::kSize);
    for (const FtpSite& site : sites)
        bytes += site.encode();
    // The whole file replaces the old one in one step, owner-only, so no reader sees a
    // half-written list.
    if (const auto failure = saveFileAtomically(path, bytes, FileSecrecy::Private)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, *failure);
        return false;
    }
    return true;
}

void FtpSiteFile::fail(const QString& what)
{
    // Message form: the file name, then the failed step, then Qt's error text, joined by ": ".
    m_error = QStringLiteral("%1: %2: %3").arg(m_file.fileName(), what, m_file.errorString());
}
