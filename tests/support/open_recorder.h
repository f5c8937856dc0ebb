#pragma once
// Stands in for the desktop's default application in widget tests: while it lives, every file URL the
// program asks the desktop to open is recorded instead of opened.
#include <QList>
#include <QObject>
#include <QUrl>

class OpenRecorder : public QObject {
    Q_OBJECT
public:
    OpenRecorder();
    ~OpenRecorder() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};
