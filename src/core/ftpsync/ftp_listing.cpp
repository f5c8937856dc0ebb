#include "ftpsync/ftp_listing.h"

#include "ftpsync/ftp_listing_dates.h"
#include "ftpsync/ftp_listing_lines.h"
#include "util/native_name.h"

#include <QHash>
#include <QList>
#include <optional>
#include <string_view>

namespace {

using namespace listing_lines;

QTimeZone utc()
{
    return QTimeZone::utc();
}

// The lines of a listing, decoded losslessly. Servers end lines with CR LF; in such a listing a bare LF
// belongs to a name, and splitting there would let a name forge a line of its own. Only a listing
// without any CR LF is split at bare LFs.
QList<QString> listingLines(QByteArrayView data)
{
    const std::string_view all(data.data(), static_cast<size_t>(data.size()));
    const bool crlf = all.find("\r\n") != std::string_view::npos;
    const std::string_view separator = crlf ? "\r\n" : "\n";
    QList<QString> lines;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(separator, start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(start, end - start);
        if (!line.empty())
            lines.append(nameFromBytes(QByteArrayView(line.data(), static_cast<qsizetype>(line.size()))));
        start = end + separator.size();
    }
    return lines;
}

// A date printed without its year lies in the twelve months up to now; a day ahead is allowed for the
// server's zone and clock.
FtpListTime withoutYear(int month, int day, QTime time, FtpTimePrecision precision, const QDateTime& nowUtc)
{
    for (int year = nowUtc.date().year(); year >= nowUtc.date().year() - 1; --year) {
        const QDate date(year, month, day);
        if (date.isValid() && QDateTime(date, time, utc()) <= nowUtc.addDays(1))
            return listTime(date, time, FtpTimeBase::ServerLocal, precision);
    }
    return {};
}

// ---- Unix "ls -l" and its relatives ---------------------------------------------------------------

struct UnixDate {
    FtpListTime time;
    qsizetype last; // index of the date's last token
    int shape; // which form, for telling the name's padding apart from its own leading spaces
};

// The forms of Unix dates, tried in this order over the whole line: a form that could also be read from
// a size and the tokens after it ("2048 Mar 05" as year, month and day) comes last.
enum class DateForm { MonthName, Numeric, YearFirst };

// The tokens of a date from token i on, without the small words some languages put between its parts
// ("14 de jul.", "10. дец. у 03:07", "10 Thg 12"). afterMarker tells that the token followed "Thg",
// after which a month is a plain number.
struct DateParts {
    QList<qsizetype> index;
    QList<bool> afterMarker;
    QStringView text(const Tokens& t, qsizetype k) const { return k < index.size() ? t[index[k]] : QStringView(); }
    bool marked(qsizetype k) const { return k < afterMarker.size() && afterMarker[k]; }
};

DateParts dateParts(const Tokens& t, qsizetype i)
{
    DateParts parts;
    bool marker = false;
    for (qsizetype k = i; k < t.size() && parts.index.size() < 4; ++k) {
        const QStringView word = t[k];
        const bool isMarker = word.compare(u"thg", Qt::CaseInsensitive) == 0;
        if (k > i && (isMarker || word == u"de" || word == u"у")) {
            marker = isMarker;
            continue;
        }
        parts.index.append(k);
        parts.afterMarker.append(marker);
        marker = false;
    }
    return parts;
}

// A clock time or a year at part k completes a date without or with its year.
std::optional<UnixDate> monthDayThen(
    const Tokens& t, const DateParts& p, qsizetype k, int month, int day, int shape, const QDateTime& nowUtc)
{
    FtpTimePrecision precision = FtpTimePrecision::Minute;
    if (const auto clock = listedClock(p.text(t, k), precision)) {
        const FtpListTime time = withoutYear(month, day, *clock, precision, nowUtc);
        if (time.isValid())
            return UnixDate { time, p.index[k], shape };
    } else if (const auto year = listedYear(p.text(t, k))) {
        const FtpListTime time
            = listTime(QDate(*year, month, day), QTime(0, 0), FtpTimeBase::ServerLocal, FtpTimePrecision::Day);
        if (time.isValid())
            return UnixDate { time, p.index[k], shape + 1 };
    }
    return std::nullopt;
}

// Month and day in either order or run together, then a clock time or a year: "Mar 5 10:15",
// "3月 2 10:15", "8月 17日 20:10", "12月10日 03:07", "01 май 2007", "14 de jul. 2019", "14. 7. 2019",
// "14 Thg 7 2019"; or the clock first, as Vietnamese has it: "03:07 10 Thg 12".
std::optional<UnixDate> monthNameDate(const Tokens& t, qsizetype i, const QDateTime& nowUtc)
{
    const DateParts p = dateParts(t, i);
    if (p.index.size() < 2)
        return std::nullopt;
    if (const int month = listedMonth(p.text(t, 0)))
        if (const auto day = listedDay(p.text(t, 1)))
            if (auto date = monthDayThen(t, p, 2, month, *day, 0, nowUtc))
                return date;
    if (const auto day = listedDay(p.text(t, 0))) {
        int month = listedMonth(p.text(t, 1));
        if (!month && (p.marked(1) || p.text(t, 1).endsWith(u'.')))
            month = listedNumericMonth(p.text(t, 1));
        if (month)
            if (auto date = monthDayThen(t, p, 2, month, *day, 2, nowUtc))
                return date;
    }
    if (const auto monthDay = listedMonthDay(p.text(t, 0)))
        if (auto date = monthDayThen(t, p, 1, monthDay->first, monthDay->second, 4, nowUtc))
            return date;
    FtpTimePrecision precision = FtpTimePrecision::Minute;
    if (const auto clock = listedClock(p.text(t, 0), precision); clock && p.index.size() >= 3 && p.marked(2)) {
        const auto day = listedDay(p.text(t, 1));
        const int month = listedNumericMonth(p.text(t, 2));
        if (day && month) {
            const FtpListTime time = withoutYear(month, *day, *clock, precision, nowUtc);
            if (time.isValid())
                return UnixDate { time, p.index[2], 6 };
        }
    }
    return std::nullopt;
}

// "2012-02-07 00:31", "2012-02-07 00:31:07.123456789 +0800" (a time with its zone is a moment, kept
// as UTC), "02-07 00:31", "24-04-2003 17:12", "2012-02-07" alone.
std::optional<UnixDate> numericUnixDate(const Tokens& t, qsizetype i, const QDateTime& nowUtc)
{
    const auto date = numericDate(t[i], true);
    if (!date)
        return std::nullopt;
    FtpTimePrecision precision = FtpTimePrecision::Minute;
    const auto clock = listedClock(t[i + 1], precision);
    if (!clock) {
        // "14.10.  2019" (Finnish): the year follows.
        if (const auto year = listedYear(t[i + 1]); year && !date->year)
            return UnixDate { listTime(QDate(*year, date->month, date->day), QTime(0, 0), FtpTimeBase::ServerLocal,
                                  FtpTimePrecision::Day),
                i + 1, 15 };
        if (!date->year)
            return std::nullopt;
        return UnixDate { listTime(QDate(date->year, date->month, date->day), QTime(0, 0), FtpTimeBase::ServerLocal,
                              FtpTimePrecision::Day),
            i, 12 };
    }
    const FtpListTime time = date->year
        ? listTime(QDate(date->year, date->month, date->day), *clock, FtpTimeBase::ServerLocal, precision)
        : withoutYear(date->month, date->day, *clock, precision, nowUtc);
    if (!time.isValid())
        return std::nullopt;
    if (const auto offset = zoneOffset(t[i + 2])) {
        const QDateTime moment = QDateTime(time.date, time.time, QTimeZone(*offset)).toUTC();
        return UnixDate { { moment.date(), moment.time(), FtpTimeBase::Utc, precision }, i + 2, 14 };
    }
    return UnixDate { time, i + 1, 13 };
}

// Year, month, day, and perhaps a clock time: "2003. márc. 10.", "2020年 3月 2日 10:15".
std::optional<UnixDate> yearFirstDate(const Tokens& t, qsizetype i)
{
    std::optional<int> year = listedYear(t[i]);
    int month = year ? listedMonth(t[i + 1]) : 0;
    std::optional<int> day = month ? listedDay(t[i + 2]) : std::nullopt;
    qsizetype last = i + 2;
    if (const auto date = listedRunTogetherDate(t[i]); !year && date && date->year) {
        year = date->year; // "2019年10月14日"
        month = date->month;
        day = date->day;
        last = i;
    } else if (!year) {
        return std::nullopt;
    } else if (!day) {
        const auto monthDay = listedMonthDay(t[i + 1]); // "2019年 7月14日"
        if (!monthDay)
            return std::nullopt;
        month = monthDay->first;
        day = monthDay->second;
        last = i + 1;
    }
    FtpTimePrecision precision = FtpTimePrecision::Minute;
    if (const auto clock = listedClock(t[last + 1], precision))
        return UnixDate { listTime(QDate(*year, month, *day), *clock, FtpTimeBase::ServerLocal, precision), last + 1,
            10 };
    return UnixDate { listTime(QDate(*year, month, *day), QTime(0, 0), FtpTimeBase::ServerLocal, FtpTimePrecision::Day),
        last, 11 };
}

std::optional<UnixDate> unixDate(const Tokens& t, qsizetype i, DateForm form, const QDateTime& nowUtc)
{
    std::optional<UnixDate> date;
    switch (form) {
    case DateForm::MonthName:
        date = monthNameDate(t, i, nowUtc);
        break;
    case DateForm::Numeric:
        date = numericUnixDate(t, i, nowUtc);
        break;
    case DateForm::YearFirst:
        date = yearFirstDate(t, i);
        break;
    }
    if (date && !date->time.isValid())
        return std::nullopt;
    return date;
}

// The size column. Servers with fixed-width columns run a long owner or group name into a large size
// ("ftpadmin125435904"); the size is then the digits at the end.
std::optional<qint64> unixSize(QStringView token)
{
    if (const auto size = listedSize(token))
        return size;
    qsizetype digits = 0;
    while (digits < token.size() && token[token.size() - 1 - digits].isDigit()
        && token[token.size() - 1 - digits].unicode() < 0x80)
        ++digits;
    if (digits == 0 || digits == token.size())
        return std::nullopt;
    return listedNumber(token.last(digits));
}

enum class ModeKind { NotMode, Folder, File, Link, Special };

// "-rw-r--r--", "drwxr-xr-x+", "drwxr-xr-x." and the 7- and 9-character modes some servers print;
// devices, pipes, sockets, doors and the like are Special.
ModeKind unixMode(QStringView token)
{
    if (token.size() < 7 || token.size() > 11)
        return ModeKind::NotMode;
    qsizetype i = 1;
    while (i < token.size() && QStringView(u"rwxsStTlL-").contains(token[i]))
        ++i;
    if (i < 7 || (i < token.size() && (i + 1 != token.size() || !QStringView(u"+.@").contains(token[i]))))
        return ModeKind::NotMode;
    switch (token[0].unicode()) {
    case u'-':
        return ModeKind::File;
    case u'd':
        return ModeKind::Folder;
    case u'l':
        return ModeKind::Link;
    case u'c':
    case u'b':
    case u'p':
    case u's':
    case u'D':
    case u'n':
    case u'P':
    case u'w':
    case u'?':
        return ModeKind::Special;
    default:
        return ModeKind::NotMode;
    }
}

// NetWare: "d [RWCEAFMS] owner size date name".
ModeKind netWareMode(const Tokens& t)
{
    if (t.size() < 2 || !t[1].startsWith(u'[') || !t[1].endsWith(u']'))
        return ModeKind::NotMode;
    if (t[0] == u"d")
        return ModeKind::Folder;
    if (t[0] == u"-")
        return ModeKind::File;
    return ModeKind::NotMode;
}

// The last column a Unix date may start in: after mode, links, owner, group, size and one more.
constexpr qsizetype kMaxDateColumn = 6;
// How far owner and group names with spaces ("John Smith", "Domain Users") may push it.
constexpr qsizetype kMaxSpacedDateColumn = 10;

bool isPlainNumber(QStringView token)
{
    if (token.isEmpty())
        return false;
    for (QChar c : token)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "drwxr-x---+1464": a link count too wide for its column, run into the mode. It is split off, so that
// the columns after it are the usual ones.
void splitRunTogetherCount(Tokens& t)
{
    if (t.size() == 0)
        return;
    const QStringView first = t[0];
    if (first.size() <= 10)
        return;
    const qsizetype modeEnd = QStringView(u"+.@").contains(first[10]) ? 11 : 10;
    if (modeEnd >= first.size() || !isPlainNumber(first.sliced(modeEnd)))
        return;
    if (unixMode(first.first(modeEnd)) == ModeKind::NotMode)
        return;
    const Token whole = t.list[0];
    t.list[0].end = whole.start + modeEnd;
    t.list.insert(1, { whole.start + modeEnd, whole.end });
}

// Columns from..to-1 can be the words of owner and group names: none of them a number or a clock, so a
// size or a date is never taken for part of a name there.
bool accountWords(const Tokens& t, qsizetype from, qsizetype to)
{
    for (qsizetype k = from; k < to; ++k)
        if (isPlainNumber(t[k]) || t[k].contains(u':'))
            return false;
    return true;
}

ParsedLine unixEntry(const QString& line, const Tokens& t, ModeKind mode, const UnixDate& date, qint64 size);

ParsedLine unixLine(const QString& line, const Tokens& t, ModeKind mode, const QDateTime& nowUtc)
{
    if (mode == ModeKind::Special)
        return knownLine();
    // The date is the leftmost one within the columns (mode, links, owner, group, size and perhaps one
    // more), so a date-like part of a name is never taken for it; a year-first date is looked for
    // only when no other form is there, as "2048 Mar 05" may be a size and a date.
    const qsizetype lastStart = qMin<qsizetype>(kMaxDateColumn, t.size() - 2);
    for (const bool yearFirst : { false, true }) {
        for (qsizetype i = 2; i <= lastStart; ++i) {
            for (const DateForm form : { DateForm::MonthName, DateForm::Numeric, DateForm::YearFirst }) {
                if ((form == DateForm::YearFirst) != yearFirst)
                    continue;
                const auto date = unixDate(t, i, form, nowUtc);
                const auto size = date ? unixSize(t[i - 1]) : std::nullopt;
                if (size)
                    return unixEntry(line, t, mode, *date, *size);
            }
        }
    }
    // Owner and group names with spaces push the date further right. There a plain link count, words
    // only for the names and a plain size must come before it.
    if (!isPlainNumber(t[1]))
        return {};
    const qsizetype lastSpaced = qMin<qsizetype>(kMaxSpacedDateColumn, t.size() - 2);
    for (qsizetype i = kMaxDateColumn + 1; i <= lastSpaced; ++i) {
        const auto size = listedSize(t[i - 1]);
        if (!size || !accountWords(t, 2, i - 1))
            continue;
        for (const DateForm form : { DateForm::MonthName, DateForm::Numeric, DateForm::YearFirst })
            if (const auto date = unixDate(t, i, form, nowUtc))
                return unixEntry(line, t, mode, *date, *size);
    }
    return {};
}

ParsedLine unixEntry(const QString& line, const Tokens& t, ModeKind mode, const UnixDate& date, qint64 size)
{
    ParsedLine parsed;
    parsed.kind = LineKind::Entry;
    parsed.item.kind = mode == ModeKind::Folder ? FtpItemKind::Folder
        : mode == ModeKind::Link                ? FtpItemKind::Link
                                                : FtpItemKind::File;
    parsed.item.size = size;
    parsed.item.modified = date.time;
    parsed.namePending = true;
    parsed.tail = line.mid(t.list[date.last].end);
    while (parsed.gap < parsed.tail.size() && parsed.tail[parsed.gap] == u' ')
        ++parsed.gap;
    parsed.shape = date.shape;
    if (parsed.gap == 0 || parsed.gap == parsed.tail.size())
        return {}; // no name
    return parsed;
}

// "total 24", "итого 24", "合計 24", "insgesamt 24": a word and a block count.
bool isTotalLine(const Tokens& t)
{
    if (t.size() != 2)
        return false;
    for (QChar c : t[0])
        if (c.isDigit())
            return false;
    QStringView count = t[1];
    if (!count.isEmpty() && QStringView(u"KMGkmg").contains(count.back()))
        count.chop(1);
    return listedNumber(count.toString().remove(u'.').remove(u',')).has_value();
}

ParsedLine listLine(const QString& line, const QDateTime& nowUtc)
{
    if (line.trimmed().isEmpty())
        return knownLine();
    if (line.startsWith(u'+'))
        return eplfLine(line);
    Tokens t(line);
    if (isTotalLine(t))
        return knownLine();
    splitRunTogetherCount(t);
    if (const ModeKind mode = unixMode(t[0]); mode != ModeKind::NotMode) {
        ParsedLine parsed = unixLine(line, t, mode, nowUtc);
        parsed.showsLinks = true;
        return parsed;
    }
    if (const ModeKind mode = netWareMode(t); mode != ModeKind::NotMode)
        return unixLine(line, t, mode, nowUtc);
    if (listedNumber(t[0]))
        return os2Line(line, t);
    return dosLine(line, t);
}

// ---- the listing ----------------------------------------------------------------------------------

FtpListing collect(const QList<QString>& lines, QList<ParsedLine>& parsed)
{
    // The padding before Unix names: the narrowest gap seen after each form of date. Real ls pads with
    // one space, so a name's own leading spaces show as a wider gap and are kept.
    QHash<int, int> padding;
    for (const ParsedLine& p : std::as_const(parsed))
        if (p.namePending)
            padding[p.shape] = padding.contains(p.shape) ? qMin(padding[p.shape], p.gap) : p.gap;

    FtpListing listing;
    listing.linksShown = true;
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        ParsedLine& p = parsed[i];
        if (p.ownFolder)
            listing.folderUnique = p.unique;
        if (p.kind != LineKind::Known && !p.showsLinks)
            listing.linksShown = false;
        if (p.kind == LineKind::Entry && p.namePending) {
            p.item.name = p.tail.mid(padding.value(p.shape));
            // A link, to a file or to a folder, is named without its target. A server that prints the mode
            // of what a link leads to still shows the target: such a "folder" is a link, never to be entered.
            if (p.item.kind != FtpItemKind::File) {
                const qsizetype arrow = p.item.name.indexOf(QStringLiteral(" -> "));
                if (arrow > 0) {
                    p.item.name.truncate(arrow);
                    p.item.kind = FtpItemKind::Link;
                }
            }
        }
        if (p.kind == LineKind::Entry && p.item.name.isEmpty())
            p.kind = LineKind::Unreadable;
        if (p.kind == LineKind::Unreadable) {
            if (listing.unreadableCount++ == 0)
                listing.firstUnreadable = lines[i];
        } else if (p.kind == LineKind::Entry) {
            if (p.item.name == u"." || p.item.name == u"..")
                continue;
            if (!isSafeFtpName(p.item.name)) {
                listing.unsafeNames.append(p.item.name);
            } else {
                if (!p.unique.isEmpty())
                    listing.uniques.insert(p.item.name, p.unique);
                listing.items.append(std::move(p.item));
            }
        }
    }
    if (listing.unreadableCount > 0)
        listing.linksShown = false;
    return listing;
}

} // namespace

QDateTime FtpListTime::toDateTime(const QTimeZone& serverZone) const
{
    if (!isValid())
        return {};
    return QDateTime(date, time, base == FtpTimeBase::Utc ? utc() : serverZone);
}

bool isSafeFtpName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u'\0' || c == u'\r' || c == u'\n')
            return false;
    return true;
}

FtpListing parseMlsdListing(QByteArrayView data)
{
    const QList<QString> lines = listingLines(data);
    QList<ParsedLine> parsed;
    for (const QString& line : lines)
        parsed.append(line.trimmed().isEmpty() ? knownLine() : mlsdLine(line));
    FtpListing listing = collect(lines, parsed);
    listing.linksShown = false; // a server may follow links here and list a link to a folder as a folder
    return listing;
}

FtpListing parseListListing(QByteArrayView data, const QDateTime& nowUtc)
{
    const QDateTime now = nowUtc.toUTC();
    const QList<QString> lines = listingLines(data);
    QList<ParsedLine> parsed;
    for (const QString& line : lines)
        parsed.append(listLine(line, now));
    return collect(lines, parsed);
}

QString unreadableListingReason(const FtpListing& listing)
{
    if (listing.isComplete())
        return {};
    constexpr qsizetype kShown = 200;
    QString first = printableName(listing.firstUnreadable);
    if (first.size() > kShown)
        first = first.first(kShown) + QStringLiteral("…");
    return QStringLiteral("列表中有 %1 行无法识别，第一行：%2").arg(listing.unreadableCount).arg(first);
}
