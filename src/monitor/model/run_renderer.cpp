// Rendering of run events into log lines, row states and pictures, balloons and run records.
#include "monitor/model/monitor_model.h"

#include "ftpsync/ftp_codes.h"
#include "util/native_name.h"

namespace {
// The separator of 34 '=' frames each run's start and end; the copy and delete rules are three
// spaces plus 37 and 38 dashes, the FTP rule one space plus 37 dashes.
const QString kSeparator(34, QLatin1Char('='));
const QString kCopyRule = QStringLiteral("   ") + QString(37, QLatin1Char('-'));
const QString kDeleteRule = QStringLiteral("   ") + QString(38, QLatin1Char('-'));
const QString kFtpRule = QStringLiteral(" ") + QString(37, QLatin1Char('-'));

// Task folders and event texts as a log line shows them: a folder name may hold any byte but "/", and a line
// feed in it would forge a log line, an escape sequence reach the terminal of "keepwell run".
QString shown(const QString& text)
{
    return printableName(text);
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + shown(text) + QLatin1Char('"');
}

bool isErrorState(qint32 state)
{
    // States 3, 4 and 5 are the failures set by codes 11 or 20, 12 and 13; once set, codes 2 and 8
    // do not overwrite them.
    return state == 3 || state == 4 || state == 5;
}
} // namespace

QString MonitorModel::now() const
{
    // The time of every head line, in 24-hour form, from m_clock.
    return m_clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void MonitorModel::addLine(const QString& line)
{
    // Each line goes to the shown lines and to m_unsavedLines, which SaveBackLog appends to
    // BackLog.txt and empties on success.
    m_logLines.append(line);
    m_unsavedLines.append(line);
    emit lineAdded(line);
}

void MonitorModel::addFailureReason(const QString& text)
{
    addLine(failureReasonLine(text));
}

void MonitorModel::addSkipNote(const QString& text)
{
    addLine(skipNoteLine(text));
}

void MonitorModel::setRowState(int row, qint32 state, int picture)
{
    // No range check: every caller passes a row it has already tested to be 0 or more.
    m_rows[row].task.RunState = state;
    m_rows[row].picture = picture;
    emit rowChanged(row);
}

void MonitorModel::endOfRun()
{
    // An end with no counted start leaves the count at 0 and still leads to a save.
    if (m_activeRunCount > 0)
        --m_activeRunCount;
    // Only the last of several overlapping runs saves the log and, with the window shown, reloads
    // the records; earlier ends save nothing.
    if (m_activeRunCount == 0) {
        SaveBackLog();
        if (m_windowVisible)
            LoadRecordList();
    }
}

void MonitorModel::render(const ProgressEvent& event)
{
    // Any channel other than Backup is rendered as FTP.
    if (event.channel == Channel::Backup)
        renderBackup(event);
    else
        renderFtp(event);
}

void MonitorModel::renderBackup(const ProgressEvent& e)
{
    // These codes only add a line built from e.text and need no row; for every other code e.number
    // is taken as the task id.
    const int row = (e.code == 4 || e.code == 5 || e.code == 6 || e.code == 7 || e.code == 9 || e.code == 10
                        || e.code == 16 || e.code == 18 || e.code == 19 || e.code == 21)
        ? -1
        : rowOfTask(static_cast<qint32>(e.number));
    const QString id = QString::number(e.number);
    const QString head = QStringLiteral("[ID:") + id + QLatin1Char(']') + now();
    // task points into m_rows, so reads through it see what setRowState changed earlier in this
    // call; nothing here adds or removes rows.
    const BackupTask* task = row >= 0 ? &m_rows[row].task : nullptr;
    const QString source = task ? shown(task->sourceFolder) : QString();
    const QString both
        = task ? shown(task->sourceFolder) + QStringLiteral("--->") + shown(task->destFolder) : QString();

    switch (e.code) {
    case 1:
    case 14:
        // The first start while no run is counted reloads the shown lines from BackLog.txt as it
        // is now, with unsaved lines after them.
        if (m_activeRunCount == 0)
            LoadBackLog();
        // Counted even when the task has no row, so its end event (8, 15 or 204) balances it.
        ++m_activeRunCount;
        if (row >= 0) {
            setRowState(row, 1, RowPicture::Running);
            addLine(kSeparator);
            addLine(head + (e.code == 1 ? QStringLiteral("[开始备份]") : QStringLiteral("[开始压缩备份]")) + both);
        }
        break;
    case 2:
        if (row < 0)
            break;
        // A failure state from an earlier code stays; only a clean run becomes state 2.
        if (!isErrorState(task->RunState))
            m_rows[row].task.RunState = 2;
        // State 3 gives the copy-error line, state 5 the source-folder one; any other state is a
        // finished copy with the CopyDone picture.
        if (task->RunState == 3) {
            const QString title = head + QStringLiteral("[备份出错]");
            addLine(title + both);
            addLine(kSeparator);
            emit balloon(title, both);
        } else if (task->RunState == 5) {
            const QString title = head + QStringLiteral("[源目录出错]");
            addLine(title + source);
            emit balloon(title, QStringLiteral("没有发现源目录[") + source + QLatin1Char(']'));
            addLine(kSeparator);
        } else {
            m_rows[row].picture = RowPicture::CopyDone;
            const QString title = head + QStringLiteral("[备份完成]");
            addLine(title + both);
            addLine(kSeparator);
            emit balloon(title, both);
        }
        emit rowChanged(row);
        // LogBackupRecord turns state 3 or 5 into a copy-failure record, anything else into a done
        // record.
        LogBackupRecord(m_rows[row].task);
        break;
    case 4:
        addLine(QStringLiteral("      *备份中：备份文件") + quoted(e.text) + QStringLiteral("！"));
        break;
    case 5:
        addLine(QStringLiteral("   -->删除中：删除原目录") + quoted(e.text) + QStringLiteral("中的文件完成！"));
        addLine(kDeleteRule);
        break;
    case 6:
        addLine(QStringLiteral("      *删除中：删除文件") + quoted(e.text) + QStringLiteral("！"));
        break;
    case 7:
        addLine(QStringLiteral("   -->备份中：备份目录") + quoted(e.text) + QStringLiteral("完成！"));
        addLine(kCopyRule);
        break;
    case 8: {
        bool failed = false;
        if (row >= 0) {
            // A clean run goes back to state 0 and the Idle picture; a failed one keeps both, and
            // failed is read after that step.
            if (!isErrorState(task->RunState))
                setRowState(row, 0, RowPicture::Idle);
            failed = isErrorState(task->RunState);
            // The delete summary only appears for a task with a DeleteMode; state 4 titles it as a
            // failed delete, and LogDeleteRecord likewise writes nothing when DeleteMode is 0.
            if (task->DeleteMode != 0) {
                const QString title
                    = head + (task->RunState == 4 ? QStringLiteral("[删除出错]") : QStringLiteral("[删除完成]"));
                addLine(title + source);
                addLine(kSeparator);
                emit balloon(title, source);
            }
            LogDeleteRecord(m_rows[row].task);
        }
        // endOfRun runs whether or not the task has a row, and before runEnded, so listeners hear
        // of the end after the save attempt.
        endOfRun();
        emit runEnded(static_cast<qint32>(e.number), failed);
        break;
    }
    case 9:
        addLine(QStringLiteral("   ！！！备份出错：备份目录") + quoted(e.text) + QStringLiteral("时出错！"));
        addLine(kCopyRule);
        break;
    case 10:
        addLine(QStringLiteral("   ！！！删除出错：删除原目录") + quoted(e.text) + QStringLiteral("中的文件时出错！"));
        addLine(kDeleteRule);
        break;
    case 11:
    // Codes 11 and 20 both mark a copy failure.
    case 20:
        if (row >= 0)
            setRowState(row, 3, RowPicture::Failed);
        break;
    case 12:
        if (row >= 0)
            setRowState(row, 4, RowPicture::DeleteFailed);
        break;
    case 13:
        if (row >= 0) {
            setRowState(row, 5, RowPicture::Failed);
            addLine(QStringLiteral("   ！！！源目录错误：没有发现源目录[") + source + QStringLiteral("]，请确认！"));
        }
        break;
    case 15: {
        bool failed = false;
        if (row >= 0) {
            // Only state 3 counts as failed here; on success the picture goes to Idle but RunState
            // is left as it was, unlike code 8.
            failed = task->RunState == 3;
            if (failed) {
                const QString title = head + QStringLiteral("[压缩备份出错]");
                addLine(title + both);
                addLine(kSeparator);
                emit balloon(title, both);
            } else {
                m_rows[row].picture = RowPicture::Idle;
                emit rowChanged(row);
                const QString title = head + QStringLiteral("[压缩备份完成]");
                addLine(title + both);
                addLine(kSeparator);
                emit balloon(title, both);
            }
            LogBackupRecord(m_rows[row].task);
        }
        endOfRun();
        emit runEnded(static_cast<qint32>(e.number), failed);
        break;
    }
    case 16:
        addLine(QStringLiteral("      *压缩文件") + quoted(e.text) + QStringLiteral("！完成"));
        break;
    case 18:
        addLine(QStringLiteral("    *删除旧压缩文件") + quoted(e.text) + QStringLiteral("！"));
        break;
    case 19:
        addLine(QStringLiteral("    *建立压缩文件") + quoted(e.text) + QStringLiteral("！"));
        break;
    case 21:
        addLine(QStringLiteral("      *压缩文件") + quoted(e.text) + QStringLiteral("错误!!"));
        break;
    // Failure reasons and skip notes get the line formats of failureReasonLine and skipNoteLine.
    case BackupCode::ItemFailureReason:
        addFailureReason(e.text);
        break;
    case BackupCode::ItemSkipped:
        addSkipNote(e.text);
        break;
    // Unknown codes add nothing.
    default:
        break;
    }
}

void MonitorModel::renderFtp(const ProgressEvent& e)
{
    // Every text line of the FTP channel wraps the shown event text between two fixed UTF-8
    // fragments.
    const auto textLine = [&](const char* before, const char* after) {
        addLine(QString::fromUtf8(before) + shown(e.text) + QString::fromUtf8(after));
    };
    switch (e.code) {
    // With a row the task is marked failed; without one a line about a broken connection is logged
    // instead.
    case 1: {
        const int row = rowOfTask(static_cast<qint32>(e.number));
        if (row >= 0)
            setRowState(row, 3, RowPicture::Failed);
        else
            addLine(QStringLiteral("****连接意外中断****！！"));
        break;
    }
    case 2:
        textLine("   正在传输文件【", "】...");
        break;
    case 3:
        textLine("   文件【", "】传输结束！");
        break;
    case 101:
        textLine("  比较远程目录【", "】...");
        break;
    case 102:
        textLine("  FTP服务器创建目录【", "】...");
        break;
    case 103:
        textLine("  查询远程目录【", "】...");
        break;
    case 104:
        textLine("  开始上传目录【", "】...");
        break;
    case 105:
        textLine("  完成目录【", "】上传");
        addLine(kFtpRule);
        break;
    case 106:
        textLine("  同步更新目录【", "】...");
        break;
    case 107:
        textLine("  同步更新目录【", "】完成");
        break;
    case 108:
        textLine("  本地创建目录【", "】...");
        break;
    case 109:
        textLine("  开始下载目录【", "】...");
        break;
    case 110:
        textLine("  完成目录【", "】下载");
        addLine(kFtpRule);
        break;
    case 501:
        textLine("   ****文件【", "】传输出错****！");
        break;
    case FtpCode::ItemFailureReason:
        addFailureReason(e.text);
        break;
    case FtpCode::ItemSkipped:
        addSkipNote(e.text);
        break;
    // Marks the task failed without adding a line.
    case 503: {
        const int row = rowOfTask(static_cast<qint32>(e.number));
        if (row >= 0)
            setRowState(row, 3, RowPicture::Failed);
        break;
    }
    // Counted like backup codes 1 and 14, so that code 204 balances it.
    case 203: {
        if (m_activeRunCount == 0)
            LoadBackLog();
        ++m_activeRunCount;
        const int row = rowOfTask(static_cast<qint32>(e.number));
        if (row >= 0) {
            setRowState(row, 1, RowPicture::Running);
            const BackupTask& task = m_rows[row].task;
            addLine(kSeparator);
            addLine(QStringLiteral("[ID:") + QString::number(e.number) + QLatin1Char(']') + now()
                + QStringLiteral("[开始FTP传输]") + shown(task.sourceFolder) + QStringLiteral("--->")
                + shown(task.destFolder));
        }
        break;
    }
    case 204: {
        bool failed = false;
        const int row = rowOfTask(static_cast<qint32>(e.number));
        if (row >= 0) {
            const BackupTask& task = m_rows[row].task;
            // An FTP run counts as failed only in state 3, which codes 1 and 503 set; on success
            // only the picture is reset.
            failed = task.RunState == 3;
            const QString both = shown(task.sourceFolder) + QStringLiteral("--->") + shown(task.destFolder);
            const QString title = QStringLiteral("[ID:") + QString::number(e.number) + QLatin1Char(']') + now()
                + (failed ? QStringLiteral("[FTP传输出错]") : QStringLiteral("[FTP传输完成]"));
            if (!failed) {
                m_rows[row].picture = RowPicture::Idle;
                emit rowChanged(row);
            }
            addLine(title + both);
            addLine(kSeparator);
            emit balloon(title, both);
            // The record's result follows RunState as for a backup run: 3 or 5 make it a copy
            // failure.
            LogBackupRecord(task);
        }
        endOfRun();
        emit runEnded(static_cast<qint32>(e.number), failed);
        break;
    }
    default:
        break;
    }
}
