/*
 * Drives the monitor model's schedule checks with a settable clock and records which task ids it
 * starts, covering the clock-timed kinds 0, 2, 3 and 5, the tick-counted kind 1, and run-now.
 * Harness saves the tasks to the task file and loads them. Each tickAt then sets the clock before
 * one model tick, so the model reads the new time. The last two tests check the prediction
 * functions against the runs the model actually starts.
 */
#include "monitor/model/monitor_model.h"
#include "monitor/model/schedule.h"

#include <gtest/gtest.h>

namespace {
BackupTask taskOf(qint32 id, qint16 kind, qint16 customTime = 0, qint16 autoMinutes = 0)
{
    BackupTask t = BackupTask::newTaskDefaults();
    t.TaskId = id;
    t.ScheduleKind = kind;
    t.CustomTime = customTime;
    t.AutoMinutes = autoMinutes;
    return t;
}

// A model over a task file with the given tasks, a settable clock and a starter that records ids.
struct Harness {
    QDateTime clock;
    QList<qint32> started;
    // Declared after clock and started, so both exist before the model's callbacks, which capture
    // this, can read or append to them.
    MonitorModel model { [this](const BackupTask& t) { started.append(t.TaskId); }, [this] { return clock; } };

    explicit Harness(const QList<BackupTask>& tasks, QDateTime start = {})
        : clock(start)
    {
        TaskFile file(MonitorModel::taskFilePath(), TaskFile::OpenCreate);
        for (const auto& t : tasks)
            file.AddTaskKeepId(t);
        EXPECT_TRUE(file.SaveToFile(MonitorModel::taskFilePath()));
        // Only loads the list: no schedule check runs here, so nothing starts until CheckSchedules
        // or a tick.
        EXPECT_TRUE(model.LoadTaskList());
    }
    void tickAt(const QDateTime& t)
    {
        clock = t;
        model.tick();
    }
};

const QDate kMonday(2008, 5, 12);
QDateTime at(const QDate& d, int h, int m)
{
    return QDateTime(d, QTime(h, m));
}
} // namespace

TEST(Schedule, WeekdayNumbersStartOnSunday)
{
    EXPECT_EQ(weekdayNumber(QDate(2008, 5, 11)), 1); // Sunday
    EXPECT_EQ(weekdayNumber(kMonday), 2);
    EXPECT_EQ(weekdayNumber(QDate(2008, 5, 16)), 6); // Friday
    EXPECT_EQ(weekdayNumber(QDate(2008, 5, 17)), 7); // Saturday
}

TEST(Schedule, StartedAt1558DailyAndCustomRunFiveTimes)
{
    // The weekday number goes in the 0x1000 place and the hour in the low bits, so 2 * 0x1000 + 9
    // is Monday (weekday 2) at 9.
    const qint16 mondayAt9 = 2 * 0x1000 + 9;
    Harness h({ taskOf(1, 2), taskOf(2, 5, mondayAt9), taskOf(3, 0) }, at(kMonday, 15, 58));
    h.model.CheckSchedules();
    // Ticks 15:59 through 16:07 (minute 67 is 16:07). The daily and kind 0 tasks start at 16:00
    // through 16:04, which is five ticks.
    for (int minute = 59; minute < 60 + 8; ++minute)
        h.tickAt(at(kMonday, 15 + minute / 60, minute % 60));
    EXPECT_EQ(h.started.count(1), 5);
    EXPECT_EQ(h.started.count(3), 5);
    EXPECT_EQ(h.started.count(2), 0);

    h.started.clear();
    // Ticks 8:58 through 9:07: only the custom task runs, at 9:00 through 9:04.
    for (int minute = 58; minute < 60 + 8; ++minute)
        h.tickAt(at(kMonday, 8 + minute / 60, minute % 60));
    EXPECT_EQ(h.started, QList<qint32>({ 2, 2, 2, 2, 2 }));
}

TEST(Schedule, StartedAt1602RunsDailyAndAutoTasksAtFirstCheck)
{
    Harness h({ taskOf(1, 2), taskOf(2, 1, 0, 15), taskOf(3, 4), taskOf(4, 3) }, at(kMonday, 16, 2));
    h.model.CheckSchedules();
    // At 16:02 the first check starts the daily task inside its window and the auto task at once.
    // The weekly task waits for Friday, and kind 4 never starts on its own.
    EXPECT_EQ(h.started, QList<qint32>({ 1, 2 }));
    h.tickAt(at(kMonday, 16, 3));
    h.tickAt(at(kMonday, 16, 4));
    h.tickAt(at(kMonday, 16, 5));
    // The daily task runs at 16:03 and 16:04 but not at 16:05. The 15-minute auto task does not
    // run again within three ticks.
    EXPECT_EQ(h.started, QList<qint32>({ 1, 2, 1, 1 }));
}

TEST(Schedule, WeeklyRunsOnFridayOnly)
{
    Harness h({ taskOf(1, 3) }, at(QDate(2008, 5, 15), 16, 0));
    h.model.CheckSchedules();
    EXPECT_TRUE(h.started.isEmpty());
    h.clock = at(QDate(2008, 5, 16), 16, 4);
    h.model.CheckSchedules();
    EXPECT_EQ(h.started, QList<qint32>({ 1 }));
}

TEST(Schedule, AutoIntervalAcrossTheWeeklyCounterReset)
{
    // The clock stays at Monday 16:00 for every tick. Task 4 (hour 16, weekday bits 0) therefore
    // never starts, and 20000 is more than the ticks driven.
    Harness h(
        { taskOf(1, 1, 0, 15), taskOf(2, 1, 0, 20000), taskOf(3, 1, 0, 0), taskOf(4, 5, 0x0010), taskOf(5, 1, 0, 1) },
        at(kMonday, 16, 0));
    h.model.CheckSchedules();
    QList<int> runTicks; // tick numbers (1-based) at which task 1 ran
    for (int tick = 1; tick <= 10081 + 40; ++tick) {
        h.started.clear();
        h.model.tick();
        if (h.started.contains(1))
            runTicks.append(tick);
        ASSERT_TRUE(h.started.contains(5)) << "a zero interval must not stop the other rows at tick " << tick;
        ASSERT_FALSE(h.started.contains(2));
        ASSERT_FALSE(h.started.contains(3));
        ASSERT_FALSE(h.started.contains(4));
    }
    ASSERT_GE(runTicks.size(), 3);
    EXPECT_EQ(runTicks.first(), 15);
    // Task 1 runs at each multiple of 15 up to 10080. The next run is 16 ticks later, at 10096,
    // which is 15 past tick 10081.
    const auto reset = std::find(runTicks.begin(), runTicks.end(), 10080);
    ASSERT_NE(reset, runTicks.end());
    EXPECT_EQ(*(reset + 1) - *reset, 16);
}

TEST(Schedule, StopKeepsTheCounterAndRunNowWorksWhileStopped)
{
    Harness h(
        { taskOf(1, 1, 0, 15), taskOf(2, 4), taskOf(3, 1, 0, 15), taskOf(4, 2), taskOf(5, 4) }, at(kMonday, 10, 0));
    h.model.startMonitoring();
    EXPECT_TRUE(h.model.isMonitoring());
    h.model.tick();
    h.model.tick();
    // Stopping keeps the count of the two ticks made while monitoring.
    h.model.stopMonitoring();
    EXPECT_FALSE(h.model.isMonitoring());
    EXPECT_EQ(h.model.minuteCounter(), 2);

    h.started.clear();
    // With nothing selected, run-now starts only the kind 4 tasks, here 2 and 5.
    h.model.runNow();
    EXPECT_EQ(h.started, QList<qint32>({ 2, 5 }));

    h.started.clear();
    h.model.setSelected(0, true);
    h.model.setSelected(2, true);
    h.model.runNow();
    // Rows 0 and 2 (tasks 1 and 3) join the kind 4 tasks, all started in row order.
    EXPECT_EQ(h.started, QList<qint32>({ 1, 2, 3, 5 }));
}

// The next due time must agree with the model's own ticks: every prediction is checked against the runs the
// model starts when ticked minute by minute through the predicted window.
TEST(Schedule, NextClockDueTimeMatchesTheTicks)
{
    const qint16 mondayAt9 = 2 * 0x1000 + 9;
    const struct {
        BackupTask task;
        QDateTime after;
        QDateTime expected;
    } cases[] = {
        { taskOf(1, 2), at(kMonday, 15, 58), at(kMonday, 16, 0) },
        { taskOf(1, 0), at(kMonday, 16, 2), at(kMonday, 16, 3) }, // inside the window: its next minute
        { taskOf(1, 2), at(kMonday, 16, 4), at(kMonday.addDays(1), 16, 0) }, // the window has passed
        { taskOf(1, 3), at(kMonday, 12, 0), at(QDate(2008, 5, 16), 16, 0) },
        { taskOf(1, 3), at(QDate(2008, 5, 16), 16, 4), at(QDate(2008, 5, 23), 16, 0) }, // a week later
        { taskOf(1, 5, mondayAt9), at(kMonday, 9, 4), at(kMonday.addDays(7), 9, 0) },
        { taskOf(1, 5, mondayAt9), at(QDate(2008, 5, 11), 23, 59), at(kMonday, 9, 0) },
        { taskOf(1, 5, 0x0010), at(kMonday, 0, 0), {} }, // weekday bits 0
        { taskOf(1, 5, 2 * 0x1000 + 24), at(kMonday, 0, 0), {} }, // no hour 24
        { taskOf(1, 4), at(kMonday, 0, 0), {} },
        { taskOf(1, 1, 0, 15), at(kMonday, 0, 0), {} }, // counted in ticks, not clock time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.toString(Qt::ISODate).toStdString() + " kind " + std::to_string(c.task.ScheduleKind));
        const QDateTime next = nextClockDueTime(c.task, c.after);
        EXPECT_EQ(next, c.expected);
        if (!next.isValid())
            continue;
        Harness h({ c.task }, c.after);
        // Starts one minute after c.after, since its seconds are 0, and ends at the predicted
        // time, so a start at any earlier tick fails the case.
        for (QDateTime t = c.after.addSecs(60 - c.after.time().second()); t <= next; t = t.addSecs(60)) {
            h.tickAt(t);
            if (!h.started.isEmpty()) {
                EXPECT_EQ(t, next) << "the model ran the task first at " << t.toString(Qt::ISODate).toStdString();
                break;
            }
        }
        // Fails when no tick up to the prediction started the task.
        EXPECT_EQ(h.started.size(), 1);
    }
}

TEST(Schedule, NextAutoDueTickMatchesTheTicks)
{
    // Intervals 0 and anything above 10081 never run; 10081 is the largest that still does.
    for (const quint16 interval : { quint16(1), quint16(15), quint16(7), quint16(10081), quint16(20000), quint16(0) }) {
        SCOPED_TRACE(interval);
        Harness h({ taskOf(1, 1, 0, static_cast<qint16>(interval)) }, at(kMonday, 0, 0));
        QList<qint64> ran;
        for (qint64 tick = 1; tick <= 2 * 10081 + 30; ++tick) {
            h.started.clear();
            h.model.tick();
            if (!h.started.isEmpty())
                ran.append(tick);
        }
        qint64 done = 0;
        for (const qint64 tick : ran) {
            // Each run tick must equal the prediction made from the previous run, starting from 0:
            // for 15 the chain is 15, 30, 45 and so on.
            ASSERT_EQ(nextAutoDueTick(interval, done), tick) << "after tick " << done;
            done = tick;
        }
        // After the last run seen the prediction lies beyond the ticks driven, or there is none.
        const auto after = nextAutoDueTick(interval, done);
        EXPECT_TRUE(!after || *after > 2 * 10081 + 30);
        EXPECT_EQ(after.has_value(), interval != 0 && interval <= 10081);
        EXPECT_EQ(ran.isEmpty(), interval == 0 || interval > 10081);
    }
}
