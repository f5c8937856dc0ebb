// FTP listings (MLSD and LIST, Unix and DOS forms) from any bytes: no entry may carry a name that
// could leave its folder, and no size may be negative.
#include "ftpsync/ftp_listing.h"

#include <QTimeZone>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());
    for (const QList<FtpListItem>& items : { parseMlsdListing(bytes), parseListListing(bytes, now) }) {
        for (const FtpListItem& item : items) {
            if (!isSafeFtpName(item.name) || item.size < 0)
                __builtin_trap();
        }
    }
    return 0;
}
