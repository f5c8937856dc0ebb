/*
 * Builds the one-line texts of failure and skip events and posts them through postText; both event
 * kinds share one text form, escaped with printableName, and their log lines share one indent.
 */
#include "engine/progress.h"

#include "util/native_name.h"

QString failureReasonText(const QString& item, const QString& reason)
{
    QString text = printableName(item);
    // With an empty reason the text is the escaped item alone, with no separator.
    if (!reason.isEmpty())
        text += QStringLiteral("：") + printableName(reason);
    return text;
}

void postFailureReason(ProgressSink* sink, Channel channel, const QString& item, const QString& reason)
{
    // Code 30 is BackupCode::ItemFailureReason; the event's number stays 0.
    postText(sink, channel, 30, failureReasonText(item, reason));
}

void postSkipNote(ProgressSink* sink, Channel channel, const QString& item, const QString& reason)
{
    postText(sink, channel, BackupCode::ItemSkipped, failureReasonText(item, reason));
}

QString failureReasonLine(const QString& text)
{
    return QStringLiteral("      ！！！出错原因：") + text;
}

QString skipNoteLine(const QString& text)
{
    return QStringLiteral("      *跳过：") + text;
}
