#pragma once
// File times are kept as FILETIME values: 100-ns units since 1601-01-01 00:00 UTC.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

using FileTime = quint64;

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr qint64 kFileTimeUnixEpochSeconds = 11644473600LL;

// From a POSIX time such as st_mtim; times before 1601 give 0.
FileTime fileTimeFromUnix(qint64 seconds, qint64 nanoseconds);
FileTime fileTimeFromDateTime(const QDateTime& time);
// The UTC date-time of a file time (millisecond precision).
QDateTime fileTimeToDateTime(FileTime time);

// Converts to local time; false (and out untouched) when the value is beyond the calendar.
bool FileTimeToLocalDateTime(FileTime time, QDateTime& out);
// "year/month/day  hour:minute" in China time (UTC + 8), no leading zeros; empty when the high half is 0.
QString FileTimeToChinaText(FileTime time);
// -1 when a is later than b, 1 when a is earlier, 0 when equal.
int CompareFileTimes(FileTime a, FileTime b);
// True when the year is divisible by 4.
bool IsLeapYear(int year);

// Day count with fraction since 1899-12-30, of a local wall-clock time (the stored record time).
double dateTimeToDayCount(const QDateTime& localTime);
// The local wall-clock time of a day count; invalid for values that are not a representable date.
QDateTime dayCountToDateTime(double days);
