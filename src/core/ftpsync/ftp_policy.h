#pragma once
// Conflict policies of FTP transfers and the time-stamped names two of them give a file.
#include <QDateTime>
#include <QString>

// What happens when the target already has a file of that name.
enum FtpPolicy : int {
    ftpOverwrite = 0, // the target file is overwritten
    ftpRenameExisting = 1, // the existing target file takes its stamped name first
    ftpRenameNew = 2, // the file is transferred under its stamped name; the existing one stays
};

inline bool isFtpPolicy(int value)
{
    return value >= ftpOverwrite && value <= ftpRenameNew;
}

enum class FtpStampFormat {
    Seconds, // "_yy-mm-dd-hhnnss."
    ShortMinutes, // "_yy-mm-dd-hhnss.": the minute without its leading zero (file-list upload, policy 1 fixed)
};

// The stamp for a local time, e.g. "_08-05-12-153007." for 2008-05-12 15:30:07.
QString FtpTimeStamp(const QDateTime& localTime, FtpStampFormat format = FtpStampFormat::Seconds);

// The name split at its last "." (the first character never counts), the stamp put between:
// report.txt becomes report_08-05-12-153007.txt, README becomes README_08-05-12-153007.
QString StampedName(const QString& name, const QDateTime& localTime, FtpStampFormat format = FtpStampFormat::Seconds);
