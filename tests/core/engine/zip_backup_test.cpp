#include "engine/zip_backup.h"
#include "engine/zip_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages for Qt texts.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

const QDateTime kRunTime(QDate(2008, 5, 12), QTime(15, 30, 20));
const QString kStamp = QStringLiteral("[08-05-12-1530].");

void setMtime(const QString& path, const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// A real archive with one entry, as an earlier run would have left it, with the given time.
QString makeOldArchive(TestDir& dir, const QString& name, const QDateTime& mtime)
{
    TestDir scratch;
    const QString path = dir.filePath(name);
    ZipWriter writer;
    QString error;
    EXPECT_TRUE(writer.open(path, "old", &error)) << error.toStdString();
    EXPECT_TRUE(writer.addFile("old.txt", QFile::encodeName(scratch.createFile("old.txt", "old")), 6, &error));
    EXPECT_TRUE(writer.commit().ok);
    setMtime(path, mtime);
    return path;
}

QStringList entryNames(const QString& archive)
{
    const ZipListing listing = readZipListing(archive);
    EXPECT_TRUE(listing.ok) << listing.error.toStdString();
    QStringList names;
    for (const auto& entry : listing.entries)
        names.append(entry.name);
    names.sort();
    return names;
}

QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

QStringList textsOf(const RecordingSink& sink, int code)
{
    QStringList texts;
    for (const auto& event : sink.events())
        if (event.code == code)
            texts.append(event.text);
    return texts;
}

// Runs python3 (an independent ZIP reader) and returns its standard output.
QByteArray python(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList { QStringLiteral("-c"), script } + args);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().trimmed();
}

BackupTask zipTask(const QString& source, const QString& dest)
{
    BackupTask task;
    task.SyncMode = 3;
    task.TaskId = 42;
    task.sourceFolder = source;
    task.destFolder = dest;
    task.archiveName = QStringLiteral("data.zip");
    task.CompressLevel = 2;
    return task;
}

} // namespace

TEST(BackupZipNames, StampGoesIntoTheFileNameAtItsLastDot)
{
    const QDateTime earlyMorning(QDate(2010, 1, 2), QTime(3, 4));
    const struct {
        const char* path;
        QDateTime time;
        const char* stamped;
    } cases[] = {
        { "/bak/data.zip", kRunTime, "/bak/data[08-05-12-1530].zip" },
        { "/bak/data", kRunTime, "/bak/data[08-05-12-1530]." },
        { "/bak/x.tar.gz", kRunTime, "/bak/x.tar[08-05-12-1530].gz" },
        { "/some.dir/data", kRunTime, "/some.dir/data[08-05-12-1530]." },
        { "/bak/data.ZIP", kRunTime, "/bak/data[08-05-12-1530].ZIP" },
        { "/b/a.zip", earlyMorning, "/b/a[10-01-02-0304].zip" }, // hour 00-23 and minute, two digits each
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipBackup::stampedArchiveName(QString::fromUtf8(c.path), c.time), QString::fromUtf8(c.stamped));
}

TEST(BackupZipNames, ArchivePathOfATaskAddsZipUnlessPresentInAnyCase)
{
    const struct {
        const char* dest;
        const char* name;
        const char* path;
    } cases[] = {
        { "/bak", "data.ZIP", "/bak/data.ZIP" },
        { "/bak", "data", "/bak/data.zip" },
        { "/bak", "data.rar", "/bak/data.rar.zip" },
        { "/bak/", "data.zip", "/bak/data.zip" },
        { "/", "data.zip", "/data.zip" },
    };
    for (const auto& c : cases) {
        BackupTask task;
        task.destFolder = QString::fromUtf8(c.dest);
        task.archiveName = QString::fromUtf8(c.name);
        EXPECT_EQ(zipTaskArchivePath(task), QString::fromUtf8(c.path)) << c.name;
    }
}

TEST(BackupZipNames, OnlyExactStampedNamesOfTheTaskCount)
{
    const struct {
        const char* name;
        const char* tail;
        bool stamped;
    } cases[] = {
        { "data[08-05-12-1530].zip", "zip", true },
        { "data[99-12-31-2359].zip", "zip", true },
        { "data.zip", "zip", false },
        { "data_old.zip", "zip", false },
        { "data[bad].zip", "zip", false },
        { "datax[08-05-12-1530].zip", "zip", false },
        { "data[08-13-12-1530].zip", "zip", false },
        { "data[08-05-00-1530].zip", "zip", false },
        { "data[08-05-12-2460].zip", "zip", false },
        { "data[08-05-12-1530].zipx", "zip", false },
        { "data[08-05-12-1530].zip.bak", "zip", false },
        { "data[08-05-12-15a0].zip", "zip", false },
        { "data[08-05-12-1530]_zip", "zip", false },
        { "data[08-05-12-1530]x.zip", "zip", false },
        { "data[08-05-12-1530].", "", true }, // a name without a dot was stamped at its end
        { "data[08-05-12-1530].zip", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipBackup::isStampedName(c.name, "data", c.tail), c.stamped) << c.name << " tail " << c.tail;
}

TEST(BackupZipNames, CommentIsTheFixedGbkTextAndLevelsMapToDeflate)
{
    EXPECT_EQ(ZipBackup::archiveComment().toHex(),
        QByteArray("b4cbcec4bcfed3c9a1b054616e64656d65726528566172726f77656e29a1b1b4b4bda8a3a10d4f6c76656e6d6172"
                   "6bc8edbcfeb9a4d7f7cad2202068747470733a2f2f6f6c76656e6d61726b2e6578616d706c65"));
    EXPECT_EQ(ZipBackup::deflateLevel(1), 1);
    EXPECT_EQ(ZipBackup::deflateLevel(2), 6);
    EXPECT_EQ(ZipBackup::deflateLevel(3), 9);
    EXPECT_EQ(ZipBackup::deflateLevel(0), 6);
}

TEST(ZipBackup, PacksTheTreeUnderRelativePathsWithCommentAndUtf8Names)
{
    TestDir src, dest;
    src.createFile("top.txt", "top");
    src.createFile("sub/deeper/inner.txt", "inner");
    src.createFile("sub/文件.txt", "chinese name");
    src.createDir("empty");

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setTaskId(7);
    zip.setKeepCount(3);
    zip.setNow(kRunTime);
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);

    const QString archive = dest.filePath("data" + kStamp + "zip");
    EXPECT_EQ(sink.codes(), (QList<int> { 19, 16, 16, 16 }));
    EXPECT_EQ(sink.events().first().text, archive);
    EXPECT_EQ(textsOf(sink, 16), (QStringList { "inner.txt", "文件.txt", "top.txt" }));
    EXPECT_EQ(entryNames(archive), (QStringList { "sub/deeper/inner.txt", "sub/文件.txt", "top.txt" }));
    EXPECT_EQ(readZipEntry(archive, "sub/deeper/inner.txt", 1000), QByteArray("inner"));

    const ZipListing listing = readZipListing(archive);
    EXPECT_EQ(listing.comment, ZipBackup::archiveComment());
    // An independent reader sees the same comment bytes, and the UTF-8 flag only on the non-ASCII name.
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]);print(z.comment.hex())", { archive }),
        ZipBackup::archiveComment().toHex());
    EXPECT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                     "print(sorted((i.filename,bool(i.flag_bits&0x800)) for i in z.infolist()))",
                  { archive }),
        QString("[('sub/deeper/inner.txt', False), ('sub/文件.txt', True), ('top.txt', False)]").toUtf8());
}

TEST(ZipBackup, EveryLevelGivesAValidDeflatedArchive)
{
    TestDir src, dest;
    // Words drawn by a fixed generator: text that every level compresses, to a different size per level.
    const QList<QByteArray> words
        = { "backup", "folder", "archive", "the", "of", "copy", "file", "time", "and", "run" };
    QByteArray text;
    quint32 seed = 1;
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % words.size()] + ((seed >> 8) % 9 ? " " : "\n");
    }
    src.createFile("a.txt", text);
    src.createFile("b/empty.txt", "");

    for (qint16 level : { 0, 1, 2, 3 }) {
        ZipBackup zip;
        zip.setCompressLevel(level);
        const QString archive = dest.filePath(QStringLiteral("level%1.zip").arg(level));
        ASSERT_EQ(zip.MakeArchive(archive, src.path()), 0);
        const ZipListing listing = readZipListing(archive);
        ASSERT_TRUE(listing.ok);
        ASSERT_EQ(listing.entries.size(), 2);
        const ZipEntryInfo& a = listing.entries[0].name == "a.txt" ? listing.entries[0] : listing.entries[1];
        EXPECT_EQ(a.method, 8);
        EXPECT_LT(a.compressedSize, a.size / 4);
        EXPECT_EQ(readZipEntry(archive, "a.txt", 1 << 20), text);
        QProcess unzip;
        unzip.start("unzip", { "-tq", archive });
        ASSERT_TRUE(unzip.waitForFinished(60000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    }
    // 0 and 2 both mean deflate level 6; 1 and 3 are the fastest and the strongest.
    const auto size
        = [&](int level) { return QFileInfo(dest.filePath(QStringLiteral("level%1.zip").arg(level))).size(); };
    EXPECT_EQ(size(0), size(2));
    EXPECT_GT(size(1), size(2));
    EXPECT_GT(size(2), size(3));
}

TEST(ZipBackup, RotationKeepsTheNewestAndTouchesNoForeignFile)
{
    TestDir src, dest;
    src.createFile("f.txt", "x");
    const QStringList old = { "data[08-05-08-1000].zip", "data[08-05-09-1000].zip", "data[08-05-10-1000].zip",
        "data[08-05-11-1000].zip" };
    const QStringList foreign
        = { "data_old.zip", "data[bad].zip", "data.zip", "datax[08-05-01-1000].zip", "data[08-05-01-1000].zip.bak" };
    for (int i = 0; i < old.size(); ++i)
        makeOldArchive(dest, old[i], kRunTime.addDays(-4 + i));
    for (const QString& name : foreign)
        setMtime(dest.createFile(name, "foreign"), kRunTime.addYears(-5));
    dest.createDir("data[08-05-01-1000].zip"); // a folder with a stamped name is no archive

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(3);
    zip.setNow(kRunTime);
    zip.MakeArchive(dest.filePath("data.zip"), src.path());

    EXPECT_EQ(textsOf(sink, 18), (QStringList { old[0], old[1] }));
    QStringList expected = foreign + QStringList { old[2], old[3], "data" + kStamp + "zip" };
    expected.sort();
    EXPECT_EQ(filesIn(dest.path()), expected);
    EXPECT_TRUE(QFileInfo(dest.filePath("data[08-05-01-1000].zip")).isDir());
    EXPECT_FALSE(sink.codes().contains(20));
}

TEST(ZipBackup, RotationKeepsOrDeletesEqualTimesTogether)
{
    TestDir dest;
    makeOldArchive(dest, "data[08-05-01-1000].zip", kRunTime.addDays(-3));
    makeOldArchive(dest, "data[08-05-02-1000].zip", kRunTime.addDays(-2));
    makeOldArchive(dest, "data[08-05-03-1000].zip", kRunTime.addDays(-2));
    makeOldArchive(dest, "data[08-05-04-1000].zip", kRunTime.addDays(-1));

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(2);
    zip.RotateArchives(dest.filePath("data.zip"));
    // d has nothing newer; b and c have one newer file each, so both stay; a has three.
    EXPECT_EQ(textsOf(sink, 18), QStringList { "data[08-05-01-1000].zip" });
    EXPECT_EQ(filesIn(dest.path()).size(), 3);
}

TEST(ZipBackup, TwoRunsInOneMinuteExtendTheSameArchive)
{
    TestDir src, dest;
    src.createFile("keep.txt", "first run");
    src.createFile("change.txt", "old");
    src.createFile("gone.txt", "will be deleted at the source");

    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            writeBytes(src.filePath("change.txt"), "new content");
            QFile::remove(src.filePath("gone.txt"));
            src.createFile("later/added.txt", "second run");
        }
        RecordingSink sink;
        ZipBackup zip;
        zip.setSink(&sink);
        zip.setKeepCount(3);
        zip.setNow(kRunTime.addSecs(run * 30));
        EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
        EXPECT_FALSE(sink.codes().contains(20));
    }
    const QString archive = dest.filePath("data" + kStamp + "zip");
    EXPECT_EQ(filesIn(dest.path()), QStringList { "data" + kStamp + "zip" });
    EXPECT_EQ(entryNames(archive), (QStringList { "change.txt", "gone.txt", "keep.txt", "later/added.txt" }));
    EXPECT_EQ(readZipEntry(archive, "change.txt", 100), QByteArray("new content"));
    EXPECT_EQ(readZipEntry(archive, "gone.txt", 100), QByteArray("will be deleted at the source"));
    EXPECT_EQ(readZipListing(archive).comment, ZipBackup::archiveComment());
}

TEST(ZipBackup, FilesThatCannotBeReadAreReportedWithAReasonAndTheRestIsArchived)
{
    TestDir src, dest;
    src.createFile("a.txt", "a");
    src.createFile("z.txt", "z");
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("pipe")).constData(), 0644), 0);

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setTaskId(9);
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), -1);

    ASSERT_EQ(sink.codes(), (QList<int> { 19, 16, 21, 20, 30, 16 }));
    EXPECT_EQ(sink.events()[2].text, "pipe");
    EXPECT_EQ(sink.events()[3].number, 9);
    EXPECT_EQ(sink.events()[4].text, src.filePath("pipe") + "：not a regular file");
    EXPECT_EQ(entryNames(dest.filePath("data.zip")), (QStringList { "a.txt", "z.txt" }));
}

TEST(ZipBackup, FiltersApplyToFilesOnly)
{
    TestDir src, dest;
    setMtime(src.createFile("old/eleven.txt", "11"), kRunTime.addDays(-11));
    setMtime(src.createFile("old/nine.txt", "9"), kRunTime.addDays(-9));
    setMtime(src.createFile("old/eleven.bin", "11"), kRunTime.addDays(-11));
    setMtime(src.filePath("old"), kRunTime); // a young folder is still descended into

    ZipBackup zip;
    zip.setNow(kRunTime);
    zip.setAgeLimit(10);
    zip.setNameFilter("*.doc|*.TXT");
    zip.MakeArchive(dest.filePath("a.zip"), src.path());
    EXPECT_EQ(entryNames(dest.filePath("a.zip")), QStringList { "old/eleven.txt" });
}

TEST(ZipBackup, EmptySourceMakesNoArchive)
{
    TestDir src, dest;
    src.createDir("only/folders");
    RecordingSink sink;
    RunZipBackup(zipTask(src.path(), dest.path()), &sink, kRunTime);
    ASSERT_EQ(sink.codes(), (QList<int> { 14, 19, 15 }));
    EXPECT_EQ(sink.events()[0].number, 42);
    EXPECT_EQ(sink.events()[2].number, 42);
    EXPECT_TRUE(filesIn(dest.path()).isEmpty());
}

TEST(ZipBackup, TaskKeepCountComesFromTheFlags)
{
    TestDir src, dest;
    src.createFile("f.txt", "x");
    const QStringList old = { "data[08-05-08-1000].zip", "data[08-05-09-1000].zip", "data[08-05-10-1000].zip",
        "data[08-05-11-1000].zip" };
    for (int i = 0; i < old.size(); ++i)
        makeOldArchive(dest, old[i], kRunTime.addDays(-4 + i));

    BackupTask task = zipTask(src.path(), dest.path());
    task.KeepCount = 1; // ignored without the flag: 255 are kept
    RecordingSink sink;
    RunZipBackup(task, &sink, kRunTime);
    EXPECT_EQ(sink.codes(), (QList<int> { 14, 19, 16, 15 }));
    EXPECT_EQ(filesIn(dest.path()).size(), 5);
    EXPECT_TRUE(QFileInfo::exists(dest.filePath("data" + kStamp + "zip")));

    // Keep count 0 with the flag: the name is used as it is, and nothing is rotated.
    task.ZipFlags = BackupTask::ZipNewArchiveEachRun;
    task.KeepCount = 0;
    task.archiveName = "data.ZIP";
    RecordingSink plain;
    RunZipBackup(task, &plain, kRunTime);
    EXPECT_EQ(plain.codes(), (QList<int> { 14, 19, 16, 15 }));
    EXPECT_EQ(plain.events()[1].text, dest.filePath("data.ZIP"));
    EXPECT_EQ(filesIn(dest.path()).size(), 6);

    // Keep count 2 with the flag rotates down to the two newest.
    task.KeepCount = 2;
    task.archiveName = "data";
    RecordingSink rotating;
    RunZipBackup(task, &rotating, kRunTime.addSecs(3600));
    EXPECT_EQ(rotating.events()[1].text, dest.filePath("data[08-05-12-1630].zip"));
    EXPECT_EQ(textsOf(rotating, 18).size(), 4);
    EXPECT_EQ(filesIn(dest.path()), (QStringList { "data.ZIP", "data[08-05-12-1530].zip", "data[08-05-12-1630].zip" }));
}

TEST(ZipBackup, UnwritableDestinationFailsWithoutRotating)
{
    TestDir src, dest;
    src.createFile("f.txt", "x");
    // A destination that cannot be made: a file stands where a folder on its way would go.
    dest.createFile("file", "x");
    BackupTask task = zipTask(src.path(), dest.filePath("file/missing"));
    task.ZipFlags = BackupTask::ZipNewArchiveEachRun;
    task.KeepCount = 1;
    RecordingSink sink;
    RunZipBackup(task, &sink, kRunTime);
    EXPECT_EQ(sink.codes(), (QList<int> { 14, 19, 20, 30, 15 }));

    // A file in the way that is not an archive is left alone.
    const QString notZip = dest.createFile("data" + kStamp + "zip", "not a zip file");
    makeOldArchive(dest, "data[08-05-01-1000].zip", kRunTime.addDays(-10));
    task.destFolder = dest.path();
    RecordingSink second;
    RunZipBackup(task, &second, kRunTime);
    EXPECT_EQ(second.codes(), (QList<int> { 14, 19, 20, 30, 15 }));
    EXPECT_EQ(readBytes(notZip), QByteArray("not a zip file"));
    EXPECT_TRUE(QFileInfo::exists(dest.filePath("data[08-05-01-1000].zip"))); // no rotation after a failure

    // Relative folders are refused rather than resolved against the current folder.
    task.destFolder = "relative/dest";
    RecordingSink relative;
    RunZipBackup(task, &relative, kRunTime);
    EXPECT_EQ(relative.codes(), (QList<int> { 14, 20, 30, 15 }));
}

// A missing destination folder is made with its parents, as a local task makes its destination; only when there
// is something to pack, so an empty source leaves no folder either.
TEST(ZipBackup, AMissingDestinationIsMadeWhenThereIsSomethingToPack)
{
    TestDir src, dest, empty;
    src.createFile("f.txt", "x");
    src.createFile("sub/g.txt", "y");
    // The second lies inside the source, and is left out of the archive once made (31 says so).
    const std::pair<QString, QList<int>> cases[] = { { dest.filePath("new/deeper"), { 14, 19, 16, 16, 15 } },
        { src.filePath("sub/archives"), { 14, 19, 16, 31, 16, 15 } } };
    for (const auto& [folder, codes] : cases) {
        SCOPED_TRACE(folder.toStdString());
        RecordingSink sink;
        RunZipBackup(zipTask(src.path(), folder), &sink, kRunTime);
        EXPECT_EQ(sink.codes(), codes);
        EXPECT_EQ(entryNames(folder + "/data" + kStamp + "zip"), (QStringList { "f.txt", "sub/g.txt" }));
        // Made as any new folder is, through the umask.
        const mode_t umaskBits = ::umask(0);
        ::umask(umaskBits);
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0777 & ~umaskBits);
    }
    RecordingSink none;
    RunZipBackup(zipTask(empty.path(), dest.filePath("never")), &none, kRunTime);
    EXPECT_EQ(none.codes(), (QList<int> { 14, 19, 15 }));
    EXPECT_FALSE(QFileInfo::exists(dest.filePath("never")));
}

// A stop asked for while the files are gathered or while the archive is written: no archive is claimed or
// left (an archive of the same name keeps its old content), no temporary file stays, nothing is rotated.
TEST(ZipBackup, AStopLeavesTheOldArchiveAndNoTemporaryFile)
{
    TestDir src, dest;
    QByteArray data;
    for (int i = 0; i < 64 * 1024; ++i)
        data += QByteArray::number(i * 7919 % 10007);
    for (int i = 0; i < 6; ++i)
        src.createFile(QStringLiteral("f%1.bin").arg(i), data);
    const QString old = makeOldArchive(dest, "data.zip", kRunTime.addDays(-1));
    const QByteArray oldBytes = readBytes(old);
    // The walk asks once per entry (6), the writing after that.
    for (const int stopAt : { 3, 7 }) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        RecordingSink sink;
        ZipBackup zip;
        zip.setSink(&sink);
        zip.setTaskId(9);
        zip.setNow(kRunTime);
        zip.setStopCheck([&] { return ++asked >= stopAt; });
        EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), -1);
        EXPECT_GE(asked, stopAt);
        EXPECT_EQ(sink.codes(), (QList<int> { 19, 20, 30 }));
        EXPECT_EQ(textsOf(sink, 30), QStringList { dest.filePath("data.zip") + "：已停止，压缩文件没有建立" });
        EXPECT_EQ(filesIn(dest.path()), QStringList { "data.zip" });
        EXPECT_EQ(readBytes(old), oldBytes);
    }
}

TEST(ZipBackup, ArchivesInTheSourceFolderItselfAreNotPackedIntoEachOther)
{
    TestDir src;
    src.createFile("a.txt", "a");
    src.createFile("z/z.txt", "z");
    makeOldArchive(src, "backup[08-05-11-1000].zip", kRunTime.addDays(-1));
    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(3);
    zip.setNow(kRunTime);
    EXPECT_EQ(zip.MakeArchive(src.filePath("backup.zip"), src.path()), 0);
    EXPECT_EQ(entryNames(src.filePath("backup" + kStamp + "zip")), (QStringList { "a.txt", "z/z.txt" }));
    EXPECT_TRUE(textsOf(sink, 30).isEmpty());
    EXPECT_EQ(textsOf(sink, 31).size(), 1);
    EXPECT_FALSE(sink.codes().contains(20));
}

TEST(ZipWriter, FileThatVanishesBeforeTheCommitIsLeftOutAndTheRestWritten)
{
    // Streamed by libzip alone, compressed ahead on threads, and a mix of both (files over 20 bytes streamed).
    const struct {
        int threads;
        qint64 largestPooled;
    } modes[] = { { 0, 0 }, { 2, 1 << 20 }, { 3, 20 } };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.threads);
        TestDir src, dest;
        const QString archive = dest.filePath("w.zip");
        const QByteArray longText = QByteArray("a longer text that is streamed\n").repeated(100);
        {
            ZipWriter writer;
            writer.setParallelism(mode.threads, mode.largestPooled);
            QString error;
            ASSERT_TRUE(writer.open(archive, "comment", &error)) << error.toStdString();
            ASSERT_TRUE(writer.addFile("kept.txt", QFile::encodeName(src.createFile("kept.txt", longText)), 6, &error));
            ASSERT_TRUE(writer.addFile("old.txt", QFile::encodeName(src.createFile("old.txt", "old")), 6, &error));
            ASSERT_TRUE(writer.commit().ok);
        }
        ZipWriter writer;
        writer.setParallelism(mode.threads, mode.largestPooled);
        QString error;
        ASSERT_TRUE(writer.open(archive, "second comment", &error));
        ASSERT_TRUE(writer.addFile("new.txt", QFile::encodeName(src.createFile("new.txt", "new")), 6, &error));
        ASSERT_TRUE(writer.addFile("old.txt", QFile::encodeName(src.createFile("old2.txt", "replacement")), 6, &error));
        ASSERT_TRUE(writer.addFile("gone.txt", QFile::encodeName(src.createFile("gone.txt", longText)), 6, &error));
        ASSERT_TRUE(writer.addFile("empty.txt", QFile::encodeName(src.createFile("empty.txt", "")), 6, &error));
        ASSERT_TRUE(writer.addFile("long.txt", QFile::encodeName(src.createFile("long.txt", longText)), 1, &error));
        EXPECT_FALSE(writer.addFile("dir", QFile::encodeName(src.path()), 6, &error));
        EXPECT_FALSE(error.isEmpty());
        QFile::remove(src.filePath("gone.txt"));
        QFile::remove(src.filePath("old2.txt"));

        const ZipWriter::CommitResult result = writer.commit();
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        QStringList dropped = result.droppedEntries;
        dropped.sort();
        EXPECT_EQ(dropped, (QStringList { "gone.txt", "old.txt" }));
        EXPECT_EQ(result.droppedReasons.size(), 2);
        EXPECT_TRUE(result.droppedReasons.value(0).contains("No such file"))
            << result.droppedReasons.value(0).toStdString();
        EXPECT_EQ(entryNames(archive), (QStringList { "empty.txt", "kept.txt", "long.txt", "new.txt", "old.txt" }));
        EXPECT_EQ(readZipEntry(archive, "old.txt", 100), QByteArray("old")); // the replaced entry keeps its content
        EXPECT_EQ(readZipEntry(archive, "kept.txt", 10000), longText);
        EXPECT_EQ(readZipEntry(archive, "long.txt", 10000), longText);
        EXPECT_EQ(readZipEntry(archive, "empty.txt", 10), QByteArray());
        EXPECT_EQ(readZipListing(archive).comment, QByteArray("second comment"));
        QProcess unzip;
        unzip.start("unzip", { "-tq", archive });
        ASSERT_TRUE(unzip.waitForFinished(60000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
    }
}

TEST(ZipWriter, NewArchiveThatEndsUpEmptyLeavesNoFile)
{
    TestDir src, dest;
    const QString archive = dest.filePath("e.zip");
    ZipWriter writer;
    QString error;
    ASSERT_TRUE(writer.open(archive, "c", &error));
    ASSERT_TRUE(writer.addFile("x.txt", QFile::encodeName(src.createFile("x.txt", "x")), 6, &error));
    QFile::remove(src.filePath("x.txt"));
    const auto result = writer.commit();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.droppedEntries, QStringList { "x.txt" });
    EXPECT_TRUE(filesIn(dest.path()).isEmpty());

    ASSERT_TRUE(writer.open(archive, "c", &error));
    writer.discard();
    EXPECT_TRUE(filesIn(dest.path()).isEmpty());
}

TEST(ZipWriter, ReadingDamagedArchivesFailsCleanly)
{
    TestDir dir;
    EXPECT_FALSE(readZipListing(dir.createFile("bad.zip", "PK\x05\x06 not really")).ok);
    EXPECT_FALSE(readZipListing(dir.filePath("missing.zip")).ok);
    EXPECT_FALSE(readZipEntry(dir.filePath("bad.zip"), "x", 10).has_value());
}
