/*
 * Exercises RecordContainer against record files assembled byte by byte: a directory of three
 * 24-byte segment entries (the directory itself, a 44-byte header, the records), then the header,
 * then fixed-size records that each start with a 32-bit id. Each test builds such a file with
 * recordFile, opens it through the container, and checks positions, return codes and the exact
 * text the container hands to the error reporter. The fixture routes every reported message into
 * messages, so a test that expects silence checks that the list stays empty. Damaged layouts,
 * overflowing counts and sizes, names that are not UTF-8, FIFOs and a second opener blocked on the
 * file's lock are covered as well.
 */
#include "storage/record_container.h"
#include "support/test_support.h"
#include "util/bytes.h"
#include "util/error_report.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// The exact messages the container reports through the error reporter; tests compare the captured
// list against these, so a change in wording has to be made here as well.
const QString kMoveTooBig = "move position - offset too big,In tnqdata.Movepos func";
const QString kMoveTooSmall = "move position - offset too small,in tnqdata.movepos func";
const QString kCountZero = "Error!! file`s data count = 0, In tnqdata.setcurrentPos func.";
const QString kReadIdFailed = "Error to read seg ID! In tnqdata.setcurrentPos func.";
const QString kIdNotFound = "Set current Position ID error,In tnqdata.SetcurrentPos func.";
const QString kReadFailed = "Error to Read base data, In tnqdata.read func";

// Builds one 24-byte little-endian directory entry: a 16-bit id at 0, bytes 2 to 7 left zero, then
// count, record size, start and end as 32-bit values at 8, 12, 16 and 20; entryBytes(3, 7, 20,
// 116, 256) describes seven 20-byte records from byte 116 to 256.
QByteArray entryBytes(quint16 id, qint32 count, qint32 size, qint32 start, qint32 end)
{
    QByteArray b(24, '\0');
    writeLe<quint16>(b.data(), id);
    writeLe<qint32>(b.data() + 8, count);
    writeLe<qint32>(b.data() + 12, size);
    writeLe<qint32>(b.data() + 16, start);
    writeLe<qint32>(b.data() + 20, end);
    return b;
}

// Builds the 44-byte header with marker, record size and record count at 4, 8 and 12; the first
// four bytes and everything from 16 on stay zero.
QByteArray headerBytes(qint32 marker, qint32 size, qint32 count)
{
    QByteArray b(44, '\0');
    writeLe<qint32>(b.data() + 4, marker);
    writeLe<qint32>(b.data() + 8, size);
    writeLe<qint32>(b.data() + 12, count);
    return b;
}

// A record file written from the layout: records of `size` bytes, each its id then SS text.
// headerCount overrides the count the header claims (-1: the real number of records).
QByteArray recordFile(const QList<qint32>& ids, qint32 size, const QStringList& texts = {}, qint32 headerCount = -1,
    qint32 marker = ContainerHeader::kMarker)
{
    // A negative headerCount means the real number of ids; a larger one lets a test claim records
    // that are not in the file, and the records entry's end is computed from that claimed count
    // too.
    const qint32 count = headerCount < 0 ? qint32(ids.size()) : headerCount;
    // Entries 1 and 2 are fixed: the three-entry directory fills 0..72 and the header 72..116, so
    // records always begin at 116; with five 16-byte records the third entry ends at 116 + 80 =
    // 196.
    QByteArray out = entryBytes(1, 3, 24, 0, 72) + entryBytes(2, 1, 44, 72, 116)
        + entryBytes(3, count, size, 116, 116 + count * size) + headerBytes(marker, size, count);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QByteArray rec(size, '\0');
        writeLe<qint32>(rec.data(), ids[i]);
        if (i < texts.size())
            writeShortString(rec.data() + 4, size - 5, texts[i]);
        out += rec;
    }
    return out;
}

// Collects every message the container reports during one test and provides a temporary directory
// for the files it builds.
class RecordContainerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures this, so the reporter must not be left installed once the fixture is
        // gone.
        setErrorReporter([this](const QString& text) { messages << text; });
    }
    // Clearing the reporter stops code running after this test from writing into a destroyed
    // fixture's messages list.
    void TearDown() override { setErrorReporter({}); }

    QStringList messages;
    TestDir dir;
};
} // namespace

TEST_F(RecordContainerTest, NewFileHoldsDirectoryAndEmptyHeader)
{
    // Creating over an existing file truncates it first.
    const QString path = dir.createFile("new.dat", QByteArray(500, 'x'));
    {
        bool ok = false;
        RecordContainer file(path, ok, RecordContainer::kCreateMode);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(file.ReadHeader());
    }
    // An empty container is exactly 116 bytes: the two fixed entries, a records entry with no
    // records starting and ending at 116, and a header with marker 86678 and size and count zero;
    // comparing hex strings makes a mismatch show the differing bytes.
    const QByteArray expected = entryBytes(1, 3, 24, 0, 72) + entryBytes(2, 1, 44, 72, 116)
        + entryBytes(3, 0, 0, 116, 116) + headerBytes(86678, 0, 0);
    ASSERT_EQ(expected.size(), 116);
    EXPECT_EQ(readBytes(path).toHex(), expected.toHex());

    bool ok = false;
    // Mode 0 reopens the existing file; its first directory entry decodes back to id 1 with three
    // 24-byte entries spanning 0 to 72.
    RecordContainer reopened(path, ok, 0);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(reopened.ReadHeader());
    EXPECT_EQ(reopened.header().Marker, 86678);
    EXPECT_EQ(reopened.directoryEntry(), (SegmentEntry { 1, 0, 0, 3, 24, 0, 72 }));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RecordContainerTest, ANameThatIsNotUtf8IsCreatedUnderItsOwnBytes)
{
    // The path is assembled from raw bytes so the file name is not valid UTF-8; nameFromBytes
    // turns it into the QString the container takes.
    const QByteArray path = nameToBytes(dir.path()) + "/\xb2\xe2\xca\xd4.dat";
    {
        bool ok = false;
        RecordContainer file(nameFromBytes(path), ok, RecordContainer::kCreateMode);
        ASSERT_TRUE(ok) << file.errorText().toStdString();
    }
    struct stat st { };
    // Calling stat with the same raw bytes shows the container turned the QString back into
    // exactly those bytes; 116 is the size of a newly created container.
    EXPECT_EQ(::stat(path.constData(), &st), 0) << "the file went under another name";
    EXPECT_EQ(st.st_size, 116);
    ::unlink(path.constData()); // QTemporaryDir cannot remove a name that is not UTF-8
}

TEST_F(RecordContainerTest, WriteHeaderUpdatesRecordsEntry)
{
    const QString path = dir.filePath("h.dat");
    {
        bool ok = false;
        RecordContainer file(path, ok, RecordContainer::kCreateMode);
        ASSERT_TRUE(ok);
        ContainerHeader header;
        header.Marker = ContainerHeader::kMarker;
        header.RecordCount = 7;
        header.RecordSize = 20;
        ASSERT_TRUE(file.WriteHeader(header));
        SegmentEntry entry;
        ASSERT_TRUE(file.ReadSegmentEntry(3, entry));
        // Writing the header also rewrites the records entry: 7 records of 20 bytes give start 116
        // and end 116 + 140 = 256.
        EXPECT_EQ(entry, (SegmentEntry { 3, 0, 0, 7, 20, 116, 116 + 140 }));

        // A count and size whose end does not fit the 32-bit directory is refused; nothing is written.
        const QByteArray before = readBytes(path);
        // 0x10000 times 0x10000 is 2^32, so the end 116 + 2^32 exceeds a signed 32-bit field; the
        // call must fail before writing, leaving both the file bytes and the in-memory header,
        // count still 7, untouched.
        header.RecordCount = 0x10000;
        header.RecordSize = 0x10000;
        EXPECT_FALSE(file.WriteHeader(header));
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(file.header().RecordCount, 7);
    }
    const QByteArray bytes = readBytes(path);
    // Bytes 48..72 are the third directory entry, after two 24-byte entries, and 72..116 the
    // header, both as left by the successful WriteHeader.
    EXPECT_EQ(bytes.mid(48, 24).toHex(), entryBytes(3, 7, 20, 116, 256).toHex());
    EXPECT_EQ(bytes.mid(72, 44).toHex(), headerBytes(86678, 20, 7).toHex());

    // Opened for reading only, the header cannot be written.
    bool ok = false;
    // Mode 0 opens without write access, so WriteHeader fails and the file keeps the bytes checked
    // above.
    RecordContainer readOnly(path, ok, 0);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(readOnly.WriteHeader(readOnly.header()));
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(RecordContainerTest, OpenFailureGivesNotOk)
{
    // ok starts true so the test sees the constructor actually set it to false.
    bool ok = true;
    RecordContainer missing(dir.filePath("missing.dat"), ok, 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.errorText().isEmpty());
    // A container that failed to open also fails ReadHeader rather than reading from nothing.
    EXPECT_FALSE(missing.ReadHeader());

    // A directory exists but is not a record file, so opening it must also fail.
    RecordContainer folder(dir.createDir("sub"), ok, 0);
    EXPECT_FALSE(ok);

    // Opening a FIFO for reading normally blocks until a writer appears; the test expects a prompt
    // failure with ok false instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    RecordContainer pipe(dir.filePath("pipe"), ok, 0); // must not hang waiting for a writer
    EXPECT_FALSE(ok);
}

TEST_F(RecordContainerTest, SetCurrentPosFindsIdsWalkingBack)
{
    const QString path = dir.createFile("r.dat", recordFile({ 1, 2, 3, 4, 5 }, 16));
    bool ok = false;
    RecordContainer file(path, ok, 0);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(file.ReadHeader());

    struct Case {
        qint32 id;
        qint64 index;
    };
    // Ids 1 to 5 sit at indexes 0 to 4, so id n is expected at 116 + (n - 1) * 16, id 3 at 148; id
    // 0 is accepted and positions at the first record, whose id reads back as 1.
    for (const Case c : { Case { 0, 0 }, Case { 1, 0 }, Case { 3, 2 }, Case { 5, 4 } }) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(file.SetCurrentPos(c.id));
        EXPECT_EQ(file.GetPos(), 116 + c.index * 16);
        qint32 id = 0;
        // ReadRecordId reads the id at the current position, confirming SetCurrentPos left the
        // file at the record's first byte.
        ASSERT_TRUE(file.ReadRecordId(id));
        EXPECT_EQ(id, c.id == 0 ? 1 : c.id);
    }
    EXPECT_TRUE(messages.isEmpty());

    // Ids past the last one, negative ids and the largest qint32 all fail with the not-found
    // message; messages is cleared per id so each report is checked alone.
    for (const qint32 id : { 6, 99, -3, std::numeric_limits<qint32>::max() }) {
        SCOPED_TRACE(id);
        messages.clear();
        EXPECT_FALSE(file.SetCurrentPos(id));
        EXPECT_EQ(messages, QStringList { kIdNotFound });
    }
}

TEST_F(RecordContainerTest, SetCurrentPosIdBeforeItsIndexAndGaps)
{
    // Ids may stand earlier than their index: 4 at index 1 is found walking back from index 3.
    const QString path = dir.createFile("g.dat", recordFile({ 2, 4, 7, 9 }, 8));
    bool ok = false;
    RecordContainer file(path, ok, 0);
    // SetCurrentPos works here without an earlier ReadHeader call; id 4 stands at index 1, so the
    // position is 116 + 8 = 124.
    ASSERT_TRUE(file.SetCurrentPos(4));
    EXPECT_EQ(file.GetPos(), 116 + 8);
    // The walk for 7 starts at the last index and steps back once.
    ASSERT_TRUE(file.SetCurrentPos(7));
    // Index 2 holds 7, so the position is 116 + 16 = 132.
    EXPECT_EQ(file.GetPos(), 116 + 16);
    // 1 would stand at index 1; the walk back to index 0 never sees it.
    EXPECT_FALSE(file.SetCurrentPos(1));
    EXPECT_EQ(messages, QStringList { kIdNotFound });
}

TEST_F(RecordContainerTest, SetCurrentPosOnEmptyOrShortFile)
{
    {
        // An empty records segment gives the count-zero message, not the not-found one.
        const QString path = dir.createFile("empty.dat", recordFile({}, 16));
        bool ok = false;
        RecordContainer file(path, ok, 0);
        EXPECT_FALSE(file.SetCurrentPos(1));
        EXPECT_EQ(messages, QStringList { kCountZero });
    }
    {
        // The header claims 5 records, only 2 whole ones are present: the walk starts at the last of them.
        messages.clear();
        // Three 16-byte records follow the header under a claimed count of 5; cutting 13 bytes
        // leaves 35 record bytes, two whole records and 3 bytes of the third record's id.
        QByteArray bytes = recordFile({ 1, 2, 3 }, 16, {}, 5);
        bytes.chop(13);
        const QString path = dir.createFile("short.dat", bytes);
        bool ok = false;
        RecordContainer file(path, ok, 0);
        // Id 2 is found at index 1, 116 + 16 = 132, without any message.
        EXPECT_TRUE(file.SetCurrentPos(2));
        EXPECT_EQ(file.GetPos(), 116 + 16);
        EXPECT_TRUE(messages.isEmpty());
        // Id 3 is only partly present, so the walk from index 1 never reads it and reports not
        // found.
        EXPECT_FALSE(file.SetCurrentPos(3));
        EXPECT_EQ(messages, QStringList { kIdNotFound });
    }
    {
        // No record at all behind a header that claims some.
        messages.clear();
        // The header claims 3 records but the file ends at 116, so reading the first id fails and
        // the read-failure message is reported instead of not-found.
        const QString path = dir.createFile("none.dat", recordFile({}, 16, {}, 3));
        bool ok = false;
        RecordContainer file(path, ok, 0);
        EXPECT_FALSE(file.SetCurrentPos(2));
        EXPECT_EQ(messages, QStringList { kReadIdFailed });
    }
    {
        // A record size of 0 cannot position anything.
        messages.clear();
        // A zero record size under a claimed count of 3 gives the not-found message rather than a
        // read failure.
        const QString path = dir.createFile("zero.dat", recordFile({}, 0, {}, 3));
        bool ok = false;
        RecordContainer file(path, ok, 0);
        EXPECT_FALSE(file.SetCurrentPos(1));
        EXPECT_EQ(messages, QStringList { kIdNotFound });
    }
}

TEST_F(RecordContainerTest, MovePosAllowsEndButNotBeyond)
{
    const QString path = dir.createFile("m.dat", recordFile({ 1, 2, 3 }, 8));
    bool ok = false;
    RecordContainer file(path, ok, 2);
    // SeekSegment(3) puts the file at the start of the records segment, 116; MovePos counts in
    // records of the header's size, 8 bytes here.
    ASSERT_TRUE(file.SeekSegment(3));
    // Three records forward reaches 116 + 24 = 140, exactly the end of the file, which is allowed.
    EXPECT_TRUE(file.MovePos(3));
    EXPECT_EQ(file.GetPos(), 116 + 24);
    EXPECT_TRUE(messages.isEmpty());
    // One more record would be 148, past the end: refused, position unchanged, too-big reported.
    EXPECT_FALSE(file.MovePos(1));
    EXPECT_EQ(file.GetPos(), 116 + 24);
    EXPECT_EQ(messages, QStringList { kMoveTooBig });

    messages.clear();
    ASSERT_TRUE(file.SeekSegment(3));
    // Minus 15 records is 120 bytes back, to 116 - 120 = -4; refused with too-small and the
    // position stays at 116.
    EXPECT_FALSE(file.MovePos(-15));
    EXPECT_EQ(file.GetPos(), 116);
    EXPECT_EQ(messages, QStringList { kMoveTooSmall });

    // Products that overflow 64 bits are refused, not wrapped.
    messages.clear();
    // qint64 max times 8 overflows; the container must catch that rather than wrap into some
    // in-range position, reporting too big for the positive extreme and too small for the negative
    // one.
    EXPECT_FALSE(file.MovePos(std::numeric_limits<qint64>::max()));
    EXPECT_FALSE(file.MovePos(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(messages, (QStringList { kMoveTooBig, kMoveTooSmall }));
    EXPECT_EQ(file.GetPos(), 116);
}

TEST_F(RecordContainerTest, MovePosOneByteShortOfTheEndIsRefused)
{
    // Chopping the last byte makes 140 one past the real end, so the move accepted in the whole
    // file is refused here; the limit comes from the file's actual size, not the header's count.
    QByteArray bytes = recordFile({ 1, 2, 3 }, 8);
    bytes.chop(1);
    const QString path = dir.createFile("m.dat", bytes);
    bool ok = false;
    RecordContainer file(path, ok, 0);
    ASSERT_TRUE(file.SeekSegment(3));
    EXPECT_FALSE(file.MovePos(3));
    EXPECT_EQ(messages, QStringList { kMoveTooBig });
}

TEST_F(RecordContainerTest, ReadGivesRecordOrEmptyMarkOrFailure)
{
    // Three 12-byte records with ids 1, 0 and 3: Read returns 0 for a record with an id, -2 for
    // the one whose id is 0, and -1 with the read-failure message once past the last record.
    const QString path = dir.createFile("d.dat", recordFile({ 1, 0, 3 }, 12, { "a", "", "c" }));
    bool ok = false;
    RecordContainer file(path, ok, 0);
    ASSERT_TRUE(file.SeekSegment(3));
    QByteArray record;
    EXPECT_EQ(file.Read(record), 0);
    // The whole 12-byte record is returned, id included, with the text starting at 4 as a length
    // byte then its characters.
    EXPECT_EQ(record.size(), 12);
    EXPECT_EQ(record.mid(4, 2),
        QByteArray("\x01"
                   "a"));
    EXPECT_EQ(file.Read(record), -2);
    EXPECT_EQ(file.Read(record), 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(file.Read(record), -1);
    EXPECT_EQ(messages, QStringList { kReadFailed });
}

TEST_F(RecordContainerTest, DamagedRecordSizeIsNotTrusted)
{
    // Sizes 0, -8 and qint32 max are written over the header's record size; 64 bytes follow so
    // that a read of some plausible size would have data, which shows the refusal comes from the
    // size alone.
    for (const qint32 size : { 0, -8, std::numeric_limits<qint32>::max() }) {
        SCOPED_TRACE(size);
        messages.clear();
        QByteArray bytes = recordFile({}, 0, {}, 2);
        // 72 + 8 is the header's record size field: the header starts at 72 and keeps its size at
        // 8.
        writeLe<qint32>(bytes.data() + 72 + 8, size);
        bytes += QByteArray(64, '\x01');
        const QString path = dir.createFile("bad.dat", bytes);
        {
            bool ok = false;
            RecordContainer file(path, ok, 0);
            ASSERT_TRUE(file.SeekSegment(3));
            QByteArray record;
            // Read fails and leaves record empty instead of filling a partial or oversized buffer.
            EXPECT_EQ(file.Read(record), -1);
            EXPECT_TRUE(record.isEmpty());
        }
        // RandomRecordText opens the file by path on its own and must give an empty string for the
        // same damage.
        EXPECT_EQ(RandomRecordText(path), QString());
    }
}

TEST_F(RecordContainerTest, DamagedDirectoryFindsNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray hugeCount = recordFile({ 1 }, 8);
    // Offset 8 is the count of the first directory entry, the directory's own entry count.
    writeLe<qint32>(hugeCount.data() + 8, std::numeric_limits<qint32>::max());
    QByteArray badStart = recordFile({ 1 }, 8);
    // 24 + 16 is the start field of the second entry, the header's segment: 1 << 30 points far
    // past the 124-byte file, and -5 before its start.
    writeLe<qint32>(badStart.data() + 24 + 16, 1 << 30);
    QByteArray negativeStart = recordFile({ 1 }, 8);
    writeLe<qint32>(negativeStart.data() + 24 + 16, -5);
    // half entry stops 10 bytes in, no header keeps the 72-byte directory plus 18 header bytes,
    // and wrong marker has a whole header with marker 12345.
    const Case cases[] = {
        { "empty", {} },
        { "half entry", recordFile({ 1 }, 8).left(10) },
        { "no header", recordFile({ 1 }, 8).left(90) },
        { "header beyond the file", badStart },
        { "negative header start", negativeStart },
        { "wrong marker", recordFile({ 1 }, 8, { "x" }, -1, 12345) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.createFile("bad.dat", c.bytes);
        {
            bool ok = false;
            RecordContainer file(path, ok, 2);
            // Each damaged file still opens because it exists and can be read; only ReadHeader and
            // RandomRecordText must reject it.
            ASSERT_TRUE(ok);
            EXPECT_FALSE(file.ReadHeader());
        }
        EXPECT_EQ(RandomRecordText(path), QString());
    }
    // A huge directory count is walked only as far as the file reaches.
    const QString path = dir.createFile("huge.dat", hugeCount);
    bool ok = false;
    RecordContainer file(path, ok, 0);
    // The directory claims qint32 max entries but the file holds 124 bytes; lookups walk only the
    // entries that fit, so entry 3 is found and entry 9 is reported missing without reading past
    // the end.
    EXPECT_TRUE(file.ReadHeader());
    EXPECT_TRUE(file.SeekSegment(3));
    EXPECT_FALSE(file.SeekSegment(9));
}

TEST_F(RecordContainerTest, RandomRecordTextPicksAnyButTheLast)
{
    // With one record RandomRecordText returns its text, non-ASCII characters included.
    const QString one = dir.createFile("one.dat", recordFile({ 1 }, 40, { "云.bmp" }));
    EXPECT_EQ(RandomRecordText(one), "云.bmp");

    const QString several = dir.createFile("several.dat", recordFile({ 1, 2, 3 }, 40, { "a.bmp", "b.bmp", "c.bmp" }));
    QSet<QString> seen;
    // Two hundred draws over three records show only the first two texts, so the last record is
    // never chosen; if both were equally likely, missing one of them in 200 draws would have
    // chance 2^-199.
    for (int i = 0; i < 200; ++i)
        seen.insert(RandomRecordText(several));
    EXPECT_EQ(seen, (QSet<QString> { "a.bmp", "b.bmp" }));

    // A missing file or one without records gives an empty string and reports nothing through the
    // error reporter.
    EXPECT_EQ(RandomRecordText(dir.filePath("missing.dat")), QString());
    EXPECT_EQ(RandomRecordText(dir.createFile("empty.dat", recordFile({}, 40))), QString());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RecordContainerTest, SecondOpenerWaitsUntilFirstIsDestroyed)
{
    const QString path = dir.createFile("lock.dat", recordFile({ 1 }, 8));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // /proc/locks lists a lock's file as major:minor:inode followed by a space, so matching colon,
    // inode, space finds this file without matching a longer inode number.
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino)) + " ";

    bool firstOk = false;
    // The first container holds the file's lock for as long as it exists.
    auto first = std::make_unique<RecordContainer>(path, firstOk, 0);
    ASSERT_TRUE(firstOk);

    std::atomic<bool> secondOpened { false };
    bool secondOk = false;
    // The second opener runs on its own thread because its constructor is expected to block until
    // the lock is free.
    std::thread second([&] {
        RecordContainer other(path, secondOk, 2);
        secondOpened = true;
    });
    // Wait until the kernel lists the second opener as blocked on this file's lock.
    bool blocked = false;
    // Polls for up to 60 seconds, yielding between reads so the loop ends soon after the kernel
    // records the blocked request.
    const QDeadlineTimer giveUp(60000);
    while (!blocked && !giveUp.hasExpired()) {
        QFile locks("/proc/locks");
        if (locks.open(QIODevice::ReadOnly)) {
            // A waiting request is listed with -> before its lock type, here an flock lock on this
            // file's inode.
            for (const QByteArray& line : locks.readAll().split('\n'))
                blocked = blocked || (line.contains("->") && line.contains("FLOCK") && line.contains(inode));
        }
        if (!blocked)
            std::this_thread::yield();
    }
    EXPECT_TRUE(blocked);
    // While blocked, the thread has not yet set secondOpened.
    EXPECT_FALSE(secondOpened);
    // Destroying the first container releases the lock, letting the blocked constructor finish
    // with ok set.
    first.reset();
    second.join();
    EXPECT_TRUE(secondOpened);
    EXPECT_TRUE(secondOk);
}
