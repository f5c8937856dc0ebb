#include "ftp_event_relay.h"

#include <QMetaType>

FtpEventRelay::FtpEventRelay(QObject* parent)
    : QObject(parent)
{
    // Receivers on other threads get the event through a queued connection.
    qRegisterMetaType<ProgressEvent>("ProgressEvent");
}

void FtpEventRelay::post(ProgressEvent event)
{
    // One queue per receiving thread keeps the events of all workers in the order they were posted; an event
    // posted on the relay's own thread is queued too, so it never overtakes one already waiting.
    QMetaObject::invokeMethod(
        this, [this, e = std::move(event)] { emit ftpEvent(e); }, Qt::QueuedConnection);
}
