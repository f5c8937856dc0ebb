#pragma once
// Parsing of FTP folder listings: MLSD lines, and LIST output in the Unix "ls -l" form (with and without
// the year) and the DOS/IIS form. The text comes from the server and is never trusted: entries whose
// names could leave their folder ("." and "..", or holding "/", "\", NUL, CR or LF) are dropped, so a
// download can only ever write inside its local folder.
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>

enum class FtpItemKind { Folder = 0, File = 1, Link = 2 };

// Whose clock a listed time is on. LIST output ("ls -l", DOS) gives the server's wall clock in whatever
// zone the server runs; MLSD "modify" (and MDTM) are UTC.
enum class FtpTimeBase { Utc, ServerLocal };
// The finest unit a listed time is known to: "Mar 05 2020" only to the day, "Mar 05 09:15" to the minute.
enum class FtpTimePrecision { Day, Minute, Second };

// A modification time exactly as the listing gave it, without any zone conversion.
struct FtpListTime {
    QDate date; // invalid when the listing gave no usable date
    QTime time; // 00:00 when only a day was given
    FtpTimeBase base = FtpTimeBase::Utc;
    FtpTimePrecision precision = FtpTimePrecision::Second;

    bool isValid() const { return date.isValid() && time.isValid(); }
    // The moment it names: a UTC time as it is, a server-local time read in serverZone (the system's
    // zone when the server keeps the same clock as this machine). Invalid when the time is.
    QDateTime toDateTime(const QTimeZone& serverZone) const;
    bool operator==(const FtpListTime&) const = default;
};

struct FtpListItem {
    QString name;
    qint64 size = 0;
    FtpItemKind kind = FtpItemKind::File;
    FtpListTime modified;
    bool operator==(const FtpListItem&) const = default;
};

// True when a name taken from a server may be used as one component of a local or remote path.
bool isSafeFtpName(QStringView name);

// MLSD output (RFC 3659 facts, then a space and the name). Lines of type cdir and pdir are skipped.
QList<FtpListItem> parseMlsdListing(QByteArrayView data);

// LIST output, one entry a line, Unix or DOS form decided line by line; lines of neither form
// ("total 12", blank lines, messages) are skipped. Times are the server's wall clock (ServerLocal). A
// Unix date without a year lies in the twelve months up to nowUtc (plus a day of clock skew).
QList<FtpListItem> parseListListing(QByteArrayView data, const QDateTime& nowUtc);
