// FTP listings (MLSD and LIST in every form) from any bytes. Checked without the parser's own name
// rule: every name is a run of the input's bytes, one path component that cannot leave its folder;
// sizes are never negative but for the unknown size; the unreadable-line count and its first line agree; the report is
// one line.
#include "ftpsync/ftp_listing.h"
#include "util/native_name.h"

#include <QTimeZone>
#include <cstdint>

namespace {

bool staysInFolder(const QByteArray& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0' || c == '\r' || c == '\n')
            return false;
    return true;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());
    const qsizetype lines = bytes.count('\n') + 1;
    for (const FtpListing& listing : { parseMlsdListing(bytes), parseListListing(bytes, now) }) {
        for (const FtpListItem& item : listing.items) {
            const QByteArray name = nameToBytes(item.name);
            check(staysInFolder(name) && bytes.indexOf(name) >= 0);
            check(item.size >= 0 || item.size == FtpListItem::kUnknownSize);
        }
        for (const QString& name : listing.unsafeNames)
            check(bytes.indexOf(nameToBytes(name)) >= 0);
        check(listing.items.size() + listing.unsafeNames.size() + listing.unreadableCount <= lines);
        check((listing.unreadableCount > 0) == !listing.firstUnreadable.isEmpty());
        check(!unreadableListingReason(listing).contains(u'\n'));
    }
    return 0;
}
