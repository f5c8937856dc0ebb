// The FTP site file "FtpSet.dat" from any bytes: read every site, then append one and check that the
// file still reads back as the sites before plus the new one.
#include "fuzz_support.h"
#include "storage/ftp_site_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeScratchFile(QStringLiteral("FtpSet.dat"), data, size);

    QList<FtpSite> before;
    {
        FtpSiteFile file(path, FtpSiteFile::ModeOpen);
        if (!file.isOpen())
            __builtin_trap();
        before = file.readAllSites();
        if (file.State() != FtpSiteFile::StateValid && !before.isEmpty())
            __builtin_trap();
        // Every whole record in the stream, counted or not.
        FtpSite r;
        if (file.SeekFirst())
            while (file.ReadNext(r))
                (void)FtpSite::decode(r.encode().constData());

        const FtpSite added { "n", "h", 21, "u", "p", true };
        const bool appended = file.Append(added);
        if (appended != (file.State() == FtpSiteFile::StateValid))
            __builtin_trap();
        if (!appended)
            return 0;
        before.append(added);
    }
    FtpSiteFile reread(path, FtpSiteFile::ModeOpen);
    const QList<FtpSite> after = reread.readAllSites();
    if (reread.Header().Count != static_cast<quint32>(before.size()) || after != before)
        __builtin_trap();
    return 0;
}
