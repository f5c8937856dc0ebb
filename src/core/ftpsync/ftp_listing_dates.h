#pragma once
// The pieces of dates that listings print: month names in the languages "ls" is run in, days, years and
// clock times, each read from one space-free token. Used by the listing parser only.
#include <QStringView>
#include <QTime>
#include <optional>
#include <utility>

enum class FtpTimePrecision;

// 1..12 for a month name or abbreviation in one of the languages ls prints ("Mar", "mär", "févr.",
// "май", "márc."), or a number with a CJK suffix in any encoding ("3月", "3월"); 0 otherwise.
int listedMonth(QStringView token);

// 1..12 for a month written as a number, "7" or "7." (Finnish, or after Vietnamese "Thg"); 0 otherwise.
int listedNumericMonth(QStringView token);

// Month and day run together as Chinese ls prints them: "7月14日", "12月10日" (in any encoding).
std::optional<std::pair<int, int>> listedMonthDay(QStringView token);

// 1..31 for "5", "05", "5.", "17日"; nothing otherwise.
std::optional<int> listedDay(QStringView token);

// A four-digit year, alone or with a "." or CJK suffix ("2003", "2003.", "2003年").
std::optional<int> listedYear(QStringView token);

// "H:MM", "HH:M", "HH:MM:SS", "HH:MM:SS.fraction" (one-digit hours and minutes as busybox prints them),
// "HH.MM".
// Sets precision to Minute or Second.
std::optional<QTime> listedClock(QStringView token, FtpTimePrecision& precision);

// "2012-02-07", "1999/10/12", "2003.04.24" (year first); "24-04-2003", "24.04.2003", "12-30-97" (year
// last; dayFirst decides "04-05-2003"); "02-07" (month and day, as "ls --time-style=iso" prints recent
// files).
struct NumericDate {
    int year = 0; // 0: not given
    int month = 0;
    int day = 0;
};
std::optional<NumericDate> numericDate(QStringView token, bool dayFirst);

// Year, month and day, or month and day alone, run together: "2019年10月14日", "7月14日".
std::optional<NumericDate> listedRunTogetherDate(QStringView token);

// "+0800", "-0330": the zone "ls --full-time" prints after the time, in seconds east of UTC.
std::optional<int> zoneOffset(QStringView token);

// A plain decimal number of at most maxDigits digits.
std::optional<qint64> listedNumber(QStringView text, int maxDigits = 18);
