// Listing parser, stamped names and working-list entries: no server needed.
#include "ftpsync/ftp_listing.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_sync.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A listed time: the server's wall clock (LIST) to the minute unless told otherwise.
FtpListTime at(int y, int mo, int d, int h, int mi, FtpTimePrecision p = FtpTimePrecision::Minute,
    FtpTimeBase base = FtpTimeBase::ServerLocal)
{
    return { QDate(y, mo, d), QTime(h, mi), base, p };
}
FtpListTime day(int y, int mo, int d)
{
    return at(y, mo, d, 0, 0, FtpTimePrecision::Day);
}

struct ListCase {
    const char* line;
    const char* name; // nullptr: the line gives no entry
    FtpItemKind kind;
    qint64 size;
    FtpListTime modified;
};

const QDateTime kNow = utc(2024, 3, 10, 12, 0);

} // namespace

TEST(FtpListing, ParsesUnixAndDosLines)
{
    const ListCase cases[] = {
        // Unix without year: this year, or last year when the date would lie in the future.
        { "-rw-r--r--   1 owner    group        1234 Mar 05 09:15 report.txt", "report.txt", FtpItemKind::File, 1234,
            at(2024, 3, 5, 9, 15) },
        { "-rw-r--r--   1 owner    group          10 Dec 24 18:00 gift.txt", "gift.txt", FtpItemKind::File, 10,
            at(2023, 12, 24, 18, 0) },
        // Unix with year; a name with inner and trailing spaces kept whole.
        { "drwxr-xr-x   2 owner    group        4096 Jan 05  2020 old  folder ", "old  folder ", FtpItemKind::Folder,
            4096, day(2020, 1, 5) },
        // No group column; a size beyond 32 bits.
        { "-rw-r--r-- 1 ftp 5000000000 Feb 29  2020 big.iso", "big.iso", FtpItemKind::File, 5000000000LL,
            day(2020, 2, 29) },
        { "lrwxrwxrwx   1 owner    group          11 Mar 01 10:00 latest -> releases/v2", "latest", FtpItemKind::Link,
            11, at(2024, 3, 1, 10, 0) },
        { "-rw-r--r--   1 owner    group           3 Mar 01 10:00 中文名.txt", "中文名.txt", FtpItemKind::File, 3,
            at(2024, 3, 1, 10, 0) },
        // DOS / IIS, 12-hour clock with two- and four-digit years.
        { "03-05-24  09:15PM       <DIR>          Reports 2024", "Reports 2024", FtpItemKind::Folder, 0,
            at(2024, 3, 5, 21, 15) },
        { "12-31-99  12:05AM                 2048 y2k.log", "y2k.log", FtpItemKind::File, 2048,
            at(1999, 12, 31, 0, 5) },
        { "01-02-2023  14:30                 77 plain.dat", "plain.dat", FtpItemKind::File, 77,
            at(2023, 1, 2, 14, 30) },
        // Lines that are no entries, and entries that must never reach a path.
        { "total 24", nullptr, {}, 0, {} },
        { "crw-rw-rw-   1 root     root       1,   3 Mar 01 10:00 null", nullptr, {}, 0, {} },
        { "drwxr-xr-x   2 owner    group        4096 Mar 01 10:00 .", nullptr, {}, 0, {} },
        { "drwxr-xr-x   2 owner    group        4096 Mar 01 10:00 ..", nullptr, {}, 0, {} },
        { "-rw-r--r--   1 owner    group          10 Mar 01 10:00 ../../etc/passwd", nullptr, {}, 0, {} },
        { "-rw-r--r--   1 owner    group          10 Mar 01 10:00 ..\\evil.txt", nullptr, {}, 0, {} },
        { "03-05-24  09:15PM       <DIR>          ..", nullptr, {}, 0, {} },
        { "03-05-24  09:15PM                   12 a\\b", nullptr, {}, 0, {} },
        { "-rw-r--r--   1 owner    group          10 Xyz 01 10:00 nomonth", nullptr, {}, 0, {} },
        { "-rw-r--r--   1 owner    group          10 Mar 01 10:00 ", nullptr, {}, 0, {} },
        { "13-45-24  09:15PM                   12 baddate", nullptr, {}, 0, {} },
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.line);
        const QList<FtpListItem> items = parseListListing(QByteArray(c.line) + "\r\n", kNow);
        if (!c.name) {
            EXPECT_TRUE(items.isEmpty()) << items.value(0).name.toStdString();
            continue;
        }
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].name, QString::fromUtf8(c.name));
        EXPECT_EQ(items[0].kind, c.kind);
        EXPECT_EQ(items[0].size, c.size);
        EXPECT_EQ(items[0].modified, c.modified);
    }
}

TEST(FtpListing, ListTimesAreTheServersWallClock)
{
    const QList<FtpListItem> items = parseListListing("-rw-r--r-- 1 owner group 5 Mar 05 09:15 a.txt\r\n", kNow);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].modified.toDateTime(QTimeZone("Asia/Shanghai")), utc(2024, 3, 5, 1, 15));
}

TEST(FtpListing, ParsesMlsdLines)
{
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
                               "size=oops;modify=bad; untyped\n";
    const QList<FtpListItem> items = parseMlsdListing(listing);
    ASSERT_EQ(items.size(), 4);
    const auto mlsdTime = [](int y, int mo, int d, int h, int mi, int s) {
        return FtpListTime { QDate(y, mo, d), QTime(h, mi, s), FtpTimeBase::Utc, FtpTimePrecision::Second };
    };
    EXPECT_EQ(items[0], (FtpListItem { "report; final.txt", 1234, FtpItemKind::File, mlsdTime(2024, 3, 5, 9, 15, 7) }));
    EXPECT_EQ(items[1], (FtpListItem { "sub dir", 0, FtpItemKind::Folder, mlsdTime(2020, 1, 5, 0, 0, 0) }));
    // A UTC time names the same moment whatever zone the server is in.
    EXPECT_EQ(items[0].modified.toDateTime(QTimeZone("Asia/Shanghai")), utc(2024, 3, 5, 9, 15, 7));
    EXPECT_EQ(items[2].name, "link");
    EXPECT_EQ(items[2].kind, FtpItemKind::Link);
    EXPECT_EQ(items[3], (FtpListItem { "untyped", 0, FtpItemKind::File, FtpListTime() }));
}

TEST(FtpListing, NamesHoldingNulAreDropped)
{
    QByteArray unix("-rw-r--r--   1 owner    group          10 Mar 01 10:00 a");
    unix.append('\0').append("b\r\n");
    EXPECT_TRUE(parseListListing(unix, kNow).isEmpty());
    QByteArray mlsd("type=file;size=1; x");
    mlsd.append('\0').append("y\r\n");
    EXPECT_TRUE(parseMlsdListing(mlsd).isEmpty());
}

TEST(FtpStamp, StampedNames)
{
    const QDateTime at(QDate(2008, 5, 12), QTime(15, 30, 7));
    EXPECT_EQ(StampedName("report.txt", at), "report_08-05-12-153007.txt");
    EXPECT_EQ(StampedName("README", at), "README_08-05-12-153007.");
    EXPECT_EQ(StampedName("archive.tar.gz", at), "archive.tar_08-05-12-153007.gz");
    EXPECT_EQ(StampedName(".profile", at), ".profile_08-05-12-153007.");
    EXPECT_EQ(StampedName("a", at), "a_08-05-12-153007.");
    // The short-minute variant drops the minute's leading zero only.
    const QDateTime early(QDate(2008, 5, 2), QTime(9, 5, 7));
    EXPECT_EQ(StampedName("report.txt", early), "report_08-05-02-090507.txt");
    EXPECT_EQ(StampedName("report.txt", early, FtpStampFormat::ShortMinutes), "report_08-05-02-09507.txt");
    EXPECT_EQ(StampedName("report.txt", at, FtpStampFormat::ShortMinutes), "report_08-05-12-153007.txt");
}

TEST(FtpSyncEntry, NamesAreCutAt63Bytes)
{
    const QString fits(63, u'x');
    const TFtpSyncEntry a = TFtpSyncEntry::make(0, fits, 1, 1, 0);
    EXPECT_EQ(a.Name, fits);
    EXPECT_FALSE(a.NameCut);

    const TFtpSyncEntry b = TFtpSyncEntry::make(0, fits + u'y', 1, 1, 0);
    EXPECT_EQ(b.Name, fits);
    EXPECT_TRUE(b.NameCut);

    // Two bytes a character in the stored encoding: 31 characters fit, the 32nd would split.
    const QString wide = QString(32, QChar(0x4E2D));
    const TFtpSyncEntry c = TFtpSyncEntry::make(0, wide, 1, 1, 0);
    EXPECT_EQ(c.Name, QString(31, QChar(0x4E2D)));
    EXPECT_TRUE(c.NameCut);
}

TEST(FtpPath, JoinsWithOneSlash)
{
    EXPECT_EQ(joinFtpPath("/", "a"), "/a");
    EXPECT_EQ(joinFtpPath("/pub", "a"), "/pub/a");
    EXPECT_EQ(joinFtpPath("/pub/", "a"), "/pub/a");
    EXPECT_EQ(joinFtpPath("rel", "a"), "rel/a");
}
