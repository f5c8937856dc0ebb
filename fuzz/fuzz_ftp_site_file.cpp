// The FTP site file "FtpSet.dat" from any bytes: read every site, then append one and check that the
// file still reads back as the sites before plus the new one.
#include "storage/ftp_site_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {
const QString& scratchPath()
{
    // Memory-backed where there is one: every input is written, synced and read back.
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/brindle-fuzz-XXXXXX")
                                                       : QDir::tempPath() + QStringLiteral("/brindle-fuzz-XXXXXX"));
    static const QString path = dir.filePath("FtpSet.dat");
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString& path = scratchPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    QList<TFtpSiteRecord> before;
    {
        TDQFFtpSiteFile file(path, TDQFFtpSiteFile::ModeOpen);
        if (!file.isOpen())
            __builtin_trap();
        before = file.readAllSites();
        if (file.State() != TDQFFtpSiteFile::StateValid && !before.isEmpty())
            __builtin_trap();
        // Every whole record in the stream, counted or not.
        TFtpSiteRecord r;
        if (file.SeekFirst())
            while (file.ReadNext(r))
                (void)TFtpSiteRecord::decode(r.encode().constData());

        const TFtpSiteRecord added { "n", "h", 21, "u", "p", true };
        const bool appended = file.Append(added);
        if (appended != (file.State() == TDQFFtpSiteFile::StateValid))
            __builtin_trap();
        if (!appended)
            return 0;
        before.append(added);
    }
    TDQFFtpSiteFile reread(path, TDQFFtpSiteFile::ModeOpen);
    const QList<TFtpSiteRecord> after = reread.readAllSites();
    if (reread.Header().Count != static_cast<quint32>(before.size()) || after != before)
        __builtin_trap();
    return 0;
}
