#pragma once
// Parsing of FTP folder listings: MLSD lines, and LIST output in the forms servers send: Unix "ls -l"
// (month names in the server's language, one-digit hours, ISO and numeric dates, NetWare), DOS/IIS,
// OS/2 and EPLF. The text comes from the server and is never trusted: entries whose names could leave
// their folder ("." and "..", or holding "/", "\", NUL, CR or LF) are dropped, so a download can only
// ever write inside its local folder. Lines that are neither an entry nor a known non-entry are
// counted, so a folder the parser could not read is never taken for an empty or complete one.
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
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
    // A size the listing printed beyond what 64 bits hold (2^64-1 is how some servers say they have none).
    static constexpr qint64 kUnknownSize = -1;

    QString name; // the server's bytes, lossless (util/native_name.h); show it with displayName
    qint64 size = 0; // never negative, except kUnknownSize
    FtpItemKind kind = FtpItemKind::File;
    FtpListTime modified;
    bool operator==(const FtpListItem&) const = default;
};

// What one listing gave: its entries, and what it held besides them.
struct FtpListing {
    QList<FtpListItem> items;
    // Names dropped because they could leave their folder, as the server sent them (lossless; show them
    // with printableName).
    QStringList unsafeNames;
    // Lines that were neither an entry nor a known non-entry (a total, ".", "..", a device, an unsafe
    // name): how many, and the first of them (lossless; show it with printableName).
    int unreadableCount = 0;
    QString firstUnreadable;
    // True when a link would have shown as one: every line was read, and every entry came in the Unix
    // "ls -l" form, which marks a link "l" (MLSD, DOS and the others may show a link to a folder as a
    // folder). An empty LIST listing tells it too.
    bool linksShown = false;
    // MLSD's "unique" facts: each entry's by its name, and the listed folder's own (its cdir line); none
    // where the server gave none. Two entries with the same one are the same file or folder.
    QHash<QString, QString> uniques;
    QString folderUnique;

    bool isComplete() const { return unreadableCount == 0; }
};

// True when a name taken from a server may be used as one component of a local or remote path.
bool isSafeFtpName(QStringView name);

// MLSD output (RFC 3659 facts, then a space and the name). Lines of type cdir and pdir, and devices,
// are known non-entries.
FtpListing parseMlsdListing(QByteArrayView data);

// LIST output, one entry a line, the form decided line by line. Times are the server's wall clock
// (ServerLocal) unless the line gives its zone (EPLF, "ls --full-time"). A date without a year lies in
// the twelve months up to nowUtc (plus a day for the server's zone and clock).
FtpListing parseListListing(QByteArrayView data, const QDateTime& nowUtc);

// One line for a log or a status bar about the lines of a listing that could not be read: their count
// and the first of them, control characters escaped. Empty when the listing is complete.
QString unreadableListingReason(const FtpListing& listing);
