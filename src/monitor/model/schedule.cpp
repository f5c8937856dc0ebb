/*
 * Decides when backup tasks fall due. Kinds 0 and 2 (daily), 3 (weekly) and 5 (custom) are due in
 * minutes 0-4 of a set hour on a matching weekday, and kind 1 is due on ticks whose minute counter
 * its interval divides. isTaskDue judges one tick, while nextClockDueTime and nextAutoDueTick
 * search forward for the next due moment.
 */
#include "monitor/model/schedule.h"

#include <algorithm>

namespace {
constexpr int kDueHour = 16;
constexpr int kDueMinutes = 5;
constexpr int kFriday = 6;

bool inDueWindow(const QDateTime& now, int hour)
{
    return now.time().hour() == hour && now.time().minute() < kDueMinutes;
}
} // namespace

int weekdayNumber(const QDate& date)
{
    // Qt counts Monday 1 to Sunday 7, and the shift maps Sunday to 1 and Monday to 2, so Friday
    // (5) becomes 6.
    return date.dayOfWeek() % 7 + 1;
}

bool IsDailyDue(const QDateTime& now)
{
    return inDueWindow(now, kDueHour);
}

bool IsWeeklyDue(const QDateTime& now)
{
    return weekdayNumber(now.date()) == kFriday && inDueWindow(now, kDueHour);
}

bool IsCustomDue(quint16 customTime, const QDateTime& now)
{
    // Example: 0x300E gives weekday 3 and hour 14. Bits 8-11 are ignored, and out-of-range values
    // simply never match.
    const int weekday = customTime >> 12;
    const int hour = customTime & 0xFF;
    return weekdayNumber(now.date()) == weekday && inDueWindow(now, hour);
}

bool isTaskDue(const BackupTask& task, qint32 minuteCounter, const QDateTime& now)
{
    switch (static_cast<quint16>(task.ScheduleKind)) {
    case 0:
    case 2:
        return IsDailyDue(now);
    case 1: {
        const auto interval = static_cast<quint16>(task.AutoMinutes);
        // The start-up check passes counter 0, which any nonzero interval divides, so auto tasks
        // are due then.
        return interval != 0 && minuteCounter % interval == 0;
    }
    case 3:
        return IsWeeklyDue(now);
    case 5:
        return IsCustomDue(static_cast<quint16>(task.CustomTime), now);
    // Kind 4 and any unlisted kind are never due on a tick.
    default:
        return false;
    }
}

QDateTime nextClockDueTime(const BackupTask& task, const QDateTime& after)
{
    int weekday = 0; // 0: every day
    int hour = kDueHour;
    switch (static_cast<quint16>(task.ScheduleKind)) {
    case 0:
    case 2:
        break;
    case 3:
        weekday = kFriday;
        break;
    case 5:
        weekday = static_cast<quint16>(task.CustomTime) >> 12;
        hour = static_cast<quint16>(task.CustomTime) & 0xFF;
        if (weekday < 1 || weekday > 7 || hour > 23)
            return {};
        break;
    default:
        return {};
    }
    // Eight days reach the same weekday again when this week's window has passed.
    for (int day = 0; day <= 7; ++day) {
        const QDate date = after.date().addDays(day);
        if (weekday != 0 && weekdayNumber(date) != weekday)
            continue;
        for (int minute = 0; minute < kDueMinutes; ++minute) {
            const QDateTime start(date, QTime(hour, minute));
            if (start > after && start.time().hour() == hour)
                return start;
        }
    }
    return {};
}

std::optional<qint64> nextAutoDueTick(quint16 interval, qint64 ticksDone)
{
    if (interval == 0)
        return std::nullopt;
    // The counter a tick sees runs 1 ... 10081 and then starts again at 1.
    constexpr qint64 cycle = 10081;
    const auto counterAt = [](qint64 tick) { return (tick - 1) % cycle + 1; };
    // Example, interval 30 after tick 10080: counters run 10081, then 1, 2 ..., so tick 10111
    // (counter 30) is returned. An interval above 10081 divides no counter, which gives nullopt.
    for (qint64 tick = std::max<qint64>(ticksDone, 0) + 1; tick <= ticksDone + cycle + 1; ++tick) {
        if (counterAt(tick) % interval == 0)
            return tick;
    }
    return std::nullopt;
}

QString scheduleKindText(int kind)
{
    static const char* const texts[] = { "默认", "自动", "每天", "每周", "手动", "自定义" };
    return kind >= 0 && kind < 6 ? QString::fromUtf8(texts[kind]) : QString();
}

QString syncModeText(int mode)
{
    static const char* const texts[] = { "本地同步", "FTP同步下载", "FTP同步上传", "本地压缩备份" };
    return mode >= 0 && mode < 4 ? QString::fromUtf8(texts[mode]) : QString();
}
