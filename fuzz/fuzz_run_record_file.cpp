// The run-record file "BackRec.dat" from any bytes: read every record, then append one and check that
// the file still reads back as the records before plus the new one.
#include "fuzz_support.h"
#include "storage/run_record_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeScratchFile(QStringLiteral("BackRec.dat"), data, size);

    QList<RunRecord> before;
    {
        RunRecordFile file(path, RunRecordFile::OpenReadWrite);
        if (!file.isOpen())
            __builtin_trap();
        before = file.readAllRecords();
        const qint64 count = file.header().count;
        RunRecord r;
        for (const qint64 index : { qint64(-1), qint64(0), count - 1, count, count + 1, qint64(before.size()) }) {
            const int got = file.ReadRecordAt(static_cast<int>(std::clamp<qint64>(index, INT_MIN, INT_MAX)), r);
            if (got < -1 || got > RunRecord::kSize)
                __builtin_trap();
        }
        // Re-encoding what was read stays inside its fields.
        for (const RunRecord& rec : before)
            (void)RunRecord::decode(rec.encode().constData());

        const RunRecord added { 1, RunRecord::ResultCopyDone, "/d", "/s",
            QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)) };
        const bool appended = file.AppendRecord(added);
        if (appended != (file.formatFlag() == 0))
            __builtin_trap();
        if (!appended)
            return 0;
        before.append(added);
    }
    RunRecordFile reread(path, RunRecordFile::OpenRead);
    if (reread.formatFlag() != 0 || reread.header().count != before.size())
        __builtin_trap();
    const QList<RunRecord> after = reread.readAllRecords();
    if (after != before)
        __builtin_trap();
    return 0;
}
