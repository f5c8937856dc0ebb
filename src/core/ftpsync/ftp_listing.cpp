#include "ftpsync/ftp_listing.h"

#include <QList>
#include <QTimeZone>
#include <optional>

namespace {

QTimeZone utc()
{
    return QTimeZone::utc();
}

// The lines of a listing, without their CR LF, decoded as UTF-8.
QList<QString> listingLines(QByteArrayView data)
{
    QList<QString> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArrayView line = data.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
        start = end + 1;
    }
    return lines;
}

std::optional<int> number(QStringView text, int minValue, int maxValue)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < minValue || value > maxValue)
        return std::nullopt;
    return value;
}

// A size column; values that are not a plain decimal number give nothing.
std::optional<qint64> sizeValue(QStringView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

FtpListTime listTime(
    int year, int month, int day, int hour, int minute, int second, FtpTimeBase base, FtpTimePrecision precision)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return { date, time, base, precision };
}

// ---- MLSD ----------------------------------------------------------------------------------------

FtpListTime mlsdTime(QStringView value)
{
    // YYYYMMDDHHMMSS, optionally followed by fractions of a second.
    if (value.size() < 14)
        return {};
    const auto year = number(value.sliced(0, 4), 1, 9999);
    const auto month = number(value.sliced(4, 2), 1, 12);
    const auto day = number(value.sliced(6, 2), 1, 31);
    const auto hour = number(value.sliced(8, 2), 0, 23);
    const auto minute = number(value.sliced(10, 2), 0, 59);
    const auto second = number(value.sliced(12, 2), 0, 60);
    if (!year || !month || !day || !hour || !minute || !second)
        return {};
    return listTime(*year, *month, *day, *hour, *minute, qMin(*second, 59), FtpTimeBase::Utc, FtpTimePrecision::Second);
}

std::optional<FtpListItem> mlsdItem(const QString& line)
{
    const qsizetype space = line.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    FtpListItem item;
    item.name = line.mid(space + 1);
    for (QStringView fact : QStringView(line).first(space).split(u';')) {
        const qsizetype eq = fact.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QStringView key = fact.first(eq);
        const QStringView value = fact.sliced(eq + 1);
        if (key.compare(u"type", Qt::CaseInsensitive) == 0) {
            if (value.compare(u"file", Qt::CaseInsensitive) == 0)
                item.kind = FtpItemKind::File;
            else if (value.compare(u"dir", Qt::CaseInsensitive) == 0)
                item.kind = FtpItemKind::Folder;
            else if (value.startsWith(u"OS.unix=slink", Qt::CaseInsensitive)
                || value.compare(u"OS.unix=symlink", Qt::CaseInsensitive) == 0)
                item.kind = FtpItemKind::Link;
            else
                return std::nullopt; // cdir, pdir, devices and kinds we do not know
        } else if (key.compare(u"size", Qt::CaseInsensitive) == 0) {
            item.size = sizeValue(value).value_or(0);
        } else if (key.compare(u"modify", Qt::CaseInsensitive) == 0) {
            item.modified = mlsdTime(value);
        }
    }
    return item;
}

// ---- Unix ls -l ----------------------------------------------------------------------------------

struct Token {
    qsizetype start;
    qsizetype end;
};

QList<Token> tokens(const QString& line)
{
    QList<Token> result;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i] == u' ')
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && line[i] != u' ')
            ++i;
        result.append({ start, i });
    }
    return result;
}

int monthNumber(QStringView text)
{
    static const char16_t* const names[]
        = { u"jan", u"feb", u"mar", u"apr", u"may", u"jun", u"jul", u"aug", u"sep", u"oct", u"nov", u"dec" };
    if (text.size() != 3)
        return 0;
    for (int m = 0; m < 12; ++m)
        if (text.compare(QStringView(names[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return 0;
}

std::optional<FtpListItem> unixItem(const QString& line, const QDateTime& nowUtc)
{
    FtpItemKind kind;
    switch (line.isEmpty() ? u'\0' : line[0].unicode()) {
    case u'-':
        kind = FtpItemKind::File;
        break;
    case u'd':
        kind = FtpItemKind::Folder;
        break;
    case u'l':
        kind = FtpItemKind::Link;
        break;
    default:
        return std::nullopt; // devices, pipes, sockets and lines of other forms
    }
    const QList<Token> t = tokens(line);
    if (t.isEmpty() || t[0].end - t[0].start < 10)
        return std::nullopt;
    auto text = [&](int i) { return QStringView(line).sliced(t[i].start, t[i].end - t[i].start); };

    // perms [links] [owner] [group] size month day time-or-year name
    for (int i = 2; i + 2 < t.size(); ++i) {
        const int month = monthNumber(text(i));
        if (!month)
            continue;
        const auto size = sizeValue(text(i - 1));
        const auto day = number(text(i + 1), 1, 31);
        if (!size || !day)
            continue;
        const QStringView when = text(i + 2);
        FtpListTime modified;
        if (when.size() == 5 && when[2] == u':') {
            const auto hour = number(when.first(2), 0, 23);
            const auto minute = number(when.sliced(3), 0, 59);
            if (!hour || !minute)
                continue;
            int year = nowUtc.date().year();
            modified
                = listTime(year, month, *day, *hour, *minute, 0, FtpTimeBase::ServerLocal, FtpTimePrecision::Minute);
            // The server's clock may run up to a day ahead of UTC.
            if (!modified.isValid() || QDateTime(modified.date, modified.time, utc()) > nowUtc.addDays(1))
                modified = listTime(
                    year - 1, month, *day, *hour, *minute, 0, FtpTimeBase::ServerLocal, FtpTimePrecision::Minute);
        } else if (const auto year = number(when, 1000, 9999)) {
            modified = listTime(*year, month, *day, 0, 0, 0, FtpTimeBase::ServerLocal, FtpTimePrecision::Day);
        } else {
            continue;
        }
        // The name is everything after the single space that follows the date.
        const qsizetype nameStart = t[i + 2].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        FtpListItem item;
        item.kind = kind;
        item.size = *size;
        item.modified = modified;
        item.name = line.mid(nameStart);
        if (kind == FtpItemKind::Link) {
            const qsizetype arrow = item.name.indexOf(QStringLiteral(" -> "));
            if (arrow > 0)
                item.name.truncate(arrow);
        }
        return item;
    }
    return std::nullopt;
}

// ---- DOS / IIS -----------------------------------------------------------------------------------

// "MM-DD-YY  HH:MM[AM|PM]  <DIR>|size  name"
std::optional<FtpListItem> dosItem(const QString& line)
{
    const QList<Token> t = tokens(line);
    if (t.size() < 4)
        return std::nullopt;
    auto text = [&](int i) { return QStringView(line).sliced(t[i].start, t[i].end - t[i].start); };

    const QStringView date = text(0);
    if (date.size() != 8 && date.size() != 10)
        return std::nullopt;
    if (date[2] != u'-' || date[5] != u'-')
        return std::nullopt;
    const auto month = number(date.first(2), 1, 12);
    const auto day = number(date.sliced(3, 2), 1, 31);
    auto year = number(date.sliced(6), 0, 9999);
    if (!month || !day || !year)
        return std::nullopt;
    if (date.size() == 8)
        *year += *year < 70 ? 2000 : 1900;

    QStringView time = text(1);
    int offset = 0; // 12-hour clock: added to hours 1..11
    bool twelveHour = false;
    if (time.size() >= 2 && (time.endsWith(u"AM", Qt::CaseInsensitive) || time.endsWith(u"PM", Qt::CaseInsensitive))) {
        twelveHour = true;
        offset = time.endsWith(u"PM", Qt::CaseInsensitive) ? 12 : 0;
        time.chop(2);
    }
    const qsizetype colon = time.indexOf(u':');
    if (colon < 1)
        return std::nullopt;
    auto hour = number(time.first(colon), 0, twelveHour ? 12 : 23);
    const auto minute = number(time.sliced(colon + 1), 0, 59);
    if (!hour || !minute)
        return std::nullopt;
    if (twelveHour)
        *hour = (*hour % 12) + offset;

    FtpListItem item;
    const QStringView sizeOrDir = text(2);
    if (sizeOrDir.compare(u"<DIR>", Qt::CaseInsensitive) == 0) {
        item.kind = FtpItemKind::Folder;
    } else if (const auto size = sizeValue(sizeOrDir)) {
        item.kind = FtpItemKind::File;
        item.size = *size;
    } else {
        return std::nullopt;
    }
    item.modified
        = listTime(*year, *month, *day, *hour, *minute, 0, FtpTimeBase::ServerLocal, FtpTimePrecision::Minute);
    item.name = line.mid(t[3].start);
    return item;
}

void appendIfSafe(QList<FtpListItem>& items, std::optional<FtpListItem> item)
{
    if (item && isSafeFtpName(item->name))
        items.append(std::move(*item));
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

QList<FtpListItem> parseMlsdListing(QByteArrayView data)
{
    QList<FtpListItem> items;
    for (const QString& line : listingLines(data))
        appendIfSafe(items, mlsdItem(line));
    return items;
}

QList<FtpListItem> parseListListing(QByteArrayView data, const QDateTime& nowUtc)
{
    QList<FtpListItem> items;
    const QDateTime now = nowUtc.toUTC();
    for (const QString& line : listingLines(data)) {
        if (line.isEmpty())
            continue;
        const QChar first = line[0];
        if (first.isDigit())
            appendIfSafe(items, dosItem(line));
        else
            appendIfSafe(items, unixItem(line, now));
    }
    return items;
}
