#pragma once
// FtpEventRelay: the sink FTP workers post to in brindle. Events are handed to the relay's own (GUI) thread
// and emitted there one by one, in the order they were posted.
#include "engine/progress.h"

#include <QObject>

class FtpEventRelay : public QObject, public ProgressSink {
    Q_OBJECT
public:
    explicit FtpEventRelay(QObject* parent = nullptr);

    // Any thread; never blocks. The relay must outlive every worker that posts to it.
    void post(ProgressEvent event) override;

signals:
    // On the relay's thread, once per posted event.
    void ftpEvent(const ProgressEvent& event);
};
