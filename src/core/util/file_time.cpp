/*
 * Converts FILETIME ticks to and from POSIX seconds and Qt date-times by shifting with
 * kFileTimeUnixEpochSeconds and scaling, and converts local times to and from fractional day
 * counts from kDayCountEpoch through QDate arithmetic.
 */
#include "util/file_time.h"

#include <QTimeZone>
#include <cmath>

namespace {
constexpr qint64 kTicksPerSecond = 10'000'000;
constexpr qint64 kMsecsPerDay = 86'400'000;
const QDate kDayCountEpoch(1899, 12, 30);
} // namespace

FileTime fileTimeFromUnix(qint64 seconds, qint64 nanoseconds)
{
    const qint64 since1601 = seconds + kFileTimeUnixEpochSeconds;
    // A time before 1601 would turn negative and wrap in the unsigned FileTime, so it is clamped
    // to 0.
    if (since1601 < 0)
        return 0;
    return static_cast<FileTime>(since1601) * kTicksPerSecond + static_cast<FileTime>(nanoseconds / 100);
}

FileTime fileTimeFromDateTime(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // Division truncates toward zero, so before 1970 the remainder is negative: ms -1500 gives -1
    // and -500, adjusted to -2 and 500, keeping the nanoseconds non-negative.
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    return fileTimeFromUnix(seconds, rest * 1'000'000);
}

QDateTime fileTimeToDateTime(FileTime time)
{
    const auto ticks = static_cast<qint64>(time / 10'000); // milliseconds since 1601, always fits
    return QDateTime::fromMSecsSinceEpoch(ticks - kFileTimeUnixEpochSeconds * 1000, Qt::UTC);
}

bool FileTimeToLocalDateTime(FileTime time, QDateTime& out)
{
    const QDateTime local = fileTimeToDateTime(time).toLocalTime();
    if (!local.isValid())
        return false;
    out = local;
    return true;
}

QString FileTimeToChinaText(FileTime time)
{
    if ((time >> 32) == 0)
        return {};
    // Real calendar arithmetic: the same text as a divisible-by-4 leap rule for 1901-2099, and right beyond.
    const QDateTime china = fileTimeToDateTime(time).addSecs(8 * 3600);
    const QDate d = china.date();
    const QTime t = china.time();
    return QStringLiteral("%1/%2/%3  %4:%5").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
}

int CompareFileTimes(FileTime a, FileTime b)
{
    if (a > b)
        return -1;
    if (a < b)
        return 1;
    return 0;
}

bool IsLeapYear(int year) { return year % 4 == 0; }

double dateTimeToDayCount(const QDateTime& localTime)
{
    // Whole days come from the date and the fraction from the time of day: 1900-01-01 12:00 gives
    // 2 + 0.5 = 2.5.
    const double days = static_cast<double>(kDayCountEpoch.daysTo(localTime.date()));
    const double fraction = static_cast<double>(localTime.time().msecsSinceStartOfDay()) / kMsecsPerDay;
    return days + fraction;
}

QDateTime dayCountToDateTime(double days)
{
    // Beyond year 1 .. 9999 is not a date of any stored record.
    if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0)
        return {};
    // floor keeps negative counts on the right day: -0.25 is day -1 at 18:00. Rounding can reach a
    // whole day (0.9999999999 gives 86400000 ms), which is carried into the next date so QTime
    // stays valid.
    double whole = std::floor(days);
    auto ms = static_cast<qint64>(std::llround((days - whole) * kMsecsPerDay));
    if (ms >= kMsecsPerDay) {
        ms -= kMsecsPerDay;
        whole += 1;
    }
    const QDate date = kDayCountEpoch.addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}
