// The run log (BackLog.txt, GBK, CR LF) and the run records (BackRec.dat) of the monitor.
#include "monitor/model/monitor_model.h"

#include "storage/atomic_save.h"
#include "storage/data_lock.h"
#include "util/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {
// The lines of BackLog.txt; a missing file has none. False (and error) when it cannot be read.
bool readLogLines(const QString& path, QStringList& lines, QString& error)
{
    lines.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QString text = fromGbk(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

std::optional<QString> writeLogLines(const QString& path, const QStringList& lines)
{
    QByteArray data;
    for (const QString& line : lines) {
        data += toGbk(line);
        data += "\r\n";
    }
    if (const auto error = saveFileAtomically(path, data))
        return QStringLiteral("%1: %2").arg(path, *error);
    return std::nullopt;
}
} // namespace

void MonitorModel::reportSaveFailure(const QString& text)
{
    // A log line too, so the failure is in the log the user reads (it is saved with the next lines).
    addFailureReason(text);
    emit saveFailed(text);
}

void MonitorModel::LoadBackLog()
{
    QStringList lines;
    QString error;
    if (!QFileInfo::exists(logFilePath()) || !readLogLines(logFilePath(), lines, error))
        return; // no log yet: the log lines stay as they are
    // Lines not yet saved stay after the file's.
    m_logLines = lines + m_unsavedLines;
    emit logReset();
}

bool MonitorModel::SaveBackLog()
{
    const QString path = logFilePath();
    QStringList lines;
    QString error;
    {
        const DataFileLock lock(folderOfFile(path));
        if (readLogLines(path, lines, error)) {
            lines += m_unsavedLines;
            if (lines.size() > kLogLineLimit)
                lines.remove(0, lines.size() - kLogLineLimit);
            if (const auto failed = writeLogLines(path, lines))
                error = *failed;
        }
    }
    if (!error.isEmpty()) {
        reportSaveFailure(error);
        if (!m_windowVisible)
            clearLogLines(); // the lines wait in m_unsavedLines for the next save
        return false;
    }
    m_unsavedLines.clear();
    if (!m_windowVisible) {
        clearLogLines();
    } else if (lines != m_logLines) {
        m_logLines = lines;
        emit logReset();
    }
    return true;
}

bool MonitorModel::clearLog()
{
    m_logLines.clear();
    m_unsavedLines.clear();
    emit logReset();
    std::optional<QString> error;
    {
        const DataFileLock lock(folderOfFile(logFilePath()));
        error = writeLogLines(logFilePath(), {});
    }
    if (error) {
        reportSaveFailure(*error);
        return false;
    }
    return true;
}

void MonitorModel::clearLogLines()
{
    m_logLines.clear();
    emit logReset();
}

std::optional<QString> MonitorModel::recordFileDamage()
{
    const QString path = recordFilePath();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    RunRecordFile file(path, RunRecordFile::OpenRead);
    if (!file.isOpen())
        return std::nullopt;
    if (file.formatFlag() == -1)
        return QStringLiteral("BackRec.dat: not a run-record file");
    const qint64 whole = std::max<qint64>(0, (QFileInfo(path).size() - RunRecordFile::kHeaderSize) / RunRecord::kSize);
    const qint32 count = file.header().count;
    if (count < 0 || count > whole)
        return QStringLiteral("BackRec.dat: header says %1 records, file holds %2 whole records").arg(count).arg(whole);
    return std::nullopt;
}

void MonitorModel::appendRecord(const BackupTask& task, qint32 result)
{
    const QString path = recordFilePath();
    RunRecord record;
    record.TaskId = task.TaskId;
    record.result = result;
    record.destFolder = task.destFolder;
    record.sourceFolder = task.sourceFolder;
    record.time = m_clock();

    const DataFileLock lock(folderOfFile(path));
    if (recordFileDamage()) {
        // Whatever the damaged file still holds is kept aside before a record goes in.
        const DamagedCopy copy = keepDamagedCopy(path, m_clock());
        if (!copy.ok()) {
            reportSaveFailure(copy.error);
            return;
        }
    }
    const bool exists = QFileInfo::exists(path);
    {
        RunRecordFile file(path, exists ? RunRecordFile::OpenReadWrite : RunRecordFile::OpenCreate);
        if (!file.isOpen()) {
            reportSaveFailure(file.errorText());
            return;
        }
        if (file.formatFlag() != -1) {
            if (!file.AppendRecord(record))
                reportSaveFailure(file.errorText());
            return;
        }
    }
    // A file of another format starts again, empty.
    RunRecordFile fresh(path, RunRecordFile::OpenCreate);
    if (!fresh.isOpen() || !fresh.AppendRecord(record))
        reportSaveFailure(fresh.errorText());
}

void MonitorModel::LogBackupRecord(const BackupTask& task)
{
    const bool failed = task.RunState == 3 || task.RunState == 5;
    appendRecord(task, failed ? RunRecord::ResultCopyFailed : RunRecord::ResultCopyDone);
}

void MonitorModel::LogDeleteRecord(const BackupTask& task)
{
    if (task.DeleteMode == 0)
        return;
    appendRecord(task, task.RunState == 4 ? RunRecord::ResultDeleteFailed : RunRecord::ResultDeleteDone);
}

void MonitorModel::LoadRecordList()
{
    const QString path = recordFilePath();
    m_records.clear();
    if (!QFileInfo::exists(path)) {
        // Created under the lock: a record another process appends meanwhile is not truncated away.
        const DataFileLock lock(folderOfFile(path));
        if (!QFileInfo::exists(path))
            RunRecordFile(path, RunRecordFile::OpenCreate);
    }
    RunRecordFile file(path, RunRecordFile::OpenRead);
    if (file.isOpen())
        m_records = file.readAllRecords();
    emit recordsChanged();
}

void MonitorModel::clearRecordList()
{
    m_records.clear();
    emit recordsChanged();
}

void MonitorModel::clearRecords()
{
    {
        const DataFileLock lock(folderOfFile(recordFilePath())); // never in the middle of an append
        QFile::remove(recordFilePath());
    }
    clearRecordList();
}
