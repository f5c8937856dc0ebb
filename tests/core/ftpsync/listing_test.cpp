// Listing parser, stamped names and working-list entries: no server needed, except for the raw
// listings sent over a real connection at the end.
#include "ftp_test_server.h"
#include "ftpsync/ftp_client.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_listing.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QTimeZone>
#include <gtest/gtest.h>

// googletest calls a PrintTo overload for a type when it prints a failed comparison. Without this
// one, a mismatched FtpListTime would be shown as raw bytes instead of its ISO date and time, its
// base and its precision as a number.
void PrintTo(const FtpListTime& t, std::ostream* out)
{
    *out << t.date.toString(Qt::ISODate).toStdString() << ' ' << t.time.toString(Qt::ISODate).toStdString()
         << (t.base == FtpTimeBase::Utc ? " UTC" : " server") << " precision " << static_cast<int>(t.precision);
}

namespace {

// Fixes the moment in UTC, so expected values do not depend on the zone of the machine running the
// tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A listed time: the server's wall clock (LIST) to the minute unless told otherwise.
FtpListTime at(int y, int mo, int d, int h, int mi, FtpTimePrecision p = FtpTimePrecision::Minute,
    FtpTimeBase base = FtpTimeBase::ServerLocal, int s = 0)
{
    // The aggregate order is date, time, base, precision. Seconds stay 0 unless given, which is
    // how a LIST time to the minute carries no seconds.
    return { QDate(y, mo, d), QTime(h, mi, s), base, p };
}
// A date with no clock, as ls prints for older files that show a year in place of the time. The
// time is midnight at Day precision.
FtpListTime day(int y, int mo, int d)
{
    return at(y, mo, d, 0, 0, FtpTimePrecision::Day);
}
// A moment to the second in UTC: the shape expected from MLSD modify facts, EPLF times and
// full-iso lines that carry a zone.
FtpListTime utcAt(int y, int mo, int d, int h, int mi, int s)
{
    return at(y, mo, d, h, mi, FtpTimePrecision::Second, FtpTimeBase::Utc, s);
}

// The four outcomes one line can have. Skipped is a recognised non-entry that is neither kept nor
// counted. Unsafe puts the name into unsafeNames. Unreadable raises unreadableCount and fills
// firstUnreadable.
enum class Expect { Entry, Skipped, Unsafe, Unreadable };

// One listing line with its expected outcome. Only Entry cases set the fields after expect; the
// other helpers leave them at their defaults, which expectLines never reads for those outcomes.
struct ListCase {
    const char* line;
    Expect expect;
    const char* name = nullptr; // the name's bytes as the server sent them
    FtpItemKind kind = FtpItemKind::File;
    qint64 size = 0;
    FtpListTime modified = {};
};

// Builds an Entry case; file() below is the same with the kind fixed to File.
ListCase entry(const char* line, const char* name, FtpItemKind kind, qint64 size, FtpListTime modified)
{
    return { line, Expect::Entry, name, kind, size, modified };
}
ListCase file(const char* line, const char* name, qint64 size, FtpListTime modified)
{
    return entry(line, name, FtpItemKind::File, size, modified);
}
// Like unsafe() and unreadable(), this leaves name null. expectLines dereferences name only for
// Entry cases.
ListCase skipped(const char* line)
{
    return { line, Expect::Skipped };
}
ListCase unsafe(const char* line)
{
    return { line, Expect::Unsafe };
}
ListCase unreadable(const char* line)
{
    return { line, Expect::Unreadable };
}

// The parser resolves yearless LIST dates against this moment, 2024-03-10 12:00 UTC. So "Mar 05"
// lands in 2024, while "Dec 24" would lie in the future and falls back to 2023.
const QDateTime kNow = utc(2024, 3, 10, 12, 0);

// Each line alone, as the last line of a listing that ends its lines with CR LF.
void expectLines(const std::vector<ListCase>& cases)
{
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The CR LF turns each case into a complete one-line listing, so the line is read as the
        // last line of a real listing would be.
        const FtpListing listing = parseListListing(QByteArray(c.line) + "\r\n", kNow);
        switch (c.expect) {
        case Expect::Entry:
            // Streaming firstUnreadable shows, on failure, that the line was rejected rather than
            // missing.
            EXPECT_EQ(listing.items.size(), 1) << listing.firstUnreadable.toStdString();
            // Stops before indexing items[0] on an empty list, which would otherwise abort the
            // loop.
            if (listing.items.size() != 1)
                continue;
            // Names are compared as bytes through nameToBytes, so names kept in the server's own
            // non-UTF-8 bytes are checked exactly.
            EXPECT_EQ(nameToBytes(listing.items[0].name), QByteArray(c.name));
            EXPECT_EQ(listing.items[0].kind, c.kind);
            EXPECT_EQ(listing.items[0].size, c.size);
            EXPECT_EQ(listing.items[0].modified, c.modified);
            break;
        case Expect::Skipped:
        case Expect::Unsafe:
            // value(0) yields a default item on an empty list instead of indexing past the end, so
            // the failure message can always be built.
            EXPECT_TRUE(listing.items.isEmpty()) << listing.items.value(0).name.toStdString();
            // Skipped and Unsafe both produce no item. They differ only in whether the name is
            // recorded in unsafeNames.
            EXPECT_EQ(listing.unsafeNames.size(), c.expect == Expect::Unsafe ? 1 : 0);
            break;
        case Expect::Unreadable:
            EXPECT_TRUE(listing.items.isEmpty()) << listing.items.value(0).name.toStdString();
            EXPECT_EQ(listing.unreadableCount, 1);
            // The whole rejected line, not only its name, is what firstUnreadable must hold.
            EXPECT_EQ(listing.firstUnreadable, nameFromBytes(c.line));
            break;
        }
        // Every case that is not Unreadable must leave the count at zero, so a skipped or unsafe
        // line is never also counted as unreadable.
        if (c.expect != Expect::Unreadable)
            EXPECT_EQ(listing.unreadableCount, 0) << listing.firstUnreadable.toStdString();
    }
}

} // namespace

// Month names in many languages and encodings. A date without a year takes kNow's year unless that
// would put it after kNow; for example, Dec 24 18:00 becomes 2023-12-24.
TEST(FtpListing, ReadsUnixLinesInTheServersLanguage)
{
    using K = FtpItemKind;
    // Each case is parsed alone against kNow. Every yearless case therefore resolves to 2024 when
    // its date is on or before March 10 and to 2023 otherwise, as with 12月10日 and Mar 12 3:33.
    expectLines({
        // Without a year: this year, or last year when the date would lie in the future.
        file("-rw-r--r--   1 owner    group        1234 Mar 05 09:15 report.txt", "report.txt", 1234,
            at(2024, 3, 5, 9, 15)),
        file(
            "-rw-r--r--   1 owner    group          10 Dec 24 18:00 gift.txt", "gift.txt", 10, at(2023, 12, 24, 18, 0)),
        // With a year; a name with inner and trailing spaces kept whole; no group column; 64-bit sizes.
        entry("drwxr-xr-x   2 owner    group        4096 Jan 05  2020 old  folder ", "old  folder ", K::Folder, 4096,
            day(2020, 1, 5)),
        file("-rw-r--r-- 1 ftp 5000000000 Feb 29  2020 big.iso", "big.iso", 5000000000LL, day(2020, 2, 29)),
        // Chinese, Japanese and Korean months, in UTF-8 and, from servers in a GBK locale, as raw bytes.
        file("-rw-r--r--    1 user     group        1024 3月  2 10:15 报告.txt", "报告.txt", 1024,
            at(2024, 3, 2, 10, 15)),
        entry("drwxr-xr-x    2 user     group        4096 12月 31  2023 归档", "归档", K::Folder, 4096,
            day(2023, 12, 31)),
        file("-rw-r--r--    1 user     group           7 3\xd4\xc2  2 10:15 \xb1\xa8\xb8\xe6.txt",
            "\xb1\xa8\xb8\xe6.txt", 7, at(2024, 3, 2, 10, 15)),
        file("-rw-r--r--   1 user  staff   20480  8月 17日 20:10 データ.csv", "データ.csv", 20480,
            at(2023, 8, 17, 20, 10)),
        file("-rw-r--r--   1 user  staff   20480 2020年  3月  2日 古い.csv", "古い.csv", 20480, day(2020, 3, 2)),
        file("-rw-r--r-- 1 user user 512  3월  2 09:05 문서.hwp", "문서.hwp", 512, at(2024, 3, 2, 9, 5)),
        // Russian with the day first, German, French (with and without the day first), Hungarian.
        file("-rw-r--r--  1 user group  2048 01 май  2007 отчёт.doc", "отчёт.doc", 2048, day(2007, 5, 1)),
        file("-rw-r--r--  1 user group  2048  5 мар 10:15 план", "план", 2048, at(2024, 3, 5, 10, 15)),
        file("-rw-r--r--  1 user group   100 Mär 10  2003 Übersicht.pdf", "Übersicht.pdf", 100, day(2003, 3, 10)),
        entry("drwxr-xr-x  3 user group  4096 Dez 24 18:00 Weihnachten", "Weihnachten", K::Folder, 4096,
            at(2023, 12, 24, 18, 0)),
        file("-rw-r--r--  1 user group   100 M\xe4r 10  2003 latin1.pdf", "latin1.pdf", 100, day(2003, 3, 10)),
        file("-rw-r--r--  1 user group   300 févr. 14 09:30 lettre.odt", "lettre.odt", 300, at(2024, 2, 14, 9, 30)),
        file("-rw-r--r--  1 user group   300 14 juil.  2019 fête.txt", "fête.txt", 300, day(2019, 7, 14)),
        file("-rw-r--r--  1 user group    42 márc. 10 10:15 adatok.txt", "adatok.txt", 42, at(2024, 3, 10, 10, 15)),
        file("-rw-r--r--  1 user group    42 2003. márc. 10. régi.txt", "régi.txt", 42, day(2003, 3, 10)),
        // As ls prints dates in other locales: Chinese with month and day run together, Korean, Czech with
        // a no-break space, Catalan, Finnish, Hungarian, Vietnamese, Serbian, Basque, Bulgarian.
        file("-rw-r--r-- 1 root root    3 2019年 7月14日 a", "a", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    3 2019年10月14日 b", "b", 3, day(2019, 10, 14)),
        file("-rw-r--r-- 1 root root    2 12月10日 03:07 c", "c", 2, at(2023, 12, 10, 3, 7)),
        file("-rw-r--r-- 1 root root    3 2019년  7월 14일 d", "d", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    2 12월 10일  03:07 e", "e", 2, at(2023, 12, 10, 3, 7)),
        file("-rw-r--r-- 1 root root    3 14.\u00a0čec  2019 f", "f", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    3 14 de jul.   2019 g", "g", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    3 14 d’abr.    2019 h", "h", 3, day(2019, 4, 14)),
        file("-rw-r--r-- 1 root root    2 10.12. 03:07 i", "i", 2, at(2023, 12, 10, 3, 7)),
        file("-rw-r--r-- 1 root root    3 14. 7.  2019 j", "j", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    3 14.10.  2019 k", "k", 3, day(2019, 10, 14)),
        file("-rw-r--r-- 1 root root    3 2019 júl   14 l", "l", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    2 dec   10 03.07 m", "m", 2, at(2023, 12, 10, 3, 7)),
        file("-rw-r--r-- 1 root root    2 03:07 10 Thg 12 n", "n", 2, at(2023, 12, 10, 3, 7)),
        file("-rw-r--r-- 1 root root    3 14 Thg 7   2019 o", "o", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    2 10. дец. у 03:07 p", "p", 2, at(2023, 12, 10, 3, 7)),
        file("-rw-r--r-- 1 root root    3 14. јул. 2019. q", "q", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    3 2019  uzt 14 r", "r", 3, day(2019, 7, 14)),
        file("-rw-r--r-- 1 root root    2 10 дек 03:07 s", "s", 2, at(2023, 12, 10, 3, 7)),
        // One-digit hours and minutes (busybox); a numeric owner and group beside a year-like size.
        file(
            "-rw-r--r--    1 0        0             123 Jan  1  0:30 boot.log", "boot.log", 123, at(2024, 1, 1, 0, 30)),
        file("-rw-r--r--    1 0        0              99 Mar 12 3:33 x", "x", 99, at(2023, 3, 12, 3, 33)),
        file("-rw-r--r--    1 ftp      ftp             5 Feb 29 00:0 leap.txt", "leap.txt", 5, at(2024, 2, 29, 0, 0)),
        file("-rw-r--r--    1 1000     1000         2048 Mar  9 7:05 firmware.bin", "firmware.bin", 2048,
            at(2024, 3, 9, 7, 5)),
    });
}

// Numeric date styles, odd mode widths, NetWare, links, non-UTF-8 names and the lines that must be
// skipped, rejected or reported as unsafe.
TEST(FtpListing, ReadsUnixLinesWithNumericDatesModesAndSizes)
{
    using K = FtpItemKind;
    // Only a zone makes a time a UTC moment. In full.txt, 00:31:07 at +0800 minus eight hours
    // gives 2012-02-06 16:31:07 UTC at Second precision, with the fraction dropped. The last two
    // cases show that text inside the name never supplies the date.
    expectLines({
        // ls --time-style=long-iso, iso (recent files without the year, old ones without the time),
        // full-iso (a zone makes it a moment), and other numeric dates.
        file("-rw-r--r-- 1 user group 4567 2012-02-07 00:31 iso.txt", "iso.txt", 4567, at(2012, 2, 7, 0, 31)),
        file("-rw-r--r-- 1 user group   10 03-02 10:15 recent.txt", "recent.txt", 10, at(2024, 3, 2, 10, 15)),
        file("-rw-r--r-- 1 user group   10 2012-02-07  old.txt", "old.txt", 10, day(2012, 2, 7)),
        file("-rw-r--r-- 1 user group 4567 2012-02-07 00:31:07.123456789 +0800 full.txt", "full.txt", 4567,
            utcAt(2012, 2, 6, 16, 31, 7)),
        file("-rw-r--r-- 1 user group 4567 1999/10/12 17:12 slash.txt", "slash.txt", 4567, at(1999, 10, 12, 17, 12)),
        file("-rw-r--r-- 1 user group 4567 24-04-2003 17:12 dmy.txt", "dmy.txt", 4567, at(2003, 4, 24, 17, 12)),
        file("-rw-r--r-- 1 user group 4567 24.04.2003 17:12 dots.txt", "dots.txt", 4567, at(2003, 4, 24, 17, 12)),
        // An owner or group run into a large size; modes of 7, 9 and 11 characters.
        file("-rw-r--r--    1 ftpadmin ftpadmin125435904 Mar  2 10:15 big.tar", "big.tar", 125435904,
            at(2024, 3, 2, 10, 15)),
        file("-rwxrwx 1 user group 10 Mar 01 10:00 seven", "seven", 10, at(2024, 3, 1, 10, 0)),
        entry("drwxr-xr 2 user group 4096 Mar 01 10:00 nine", "nine", K::Folder, 4096, at(2024, 3, 1, 10, 0)),
        file("-rw-r--r--+ 1 user group 10 Mar 01 10:00 acl.txt", "acl.txt", 10, at(2024, 3, 1, 10, 0)),
        entry("drwxr-xr-x. 2 user group 4096 Mar 01 10:00 ctx", "ctx", K::Folder, 4096, at(2024, 3, 1, 10, 0)),
        // NetWare.
        entry("d [RWCEAFMS] Supervisor    512 Jan 16 18:53 login", "login", K::Folder, 512, at(2024, 1, 16, 18, 53)),
        file("- [R----F--] rhesus      214059 Oct 20 15:27 cx.exe", "cx.exe", 214059, at(2023, 10, 20, 15, 27)),
        // Links, to a file or to a folder, are named without their targets; a folder line that shows a
        // target is a link too.
        entry("lrwxrwxrwx   1 owner    group          11 Mar 01 10:00 latest -> releases/v2", "latest", K::Link, 11,
            at(2024, 3, 1, 10, 0)),
        entry("drwxr-xr-x   1 owner    group           7 Mar 01 10:00 www -> /var/www", "www", K::Link, 7,
            at(2024, 3, 1, 10, 0)),
        // A name that is not UTF-8 (Shift-JIS) keeps its bytes.
        file("-rw-r--r-- 1 u g 3 Mar 01 10:00 \x83\x65\x83\x58\x83\x67.txt", "\x83\x65\x83\x58\x83\x67.txt", 3,
            at(2024, 3, 1, 10, 0)),
        // Known non-entries: totals in any language, devices, pipes, doors, "." and "..".
        skipped("total 24"),
        skipped("итого 24"),
        skipped("合計 1.2K"),
        skipped("crw-rw-rw-   1 root     root       1,   3 Mar 01 10:00 null"),
        skipped("prw-r--r--   1 root     root           0 Mar 01 10:00 fifo"),
        skipped("Drw-r--r--   1 root     root           0 Mar 01 10:00 door"),
        skipped("drwxr-xr-x   2 owner    group        4096 Mar 01 10:00 ."),
        skipped("drwxr-xr-x   2 owner    group        4096 Mar 01 10:00 .."),
        // Names that could leave their folder.
        unsafe("-rw-r--r--   1 owner    group          10 Mar 01 10:00 ../../etc/passwd"),
        unsafe("-rw-r--r--   1 owner    group          10 Mar 01 10:00 ..\\evil.txt"),
        // Lines that look like entries but cannot be read.
        unreadable("-rw-r--r--   1 owner    group          10 Xyz 01 10:00 nomonth"),
        unreadable("-rw-r--r--   1 owner    group          10 Mar 01 10:00 "),
        unreadable("-rw-r--r--   1 owner    group          10 Feb 30 10:00 nodate"),
        unreadable("-rw-r--r--   1 owner    group        1.5K Mar 01 10:00 human"),
        unreadable("frw-r--r--   1 owner    group          10 Mar 01 10:00 odd-type"),
        // A date-like part of a name is never taken for the date.
        file("-rw-r--r-- 1 user group 4567 2012-02-07 00:31 v2 5 Mar 2020 a.txt", "v2 5 Mar 2020 a.txt", 4567,
            at(2012, 2, 7, 0, 31)),
        unreadable("-rw-r--r-- 1 user group 4567 07 Xyz 00:31 copy v2 5 Mar 10:00 x.txt"),
    });
}

// Covers owners and groups containing spaces, link counts fused to the mode, and sizes at and
// beyond the 64-bit limit.
TEST(FtpListing, ReadsSpacedAccountsRunTogetherCountsAndSizesBeyondRange)
{
    using K = FtpItemKind;
    // 9223372036854775807 is the largest qint64 and is kept as is. 18446744073709551615 is read as
    // kUnknownSize, while a 21-digit size does not fit at all and makes the line unreadable.
    expectLines({
        // Owner and group names with spaces, as servers joined to a Windows domain show them.
        entry("drwxr-xr-x   2 john     Domain Users     4096 Mar 05 09:15 shared", "shared", K::Folder, 4096,
            at(2024, 3, 5, 9, 15)),
        file("-rw-r--r--   1 John Smith Domain Users   1234 Mar 05 09:15 a.txt", "a.txt", 1234, at(2024, 3, 5, 9, 15)),
        file(
            "-rw-rw-r--   1 ftp  Domain Admins Group    10 Jan 05  2020 b 2020.txt", "b 2020.txt", 10, day(2020, 1, 5)),
        file("-rw-r--r--   1 Jane Q Public Domain Users  77 2012-02-07 00:31 iso.txt", "iso.txt", 77,
            at(2012, 2, 7, 0, 31)),
        // A link count too wide for its column runs into the mode, with or without an ACL sign.
        entry("drwxr-x---+1464 owner    group       45056 Mar 05 09:15 many", "many", K::Folder, 45056,
            at(2024, 3, 5, 9, 15)),
        file("-rw-r--r--12345 owner group 10 Mar 05 09:15 linked", "linked", 10, at(2024, 3, 5, 9, 15)),
        entry("lrwxrwxrwx.1464 owner group 4 Mar 05 09:15 ln -> /tmp", "ln", K::Link, 4, at(2024, 3, 5, 9, 15)),
        // Sizes: the largest a 64-bit size holds, and 2^64-1 (a size the server could not get) as unknown.
        file("-rw-r--r-- 1 u g 9223372036854775807 Mar 05 09:15 max", "max", 9223372036854775807LL,
            at(2024, 3, 5, 9, 15)),
        file("-r--r--r-- 1 root root 18446744073709551615 Mar 05 09:15 kcore", "kcore", FtpListItem::kUnknownSize,
            at(2024, 3, 5, 9, 15)),
        file("03-05-24  09:15PM       18446744073709551615 huge.bin", "huge.bin", FtpListItem::kUnknownSize,
            at(2024, 3, 5, 21, 15)),
        // Still no date is taken from a name, however far right it stands.
        unreadable("-rw-r--r-- 1 user group 4567 07 Xyz 00:31 copy 5 5 Mar 10:00 x.txt"),
        unreadable("-rw-r--r--12x owner group 10 Mar 05 09:15 odd-count"),
        unreadable("-rw-r--r-- 1 u g 184467440737095516150 Mar 05 09:15 too-many-digits"),
    });
    // MLSD follows the same rule: a size fact of 2^64-1 becomes kUnknownSize rather than failing
    // the line.
    const FtpListing mlsd = parseMlsdListing("type=file;size=18446744073709551615; huge\r\n");
    ASSERT_EQ(mlsd.items.size(), 1);
    EXPECT_EQ(mlsd.items[0].size, FtpListItem::kUnknownSize);
}

// DOS, IIS, OS/2 and EPLF layouts, plus listing styles that must be reported as not understood
// rather than read as an empty folder.
TEST(FtpListing, ReadsDosOs2AndEplfLines)
{
    using K = FtpItemKind;
    // The expected values fix the clock rules: 09:15PM gives 21:15 and 12:05AM gives 00:05. EPLF's
    // m824255902, in seconds since 1970, gives 1996-02-13 23:58:22 UTC. DOS folders get size 0,
    // and grouped digits such as 1,234,567 are read as one number.
    expectLines({
        // DOS / IIS: 12- and 24-hour clocks, two- and four-digit years, the year first, grouped sizes.
        entry("03-05-24  09:15PM       <DIR>          Reports 2024", "Reports 2024", K::Folder, 0,
            at(2024, 3, 5, 21, 15)),
        file("12-31-99  12:05AM                 2048 y2k.log", "y2k.log", 2048, at(1999, 12, 31, 0, 5)),
        file("01-02-2023  14:30                 77 plain.dat", "plain.dat", 77, at(2023, 1, 2, 14, 30)),
        entry("2002-09-02  19:06       <DIR>          Program Files", "Program Files", K::Folder, 0,
            at(2002, 9, 2, 19, 6)),
        file("2002-09-02  07:06 PM           1,234,567 setup.exe", "setup.exe", 1234567, at(2002, 9, 2, 19, 6)),
        file("03-05-24  09:15PM                   12 \xd6\xd0\xce\xc4.txt", "\xd6\xd0\xce\xc4.txt", 12,
            at(2024, 3, 5, 21, 15)),
        skipped("03-05-24  09:15PM       <DIR>          .."),
        unsafe("03-05-24  09:15PM                   12 a\\b"),
        unreadable("13-45-24  09:15PM                   12 baddate"),
        // OS/2.
        entry("     0           DIR   12-30-97   12:32  jbuild", "jbuild", K::Folder, 0, at(1997, 12, 30, 12, 32)),
        file("   345      A          10-12-96   12:32  file.txt", "file.txt", 345, at(1996, 10, 12, 12, 32)),
        // EPLF: times are seconds since 1970, UTC.
        entry("+i8388621.29609,m824255902,/,\tdev", "dev", K::Folder, 0, utcAt(1996, 2, 13, 23, 58, 22)),
        file("+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", "RFCEPLF", 10376, utcAt(1996, 8, 13, 17, 19, 43)),
        skipped("+i8388621.50000,m839956783,\tneither"),
        // VMS, MVS and AS/400 listings are reported as not understood, never shown as empty.
        unreadable("FILE.TXT;1    2/4    4-JUL-2003 12:34:56  [GROUP,OWNER]  (RWED,RWED,RE,)"),
        unreadable("Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"),
        unreadable("QSYS           77824 02/23/00 15:09:55 *DIR       QSYS.LIB/"),
        unreadable("Directory listing is not available"),
    });
}

// Whether spaces before a name are padding is decided from the whole listing, not line by line.
TEST(FtpListing, TellsPaddingFromLeadingSpacesAcrossTheListing)
{
    // Real ls pads a name with one space; a second one belongs to the name.
    const FtpListing real = parseListListing("-rw-r--r-- 1 u g 1 Mar 01 10:00 a.txt\r\n"
                                             "-rw-r--r-- 1 u g 1 Mar 01 10:00  lead.txt\r\n",
        kNow);
    // Because the other line pads with one space, the second space before lead.txt is kept as part
    // of the name.
    ASSERT_EQ(real.items.size(), 2);
    EXPECT_EQ(real.items[1].name, " lead.txt");
    // A server that emulates ls pads every name with two spaces.
    const FtpListing emulated = parseListListing("-rw-r--r-- 1 ftp ftp 1 Mar 01 10:00  a.txt\r\n"
                                                 "drwxr-xr-x 1 ftp ftp 0 Jan 05 2020  sub\r\n"
                                                 "-rw-r--r-- 1 ftp ftp 1 Mar 01 10:00  b.txt\r\n",
        kNow);
    // Every line here has two spaces before the name, so both are taken as padding and no name
    // gains a leading space.
    ASSERT_EQ(emulated.items.size(), 3);
    EXPECT_EQ(emulated.items[0].name, "a.txt");
    EXPECT_EQ(emulated.items[1].name, "sub");
    EXPECT_EQ(emulated.items[2].name, "b.txt");
}

// Records are split on CR LF only, so a bare LF stays inside the name it appears in.
TEST(FtpListing, ALineFeedInsideANameForgesNoEntry)
{
    // The name "evil\n-rw-r--r-- ... passwd" must not turn into a second entry.
    const QByteArray crlf = "-rw-r--r-- 1 u g 5 Mar 01 10:00 evil\n-rw-r--r-- 1 u g 5 Mar 01 10:00 forged\r\n"
                            "-rw-r--r-- 1 u g 5 Mar 01 10:00 good\r\n";
    // The first record runs from "evil" through "forged", because its LF is not a record end. That
    // whole text becomes one unsafe name instead of two entries.
    const FtpListing listing = parseListListing(crlf, kNow);
    ASSERT_EQ(listing.items.size(), 1);
    EXPECT_EQ(listing.items[0].name, "good");
    ASSERT_EQ(listing.unsafeNames.size(), 1);
    // printableName writes the LF as backslash and n, so the name can be shown on one line.
    EXPECT_EQ(printableName(listing.unsafeNames[0]), "evil\\n-rw-r--r-- 1 u g 5 Mar 01 10:00 forged");
    // An unsafe name does not make a listing incomplete; only unreadable lines do, as the next
    // test shows.
    EXPECT_TRUE(listing.isComplete());

    // MLSD records are split the same way: the bare LF joins "evil" and the following fact line
    // into one unsafe name.
    const FtpListing mlsd = parseMlsdListing("type=file;size=5; evil\ntype=file;size=5; forged\r\n"
                                             "type=file;size=5; good\r\n");
    ASSERT_EQ(mlsd.items.size(), 1);
    EXPECT_EQ(mlsd.items[0].name, "good");
    EXPECT_EQ(mlsd.unsafeNames.size(), 1);

    // NUL and CR inside a name.
    QByteArray nul("-rw-r--r--   1 owner    group          10 Mar 01 10:00 a");
    // A QByteArray built from a C string stops at the first NUL, so the NUL is appended separately
    // to make it part of the data.
    nul.append('\0').append("b\r\n");
    // The listing is parsed twice only to check its two outcomes separately; both parses see the
    // same bytes.
    EXPECT_TRUE(parseListListing(nul, kNow).items.isEmpty());
    EXPECT_EQ(parseListListing(nul, kNow).unsafeNames.size(), 1);
    // A CR that is not followed by LF also stays inside the name and makes it unsafe.
    EXPECT_EQ(parseMlsdListing("type=file;size=1; x\ry\r\n").unsafeNames.size(), 1);
}

TEST(FtpListing, CountsUnreadableLinesAndNamesTheFirst)
{
    // "total 8" is skipped and kept.txt is read. The VMS-style line and the one with month "Foo"
    // are the two unreadable lines, and the VMS line, coming first, is the one named.
    const QByteArray listing = "total 8\r\n"
                               "-rw-r--r-- 1 u g 5 Mar 01 10:00 kept.txt\r\n"
                               "FILE.TXT;1  2/4  4-JUL-2003 12:34:56 \x1b[2J\r\n"
                               "-rw-r--r-- 1 u g 5 Foo 01 10:00 lost.txt\r\n";
    const FtpListing parsed = parseListListing(listing, kNow);
    ASSERT_EQ(parsed.items.size(), 1);
    EXPECT_EQ(parsed.items[0].name, "kept.txt");
    // A single unreadable line is enough for isComplete to report false.
    EXPECT_FALSE(parsed.isComplete());
    EXPECT_EQ(parsed.unreadableCount, 2);
    // firstUnreadable keeps the raw escape byte; it is escaped, as \x1B, only when the reason text
    // is built.
    EXPECT_EQ(parsed.firstUnreadable, "FILE.TXT;1  2/4  4-JUL-2003 12:34:56 \x1b[2J");
    // The escape cannot reach a terminal or a log.
    EXPECT_EQ(unreadableListingReason(parsed),
        QString::fromUtf8("列表中有 2 行无法识别，第一行：FILE.TXT;1  2/4  4-JUL-2003 12:34:56 \\x1B[2J"));
    // With no unreadable lines the reason is empty. "total 0" alone is skipped, not counted.
    EXPECT_TRUE(unreadableListingReason(parseListListing("total 0\r\n", kNow)).isEmpty());
}

TEST(FtpListing, ParsesMlsdLines)
{
    // Of these 13 lines, 4 become items. Two are unsafe, and "garbage-without-space", "no facts
    // here" and the line with an empty name are unreadable. cdir, pdir, the typed ".." and the
    // character device are skipped.
    const QByteArray listing = "type=cdir;modify=20240301100000; .\r\n"
                               "type=pdir;modify=20240301100000; ..\r\n"
                               "type=file;size=1234;modify=20240305091507.123;perm=r; report; final.txt\r\n"
                               "Type=DIR;Modify=20200105000000; sub dir\r\n"
                               "type=OS.unix=slink:/etc;modify=20240301100000; link\r\n"
                               "type=file;size=1; ../escape\r\n"
                               "type=file;size=1; a\\b\r\n"
                               "type=dir; ..\r\n"
                               "type=OS.unix=chr-1/3; null\r\n"
                               "garbage-without-space\r\n"
                               "size=oops;modify=bad; untyped\r\n"
                               "no facts here\r\n"
                               "type=file;size=1; \r\n";
    // MLSD parsing takes no "now", because its times carry a full date and are UTC.
    const FtpListing parsed = parseMlsdListing(listing);
    const QList<FtpListItem>& items = parsed.items;
    ASSERT_EQ(items.size(), 4);
    // The name starts after the first "; " and is kept whole, including its own "; ". The .123
    // fraction is dropped at Second precision.
    EXPECT_EQ(items[0], (FtpListItem { "report; final.txt", 1234, FtpItemKind::File, utcAt(2024, 3, 5, 9, 15, 7) }));
    // Fact names and values are matched without regard to case, so Type=DIR and Modify are read.
    EXPECT_EQ(items[1], (FtpListItem { "sub dir", 0, FtpItemKind::Folder, utcAt(2020, 1, 5, 0, 0, 0) }));
    // A UTC time names the same moment whatever zone the server is in; a LIST time is the server's clock.
    EXPECT_EQ(items[0].modified.toDateTime(QTimeZone("Asia/Shanghai")), utc(2024, 3, 5, 9, 15, 7));
    EXPECT_EQ(at(2024, 3, 5, 9, 15).toDateTime(QTimeZone("Asia/Shanghai")), utc(2024, 3, 5, 1, 15));
    EXPECT_EQ(items[2].name, "link");
    EXPECT_EQ(items[2].kind, FtpItemKind::Link);
    // A size or modify fact that cannot be read falls back to 0 and an empty time, rather than
    // making the line unreadable.
    EXPECT_EQ(items[3], (FtpListItem { "untyped", 0, FtpItemKind::File, FtpListTime() }));
    // Unsafe names are listed in the order their lines appear.
    EXPECT_EQ(parsed.unsafeNames, QStringList({ "../escape", "a\\b" }));
    EXPECT_EQ(parsed.unreadableCount, 3);
    EXPECT_EQ(parsed.firstUnreadable, "garbage-without-space");
}

TEST(FtpListing, SaysWhetherALinkWouldShowAndKeepsUniqueFacts)
{
    // what labels the case in the trace, and mlsd picks which parser reads the listing.
    struct Case {
        const char* what;
        QByteArray listing;
        bool mlsd;
        bool linksShown;
    };
    // The expected values show that linksShown is true only for listings read entirely as ls -l
    // lines, an empty folder among them. DOS, NetWare, a mix, any unreadable line and MLSD all
    // give false.
    const Case cases[] = {
        { "ls -l lines", "-rw-r--r-- 1 u g 1 Mar 01 10:00 a\r\nlrwxrwxrwx 1 u g 1 Mar 01 10:00 l -> a\r\n", false,
            true },
        { "an empty folder", "total 0\r\n", false, true },
        { "DOS lines", "03-05-24  09:15PM       <DIR>          d\r\n", false, false },
        { "ls -l beside DOS", "-rw-r--r-- 1 u g 1 Mar 01 10:00 a\r\n03-05-24  09:15PM       <DIR>          d\r\n",
            false, false },
        { "NetWare", "d [RWCEAFMS] Supervisor    512 Jan 16 18:53 login\r\n", false, false },
        { "a line not read", "-rw-r--r-- 1 u g 1 Mar 01 10:00 a\r\n-rw-r--r-- 1 u g 1 Foo 01 10:00 b\r\n", false,
            false },
        { "MLSD", "type=dir;unique=801g2; d\r\n", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((c.mlsd ? parseMlsdListing(c.listing) : parseListListing(c.listing, kNow)).linksShown, c.linksShown);
    }

    // Only the cdir's unique fact becomes folderUnique; the pdir's is not kept. cdir and pdir
    // yield no items, leaving sub, loop and plain.
    const FtpListing mlsd = parseMlsdListing("type=cdir;unique=801g1; /pub\r\n"
                                             "type=pdir;unique=801g0; ..\r\n"
                                             "type=dir;unique=801g2; sub\r\n"
                                             "type=dir;UNIQUE=801g1; loop\r\n"
                                             "type=file;size=1; plain\r\n");
    EXPECT_EQ(mlsd.items.size(), 3);
    EXPECT_EQ(mlsd.folderUnique, "801g1");
    // uniques maps item names to their unique fact, with the fact name matched regardless of case.
    // plain has no fact and so no key. loop's value equals folderUnique, and the map keeps it as
    // given.
    EXPECT_EQ(mlsd.uniques, (QHash<QString, QString> { { "sub", "801g2" }, { "loop", "801g1" } }));
}

TEST(FtpListing, ReadsWhatARealServerSendsAndCountsWhatItCannot)
{
    // The server sends these bytes as the folder's listing, as a server in a GBK locale would.
    TestDir root;
    // The GBK bytes are kept as they are. The assertions below check that the name survives the
    // round trip over a real connection.
    const QByteArray gbkName = "\xb1\xa8\xb8\xe6.txt";
    const QByteArray vms = "FILE.TXT;1    2/4    4-JUL-2003 12:34:56  [GROUP,OWNER]  (RWED,RWED,RE,)";
    // With rawListings set, the server appears to send LIST.raw's bytes verbatim as the listing of
    // pub, as the asserts on that folder's items show.
    root.createFile("pub/LIST.raw",
        "total 3\r\n"
        "-rw-r--r--    1 user     group        1024 3\xd4\xc2  2 10:15 "
            + gbkName + "\r\n"
            + "drwxr-xr-x    2 user     group        4096 12\xd4\xc2 31  2023 sub\r\n"
              "-rw-r--r-- 1 u g 5 Mar 01 10:00 evil\n-rw-r--r-- 1 u g 5 Mar 01 10:00 forged\r\n"
            + vms + "\r\n");
    FtpTestServerOptions options;
    // With MLSD turned off, the client lists with LIST, so parseListListing's rules apply.
    options.noMlsd = true;
    options.rawListings = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    FtpClient client(server.clientOptions());
    ASSERT_TRUE(client.connect(server.host(), server.port(), FtpTestServer::kUser, FtpTestServer::kPassword))
        << client.lastError().toStdString();

    FtpListing listing;
    // total is skipped, the file and sub are kept, the evil line becomes one unsafe name, and the
    // VMS line is the single unreadable one.
    ASSERT_TRUE(client.list("/pub", listing)) << client.lastError().toStdString();
    ASSERT_EQ(listing.items.size(), 2);
    EXPECT_EQ(nameToBytes(listing.items[0].name), gbkName);
    // displayName turns the kept bytes into text for showing, while nameToBytes still returns the
    // server's original bytes.
    EXPECT_EQ(displayName(listing.items[0].name), QString::fromUtf8("报告.txt"));
    EXPECT_EQ(listing.items[0].size, 1024);
    EXPECT_EQ(listing.items[1].name, "sub");
    EXPECT_EQ(listing.items[1].kind, FtpItemKind::Folder);
    EXPECT_EQ(listing.unsafeNames.size(), 1);
    EXPECT_EQ(listing.unreadableCount, 1);
    EXPECT_EQ(nameToBytes(listing.firstUnreadable), vms);

    // The same over MLSD.
    root.createFile("mlsd/MLSD.raw",
        "type=file;size=3; two\nlines\r\n"
        "type=file;size=3;modify=20240301100000; ok.txt\r\n"
        "not a fact line\r\n");
    FtpTestServerOptions mlsdOptions;
    // noMlsd is left unset this time, so the client should choose MLSD, which usesMlsd checks
    // next.
    mlsdOptions.rawListings = true;
    FtpTestServer mlsdServer(root.path(), mlsdOptions);
    ASSERT_TRUE(mlsdServer.start());
    FtpClient mlsdClient(mlsdServer.clientOptions());
    ASSERT_TRUE(
        mlsdClient.connect(mlsdServer.host(), mlsdServer.port(), FtpTestServer::kUser, FtpTestServer::kPassword));
    ASSERT_TRUE(mlsdClient.usesMlsd());
    // The same listing object is reused. The size assertions expect list to replace its earlier
    // contents rather than add to them.
    ASSERT_TRUE(mlsdClient.list("/mlsd", listing)) << mlsdClient.lastError().toStdString();
    ASSERT_EQ(listing.items.size(), 1);
    EXPECT_EQ(listing.items[0].name, "ok.txt");
    EXPECT_EQ(listing.unsafeNames, QStringList { "two\nlines" });
    EXPECT_EQ(listing.unreadableCount, 1);
}

TEST(FtpListing, ATreeRunThatCannotReadAFolderFails)
{
    // /pub sends a line no parser reads beside two it can; its sub-folder lists normally.
    TestDir root;
    // The real files give the run something to transfer. LIST.raw below is what the server sends
    // as pub's listing.
    root.createFile("pub/a.txt", "aaa");
    root.createFile("pub/sub/c.txt", "ccc");
    // The third line holds a bare LF inside its name. The fourth contains control bytes and is the
    // one line no parser reads.
    root.createFile("pub/LIST.raw",
        "-rw-r--r--   1 owner    group           3 Mar 01 10:00 a.txt\r\n"
        "drwxr-xr-x   2 owner    group        4096 Mar 01 10:00 sub\r\n"
        "-rw-r--r--   1 owner    group           3 Mar 01 10:00 two\nlines\r\n"
        "MYFILE.DAT;3  12/15  1-MAR-2024 10:00:00 [ADMIN] \x1b]0;x\a(RWED,RWED,RE,)\r\n");
    FtpTestServerOptions options;
    options.noMlsd = true;
    options.rawListings = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());

    // The unreadable folder must fail the run in both directions.
    for (const int direction : { FtpDownload, FtpUpload }) {
        SCOPED_TRACE(direction);
        TestDir local;
        // A local a.txt with the same content as the remote one gives the run a file on both
        // sides.
        local.createFile("a.txt", "aaa");
        RecordingSink sink;
        // Each run reports its progress events to its own sink, so every direction is checked
        // alone.
        RunFtpSync(server.treeParam(&sink, direction, "/pub", local.path()));

        // One line names the folder, the count and the first unreadable line with its control
        // characters escaped; the run ends failed.
        QStringList reasons, skipped;
        // Only failure reasons and skip notices are collected; other events are ignored here.
        for (const ProgressEvent& e : sink.events()) {
            if (e.code == FtpCode::ItemFailureReason)
                reasons << e.text;
            else if (e.code == FtpCode::ItemSkipped)
                skipped << e.text;
        }
        // Exactly one reason is expected. It is prefixed with the folder path and carries the
        // count and the first unreadable line, with ESC and BEL written as \x1B and \x07.
        EXPECT_EQ(reasons,
            (QStringList {
                QString::fromUtf8("/pub：列表中有 1 行无法识别，第一行："
                                  "MYFILE.DAT;3  12/15  1-MAR-2024 10:00:00 [ADMIN] \\x1B]0;x\\x07(RWED,RWED,RE,)") }));
        // The name with a line feed is left out, and said so.
        EXPECT_EQ(skipped, (QStringList { QString::fromUtf8("/pub/two\\nlines：名称不能用作文件名，已跳过") }));
        ASSERT_FALSE(sink.events().isEmpty());
        // The last event decides the outcome: the run must end with TreeRunFailed even though
        // other work went through.
        EXPECT_EQ(sink.events().back().code, FtpCode::TreeRunFailed);
        // What could be read was still worked through.
        if (direction == FtpDownload)
            EXPECT_EQ(readBytes(local.filePath("sub/c.txt")), "ccc");
    }
}

// The stamp _yy-MM-dd-HHmmss goes before the last dot. A name with no usable dot, including
// .profile whose only dot leads, gets the stamp followed by a trailing dot.
TEST(FtpStamp, StampedNames)
{
    // A local QDateTime; only its fields appear in the stamp, so the zone does not matter.
    const QDateTime at(QDate(2008, 5, 12), QTime(15, 30, 7));
    EXPECT_EQ(StampedName("report.txt", at), "report_08-05-12-153007.txt");
    EXPECT_EQ(StampedName("README", at), "README_08-05-12-153007.");
    // Only the last dot counts, so .tar stays in the stem and .gz stays the extension.
    EXPECT_EQ(StampedName("archive.tar.gz", at), "archive.tar_08-05-12-153007.gz");
    EXPECT_EQ(StampedName(".profile", at), ".profile_08-05-12-153007.");
    EXPECT_EQ(StampedName("a", at), "a_08-05-12-153007.");
    // The short-minute variant drops the minute's leading zero only.
    const QDateTime early(QDate(2008, 5, 2), QTime(9, 5, 7));
    EXPECT_EQ(StampedName("report.txt", early), "report_08-05-02-090507.txt");
    // At 09:05:07, ShortMinutes writes the minute 05 as 5, giving 09507; the hour and seconds keep
    // their zeros.
    EXPECT_EQ(StampedName("report.txt", early, FtpStampFormat::ShortMinutes), "report_08-05-02-09507.txt");
    // Minute 30 has no leading zero, so both formats give the same name.
    EXPECT_EQ(StampedName("report.txt", at, FtpStampFormat::ShortMinutes), "report_08-05-12-153007.txt");
}

TEST(FtpSyncEntry, NamesAreCutAt63Bytes)
{
    // 63 one-byte characters exactly fill the limit, so nothing is cut.
    const QString fits(63, u'x');
    const FtpSyncEntry a = FtpSyncEntry::make(0, fits, 1, 1, 0);
    EXPECT_EQ(a.Name, fits);
    EXPECT_FALSE(a.NameCut);

    // One character more is cut back to the 63 that fit, and NameCut records the loss.
    const FtpSyncEntry b = FtpSyncEntry::make(0, fits + u'y', 1, 1, 0);
    EXPECT_EQ(b.Name, fits);
    EXPECT_TRUE(b.NameCut);

    // Two bytes a character in the stored encoding: 31 characters fit, the 32nd would split.
    const QString wide = QString(32, QChar(0x4E2D));
    // 32 characters at two bytes each need 64 bytes. Thirty-one fill 62, and the cut keeps whole
    // characters rather than splitting the 32nd.
    const FtpSyncEntry c = FtpSyncEntry::make(0, wide, 1, 1, 0);
    EXPECT_EQ(c.Name, QString(31, QChar(0x4E2D)));
    EXPECT_TRUE(c.NameCut);
}

TEST(FtpPath, JoinsWithOneSlash)
{
    // A root base already ends in a slash, so none is added.
    EXPECT_EQ(joinFtpPath("/", "a"), "/a");
    EXPECT_EQ(joinFtpPath("/pub", "a"), "/pub/a");
    // A trailing slash on the base is not doubled.
    EXPECT_EQ(joinFtpPath("/pub/", "a"), "/pub/a");
    // A relative base stays relative; no leading slash is added.
    EXPECT_EQ(joinFtpPath("rel", "a"), "rel/a");
}
