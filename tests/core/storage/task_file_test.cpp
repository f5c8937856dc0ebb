/*
 * Tests the task list file: a 20-byte header with marker, record size, count and last issued id at
 * 0, 4, 8 and 12, followed by 1244-byte BackupTask records, plus two older layouts with 12-byte
 * headers and 516- and 972-byte records. Shared fixtures are compared against expected.json
 * through a table mapping each JSON key to a setter on BackupTask; other tests build damaged files
 * with header() and record(). Covered are byte-exact saving, creation, id issuing, upgrade of old
 * layouts, damage reports, field offsets, text cutting at GBK character boundaries, failed saves,
 * byte-preserving write-back, updates through updateTaskFile, the text and folder checks, and
 * damaged copies.
 */
#include "storage/damaged_copy.h"
#include "storage/task_file.h"
#include "support/test_support.h"
#include "util/bytes.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>

// Failure output names the task but never its passwords.
static void PrintTo(const BackupTask& t, std::ostream* os)
{
    *os << "{id " << t.TaskId << ", \"" << t.sourceFolder.toStdString() << "\" -> \"" << t.destFolder.toStdString()
        << "\", kind " << t.ScheduleKind << ", mode " << t.SyncMode << ", filter \"" << t.NameFilter.toStdString()
        << "\", sites " << t.sourceSite.host.toStdString() << "/" << t.destSite.host.toStdString() << ", archive \""
        << t.archiveName.toStdString() << "\"}";
}

namespace {
using File = TaskFile;

// Reads the little-endian 32-bit value at offset; the tests use 0 for the marker, 4 record size, 8
// count and 12 last issued id.
qint32 headerField(const QByteArray& bytes, int offset)
{
    return readLe<qint32>(bytes.constData() + offset);
}

// How expected.json names the record fields.
using Setter = std::function<void(BackupTask&, const QJsonValue&)>;
// Makes a map entry keyed by the field's own name that casts the JSON integer to whatever type
// that field has.
#define INT_FIELD(name)                                                                                                \
    {                                                                                                                  \
#name, [](BackupTask & r, const QJsonValue& v) { r.name = static_cast<decltype(r.name)>(v.toInt()); }          \
    }
// The JSON array gives host, user, password and port in that order, the same order as the site's
// aggregate initializer.
void setSite(TaskFtpSite& site, const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    site = { a[0].toString(), a[1].toString(), a[2].toString(), static_cast<qint16>(a[3].toInt()) };
}
// Keys are either a BackupTask field name or a short name for texts and sites; ports sets only the
// two ports from a two-element array and leaves the rest of each site alone.
const std::map<QString, Setter> kJsonFields = {
    INT_FIELD(TaskId),
    INT_FIELD(ScheduleKind),
    INT_FIELD(CustomTime),
    INT_FIELD(FilterFlags),
    INT_FIELD(OlderThanDays),
    INT_FIELD(DeleteMode),
    INT_FIELD(DeleteDays),
    INT_FIELD(SyncMode),
    INT_FIELD(ZipFlags),
    INT_FIELD(KeepCount),
    INT_FIELD(CompressLevel),
    INT_FIELD(AutoMinutes),
    { "source", [](BackupTask& r, const QJsonValue& v) { r.sourceFolder = v.toString(); } },
    { "dest", [](BackupTask& r, const QJsonValue& v) { r.destFolder = v.toString(); } },
    { "NameFilter", [](BackupTask& r, const QJsonValue& v) { r.NameFilter = v.toString(); } },
    { "archive", [](BackupTask& r, const QJsonValue& v) { r.archiveName = v.toString(); } },
    { "source site", [](BackupTask& r, const QJsonValue& v) { setSite(r.sourceSite, v); } },
    { "dest site", [](BackupTask& r, const QJsonValue& v) { setSite(r.destSite, v); } },
    { "ports",
        [](BackupTask& r, const QJsonValue& v) {
            r.sourceSite.port = static_cast<qint16>(v[0].toInt());
            r.destSite.port = static_cast<qint16>(v[1].toInt());
        } },
};

// Applies every key of one expected.json record; an unknown key is a test failure, so a misspelt
// key cannot pass by being skipped.
void applyJson(BackupTask& record, const QJsonObject& fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto setter = kJsonFields.find(it.key());
        if (setter == kJsonFields.end())
            ADD_FAILURE() << "expected.json names an unknown field " << it.key().toStdString();
        else
            setter->second(record, it.value());
    }
}
} // namespace

// Each task file fixture decodes to what expected.json says (the fixtures were written from the layout
// tables, not by this code).
TEST(TaskFile, SharedFixturesDecodeAsDescribed)
{
    const QJsonObject all = QJsonDocument::fromJson(readBytes(sharedFixture("expected.json"))).object();
    int files = 0;
    for (auto it = all.begin(); it != all.end(); ++it) {
        // Only keys beginning with backup_ name task file fixtures; other keys of expected.json
        // are skipped.
        if (!it.key().startsWith("backup_"))
            continue;
        ++files;
        SCOPED_TRACE(it.key().toStdString());
        const QJsonObject want = it.value().toObject();
        const File file(sharedFixture(it.key()), File::OpenRead);
        ASSERT_TRUE(file.isOpen()) << file.errorText().toStdString();
        // Absent keys default FormatStatus and reserved to 0; TaskCount is compared with
        // whole_records when given, otherwise with tasks.
        EXPECT_EQ(file.FormatStatus(), want.value("FormatStatus").toInt(0));
        EXPECT_EQ(file.TaskCount(), want.value(want.contains("whole_records") ? "whole_records" : "tasks").toInt());
        if (want.contains("last_id")) {
            EXPECT_EQ(file.lastIssuedId(), want.value("last_id").toInt());
        }
        EXPECT_EQ(file.reservedField(), static_cast<quint32>(want.value("reserved").toInt(0)));
        // A header_count entry marks a fixture whose header claims a number other than the one
        // whole task it holds; the message names the fixture key and that claimed count.
        if (want.contains("header_count"))
            EXPECT_EQ(file.damage(),
                QStringLiteral("%1: header says %2 tasks, file holds 1 whole task")
                    .arg(it.key())
                    .arg(want.value("header_count").toInt()));
        else if (want.value("FormatStatus").toInt(0) == -1)
            EXPECT_TRUE(file.damage().has_value()); // an unknown marker is damage too
        else
            EXPECT_FALSE(file.damage().has_value());

        // ids gives TaskId for the first tasks in file order.
        const QJsonArray ids = want.value("ids").toArray();
        for (int i = 0; i < ids.size(); ++i)
            EXPECT_EQ(file.GetTask(i)->TaskId, ids[i].toInt());

        const QJsonArray records = want.value("records").toArray();
        // records may describe fewer tasks than the file holds, never more.
        ASSERT_LE(records.size(), file.TaskCount());
        for (int i = 0; i < records.size(); ++i) {
            const BackupTask& got = *file.GetTask(i);
            // The version-1 fixture promises every field it does not list is zero; the others only fix the
            // fields they list.
            BackupTask expected = it.key() == "backup_v1_two.dat" ? BackupTask {} : got;
            // TaskId comes from the file so a record object need not repeat it; a TaskId key would
            // still override it in applyJson.
            expected.TaskId = got.TaskId;
            applyJson(expected, records[i].toObject());
            if (it.key() == "backup_v2_one.dat") {
                // A version-2 record ends at byte 972, inside the destination password field: the site's
                // host (1014) and user (982) that expected.json lists lie beyond it and are not in the file.
                expected.destSite.host.clear();
                expected.destSite.user.clear();
            }
            EXPECT_EQ(got, expected) << "record " << i;
        }
        if (it.key() == "backup_v2_one.dat") {
            // Only the first 972 bytes come over: everything from the archive name on is zero.
            const BackupTask& got = *file.GetTask(0);
            EXPECT_EQ(got.archiveName, QString());
            EXPECT_EQ(got.ZipFlags, 0);
            EXPECT_EQ(got.KeepCount, 0);
            EXPECT_EQ(got.CompressLevel, 0);
            EXPECT_EQ(got.AutoMinutes, 0);
            EXPECT_EQ(got.RunState, 0);
        }
    }
    // Six fixtures must be visited, so a renamed key in expected.json cannot shrink the test
    // unnoticed.
    EXPECT_EQ(files, 6);
}

TEST(TaskFile, ReadingAndSavingKeepsEveryByteAndMakesTheFileOwnerOnly)
{
    TestDir dir;
    const QByteArray original = readBytes(sharedFixture("backup_four.dat"));
    const QString path = dir.createFile("backup.dat", original);
    // Permissions start as 0644 so the 0600 afterwards shows SaveToFile set them.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    File file(path, File::OpenReadWrite);
    ASSERT_TRUE(file.isOpen());
    // The reserved header value 0xABCD is read and must survive the save with every other byte.
    EXPECT_EQ(file.reservedField(), 0xABCDu);
    ASSERT_TRUE(file.SaveToFile(path)) << file.errorText().toStdString();
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(TaskFile, CreateWritesTheTwentyByteEmptyFileOverWhateverWasThere)
{
    TestDir dir;
    const QByteArray empty = readBytes(sharedFixture("backup_new.dat"));
    // The expected bytes are written out here so a change to the shared fixture itself is caught.
    ASSERT_EQ(empty,
        QByteArray::fromHex("0300737e"
                            "dc040000"
                            "000000000000000000000000"));

    const QString fresh = dir.filePath("new.dat");
    const QString existing = dir.createFile("old.dat", readBytes(sharedFixture("backup_four.dat")));
    // Creating where no file was and over a full task file give the same empty file, owner-only,
    // with no tasks, last id 0 and status 0.
    for (const QString& path : { fresh, existing }) {
        const File file(path, File::OpenCreate);
        ASSERT_TRUE(file.isOpen()) << file.errorText().toStdString();
        EXPECT_EQ(file.TaskCount(), 0);
        EXPECT_EQ(file.lastIssuedId(), 0);
        EXPECT_EQ(file.FormatStatus(), 0);
        EXPECT_EQ(readBytes(path), empty);
        EXPECT_EQ(modeOf(path), 0600);
    }

    // A missing parent folder makes creation fail with an error naming the path.
    const File nowhere(dir.filePath("missing/backup.dat"), File::OpenCreate);
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_TRUE(nowhere.errorText().contains("missing/backup.dat"));
}

TEST(TaskFile, MissingFileOpensInNoReadingModeAndIsNotCreated)
{
    TestDir dir;
    const QString path = dir.filePath("backup.dat");
    // Read, write and read-write all need an existing file: each fails, puts the path and a colon
    // at the head of the error, and creates nothing.
    for (const int mode : { File::OpenRead, File::OpenWrite, File::OpenReadWrite }) {
        SCOPED_TRACE(mode);
        const File file(path, mode);
        EXPECT_FALSE(file.isOpen());
        EXPECT_TRUE(file.errorText().startsWith(path + ": ")) << file.errorText().toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
}

// The task manager opens an existing file write-only and relies on getting an empty list.
TEST(TaskFile, WriteOnlyOpenReadsNothingAndLeavesTheFileAlone)
{
    TestDir dir;
    const QByteArray original = readBytes(sharedFixture("backup_four.dat"));
    const QString path = dir.createFile("backup.dat", original);
    // Write-only opening reads nothing: status -1, no tasks, GetTask out of range gives nullptr,
    // last id and reserved field 0, and the open alone leaves the bytes as they were.
    const File file(path, File::OpenWrite);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.FormatStatus(), -1);
    EXPECT_EQ(file.TaskCount(), 0);
    EXPECT_EQ(file.GetTask(0), nullptr);
    EXPECT_EQ(file.lastIssuedId(), 0);
    EXPECT_EQ(file.reservedField(), 0u);
    EXPECT_EQ(readBytes(path), original);
}

TEST(TaskFile, IdsAreIssuedOnceAndNeverReusedAfterTheMonitorDeletesATask)
{
    TestDir dir;
    const QString path = dir.filePath("backup.dat");
    {
        File file(path, File::OpenCreate);
        // AddTask ignores the TaskId 77 and RunState 9 it is given: ids are issued 1, 2, 3, the
        // run state is reset to 0, and the return value equals i.
        BackupTask task = BackupTask::newTaskDefaults();
        task.TaskId = 77;
        task.RunState = 9;
        for (int i = 1; i <= 3; ++i) {
            task.sourceFolder = QStringLiteral("/src%1").arg(i);
            EXPECT_EQ(file.AddTask(task), i);
            EXPECT_EQ(file.GetTask(i - 1)->TaskId, i);
            EXPECT_EQ(file.GetTask(i - 1)->RunState, 0);
        }
        ASSERT_TRUE(file.SaveToFile(path));
    }
    {
        // The monitor's save-all after deleting task 2: its list, kept ids, written back whole.
        QList<BackupTask> kept = File(path, File::OpenRead).tasks();
        kept.removeAt(1);
        File file(path, File::OpenReadWrite);
        // ClearTasks then AddTaskKeepId rebuilds the list with ids 1 and 3 unchanged.
        file.ClearTasks();
        for (const BackupTask& task : kept)
            file.AddTaskKeepId(task);
        ASSERT_TRUE(file.SaveToFile(path));
    }
    {
        File file(path, File::OpenReadWrite);
        // AddTask returns the new task count, 3, while the id it issues is 4, one past 3, so the
        // deleted id 2 is not reused.
        EXPECT_EQ(file.AddTask(BackupTask::newTaskDefaults()), 3);
        ASSERT_TRUE(file.SaveToFile(path));
    }
    const File file(path, File::OpenRead);
    QList<qint32> ids;
    for (const BackupTask& task : file.tasks())
        ids.append(task.TaskId);
    EXPECT_EQ(ids, QList<qint32>({ 1, 3, 4 }));
    EXPECT_EQ(file.GetTask(1)->sourceFolder, "/src3");
    // The header's last issued id at offset 12 is saved as 4.
    EXPECT_EQ(headerField(readBytes(path), 12), 4);

    // A kept list whose ids run ahead of the file's last id (the file was made anew meanwhile) still gets
    // fresh ids after its highest.
    File fresh(dir.filePath("fresh.dat"), File::OpenCreate);
    // The copied task carries id 4 into a fresh file whose last issued id is 0; the next AddTask
    // returns count 2 and issues 5, one past the highest id in the list.
    fresh.AddTaskKeepId(*file.GetTask(2));
    EXPECT_EQ(fresh.AddTask(BackupTask::newTaskDefaults()), 2);
    EXPECT_EQ(fresh.GetTask(1)->TaskId, 5);
}

TEST(TaskFile, OlderLayoutsAreSavedInTheCurrentOne)
{
    TestDir dir;
    for (const char* name : { "backup_v1_two.dat", "backup_v2_one.dat" }) {
        SCOPED_TRACE(name);
        // Each older fixture is saved in the current layout: 20 + count * 1244 bytes, the current
        // marker and record size, count and last id equal to the task count for these fixtures,
        // zero at 16, and the same tasks on rereading.
        const QString path = dir.createFile(name, readBytes(sharedFixture(name)));
        File file(path, File::OpenReadWrite);
        ASSERT_TRUE(file.SaveToFile(path));
        const QByteArray saved = readBytes(path);
        ASSERT_EQ(saved.size(), File::kHeaderSize + file.TaskCount() * BackupTask::kSize);
        EXPECT_EQ(static_cast<quint32>(headerField(saved, 0)), File::kMarker);
        EXPECT_EQ(headerField(saved, 4), BackupTask::kSize);
        EXPECT_EQ(headerField(saved, 8), file.TaskCount());
        EXPECT_EQ(headerField(saved, 12), file.TaskCount());
        EXPECT_EQ(headerField(saved, 16), 0);
        EXPECT_EQ(File(path, File::OpenRead).tasks(), file.tasks());
    }
}

namespace {
QByteArray header(quint32 marker, qint32 recordSize, qint32 count, qint32 lastId = 0)
{
    // Older markers get the 12-byte header without a last id; only the current marker gets the
    // 20-byte header with the last id at 12.
    QByteArray h(marker == File::kMarker ? File::kHeaderSize : 12, '\0');
    writeLe<quint32>(h.data(), marker);
    writeLe<qint32>(h.data() + 4, recordSize);
    writeLe<qint32>(h.data() + 8, count);
    if (marker == File::kMarker)
        writeLe<qint32>(h.data() + 12, lastId);
    return h;
}
// A record of the given size whose source folder reads "/r" and whose id (current layout) is id.
QByteArray record(int size, qint32 id = 0)
{
    QByteArray r(size, '\0');
    // A length byte 2 followed by /r at offset 0 fills the source folder; the id goes at 1232 only
    // in a full current-size record.
    r.replace(0, 3, QByteArray("\x02/r", 3));
    if (size >= BackupTask::kSize)
        writeLe<qint32>(r.data() + 1232, id);
    return r;
}
} // namespace

// Damaged headers: never read past the bytes there are, never allocate by a count, say what was wrong.
TEST(TaskFile, DamagedHeadersGiveWhatCanBeReadAndSaySo)
{
    // rec is one whole current-layout record with id 1.
    const QByteArray rec = record(BackupTask::kSize, 1);
    // A current-layout header needs 20 bytes; only 12 are left.
    const QString cutShort = QStringLiteral("t.dat: header cut short (12 of 20 bytes)");
    const struct {
        const char* name;
        QByteArray bytes;
        int formatStatus;
        int tasks;
        qint32 lastId;
        std::optional<QString> damage;
    } cases[] = {
        { "empty file", {}, -1, 0, 0, "t.dat: not a task file (first bytes none)" },
        { "three bytes", QByteArray("\x03\x00\x73", 3), -1, 0, 0, "t.dat: not a task file (first bytes 03 00 73)" },
        { "first four bytes zero", header(0, 1244, 1, 1) + rec, -1, 0, 0,
            "t.dat: not a task file (first bytes 00 00 00 00)" },
        { "current header cut short", header(File::kMarker, 1244, 1).left(12), -1, 0, 0, cutShort },
        { "record size too small", header(File::kMarker, 100, 1, 1) + rec, -1, 0, 0,
            "t.dat: header gives record size 100, expected 1244" },
        { "record size too large", header(File::kMarker, 2000, 1, 1) + record(2000, 1), -1, 0, 0,
            "t.dat: header gives record size 2000, expected 1244" },
        { "version 1 with the current size", header(1, 1244, 1) + rec, -1, 0, 0,
            "t.dat: header gives record size 1244, expected 516" },
        { "negative count", header(File::kMarker, 1244, -5, 1) + rec, 0, 1, 1,
            "t.dat: header says -5 tasks, file holds 1 whole task" },
        { "absurd count", header(File::kMarker, 1244, 0x7FFFFFFF, 2) + rec + record(1244, 2), 0, 2, 2,
            "t.dat: header says 2147483647 tasks, file holds 2 whole tasks" },
        { "version 2 count beyond the end", header(File::kMarkerV2, 972, 4) + record(972) + record(972) + "xyz", 0, 2,
            2, "t.dat: header says 4 tasks, file holds 2 whole tasks" },
        { "trailing bytes after the records", header(File::kMarker, 1244, 1, 1) + rec + "junk", 0, 1, 1,
            "t.dat: 4 bytes after the last task" },
        { "last id behind the records' ids", header(File::kMarker, 1244, 1, 0) + record(1244, 9), 0, 1, 9, {} },
    };
    TestDir dir;
    // Unknown markers and short headers give status -1 and no tasks; a record size not matching
    // the marker's layout, 1244 current or 516 version 1, is refused whole. Counts that disagree
    // with the bytes give status 0 and only the whole records present: -5 and 2147483647 become 1
    // and 2, and a version-2 file claiming 4 keeps 2 and ignores 3 stray bytes. With no stored ids
    // that version-2 file reports last id 2, and a last id below a record's id rises to 9 without
    // damage.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const File file(dir.createFile("t.dat", c.bytes), File::OpenRead);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.FormatStatus(), c.formatStatus);
        EXPECT_EQ(file.TaskCount(), c.tasks);
        EXPECT_EQ(file.lastIssuedId(), c.lastId);
        EXPECT_EQ(file.damage(), c.damage);
        // Every task read from these files must show source folder /r, so no record was taken from
        // a wrong offset.
        for (const BackupTask& task : file.tasks())
            EXPECT_EQ(task.sourceFolder, "/r");
    }
}

// Every field lands at its offset of the stored layout; padding and reserved bytes are zero.
TEST(TaskRecord, EncodesEveryFieldAtItsOffset)
{
    BackupTask r;
    // Texts fill each field to its limit so a wrong capacity or offset shows in the length byte.
    r.sourceFolder = QString(255, 's');
    r.destFolder = QString(255, 'd');
    r.ScheduleKind = 5;
    // 7 * 4096 + 23 = 28695, the value expected at 514.
    r.CustomTime = 7 * 4096 + 23;
    r.FilterFlags = 7;
    r.OlderThanDays = -3;
    r.NameFilter = QString(255, 'n');
    r.DeleteMode = 2;
    r.DeleteDays = 365;
    r.SyncMode = 3;
    r.sourceSite = { QString(128, 'h'), QString(31, 'u'), QString(15, 'p'), 2121 };
    // A port of -1 checks the signed 16-bit store at 964.
    r.destSite = { QString(128, 'H'), QString(31, 'U'), QString(15, 'P'), -1 };
    r.archiveName = QString(63, 'a');
    r.ZipFlags = 7;
    r.KeepCount = 200;
    r.CompressLevel = 3;
    r.archivePassword = QString(15, 'z');
    r.TaskId = 0x01020304;
    r.RunState = -2;
    r.AutoMinutes = 1440;
    const QByteArray bytes = r.encode();
    ASSERT_EQ(bytes.size(), BackupTask::kSize);
    const char* p = bytes.constData();

    // Each text field is a length byte at its offset followed by up to n bytes, so it takes n + 1
    // bytes: the source folder spans 0..255 and the destination folder 256..511.
    const struct {
        int offset, n;
        QString text;
    } texts[] = { { 0, 255, r.sourceFolder }, { 256, 255, r.destFolder }, { 520, 255, r.NameFilter },
        { 784, 128, r.sourceSite.host }, { 913, 31, r.sourceSite.user }, { 945, 15, r.sourceSite.password },
        { 966, 15, r.destSite.password }, { 982, 31, r.destSite.user }, { 1014, 128, r.destSite.host },
        { 1143, 63, r.archiveName }, { 1214, 15, r.archivePassword } };
    for (const auto& t : texts) {
        EXPECT_EQ(static_cast<unsigned char>(p[t.offset]), t.n) << "at " << t.offset;
        EXPECT_EQ(readShortString(p + t.offset, t.n), t.text) << "at " << t.offset;
    }
    // Each number is read back at the width it is stored in: 16 bits for most, single unsigned
    // bytes at 1210 and 1211, 32 bits for the id and run state at 1232 and 1236.
    const struct {
        int offset;
        qint64 value, stored;
    } numbers[] = {
        { 512, 5, readLe<qint16>(p + 512) },
        { 514, 28695, readLe<qint16>(p + 514) },
        { 516, 7, readLe<qint16>(p + 516) },
        { 518, -3, readLe<qint16>(p + 518) },
        { 776, 2, readLe<qint16>(p + 776) },
        { 778, 365, readLe<qint16>(p + 778) },
        { 780, 3, readLe<qint16>(p + 780) },
        { 962, 2121, readLe<qint16>(p + 962) },
        { 964, -1, readLe<qint16>(p + 964) },
        { 1208, 7, readLe<qint16>(p + 1208) },
        { 1210, 200, readLe<quint8>(p + 1210) },
        { 1211, 3, readLe<quint8>(p + 1211) },
        { 1232, 0x01020304, readLe<qint32>(p + 1232) },
        { 1236, -2, readLe<qint32>(p + 1236) },
        { 1240, 1440, readLe<qint16>(p + 1240) },
    };
    for (const auto& n : numbers)
        EXPECT_EQ(n.stored, n.value) << "at " << n.offset;
    // The zero bytes fill gaps: 782-783 after the 16-bit field at 780, 961 after the source
    // password ending at 960, 1207 after the archive name ending at 1206, 1212-1213 after the two
    // byte fields, 1230-1231 after the archive password, and 1242-1243 after the value at 1240, up
    // to the 1244-byte end.
    for (const int zero : { 782, 783, 961, 1207, 1212, 1213, 1230, 1231, 1242, 1243 })
        EXPECT_EQ(p[zero], '\0') << "at " << zero;

    // Decoding must rebuild the same task, so encode and decode agree on every offset.
    EXPECT_EQ(BackupTask::decode(p), r);
}

TEST(TaskRecord, NewTaskDefaultsAreTheDialogsDefaults)
{
    // The defaults differ from a zero task only in the fields set below.
    BackupTask expected;
    expected.CustomTime = 8209;
    expected.OlderThanDays = 10;
    expected.DeleteDays = 30;
    expected.sourceSite.port = 21;
    expected.destSite.port = 21;
    expected.ZipFlags = 2;
    expected.KeepCount = 3;
    expected.CompressLevel = 2;
    expected.AutoMinutes = 15;
    EXPECT_EQ(BackupTask::newTaskDefaults(), expected);
}

TEST(TaskRecord, LongTextsAreCutToTheirFieldsAtACharacterBoundary)
{
    BackupTask r;
    r.sourceFolder = QString(300, 'a');
    r.destFolder = QString(200, u'工'); // 2 bytes each: 127 fit in 255
    r.sourceSite.password = QString(8, u'密'); // 7 fit in 15
    r.archiveName = QStringLiteral("x") + QString(40, u'档');
    const QByteArray bytes = r.encode();
    // The cut happens in encode; decoding shows what survived it.
    const BackupTask back = BackupTask::decode(bytes.constData());
    // 300 ASCII characters are cut to the field's 255 bytes.
    EXPECT_EQ(back.sourceFolder, QString(255, 'a'));
    EXPECT_EQ(back.destFolder, QString(127, u'工'));
    // The length byte records 254, the bytes actually stored, not the field's 255.
    EXPECT_EQ(static_cast<unsigned char>(bytes[256]), 254);
    EXPECT_EQ(back.sourceSite.password, QString(7, u'密'));
    // x plus 31 two-byte characters is 63 bytes, the archive name's limit; a 32nd character would
    // need 65.
    EXPECT_EQ(back.archiveName, QStringLiteral("x") + QString(31, u'档'));
}

TEST(TaskFile, FailedSaveReportsAndLeavesTheOldFile)
{
    TestDir dir;
    File file(sharedFixture("backup_four.dat"), File::OpenRead);
    // Saving into a missing folder fails, names the path and does not create the folder.
    EXPECT_FALSE(file.SaveToFile(dir.filePath("missing/backup.dat")));
    EXPECT_TRUE(file.errorText().contains("missing/backup.dat")) << file.errorText().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));

    // A write that runs out of room (as on a full disk) must not replace the existing file.
    const QByteArray old = readBytes(sharedFixture("backup_new.dat"));
    const QString path = dir.createFile("backup.dat", old);
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 1000 bytes is less than a single 1244-byte record, so the save cannot complete.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool savedOk = file.SaveToFile(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are restored right after the call, before any assertion, so a
    // failed expectation leaves neither in place for the rest of the run.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(savedOk);
    EXPECT_FALSE(file.errorText().isEmpty());
    // The old empty file is still there byte for byte.
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "backup.dat" })); // no temporary left
}

// Stored bytes that are not GB18030 (a stray 0xFF, half a character cut by a byte limit) come back byte for
// byte when the list is saved; the field someone edits is written from the new text.
TEST(TaskFile, FieldsNobodyEditedAreWrittenBackByteForByte)
{
    TestDir dir;
    QByteArray bytes = readBytes(sharedFixture("backup_four.dat"));
    // first points at the first task record, right after the 20-byte header.
    char* first = bytes.data() + File::kHeaderSize;
    std::memcpy(first + 966, "\x03\x70\xFF\x71", 4); // destination password 70 FF 71
    std::memcpy(first + 0, "\x05/a/\xC4\x80", 6); // source folder: a lead byte before 0x80
    std::memcpy(first + 1143, "\x02x\xD6", 3); // archive name ending in half a character
    const QString path = dir.createFile("backup.dat", bytes);

    File file(path, File::OpenRead);
    // Such bytes are not reported as damage.
    ASSERT_FALSE(file.damage().has_value());
    // Only the destination folder of the first task is edited.
    file.GetTask(0)->destFolder = QStringLiteral("/新的");
    ASSERT_TRUE(file.SaveToFile(path));
    const QByteArray saved = readBytes(path);
    const char* back = saved.constData() + File::kHeaderSize;
    EXPECT_EQ(QByteArray(back + 966, 4), QByteArray("\x03\x70\xFF\x71", 4));
    EXPECT_EQ(QByteArray(back + 0, 6), QByteArray("\x05/a/\xC4\x80", 6));
    EXPECT_EQ(QByteArray(back + 1143, 3), QByteArray("\x02x\xD6", 3));
    EXPECT_EQ(QByteArray(back + 256, 6), QByteArray("\x05/\xD0\xC2\xB5\xC4", 6)); // the edit, in GBK
    // Every task after the first is written back unchanged.
    EXPECT_EQ(saved.mid(File::kHeaderSize + BackupTask::kSize), bytes.mid(File::kHeaderSize + BackupTask::kSize));
}

// A file that is not whole is never written over; a whole one is changed under the lock and read afresh.
TEST(TaskFile, UpdateRefusesDamagedFilesAndEditsWholeOnes)
{
    TestDir dir;
    // A cut-short file and one with an unknown marker are both refused: the error starts with the
    // file name, the callback never runs and the bytes stay the same.
    for (const char* name : { "backup_short.dat", "backup_bad_marker.dat" }) {
        SCOPED_TRACE(name);
        const QByteArray original = readBytes(sharedFixture(name));
        const QString path = dir.createFile(name, original);
        bool edited = false;
        // updateTaskFile runs the callback on the opened file and saves only when the callback
        // returns no error text.
        const auto error = updateTaskFile(path, [&](File&) -> std::optional<QString> {
            edited = true;
            return std::nullopt;
        });
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->startsWith(QLatin1String(name))) << error->toStdString();
        EXPECT_FALSE(edited);
        EXPECT_EQ(readBytes(path), original);
    }

    const QString path = dir.filePath("backup.dat");
    // Each call adds one task through an update of the same path.
    const auto add = [&](const QString& source) {
        return updateTaskFile(path, [&](File& file) -> std::optional<QString> {
            BackupTask task;
            task.sourceFolder = source;
            file.AddTask(task);
            return std::nullopt;
        });
    };
    EXPECT_FALSE(add("/one").has_value()); // a missing file starts empty
    EXPECT_FALSE(add("/two").has_value());
    // When the callback returns text, updateTaskFile returns that text and the cleared list is not
    // saved.
    const auto refused = updateTaskFile(path, [](File& file) -> std::optional<QString> {
        file.ClearTasks();
        return QStringLiteral("changed my mind");
    });
    EXPECT_EQ(refused, QStringLiteral("changed my mind"));
    const File file(path, File::OpenRead);
    // Both tasks from the two successful updates remain, the second with id 2, and the file is
    // owner-only.
    ASSERT_EQ(file.TaskCount(), 2);
    EXPECT_EQ(file.GetTask(1)->sourceFolder, "/two");
    EXPECT_EQ(file.GetTask(1)->TaskId, 2);
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(TaskChecks, StorableTextAndSameFolder)
{
    // A text is storable when its GBK form fits 255 bytes and reads back as the same text: 128
    // two-byte characters need 256 bytes, name bytes that would decode as another character fail,
    // as does a lone surrogate, while a byte that stays invalid GBK is kept.
    const struct {
        const char* what;
        QString text;
        bool storable;
    } texts[] = {
        { "Chinese and ASCII", QStringLiteral("/home/备份/工作"), true },
        { "255 bytes", QString(255, 'a'), true },
        { "256 bytes would be cut", QString(256, 'a'), false },
        { "128 two-byte characters would be cut", QString(128, u'工'), false },
        { "a name byte that is not UTF-8 and stays invalid GBK", nameFromBytes("/tmp/caf\xE9"), true },
        { "name bytes that would read back as a GBK character", nameFromBytes("/tmp/\xC4\xE3"), false },
        { "a lone surrogate of no name", QStringLiteral("/tmp/") + QChar(0xD800), false },
    };
    for (const auto& c : texts)
        EXPECT_EQ(canStoreTaskText(c.text), c.storable) << c.what;

    TestDir dir;
    const QString src = dir.createDir("src");
    dir.createDir("src/inner");
    // alias is a symbolic link to src, so comparing the two shows that links are resolved.
    ASSERT_TRUE(QFile::link(src, dir.filePath("alias")));
    EXPECT_TRUE(isSameFolder(src, src + "/"));
    EXPECT_TRUE(isSameFolder(src, src + "/inner/.."));
    EXPECT_TRUE(isSameFolder(src, dir.filePath("alias")));
    // Neither path exists, yet doubled and trailing slashes still compare equal.
    EXPECT_TRUE(isSameFolder("/no/such/x", "/no/such//x/"));
    EXPECT_FALSE(isSameFolder(src, src + "/inner")); // inside the source is allowed
    EXPECT_FALSE(isSameFolder(src, dir.filePath("other")));
}

TEST(DamagedCopy, KeptAsideOwnerOnlyUnderATimeStampedName)
{
    TestDir dir;
    const QString path = dir.createFile("backup.dat", "damaged");
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The copy goes beside the file, named after it with .damaged- and the time stamp of at down
    // to the second, and is owner-only.
    const DamagedCopy first = keepDamagedCopy(path, at);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_EQ(first.path, dir.filePath("backup.dat.damaged-20260304-050607"));
    EXPECT_EQ(readBytes(first.path), "damaged");
    EXPECT_EQ(modeOf(first.path), 0600);
    EXPECT_EQ(readBytes(path), "damaged"); // a copy: the file itself is untouched

    // Keeping the same bytes again returns the existing copy instead of making a second; once the
    // file changes, the next copy takes the name with -2 appended and the first copy keeps its old
    // bytes.
    EXPECT_EQ(keepDamagedCopy(path, at).path, first.path); // the same bytes again: no second copy
    writeBytes(path, "damaged otherwise");
    const DamagedCopy second = keepDamagedCopy(path, at);
    EXPECT_EQ(second.path, first.path + "-2");
    EXPECT_EQ(readBytes(first.path), "damaged");

    // A missing file cannot be copied, so the result is not ok.
    EXPECT_FALSE(keepDamagedCopy(dir.filePath("missing.dat"), at).ok());
}
