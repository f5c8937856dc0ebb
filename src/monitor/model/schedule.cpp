#include "monitor/model/schedule.h"

namespace {
constexpr int kDueHour = 16;
constexpr int kDueMinutes = 5;
constexpr int kFriday = 6;

bool inDueWindow(const QDateTime& now, int hour) { return now.time().hour() == hour && now.time().minute() < kDueMinutes; }
} // namespace

int weekdayNumber(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

bool IsDailyDue(const QDateTime& now) { return inDueWindow(now, kDueHour); }

bool IsWeeklyDue(const QDateTime& now) { return weekdayNumber(now.date()) == kFriday && inDueWindow(now, kDueHour); }

bool IsCustomDue(quint16 customTime, const QDateTime& now)
{
    const int weekday = customTime >> 12;
    const int hour = customTime & 0xFF;
    return weekdayNumber(now.date()) == weekday && inDueWindow(now, hour);
}

bool isTaskDue(const DQFBackupData& task, qint32 minuteCounter, const QDateTime& now)
{
    switch (static_cast<quint16>(task.ScheduleKind)) {
    case 0:
    case 2:
        return IsDailyDue(now);
    case 1: {
        const auto interval = static_cast<quint16>(task.AutoMinutes);
        return interval != 0 && minuteCounter % interval == 0;
    }
    case 3:
        return IsWeeklyDue(now);
    case 5:
        return IsCustomDue(static_cast<quint16>(task.CustomTime), now);
    default:
        return false;
    }
}

QString scheduleKindText(int kind)
{
    static const char* const texts[] = {"默认", "自动", "每天", "每周", "手动", "自定义"};
    return kind >= 0 && kind < 6 ? QString::fromUtf8(texts[kind]) : QString();
}

QString syncModeText(int mode)
{
    static const char* const texts[] = {"本地同步", "FTP同步下载", "FTP同步上传", "本地压缩备份"};
    return mode >= 0 && mode < 4 ? QString::fromUtf8(texts[mode]) : QString();
}
