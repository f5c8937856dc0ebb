#include "ftpsync/ftp_policy.h"

#include "util/strings.h"

QString FtpTimeStamp(const QDateTime& localTime, FtpStampFormat format)
{
    const QString pattern
        = format == FtpStampFormat::Seconds ? QStringLiteral("_yy-MM-dd-HHmmss.") : QStringLiteral("_yy-MM-dd-HHmss.");
    return localTime.toString(pattern);
}

QString StampedName(const QString& name, const QDateTime& localTime, FtpStampFormat format)
{
    // A one-character name keeps itself as the head, so it is never lost from its stamped name.
    const QString head = name.size() < 2 ? name : SplitAtLast(name, u'.', true);
    const QString tail = name.size() < 2 ? QString() : SplitAtLast(name, u'.', false);
    return head + FtpTimeStamp(localTime, format) + tail;
}
