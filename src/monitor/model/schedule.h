#pragma once
// When a task is due: the rules of the five schedule kinds, evaluated on one minute tick.
#include "storage/task_file.h"

#include <QDateTime>
#include <optional>

// Weekday numbers count from Sunday = 1 to Saturday = 7.
int weekdayNumber(const QDate& date);
// Hour 16, minute 0-4, local time.
bool IsDailyDue(const QDateTime& now);
// Friday (6), hour 16, minute 0-4.
bool IsWeeklyDue(const QDateTime& now);
// Weekday in bits 12-15 and hour in bits 0-7 of customTime, minute 0-4.
bool IsCustomDue(quint16 customTime, const QDateTime& now);
// Whether the task is due on a tick with this minute counter. An interval of 0 minutes is never due.
bool isTaskDue(const BackupTask& task, qint32 minuteCounter, const QDateTime& now);

// The first minute start later than `after` in which a task of a clock kind (0, 2, 3, 5) is due; invalid for
// the other kinds and for a custom time whose weekday or hour never occurs.
QDateTime nextClockDueTime(const BackupTask& task, const QDateTime& after);
// Ticks count from 1 after monitoring starts; the start-up check is tick 0 with counter 0. The first tick
// after tick `ticksDone` on which an auto task of this interval is due, or nullopt when none ever is.
std::optional<qint64> nextAutoDueTick(quint16 interval, qint64 ticksDone);

// The list text of a schedule kind ("默认" ...), empty for unknown kinds.
QString scheduleKindText(int kind);
// The list text of a sync mode ("本地同步" ...), empty for unknown modes.
QString syncModeText(int mode);
