#pragma once
// The pieces the listing parser shares between its forms: columns, parsed lines, and the line parsers of
// the non-Unix families (DOS/IIS, OS/2, EPLF, MLSD). Used by ftp_listing.cpp only.
#include "ftpsync/ftp_listing.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace listing_lines {

struct Token {
    qsizetype start;
    qsizetype end;
};

// The space-parted columns of a line, and their text.
struct Tokens {
    QStringView line;
    QList<Token> list;
    explicit Tokens(QStringView l);
    qsizetype size() const { return list.size(); }
    QStringView operator[](qsizetype i) const
    {
        return i < list.size() ? line.sliced(list[i].start, list[i].end - list[i].start) : QStringView();
    }
};

// A size column of up to 20 digits; one beyond 64-bit range (2^64-1 and the like) is
// FtpListItem::kUnknownSize.
std::optional<qint64> listedSize(QStringView token);

// The time, or nothing when the date or the time is not a real one.
FtpListTime listTime(QDate date, QTime time, FtpTimeBase base, FtpTimePrecision precision);

enum class LineKind { Entry, Known, Unreadable };

struct ParsedLine {
    LineKind kind = LineKind::Unreadable;
    FtpListItem item;
    // A Unix name is cut from `tail` once the whole listing is seen: a server that emulates ls may pad
    // every name with a second space, which real ls never does.
    bool namePending = false;
    QString tail;
    int gap = 0;
    int shape = 0;
    bool showsLinks = false; // a line of a form that marks links (Unix "ls -l")
    QString unique; // MLSD's unique fact
    bool ownFolder = false; // MLSD's cdir line: the listed folder itself
};

// A line that is no entry but is known not to hide one: a total, a device, a folder's own line.
inline ParsedLine knownLine()
{
    ParsedLine line;
    line.kind = LineKind::Known;
    return line;
}

// "MM-DD-YY  HH:MM[AM|PM]  <DIR>|size  name", with a two- or four-digit year, or the year first.
ParsedLine dosLine(const QString& line, const Tokens& t);
// OS/2: "size [attributes] [DIR] MM-DD-YY HH:MM name".
ParsedLine os2Line(const QString& line, const Tokens& t);
// EPLF: "+facts,\tname".
ParsedLine eplfLine(const QString& line);
// One MLSD line: facts, a space, the name.
ParsedLine mlsdLine(const QString& line);

} // namespace listing_lines
