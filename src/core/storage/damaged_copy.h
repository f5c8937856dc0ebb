#pragma once
// A damaged data file is copied aside before anything may replace it, so nothing the user had is lost.
#include <QDateTime>
#include <QString>

struct DamagedCopy {
    QString path; // the copy, when made
    QString error; // why it could not be made; empty on success
    bool ok() const { return error.isEmpty(); }
};

// The name of the copy: "<path>.damaged-<yyyymmdd-hhmmss>" of the given local time.
QString damagedCopyName(const QString& path, const QDateTime& time);

// Copies the file at path to damagedCopyName(path, now), owner-only (such files may hold passwords).
// A copy of that name that exists already gets "-2", "-3"… after it; one with the same bytes is reused.
DamagedCopy keepDamagedCopy(const QString& path, const QDateTime& now = QDateTime::currentDateTime());
