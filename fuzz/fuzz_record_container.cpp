// The record file container and the random record text on any file contents.
#include "storage/record_container.h"
#include "util/error_report.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setErrorReporter([](const QString&) {});
        return true;
    }();
    (void)quiet;
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/fuzz_record_container-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("input.dat"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    {
        bool ok = false;
        tnqdata container(path, ok, 0);
        if (ok) {
            container.ReadHeader();
            QByteArray record;
            for (const qint32 id : { 0, 1, 2, 3, 7, 1000, -1 }) {
                if (container.SetCurrentPos(id))
                    container.Read(record);
            }
            container.MovePos(-1);
            container.MovePos(2);
            container.Read(record);
            TnqSegmentEntry entry;
            container.ReadSegmentEntry(3, entry);
        }
    }
    (void)RandomRecordText(path);
    return 0;
}
