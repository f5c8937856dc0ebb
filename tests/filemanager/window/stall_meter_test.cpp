#include "window/stall_meter.h"

#include <QLabel>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct Lines {
    QMutex mutex;
    QStringList lines;

    StallMeter::Sink sink()
    {
        return [this](const QString& line) {
            QMutexLocker lock(&mutex);
            lines << line;
        };
    }
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return lines;
    }
};

// The milliseconds of a stall line, or -1 when the line does not have the stall line's form.
int stalledMs(const QString& line)
{
    static const QRegularExpression form(QStringLiteral("^brindle: window thread stalled (\\d+) ms in (.+)$"));
    const QRegularExpressionMatch match = form.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

TEST(StallMeter, ReportsOneStallOfABlockingSlotByItsEventAndNothingWhileIdle)
{
    Lines got;
    StallMeter meter(std::chrono::milliseconds(100), got.sink());

    // An idle loop answers every ping at once.
    QTest::qWait(600);
    EXPECT_TRUE(got.taken().isEmpty()) << got.taken().join(u'\n').toStdString();

    // The slot shows a window before it blocks: the events Qt sends for that must not be named as the cause,
    // nor the quick calls handled just before and after it within the same stall.
    QObject blocker;
    blocker.setObjectName(QStringLiteral("blocker"));
    QObject quick;
    quick.setObjectName(QStringLiteral("quick"));
    QLabel label(QStringLiteral("shown inside the slot"));
    QMetaObject::invokeMethod(
        &quick, [] {}, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &blocker,
        [&label] {
            label.show();
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the work that holds the loop
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &quick, [] {}, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.taken().isEmpty(); }, 5000));
    // The loop runs on a while so that a second report of the same stall would show.
    QTest::qWait(300);

    const QStringList lines = got.taken();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_GE(stalledMs(lines[0]), 250) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" in MetaCall to QObject \"blocker\""))) << lines[0].toStdString();
}

TEST(StallMeter, StartsFromTheEnvironmentOnlyForAPositiveNumberOfMilliseconds)
{
    const struct {
        const char* value;
        bool starts;
    } cases[] = { { nullptr, false }, { "", false }, { "abc", false }, { "0", false }, { "-5", false },
        { "12ms", false }, { "40", true } };
    for (const auto& c : cases) {
        if (c.value)
            qputenv("BRINDLE_STALL_MS", c.value);
        else
            qunsetenv("BRINDLE_STALL_MS");
        EXPECT_EQ(StallMeter::fromEnvironment() != nullptr, c.starts) << (c.value ? c.value : "(unset)");
    }
    qunsetenv("BRINDLE_STALL_MS");
}
