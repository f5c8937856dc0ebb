// The run log (BackLog.txt, GBK, CR LF) and the run records (BackRec.dat) of the monitor.
#include "monitor/model/monitor_model.h"

#include "storage/atomic_save.h"
#include "util/gbk.h"

#include <QFile>
#include <QFileInfo>

void MonitorModel::LoadBackLog()
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return; // no log yet: the memo stays as it is
    QString text = fromGbk(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    m_memo = lines;
    emit memoReset();
}

bool MonitorModel::SaveBackLog()
{
    if (m_memo.size() > kLogLineLimit) {
        m_memo.remove(0, m_memo.size() - kLogLineLimit);
        emit memoReset();
    }
    QByteArray data;
    for (const QString& line : std::as_const(m_memo)) {
        data += toGbk(line);
        data += "\r\n";
    }
    const bool ok = !saveFileAtomically(logFilePath(), data).has_value();
    if (!m_windowVisible)
        emptyMemo();
    return ok;
}

void MonitorModel::clearLog()
{
    m_memo.clear();
    emit memoReset();
    SaveBackLog();
}

void MonitorModel::emptyMemo()
{
    m_memo.clear();
    emit memoReset();
}

void MonitorModel::appendRecord(const DQFBackupData& task, qint32 result)
{
    const QString path = recordFilePath();
    BackupRecData record;
    record.TaskId = task.TaskId;
    record.result = result;
    record.destFolder = task.destFolder;
    record.sourceFolder = task.sourceFolder;
    record.time = m_clock();
    {
        TBackupRecFile file(path, QFileInfo::exists(path) ? TBackupRecFile::OpenReadWrite : TBackupRecFile::OpenCreate);
        if (file.isOpen() && file.formatFlag() != -1) {
            file.AppendRecord(record);
            return;
        }
    }
    // A file of another format is replaced by a new, empty one.
    TBackupRecFile fresh(path, TBackupRecFile::OpenCreate);
    if (fresh.isOpen())
        fresh.AppendRecord(record);
}

void MonitorModel::LogBackupRecord(const DQFBackupData& task)
{
    const bool failed = task.RunState == 3 || task.RunState == 5;
    appendRecord(task, failed ? BackupRecData::ResultCopyFailed : BackupRecData::ResultCopyDone);
}

void MonitorModel::LogDeleteRecord(const DQFBackupData& task)
{
    if (task.DeleteMode == 0)
        return;
    appendRecord(task, task.RunState == 4 ? BackupRecData::ResultDeleteFailed : BackupRecData::ResultDeleteDone);
}

void MonitorModel::LoadRecordList()
{
    const QString path = recordFilePath();
    m_records.clear();
    TBackupRecFile file(path, QFileInfo::exists(path) ? TBackupRecFile::OpenRead : TBackupRecFile::OpenCreate);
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
    QFile::remove(recordFilePath());
    clearRecordList();
}
