/*
 * Reads one listing line in the DOS/IIS, OS/2, EPLF or MLSD form into a ParsedLine. Tokens first
 * records where each space-separated column of the line starts and ends. When a line is not in a
 * parser's form, that parser returns a default-constructed ParsedLine. MLSD cdir, pdir and device
 * lines, and EPLF lines that are neither file nor folder, come back from knownLine(). Entries take
 * their name as the rest of the raw line from the start of the name column, so spaces inside a
 * name survive. Times go through listTime, which turns an impossible date or time into an invalid
 * FtpListTime that the parsers reject or pass on.
 */
#include "ftpsync/ftp_listing_lines.h"

#include "ftpsync/ftp_listing_dates.h"

#include <limits>
#include <optional>

namespace listing_lines {

namespace {

QTimeZone utc()
{
    return QTimeZone::utc();
}

// Columns are parted by spaces; Czech ls puts a no-break space between the day and the month.
bool isColumnSpace(QChar c)
{
    return c == u' ' || c == QChar(0x00A0);
}

// "09:15PM", "9:15", "21:15"; a separate "PM" token is taken into `next`.
std::optional<QTime> dosClock(const Tokens& t, qsizetype i, qsizetype& next)
{
    QStringView text = t[i];
    next = i + 1;
    QStringView half;
    // The AM/PM marker may be fused to the time, as in "09:15PM", or be the next token. In the
    // second case, next also skips that token.
    if (text.endsWith(u"AM", Qt::CaseInsensitive) || text.endsWith(u"PM", Qt::CaseInsensitive)) {
        half = text.last(2);
        text.chop(2);
    } else if (t[i + 1].compare(u"AM", Qt::CaseInsensitive) == 0 || t[i + 1].compare(u"PM", Qt::CaseInsensitive) == 0) {
        half = t[i + 1];
        next = i + 2;
    }
    FtpTimePrecision precision;
    auto clock = listedClock(text, precision);
    if (!clock)
        return std::nullopt;
    if (!half.isEmpty()) {
        const int hour = clock->hour();
        // With a half-day marker the hour must be 1 to 12. "09:15PM" gives 21:15, "12:05AM" gives
        // 0:05 and "12:05PM" gives 12:05.
        if (hour < 1 || hour > 12)
            return std::nullopt;
        const bool pm = half.compare(u"PM", Qt::CaseInsensitive) == 0;
        clock = QTime(hour % 12 + (pm ? 12 : 0), clock->minute(), clock->second());
    }
    return clock;
}

// "1,234,567" as some Windows servers print sizes.
std::optional<qint64> dosSize(QStringView token)
{
    // A plain digit string goes through listedSize and keeps its handling of sizes too large for
    // 64 bits.
    if (const auto size = listedSize(token))
        return size;
    QString digits;
    const QList<QStringView> groups = token.split(u',');
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // The first group has one to three digits, and every later group exactly three.
        // "1,234,567" becomes "1234567", while "12,34" and ",123" are rejected.
        if ((g == 0 && (groups[g].isEmpty() || groups[g].size() > 3)) || (g > 0 && groups[g].size() != 3))
            return std::nullopt;
        digits += groups[g];
    }
    // A token without any comma that was not a plain number gives nothing. Grouped sizes go
    // through listedNumber, so they are limited to 18 digits.
    return groups.size() > 1 ? listedNumber(digits) : std::nullopt;
}

FtpListTime mlsdTime(QStringView value)
{
    // YYYYMMDDHHMMSS, optionally followed by fractions of a second.
    if (value.size() < 14)
        return {};
    const auto year = listedNumber(value.sliced(0, 4));
    const auto month = listedNumber(value.sliced(4, 2));
    const auto day = listedNumber(value.sliced(6, 2));
    const auto hour = listedNumber(value.sliced(8, 2));
    const auto minute = listedNumber(value.sliced(10, 2));
    const auto second = listedNumber(value.sliced(12, 2));
    // Only the second is range-checked here. An impossible month, day, hour or minute makes QDate
    // or QTime invalid, and listTime then returns an empty time. Anything after the 14th character
    // is ignored, so "20200305091500.123" is read to the second.
    if (!year || !month || !day || !hour || !minute || !second || *second > 60)
        return {};
    return listTime(QDate(*year, *month, *day), QTime(*hour, *minute, static_cast<int>(qMin<qint64>(*second, 59))),
        FtpTimeBase::Utc, FtpTimePrecision::Second);
}

} // namespace

// Records start and end offsets into the line rather than copies. Runs of spaces count as one
// separator, and leading and trailing spaces are skipped: "  a  b" gives {2,3} and {5,6}.
Tokens::Tokens(QStringView l)
    : line(l)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && isColumnSpace(line[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && !isColumnSpace(line[i]))
            ++i;
        list.append({ start, i });
    }
}

std::optional<qint64> listedSize(QStringView token)
{
    // Twenty digits is the length of 2^64-1, the largest value the loop can build.
    if (token.isEmpty() || token.size() > 20)
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : token) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c.unicode() - u'0';
        // This checks, before multiplying, that value * 10 + digit would stay within 2^64-1.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt; // more than 2^64-1: no size column prints that
        value = value * 10 + digit;
    }
    // A size that fits 64 unsigned bits but not qint64 becomes kUnknownSize.
    // "18446744073709551615" gives -1, and "18446744073709551616" gives nothing.
    return value > quint64(std::numeric_limits<qint64>::max()) ? FtpListItem::kUnknownSize : qint64(value);
}

FtpListTime listTime(QDate date, QTime time, FtpTimeBase base, FtpTimePrecision precision)
{
    // A default FtpListTime has an invalid date, so its isValid() is false. The parsers test that
    // to drop lines whose date or time is impossible.
    if (!date.isValid() || !time.isValid())
        return {};
    return { date, time, base, precision };
}

// ---- DOS / IIS and OS/2 ---------------------------------------------------------------------------

// "MM-DD-YY  HH:MM[AM|PM]  <DIR>|size  name", with a two- or four-digit year, or the year first.
ParsedLine dosLine(const QString& line, const Tokens& t)
{
    const auto date = numericDate(t[0], false);
    // A year is required, so the month-day form "02-07" is not a DOS line. Passing false makes
    // "04-05-2003" April 5.
    if (!date || !date->year)
        return {};
    qsizetype next = 0;
    const auto clock = dosClock(t, 1, next);
    // At least one column must follow the size or <DIR> column to hold the name.
    if (!clock || next + 1 >= t.size())
        return {};
    ParsedLine parsed;
    if (t[next].compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        parsed.item.kind = FtpItemKind::Folder;
    } else if (const auto size = dosSize(t[next])) {
        parsed.item.kind = FtpItemKind::File;
        parsed.item.size = *size;
    } else {
        return {};
    }
    parsed.item.modified = listTime(
        QDate(date->year, date->month, date->day), *clock, FtpTimeBase::ServerLocal, FtpTimePrecision::Minute);
    // A date such as 31 April passes numericDate but makes QDate invalid, and the line is
    // rejected.
    if (!parsed.item.modified.isValid())
        return {};
    parsed.kind = LineKind::Entry;
    // The name runs from the start of its column to the end of the line. Inner and trailing spaces
    // are kept, so "a  b.txt" keeps both spaces.
    parsed.item.name = line.mid(t.list[next + 1].start);
    return parsed;
}

// OS/2: "size [attributes] [DIR] MM-DD-YY HH:MM name".
ParsedLine os2Line(const QString& line, const Tokens& t)
{
    const auto size = listedNumber(t[0]);
    if (!size)
        return {};
    ParsedLine parsed;
    parsed.item.kind = FtpItemKind::File;
    // Scans columns 1 to 5 for a date with a year that is followed by a clock and a name column.
    // Any column before the date must be "DIR", which marks a folder, or an attribute of at most
    // four upper-case characters. "0  DIR  05-12-97  14:30  docs" gives the folder "docs" with
    // size 0.
    for (qsizetype k = 1; k + 2 < t.size() && k <= 5; ++k) {
        if (const auto date = numericDate(t[k], false); date && date->year) {
            FtpTimePrecision precision;
            const auto clock = listedClock(t[k + 1], precision);
            if (!clock)
                return {};
            parsed.item.size = parsed.item.kind == FtpItemKind::File ? *size : 0;
            parsed.item.modified
                = listTime(QDate(date->year, date->month, date->day), *clock, FtpTimeBase::ServerLocal, precision);
            if (!parsed.item.modified.isValid())
                return {};
            parsed.kind = LineKind::Entry;
            parsed.item.name = line.mid(t.list[k + 2].start);
            return parsed;
        }
        if (t[k] == u"DIR")
            parsed.item.kind = FtpItemKind::Folder;
        else if (t[k].size() > 4 || t[k].toString().toUpper() != t[k])
            return {};
    }
    return {};
}

// ---- EPLF -----------------------------------------------------------------------------------------

// "+facts,\tname": "/" a folder, "r" a file that can be fetched, "s" the size, "m" the time in seconds
// since 1970 (UTC).
ParsedLine eplfLine(const QString& line)
{
    const qsizetype tab = line.indexOf(u'\t');
    // A tab at index 0 would leave no facts, and the parser reads facts from index 1.
    if (tab < 1)
        return {};
    ParsedLine parsed;
    bool folder = false;
    bool file = false;
    // Facts other than "/", "r", "s" and "m" are skipped. A size or time fact that is not a number
    // rejects the whole line. "+r,s1024,\tfile.txt" gives a file of 1024 bytes with no time.
    for (QStringView fact : QStringView(line).sliced(1, tab - 1).split(u',', Qt::SkipEmptyParts)) {
        if (fact == u"/") {
            folder = true;
        } else if (fact == u"r") {
            file = true;
        } else if (fact.startsWith(u's')) {
            const auto size = listedNumber(fact.sliced(1));
            if (!size)
                return {};
            parsed.item.size = *size;
        } else if (fact.startsWith(u'm')) {
            const auto seconds = listedNumber(fact.sliced(1), 12);
            if (!seconds)
                return {};
            const QDateTime moment = QDateTime::fromSecsSinceEpoch(*seconds, utc());
            parsed.item.modified = { moment.date(), moment.time(), FtpTimeBase::Utc, FtpTimePrecision::Second };
        }
    }
    if (!folder && !file)
        return knownLine(); // neither to fetch nor to enter
    parsed.kind = LineKind::Entry;
    // A line with both "/" and "r" becomes a folder, and its size is then forced to 0.
    parsed.item.kind = folder ? FtpItemKind::Folder : FtpItemKind::File;
    if (folder)
        parsed.item.size = 0;
    parsed.item.name = line.mid(tab + 1);
    return parsed;
}

// ---- MLSD -----------------------------------------------------------------------------------------

ParsedLine mlsdLine(const QString& line)
{
    // Facts cannot contain a space, so the first space ends them. Everything after it is the name,
    // spaces included.
    const qsizetype space = line.indexOf(u' ');
    if (space < 0)
        return {};
    ParsedLine parsed;
    parsed.kind = LineKind::Entry;
    parsed.item.name = line.mid(space + 1);
    bool anyFact = false;
    bool transferred = true;
    for (QStringView fact : QStringView(line).first(space).split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = fact.indexOf(u'=');
        // A fact with no "=", or with an empty key, rejects the whole line. Empty pieces, such as
        // the one after a trailing ";", are skipped.
        if (eq <= 0)
            return {};
        anyFact = true;
        const QStringView key = fact.first(eq);
        const QStringView value = fact.sliced(eq + 1);
        // Keys and values are compared without regard to case. A repeated fact overrides the
        // earlier one, and without a type fact the item keeps the default kind File. The "slink"
        // test is a prefix match, so "OS.unix=slink:target" counts as a link.
        if (key.compare(u"type", Qt::CaseInsensitive) == 0) {
            if (value.compare(u"file", Qt::CaseInsensitive) == 0)
                parsed.item.kind = FtpItemKind::File;
            else if (value.compare(u"dir", Qt::CaseInsensitive) == 0)
                parsed.item.kind = FtpItemKind::Folder;
            else if (value.startsWith(u"OS.unix=slink", Qt::CaseInsensitive)
                || value.compare(u"OS.unix=symlink", Qt::CaseInsensitive) == 0)
                parsed.item.kind = FtpItemKind::Link;
            else if (value.compare(u"cdir", Qt::CaseInsensitive) == 0)
                parsed.ownFolder = true;
            else
                transferred = false; // pdir, devices and other kinds that are not transferred
        } else if (key.compare(u"unique", Qt::CaseInsensitive) == 0) {
            parsed.unique = value.toString();
        } else if (key.compare(u"size", Qt::CaseInsensitive) == 0) {
            // A size that is not a number, or is beyond 2^64-1, becomes 0. One beyond qint64
            // becomes kUnknownSize.
            parsed.item.size = listedSize(value).value_or(0);
        } else if (key.compare(u"modify", Qt::CaseInsensitive) == 0) {
            parsed.item.modified = mlsdTime(value);
        }
    }
    if (!anyFact)
        return {};
    // A cdir line comes back as a known line but still carries its unique fact, so the listed
    // folder's own identity is kept without adding an entry.
    if (parsed.ownFolder || !transferred) {
        ParsedLine known = knownLine();
        known.ownFolder = parsed.ownFolder;
        known.unique = parsed.unique;
        return known;
    }
    return parsed;
}

} // namespace listing_lines
