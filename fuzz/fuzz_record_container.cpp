// The record file container and the random record text on any file contents.
#include "fuzz_support.h"
#include "storage/record_container.h"
#include "util/error_report.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Installs a reporter that drops every text, once per process, so errors reported on damaged
    // inputs are not printed on every run.
    static const bool quiet = [] {
        setErrorReporter([](const QString&) {});
        return true;
    }();
    (void)quiet;
    const QString path = writeScratchFile(QStringLiteral("input.dat"), data, size);
    {
        bool ok = false;
        RecordContainer container(path, ok, 0);
        if (ok) {
            container.ReadHeader();
            QByteArray record;
            // Ids past the end and a negative one are probed too; a record is read only where the
            // position was accepted.
            for (const qint32 id : { 0, 1, 2, 3, 7, 1000, -1 }) {
                if (container.SetCurrentPos(id))
                    container.Read(record);
            }
            container.MovePos(-1);
            // The read below runs whatever these relative moves did.
            container.MovePos(2);
            container.Read(record);
            SegmentEntry entry;
            container.ReadSegmentEntry(3, entry);
        }
    }
    (void)RandomRecordText(path);
    return 0;
}
