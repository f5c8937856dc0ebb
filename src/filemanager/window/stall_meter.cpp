/*
 * Measures stalls of the window thread. A background thread posts a numbered ping through the
 * event queue and waits for the window thread to answer it; when the answer takes at least the
 * threshold, it writes one line to the sink. Meanwhile an application-wide event filter records
 * the latest kRecent events that start work in a ring buffer, under the same mutex, and culprit
 * picks the one that ran longest during the stall. The ping target is created on the constructing
 * thread, so the queued answers run there.
 */
#include "stall_meter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {
using Clock = std::chrono::steady_clock;

// The events that start work on the window thread: input, timers, sockets, queued calls, painting and our
// own event types. Others (show, polish, layout, cursor changes ...) are mostly sent from inside the
// handler of one of these and would hide the cause of a stall.
bool startsWork(QEvent::Type type)
{
    if (type >= QEvent::User)
        return true;
    switch (type) {
    case QEvent::MetaCall:
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::DeferredDelete:
    case QEvent::Quit:
    case QEvent::Close:
    case QEvent::UpdateRequest:
    case QEvent::Paint:
    case QEvent::Expose:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::FileOpen:
        return true;
    default:
        return false;
    }
}
} // namespace

// With a 1 ms threshold, threshold / 2 is 0 in whole milliseconds and the clamp raises it to 500
// µs; 30 ms gives 15 ms; 300 ms is capped at 50 ms.
StallMeter::StallMeter(std::chrono::milliseconds threshold, Sink sink)
    : m_threshold(threshold)
    // Pings often enough that a stall is measured to within half the threshold, and never more than
    // twenty times a second when the threshold is long.
    , m_interval(std::clamp<std::chrono::microseconds>(
          threshold / 2, std::chrono::microseconds(500), std::chrono::milliseconds(50)))
    , m_sink(std::move(sink))
    , m_pingTarget(new QObject)
{
    // Without a sink, each report goes to stderr and is flushed at once, so it is seen even if the
    // program then hangs or dies.
    if (!m_sink) {
        m_sink = [](const QString& line) {
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
            std::fflush(stderr);
        };
    }
    // The filter is installed before the thread starts, so the first ping can already find
    // recorded events.
    QCoreApplication::instance()->installEventFilter(this);
    m_thread = std::thread([this] { watch(); });
}

StallMeter::~StallMeter()
{
    {
        std::lock_guard lock(m_mutex);
        // Setting m_stop under the mutex means the watcher cannot miss it between its check and
        // its wait.
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread uses m_sink, m_recent and the ping target, so it must end before any of them go.
    m_thread.join();
    // Pings still queued go with their target.
    delete m_pingTarget;
}

std::unique_ptr<StallMeter> StallMeter::fromEnvironment()
{
    const QByteArray value = qgetenv("BRINDLE_STALL_MS");
    // An unset or empty variable means no meter and no message.
    if (value.isEmpty())
        return nullptr;
    bool number = false;
    const int ms = value.toInt(&number);
    // Text that is not a whole number, or a number of 0 or below, is reported on stderr and also
    // gives no meter.
    if (!number || ms <= 0) {
        std::fprintf(
            stderr, "brindle: BRINDLE_STALL_MS is not a number of milliseconds above 0: %s\n", value.constData());
        return nullptr;
    }
    return std::make_unique<StallMeter>(std::chrono::milliseconds(ms));
}

bool StallMeter::eventFilter(QObject* watched, QEvent* event)
{
    // Pings are never recorded, so a ping can never be named as the cause of its own delay.
    if (watched == m_pingTarget || !startsWork(event->type()))
        return false;
    Dispatch dispatch;
    dispatch.at = Clock::now();
    dispatch.type = int(event->type());
    dispatch.className = watched->metaObject()->className();
    if (const QObject* parent = watched->parent())
        dispatch.parentClassName = parent->metaObject()->className();
    dispatch.objectName = watched->objectName();
    std::lock_guard lock(m_mutex);
    // The ring overwrites its oldest entry; afterwards m_next again points at the oldest slot.
    m_recent[m_next] = std::move(dispatch);
    m_next = (m_next + 1) % kRecent;
    return false;
}

// Runs on the window thread when a queued ping gets its turn; the watcher waits for the number it
// sent.
void StallMeter::answerPing(quint64 number)
{
    {
        std::lock_guard lock(m_mutex);
        m_answered = number;
        m_answeredAt = Clock::now();
    }
    m_wake.notify_all();
}

// Walks the ring from oldest to newest, skipping empty slots and events after the answer. For
// example, with the ping sent at 100, event A at 90, event B at 130 and the answer at 400, A is
// charged 130 − 100 = 30 and B 400 − 130 = 270, so B is returned.
const StallMeter::Dispatch* StallMeter::culprit(Clock::time_point sent, Clock::time_point answered) const
{
    // Each event is charged the time from its start to the next event's (or to the answer); the one
    // running when the ping was sent counts from then on.
    const Dispatch* worst = nullptr;
    Clock::duration longest {};
    for (size_t i = 0; i < kRecent; ++i) {
        const Dispatch& at = m_recent[(m_next + i) % kRecent];
        if (!at.className || at.at > answered)
            continue;
        const Dispatch& after = m_recent[(m_next + i + 1) % kRecent];
        // The newest slot has no successor in the ring, because the next index wraps round to the
        // oldest entry.
        const bool last = i + 1 == kRecent || !after.className || after.at > answered;
        const Clock::time_point end = last ? answered : after.at;
        // Events that ended before the ping was sent played no part in this stall.
        if (end <= sent)
            continue;
        const Clock::duration took = end - std::max(at.at, sent);
        if (!worst || took > longest) {
            worst = &at;
            longest = took;
        }
    }
    return worst;
}

QString StallMeter::describe(const Dispatch& dispatch)
{
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(dispatch.type);
    // valueToKey gives null for types the enum does not name, such as the program's own user
    // types, so those are shown by number.
    QString text = (type ? QString::fromLatin1(type) : QStringLiteral("event %1").arg(dispatch.type))
        + QStringLiteral(" to ") + QString::fromLatin1(dispatch.className);
    if (!dispatch.objectName.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(dispatch.objectName);
    if (dispatch.parentClassName)
        text += QStringLiteral(" in ") + QString::fromLatin1(dispatch.parentClassName);
    return text;
}

void StallMeter::watch()
{
    quint64 number = 0;
    std::unique_lock lock(m_mutex);
    // Each round sends one ping, waits for its answer, reports if it came late, then sleeps for
    // m_interval.
    while (!m_stop) {
        const quint64 ping = ++number;
        const Clock::time_point sent = Clock::now();
        lock.unlock();
        QMetaObject::invokeMethod(
            m_pingTarget, [this, ping] { answerPing(ping); }, Qt::QueuedConnection);
        lock.lock();

        // The loop guards against spurious wakeups and wakeups for an older number; m_stop also
        // ends the wait.
        while (!m_stop && m_answered < ping)
            m_wake.wait(lock);
        if (m_stop)
            break;
        // The time measured runs from posting to answering, so time spent in the queue behind
        // other work counts too.
        if (m_answeredAt - sent >= m_threshold) {
            const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(m_answeredAt - sent);
            const Dispatch* cause = culprit(sent, m_answeredAt);
            const QString line = QStringLiteral("brindle: window thread stalled %1 ms in %2")
                                     .arg(stalled.count())
                                     .arg(cause ? describe(*cause) : QStringLiteral("no event yet"));
            // The sink runs without the mutex, so a slow sink does not block the event filter on
            // the window thread.
            lock.unlock();
            m_sink(line);
            lock.lock();
        }
        // Sleeps between pings, but a stop request ends the sleep at once.
        m_wake.wait_for(lock, m_interval, [this] { return m_stop; });
    }
}
