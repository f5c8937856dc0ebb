/*
 * Tests the GBK/GB18030 text helpers, the length-prefixed short-string fields built on them, the
 * 64-bit file-time and day-count conversions, and little-endian field access. The short-string
 * tests fill their buffers with marker bytes ('X' or 0x55). Any byte written outside a field, or
 * left unzeroed inside it, then shows up in a whole-buffer comparison. The lossless cases check
 * three layers on the same bytes: decoding, re-encoding, and a read-then-write trip through a
 * 17-byte field.
 */
#include "util/bytes.h"
#include "util/file_time.h"
#include "util/gbk.h"

#include <gtest/gtest.h>

TEST(Gbk, RoundTripsChineseAndAscii)
{
    const QString text = QStringLiteral("备份设置 backup 工作");
    const QByteArray bytes = toGbk(text);
    // Six Chinese characters at two bytes each, plus the eight ASCII bytes of " backup " with its
    // two spaces, give 20.
    EXPECT_EQ(bytes.size(), 6 * 2 + 8);
    EXPECT_EQ(fromGbk(bytes), text);
    EXPECT_EQ(toGbk(QStringLiteral("宋")), QByteArray("\xCB\xCE"));
}

TEST(ShortString, WritesExactlyNPlusOneBytesAndZeroesTheRest)
{
    char field[8];
    // A field for n = 6 is n + 1 = 7 bytes long, so the 'X' left in byte 7 shows whether
    // writeShortString wrote past it.
    std::memset(field, 'X', sizeof field);
    writeShortString(field, 6, QStringLiteral("ab"));
    // Expected: length byte 2, then "ab", then zero bytes filling positions 3 to 6, and the
    // untouched 'X' at position 7.
    EXPECT_EQ(QByteArray(field, 8),
        QByteArray("\x02"
                   "ab\0\0\0\0X",
            8));
    EXPECT_EQ(readShortString(field, 6), QStringLiteral("ab"));
}

TEST(ShortString, CutsAtACharacterBoundary)
{
    struct Case {
        QString text;
        int n;
        QString stored;
    };
    // "工作" is 2 + 2 bytes; U+10000 is a four-byte GB18030 character.
    const Case cases[] = {
        { QStringLiteral("a工作"), 4, QStringLiteral("a工") },
        { QStringLiteral("a工作"), 5, QStringLiteral("a工作") },
        { QStringLiteral("工作"), 1, QString() },
        { QStringLiteral("ab") + QString::fromUcs4(U"\U00010000"), 5, QStringLiteral("ab") },
        { QStringLiteral("ab") + QString::fromUcs4(U"\U00010000"), 6,
            QStringLiteral("ab") + QString::fromUcs4(U"\U00010000") },
    };
    // A character is dropped rather than split. For "a工作" with n = 4, "a" (1 byte) and "工" (2
    // bytes) make 3 bytes, and "作" would bring the total to 5. So only "a工" is kept, while n = 5
    // keeps all three characters.
    for (const Case& c : cases) {
        QByteArray field(c.n + 1, '\x55');
        writeShortString(field.data(), c.n, c.text);
        EXPECT_EQ(readShortString(field.constData(), c.n), c.stored) << c.text.toStdString() << " n=" << c.n;
        // The length byte never exceeds n, even when the text would need more bytes.
        EXPECT_LE(static_cast<unsigned char>(field[0]), c.n);
    }
}

TEST(ShortString, ThreeHundredCharactersAreCutTo255)
{
    QByteArray field(256, 0);
    // 300 one-byte characters are cut to the 255 that a single length byte can count.
    writeShortString(field.data(), 255, QString(300, QLatin1Char('d')));
    EXPECT_EQ(static_cast<unsigned char>(field[0]), 255);
    EXPECT_EQ(readShortString(field.constData(), 255), QString(255, QLatin1Char('d')));
}

TEST(ShortString, DecodingToleratesAnyBytes)
{
    // Length byte larger than the field, invalid lead bytes, a zero inside the text.
    const QByteArray field("\xFF\xFF\x80"
                           "a\0b",
        6);
    // The length byte claims 255 bytes, far more than are given. The test only requires that
    // decoding stops at the zero byte: the 'a' before it is returned and the 'b' after it is not.
    const QString text = readShortString(field.constData(), 6);
    EXPECT_FALSE(text.contains(QLatin1Char('b')));
    EXPECT_TRUE(text.contains(QLatin1Char('a')));
}

TEST(FileTime, ConvertsUnixTimesAndCompares)
{
    EXPECT_EQ(fileTimeFromUnix(0, 0), 116444736000000000ULL);
    // One second adds 10,000,000 units, and 999,999,999 ns adds 9,999,999 whole 100-ns units with
    // the last 99 ns dropped, so the sum is 19,999,999 above the epoch value.
    EXPECT_EQ(fileTimeFromUnix(1, 999'999'999), 116444736000000000ULL + 19'999'999);
    EXPECT_EQ(
        fileTimeToDateTime(fileTimeFromUnix(86400, 0)).toString(Qt::ISODate), QStringLiteral("1970-01-02T00:00:00Z"));
    // CompareFileTimes returns -1 when the first time is the larger and 1 when it is the smaller.
    // The next case shows the full 64 bits are compared, since a value above 32 bits outranks
    // 0xFFFF'FFFF.
    EXPECT_EQ(CompareFileTimes(5, 3), -1);
    EXPECT_EQ(CompareFileTimes(3, 5), 1);
    EXPECT_EQ(CompareFileTimes(0x1'0000'0000ULL, 0xFFFF'FFFFULL), -1);
    EXPECT_EQ(CompareFileTimes(7, 7), 0);
}

TEST(FileTime, ChinaTextAddsEightHoursAcrossTheYear)
{
    const auto at = [](const char* iso) {
        return fileTimeFromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
    };
    // Eight hours after 16:30 UTC on the last day of 2008 is already the next year. Fields are not
    // zero-padded, and two spaces separate date and time.
    EXPECT_EQ(FileTimeToChinaText(at("2008-12-31T16:30:00Z")), QStringLiteral("2009/1/1  0:30"));
    // 2008 is a leap year, so 20:05 on 28 February plus eight hours is 29 February 04:05, written
    // "4:5".
    EXPECT_EQ(FileTimeToChinaText(at("2008-02-28T20:05:00Z")), QStringLiteral("2008/2/29  4:5"));
    // 2009 is not a leap year, so the same moment rolls over into 1 March.
    EXPECT_EQ(FileTimeToChinaText(at("2009-02-28T20:05:00Z")), QStringLiteral("2009/3/1  4:5"));
    // For the value 0xFFFF'FFFF the text is empty rather than a date.
    EXPECT_EQ(FileTimeToChinaText(0xFFFF'FFFFULL), QString());
    EXPECT_TRUE(IsLeapYear(2008));
    EXPECT_FALSE(IsLeapYear(2009));
}

TEST(FileTime, DayCountRoundTripsLocalWallClock)
{
    const QDateTime t(QDate(2008, 5, 12), QTime(16, 0, 9));
    const double days = dateTimeToDayCount(t);
    // Day 0 is 1899-12-30 (checked below), so 2008-05-12 is day 39580, and 16:00:09 adds 57609 /
    // 86400 of a day.
    EXPECT_NEAR(days, 39580.0 + (16 * 3600 + 9) / 86400.0, 1e-9);
    EXPECT_EQ(dayCountToDateTime(days), t);
    EXPECT_EQ(dayCountToDateTime(0.0).date(), QDate(1899, 12, 30));
    // NaN and a count far beyond any date both give an invalid QDateTime.
    EXPECT_FALSE(dayCountToDateTime(std::nan("")).isValid());
    EXPECT_FALSE(dayCountToDateTime(1e300).isValid());
}

TEST(Bytes, LittleEndianFields)
{
    char buf[4];
    // 0x7E730003 is stored lowest byte first: 03 00 73 7E.
    writeLe<qint32>(buf, 0x7E730003);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("\x03\x00\x73\x7E", 4));
    EXPECT_EQ(readLe<qint32>(buf), 0x7E730003);
    // A 16-bit -2 overwrites only the first two bytes, with FE FF, and reading them back unsigned
    // gives 0xFFFE.
    writeLe<qint16>(buf, -2);
    EXPECT_EQ(readLe<quint16>(buf), 0xFFFE);
}

// Stored bytes that are not GB18030 survive reading and writing: each is carried as U+DC80..U+DCFF.
TEST(Gbk, LosslessDecodingGivesBackEveryByte)
{
    // The U+B708C case is stored in UTF-16 as the pair 0xDA9C 0xDC8C. Its low unit lies in the
    // carried range U+DC80..U+DCFF, so the encoder must take a unit that belongs to a pair as part
    // of that pair, not as a carried byte. The U+FFFD case checks that a real replacement
    // character decodes as itself.
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        { "password 70 FF 71", QByteArray("\x70\xFF\x71"), QStringLiteral("p") + QChar(0xDCFF) + QStringLiteral("q") },
        { "a lone 0x80", QByteArray("a\x80"), QStringLiteral("a") + QChar(0xDC80) },
        { "half a character at the end", QByteArray("\xB9\xA4\xD7"), QStringLiteral("工") + QChar(0xDCD7) },
        { "lead byte before a byte that cannot follow", QByteArray("\xC4/x"), QChar(0xDCC4) + QStringLiteral("/x") },
        { "four-byte shape of no character", QByteArray("\xFE\x39\xFE\x39"),
            QChar(0xDCFE) + QStringLiteral("9") + QChar(0xDCFE) + QStringLiteral("9") },
        { "four-byte character", QByteArray("\x90\x30\x81\x30"), QString::fromUcs4(U"\U00010000") },
        { "a character whose low surrogate looks carried", QByteArray("\xC6\x32\xFE\x32"),
            QString::fromUcs4(U"\U000B708C") },
        { "the replacement character itself", QByteArray("\x84\x31\xA4\x37"), QString(QChar(0xFFFD)) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromGbkLossless(c.bytes), c.text) << c.what;
        EXPECT_EQ(toGbkLossless(fromGbkLossless(c.bytes)), c.bytes) << c.what;
        QByteArray field(17, '\0');
        // The field is built by hand: length byte, the bytes, then zeros up to 17. Because "again"
        // starts filled with 0x55, equality shows that writeShortString rebuilds length, bytes and
        // zero padding exactly from the decoded text.
        field[0] = static_cast<char>(c.bytes.size());
        field.replace(1, c.bytes.size(), c.bytes);
        QByteArray again(17, '\x55');
        writeShortString(again.data(), 16, readShortString(field.constData(), 16));
        EXPECT_EQ(again, field) << c.what;
    }
}

TEST(Gbk, CutCountsACarriedByteAsOneCharacter)
{
    const QString text = QStringLiteral("ab") + QChar(0xDCFF) + QStringLiteral("工");
    // A carried unit re-encodes to one byte, so a limit of 3 holds "ab\xFF" exactly. A limit of 4
    // still cannot take the two bytes of "工", 5 can, and 2 drops the carried byte.
    EXPECT_EQ(toGbkLosslessCut(text, 3), QByteArray("ab\xFF"));
    EXPECT_EQ(toGbkLosslessCut(text, 4), QByteArray("ab\xFF"));
    EXPECT_EQ(toGbkLosslessCut(text, 5), QByteArray("ab\xFF\xB9\xA4"));
    EXPECT_EQ(toGbkLosslessCut(text, 2), QByteArray("ab"));
}
