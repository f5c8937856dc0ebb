/*
 * Checks RunRecordFile, a 20-byte header followed by 528-byte run records, against the shared
 * two-record fixture and against damaged variants built here. header() writes the marker, the
 * value 1 at offset 4, the record size and the count; fixtureRecordBytes cuts whole records out of
 * the fixture so damaged files reuse real record bytes. The tests cover creation over an existing
 * file, reading by index, appending until the output matches the fixture byte for byte, cutting
 * folders that are too long, open failures, and how reads and appends treat counts that disagree
 * with the bytes present.
 */
#include "storage/run_record_file.h"
#include "support/test_support.h"
#include "util/bytes.h"

#include <QFileInfo>
#include <climits>
#include <gtest/gtest.h>

namespace {
// Both fixture records differ only in result and in the seconds of the time, so confusing them
// shows in those two fields.
RunRecord fixtureRecord(qint32 result, int second)
{
    return { 3, result, "/mnt/bak", "/home/work", QDateTime(QDate(2008, 5, 12), QTime(16, 0, second)) };
}

// The records backrec_two.dat is expected to decode to, in file order.
const QList<RunRecord> kFixtureRecords { fixtureRecord(1, 9), fixtureRecord(2, 10) };

// A record with non-ASCII folders, used for appends and as a sentinel: reads that do not fill a
// whole record must leave it unchanged.
const RunRecord kNewRecord { 7, RunRecord::ResultCopyFailed, "/备份/目标", "/源",
    QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)) };

QByteArray header(qint32 count, quint32 marker = RunRecordFile::kMarker, qint32 recordSize = 528)
{
    // Offsets 0, 4, 8 and 12 hold marker, the value 1, record size and count; bytes 16 to 19 stay
    // zero.
    QByteArray h(RunRecordFile::kHeaderSize, '\0');
    writeLe<quint32>(h.data(), marker);
    writeLe<qint32>(h.data() + 4, 1);
    writeLe<qint32>(h.data() + 8, recordSize);
    writeLe<qint32>(h.data() + 12, count);
    return h;
}

QByteArray fixtureRecordBytes(int index)
{
    // Records begin after the 20-byte header, record i at 20 + 528 * i, so index 1 is bytes 548 to
    // 1075.
    return readBytes(sharedFixture("backrec_two.dat")).mid(20 + 528 * index, 528);
}
} // namespace

TEST(RunRecordFile, CreateTruncatesAndWritesEmptyHeader)
{
    TestDir dir;
    const QString path = dir.createFile("BackRec.dat", QByteArray(3000, 'x'));
    {
        RunRecordFile file(path, RunRecordFile::OpenCreate);
        ASSERT_TRUE(file.isOpen()) << file.errorText().toStdString();
        EXPECT_EQ(file.formatFlag(), 0);
        EXPECT_EQ(file.header().count, 0);
    }
    // The 3000 bytes of x are gone: the file is exactly the 20-byte empty header with count 0.
    EXPECT_EQ(readBytes(path), QByteArray::fromHex("2067450001000000100200000000000000000000"));
}

TEST(RunRecordFile, ReadsFixtureRecords)
{
    RunRecordFile file(sharedFixture("backrec_two.dat"), RunRecordFile::OpenRead);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.formatFlag(), 0);
    EXPECT_EQ(file.header().count, 2);

    RunRecord r;
    // The result is the number of bytes read, 528 for a whole record; index 2 equals the count and
    // -1 is negative, so both fail with -1.
    EXPECT_EQ(file.ReadRecordAt(1, r), 528);
    EXPECT_EQ(r, kFixtureRecords[1]);
    EXPECT_EQ(file.ReadRecordAt(2, r), -1);
    EXPECT_EQ(file.ReadRecordAt(-1, r), -1);
    EXPECT_EQ(file.readAllRecords(), kFixtureRecords);
}

TEST(RunRecordFile, AppendingTheTwoRecordsReproducesTheFixture)
{
    TestDir dir;
    const QString path = dir.filePath("BackRec.dat");
    {
        RunRecordFile file(path, RunRecordFile::OpenCreate);
        for (const RunRecord& r : kFixtureRecords)
            ASSERT_TRUE(file.AppendRecord(r)) << file.errorText().toStdString();
    }
    // Two appends to a new file give the fixture byte for byte, which pins the header layout, the
    // count update and the record encoding together.
    EXPECT_EQ(readBytes(path), readBytes(sharedFixture("backrec_two.dat")));

    RunRecordFile reopened(path, RunRecordFile::OpenReadWrite);
    // Reopened read-write, an append places the new record after the two existing ones.
    ASSERT_TRUE(reopened.AppendRecord(kNewRecord));
    EXPECT_EQ(reopened.readAllRecords(), kFixtureRecords + QList { kNewRecord });
}

TEST(RunRecordFile, RecordCutsLongFoldersAtACharacterBoundary)
{
    RunRecord r = kNewRecord;
    // 200 characters at 2 GBK bytes each make 400 bytes; the stored folder keeps 127 characters,
    // 254 bytes, without splitting a character, while the other fields come back unchanged.
    r.sourceFolder = QString(200, QChar(0x5907)); // 400 GBK bytes
    const RunRecord back = RunRecord::decode(r.encode().constData());
    EXPECT_EQ(back.sourceFolder, QString(127, QChar(0x5907)));
    EXPECT_EQ(back.destFolder, r.destFolder);
    EXPECT_EQ(back.time, r.time);
}

TEST(RunRecordFile, OpeningFailsWithoutCreatingAndRefusesWrites)
{
    TestDir dir;
    const QString missing = dir.filePath("BackRec.dat");
    RunRecordFile file(missing, RunRecordFile::OpenReadWrite);
    // A missing file opened read-write stays unopened and is not created; the error names the
    // path, and reads and appends fail.
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.errorText().contains(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    RunRecord r;
    EXPECT_EQ(file.ReadRecordAt(0, r), -1);
    EXPECT_FALSE(file.AppendRecord(kNewRecord));

    RunRecordFile readOnly(sharedFixture("backrec_two.dat"), RunRecordFile::OpenRead);
    // A file opened read-only refuses appends.
    EXPECT_FALSE(readOnly.AppendRecord(kNewRecord));

    // Creating in a folder that does not exist fails with an error text.
    RunRecordFile noFolder(dir.filePath("no/BackRec.dat"), RunRecordFile::OpenCreate);
    EXPECT_FALSE(noFolder.isOpen());
    EXPECT_FALSE(noFolder.errorText().isEmpty());
}

// Damaged files never cause a read outside the file: whole records are read, a record the file ends
// inside of reports the bytes there were, and an append lands after the last whole counted record.
TEST(RunRecordFile, DamagedFiles)
{
    const QByteArray r0 = fixtureRecordBytes(0);
    const QByteArray r1 = fixtureRecordBytes(1);
    struct Case {
        const char* name;
        QByteArray bytes;
        int formatFlag;
        QList<std::pair<int, int>> reads; // index, result of ReadRecordAt
        bool appendAccepted;
        QList<RunRecord> afterAppend;
    };
    // f0 is the only fixture record that survives where the append overwrites a cut or uncounted
    // second record.
    const RunRecord f0 = kFixtureRecords[0];
    // Count 3 over one whole record plus 300 bytes: index 1 returns the 300 bytes there are, index
    // 2 returns 0, index 3 fails, and the append lands after record 0 over the cut one. Index
    // INT_MAX - 1 lies about 1.13e12 bytes in and returns 0. A negative count counts as no
    // records, so the new one becomes the only one. A record size other than 528, a wrong marker,
    // a short header and an empty file give formatFlag -1 and refuse every read and the append.
    const QList<Case> cases {
        { "count beyond the file, last record cut", header(3) + r0 + r1.left(300), 0,
            { { 0, 528 }, { 1, 300 }, { 2, 0 }, { 3, -1 } }, true, { f0, kNewRecord } },
        { "whole record the header does not count yet", header(1) + r0 + r1, 0, { { 0, 528 }, { 1, -1 } }, true,
            { f0, kNewRecord } },
        { "huge count", header(INT_MAX) + r0, 0, { { 0, 528 }, { 1, 0 }, { INT_MAX - 1, 0 } }, true,
            { f0, kNewRecord } },
        { "negative count", header(-5) + r0, 0, { { 0, -1 } }, true, { kNewRecord } },
        { "record size other than 528", header(1, RunRecordFile::kMarker, 600) + r0, -1, { { 0, -1 } }, false, {} },
        { "wrong marker", header(1, 0x00456721) + r0, -1, { { 0, -1 } }, false, {} },
        { "header cut short", header(1).left(12), -1, { { 0, -1 } }, false, {} },
        { "empty file", {}, -1, { { 0, -1 } }, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.createFile("BackRec.dat", c.bytes);
        {
            RunRecordFile file(path, RunRecordFile::OpenReadWrite);
            ASSERT_TRUE(file.isOpen());
            EXPECT_EQ(file.formatFlag(), c.formatFlag);
            for (const auto& [index, expected] : c.reads) {
                // r starts as kNewRecord so the check below can show that a partial or failed read
                // left it untouched.
                RunRecord r = kNewRecord;
                EXPECT_EQ(file.ReadRecordAt(index, r), expected) << "index " << index;
                if (expected != 528) {
                    EXPECT_EQ(r, kNewRecord) << "a record that was not read whole is left as it was";
                }
            }
            // appendAccepted is false exactly for the cases whose formatFlag is -1.
            EXPECT_EQ(file.AppendRecord(kNewRecord), c.appendAccepted);
        }
        if (!c.appendAccepted) {
            // A refused append must not change a single byte.
            EXPECT_EQ(readBytes(path), c.bytes);
            continue;
        }
        RunRecordFile reread(path, RunRecordFile::OpenRead);
        // Reopened, the header's count matches the records kept, so the append rewrote the count
        // to the new total.
        EXPECT_EQ(reread.header().count, c.afterAppend.size());
        EXPECT_EQ(reread.readAllRecords(), c.afterAppend);
    }
}
