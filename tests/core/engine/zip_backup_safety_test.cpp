// Zip runs that fail, are killed, meet links, odd names or a full disk: what they leave on disk and what
// they report must both be true.
#include "engine/zip_backup.h"
#include "engine/zip_writer.h"
#include "platform/temp_names.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

QByteArray bytesOf(const QString& path)
{
    return nameToBytes(path);
}

void setMtime(const QString& path, const QDateTime& time)
{
    const qint64 s = time.toSecsSinceEpoch();
    const timespec times[2] = { { s, 0 }, { s, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, bytesOf(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The names in a folder, as raw bytes, sorted.
QList<QByteArray> namesIn(const QString& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(bytesOf(folder).constData())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.append(QByteArray(e->d_name));
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A real archive with one entry, as an earlier run would have left it.
void makeArchive(const QString& path, const QByteArray& comment, const QDateTime& mtime)
{
    TestDir scratch;
    ZipWriter writer;
    QString error;
    ASSERT_TRUE(writer.open(path, comment, &error)) << error.toStdString();
    ASSERT_TRUE(writer.addFile("old.txt", bytesOf(scratch.createFile("old.txt", "old")), 6, &error));
    ASSERT_TRUE(writer.commit().ok);
    setMtime(path, mtime);
}

QStringList textsOf(const QList<ProgressEvent>& events, int code)
{
    QStringList texts;
    for (const auto& event : events)
        if (event.code == code)
            texts.append(event.text);
    return texts;
}

QList<int> codesOf(const QList<ProgressEvent>& events)
{
    QList<int> codes;
    for (const auto& event : events)
        codes.append(event.code);
    return codes;
}

// One entry of an archive's central directory, read straight from the bytes.
struct CentralEntry {
    QByteArray name;
    bool utf8Flag = false;
    quint32 unixMode = 0;
    int method = 0;
};

QList<CentralEntry> centralDirectory(const QString& archive)
{
    const QByteArray zip = readBytes(archive);
    const auto u16 = [&](qsizetype at) { return quint16(uchar(zip[at]) | uchar(zip[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    QList<CentralEntry> entries;
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= zip.size();) {
        CentralEntry e;
        e.utf8Flag = u16(at + 8) & 0x800;
        e.method = u16(at + 10);
        e.unixMode = u32(at + 38) >> 16;
        e.name = zip.mid(at + 46, u16(at + 28));
        entries.append(e);
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
        if (zip.mid(at, 4) != "PK\x01\x02")
            break;
    }
    return entries;
}

const CentralEntry* findEntry(const QList<CentralEntry>& entries, const QByteArray& name)
{
    for (const auto& e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Runs body without the right to read every folder: when the tests run as root, in a forked child as the
// user "nobody", over a tree handed to nobody first. Returns the events body recorded.
QList<ProgressEvent> eventsAsNobody(const QString& tree, const std::function<void(RecordingSink&)>& body)
{
    if (::geteuid() != 0) {
        RecordingSink sink;
        body(sink);
        return sink.events();
    }
    constexpr uid_t nobody = 65534;
    QProcess::execute("chown", { "-R", "65534:65534", tree });
    TestDir out;
    const QByteArray outFile = bytesOf(out.filePath("events"));
    ::chown(bytesOf(out.path()).constData(), nobody, nobody);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        RecordingSink sink;
        body(sink);
        QFile file(QString::fromLocal8Bit(outFile));
        if (!file.open(QIODevice::WriteOnly))
            ::_exit(3);
        QDataStream stream(&file);
        for (const auto& e : sink.events())
            stream << e.code << e.number << e.text;
        file.close();
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    QList<ProgressEvent> events;
    QFile file(QString::fromLocal8Bit(outFile));
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream stream(&file);
        while (!stream.atEnd()) {
            ProgressEvent e;
            stream >> e.code >> e.number >> e.text;
            events.append(e);
        }
    }
    return events;
}

BackupTask zipTask(const QString& source, const QString& dest)
{
    BackupTask task;
    task.SyncMode = 3;
    task.TaskId = 42;
    task.sourceFolder = source;
    task.destFolder = dest;
    task.archiveName = QStringLiteral("data.zip");
    return task;
}

} // namespace

// A run killed half-way leaves nothing under a final name; the next run clears its temporary file and
// its rotation counts only whole archives, so the good old archives survive.
TEST(ZipKilledRun, LeavesNoArchiveAndTheNextRunKeepsTheGoodOnes)
{
    TestDir src, dest;
    // Incompressible data, so the strongest level takes a while to get through it.
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(20081212);
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (int i = 0; i < 3; ++i)
        src.createFile(QStringLiteral("big%1.bin").arg(i), block.repeated(24));
    const QDateTime now = QDateTime::currentDateTime();
    const QString older = "data" + ZipBackup::stampedArchiveName("x", now.addDays(-2)).mid(1) + "zip";
    const QString newer = "data" + ZipBackup::stampedArchiveName("x", now.addDays(-1)).mid(1) + "zip";
    makeArchive(dest.filePath(older), "old", now.addDays(-2));
    makeArchive(dest.filePath(newer), "old", now.addDays(-1));
    const QList<QByteArray> before = namesIn(dest.path());

    const QByteArray childPath = ZIP_KILL_CHILD;
    const QByteArray sourceArg = bytesOf(src.path());
    const QByteArray archiveArg = bytesOf(dest.filePath("data.zip"));
    char* argv[] = { const_cast<char*>(childPath.constData()), const_cast<char*>(sourceArg.constData()),
        const_cast<char*>(archiveArg.constData()), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, childPath.constData(), nullptr, nullptr, argv, environ), 0);

    // Kill it once the archive being written has grown past a few MiB.
    const auto newBytes = [&] {
        qint64 total = 0;
        for (const QByteArray& name : namesIn(dest.path())) {
            struct stat st { };
            if (!before.contains(name)
                && ::lstat(bytesOf(dest.filePath(QString::fromLocal8Bit(name))).constData(), &st) == 0)
                total += st.st_size;
        }
        return total;
    };
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    bool exited = false;
    while (newBytes() < 4 << 20 && waited.elapsed() < 60000) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        QThread::msleep(5);
    }
    ASSERT_FALSE(exited) << "the run ended before it could be killed";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Every file under a stamped name is still a whole archive.
    for (const QByteArray& name : namesIn(dest.path())) {
        if (ZipBackup::isStampedName(name, "data", "zip")) {
            const ZipListing listing = readZipListing(dest.filePath(QString::fromLocal8Bit(name)));
            EXPECT_TRUE(listing.ok && !listing.entries.isEmpty()) << name.toStdString() << " is no whole archive";
        }
    }

    // A temporary file that a live run holds is left alone by the next run.
    const QByteArray liveTemp = makeTemporaryCopyName();
    const int liveFd
        = ::open((bytesOf(dest.path()) + "/" + liveTemp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    src.createFile("small.txt", "small");
    for (int i = 0; i < 3; ++i)
        QFile::remove(src.filePath(QStringLiteral("big%1.bin").arg(i)));
    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(2);
    zip.setNow(now.addSecs(120));
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
    ::close(liveFd);

    const QString fresh
        = QFileInfo(ZipBackup::stampedArchiveName(dest.filePath("data.zip"), now.addSecs(120))).fileName();
    QList<QByteArray> expected = { bytesOf(newer), bytesOf(fresh), liveTemp };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dest.path()), expected);
    EXPECT_EQ(textsOf(sink.events(), 18), QStringList { older });
    EXPECT_FALSE(sink.codes().contains(20));
}

// Files that copies and downloads are still writing (or that killed ones left) are never whole: they stay
// out of the archive, while names that merely look alike go in.
TEST(ZipKilledRun, UnfinishedCopiesAndDownloadsAreNotPacked)
{
    TestDir src, dest;
    src.createFile("a.txt", "a");
    src.createFile(".brindle-copy-1f-2.tmp", "half a copy");
    src.createFile("sub/.brindle-3e8.part", "half a download");
    src.createFile(".brindle-notes.part", "a file of the user");
    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(0);
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
    QStringList names;
    for (const ZipEntryInfo& entry : readZipListing(dest.filePath("data.zip")).entries)
        names.append(entry.name);
    names.sort();
    EXPECT_EQ(names, (QStringList { ".brindle-notes.part", "a.txt" }));
    EXPECT_EQ(textsOf(sink.events(), 16), (QStringList { ".brindle-notes.part", "a.txt" }));
}

// Another process clearing what killed runs left in the same folder never takes the temporary file of an
// archive being written, not even in the moment between its creation and its lock.
TEST(ZipKilledRun, ClearingStaleTemporariesNeverTakesALiveOne)
{
    TestDir src, dest;
    const QByteArray file = bytesOf(src.createFile("a.txt", "a"));
    const int dirFd = ::open(bytesOf(dest.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    std::atomic<bool> stop { false };
    std::thread cleaner([&] {
        while (!stop)
            removeStaleTemporaryCopies(dirFd);
    });
    int failed = 0;
    QString lastError;
    for (int i = 0; i < 150 && failed == 0; ++i) {
        ZipWriter writer;
        writer.setParallelism(0, 0);
        QString error;
        const QString archive = dest.filePath(QStringLiteral("a%1.zip").arg(i));
        if (!writer.open(archive, "c", &error) || !writer.addFile("a.txt", file, 1, &error)) {
            lastError = error;
            ++failed;
            continue;
        }
        const ZipWriter::CommitResult result = writer.commit();
        if (!result.ok || !isWholeZipArchive(archive)) {
            lastError = result.error;
            ++failed;
        }
    }
    stop = true;
    cleaner.join();
    ::close(dirFd);
    EXPECT_EQ(failed, 0) << lastError.toStdString();
}

TEST(ZipRotation, OnlyWholeArchivesCountAsKept)
{
    TestDir dest;
    makeArchive(dest.filePath("data[08-05-01-1000].zip"), "c", kRunTime.addDays(-3));
    makeArchive(dest.filePath("data[08-05-02-1000].zip"), "c", kRunTime.addDays(-2));
    // Newer files under stamped names that hold no archive: an empty one and a cut one.
    setMtime(dest.createFile("data[08-05-03-1000].zip", ""), kRunTime.addDays(-1));
    const QByteArray whole = readBytes(dest.filePath("data[08-05-02-1000].zip"));
    setMtime(dest.createFile("data[08-05-04-1000].zip", whole.left(whole.size() / 2)), kRunTime);

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(2);
    zip.RotateArchives(dest.filePath("data.zip"));
    EXPECT_TRUE(textsOf(sink.events(), 18).isEmpty());
    EXPECT_EQ(namesIn(dest.path()).size(), 4);
}

// The archive a run has just written is the newest whatever the clock says: an old one dated in the future
// (a clock set back, a copy from another machine) never makes the rotation delete it.
TEST(ZipRotation, TheArchiveOfThisRunIsAlwaysKept)
{
    TestDir src, dest;
    src.createFile("a.txt", "a");
    const QString future = dest.filePath("data[30-01-01-1000].zip");
    makeArchive(future, "c", kRunTime.addYears(20));
    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(1);
    zip.setNow(kRunTime);
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
    const QString fresh = QFileInfo(ZipBackup::stampedArchiveName(dest.filePath("data.zip"), kRunTime)).fileName();
    EXPECT_EQ(namesIn(dest.path()), QList<QByteArray> { bytesOf(fresh) });
    EXPECT_EQ(textsOf(sink.events(), 18), QStringList { "data[30-01-01-1000].zip" });
}

TEST(ZipRotation, FolderThatCannotBeOpenedIsAFailure)
{
    TestDir dest;
    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setTaskId(5);
    zip.setKeepCount(2);
    zip.RotateArchives(dest.filePath("missing/data.zip"));
    ASSERT_EQ(sink.codes(), (QList<int> { 20, 30 }));
    EXPECT_EQ(sink.events()[0].number, 5);
    EXPECT_TRUE(sink.events()[1].text.startsWith(dest.filePath("missing") + "："))
        << sink.events()[1].text.toStdString();
}

// A source that is missing or is no folder is a failed run with the folder and the reason in the log.
TEST(ZipSourceFailures, SourceThatCannotBeListedFailsTheRun)
{
    TestDir src, dest;
    const QString file = src.createFile("plain.txt", "x");
    for (const QString& source : { src.filePath("missing"), file }) {
        SCOPED_TRACE(source.toStdString());
        RecordingSink sink;
        RunZipBackup(zipTask(source, dest.path()), &sink, kRunTime);
        ASSERT_EQ(sink.codes(), (QList<int> { 14, 19, 20, 30, 15 }));
        EXPECT_EQ(sink.events()[2].number, 42);
        EXPECT_TRUE(sink.events()[3].text.startsWith(source + "：")) << sink.events()[3].text.toStdString();
        EXPECT_GT(sink.events()[3].text.size(), source.size() + 1);
        EXPECT_TRUE(namesIn(dest.path()).isEmpty());
    }
}

// The archive name is a name in the destination folder: one with a "/" would write, and rotate away,
// archives in some other folder. Such a task fails with the name and the reason, and touches no folder.
TEST(ZipSourceFailures, ArchiveNameThatLeavesTheDestinationFailsTheRun)
{
    TestDir tree;
    tree.createFile("src/a.txt", "a");
    tree.createDir("dest/inner");
    // A whole stamped archive beside the destination, which a rotation there would delete.
    const QString outside
        = tree.filePath("esc" + ZipBackup::stampedArchiveName("x", kRunTime.addDays(-1)).mid(1) + "zip");
    makeArchive(outside, "old", kRunTime.addDays(-1));
    const QList<QByteArray> rootBefore = namesIn(tree.path());
    for (const QString& name : { QStringLiteral("../esc"), QStringLiteral("inner/data"), QStringLiteral("/esc") }) {
        SCOPED_TRACE(name.toStdString());
        BackupTask task = zipTask(tree.filePath("src"), tree.filePath("dest"));
        task.archiveName = name;
        task.ZipFlags = BackupTask::ZipNewArchiveEachRun;
        task.KeepCount = 1;
        RecordingSink sink;
        RunZipBackup(task, &sink, kRunTime);
        ASSERT_EQ(sink.codes(), (QList<int> { 14, 20, 30, 15 }));
        EXPECT_EQ(sink.events()[1].number, 42);
        EXPECT_TRUE(sink.events()[2].text.startsWith(name + "：")) << sink.events()[2].text.toStdString();
        EXPECT_EQ(namesIn(tree.path()), rootBefore);
        EXPECT_EQ(namesIn(tree.filePath("dest")), QList<QByteArray> { "inner" });
        EXPECT_TRUE(namesIn(tree.filePath("dest/inner")).isEmpty());
    }
}

TEST(ZipSourceFailures, UnreadableSubfolderFailsTheRunAndTheRestIsPacked)
{
    TestDir tree;
    tree.createFile("src/a.txt", "a");
    tree.createFile("src/locked/secret.txt", "s");
    tree.createFile("src/z.txt", "z");
    tree.createDir("dest");
    ASSERT_EQ(::chmod(bytesOf(tree.filePath("src/locked")).constData(), 0), 0);
    const QString archive = tree.filePath("dest/data.zip");
    const QString source = tree.filePath("src");

    const QList<ProgressEvent> events = eventsAsNobody(tree.path(), [&](RecordingSink& sink) {
        ZipBackup zip;
        zip.setSink(&sink);
        zip.setTaskId(8);
        zip.MakeArchive(archive, source);
    });
    ::chmod(bytesOf(tree.filePath("src/locked")).constData(), 0700);

    ASSERT_EQ(codesOf(events), (QList<int> { 19, 16, 20, 30, 16 }));
    EXPECT_EQ(events[2].number, 8);
    EXPECT_TRUE(events[3].text.startsWith(tree.filePath("src/locked") + "：")) << events[3].text.toStdString();
    const ZipListing listing = readZipListing(archive);
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.entries.size(), 2);
}

// On a full disk no file is reported as packed, and nothing is left behind.
TEST(ZipSourceFailures, FullDiskClaimsNoFileAndLeavesNothing)
{
    TestDir src, mountPoint;
    if (::mount("tmpfs", bytesOf(mountPoint.path()).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    QByteArray noise(300 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    src.createFile("a.txt", "small");
    src.createFile("noise.bin", noise);

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setTaskId(3);
    EXPECT_EQ(zip.MakeArchive(mountPoint.filePath("data.zip"), src.path()), -1);
    const QList<QByteArray> left = namesIn(mountPoint.path());
    ::umount2(bytesOf(mountPoint.path()).constData(), MNT_DETACH);

    EXPECT_FALSE(sink.codes().contains(16));
    const QList<int> codes = sink.codes();
    const qsizetype failed = codes.indexOf(20);
    ASSERT_GE(failed, 0);
    ASSERT_EQ(codes.value(failed + 1), 30);
    EXPECT_TRUE(sink.events()[failed + 1].text.contains(mountPoint.filePath("data.zip")))
        << sink.events()[failed + 1].text.toStdString();
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// A link is stored as a link (its target as the data, the link mode in the entry), never the target's
// content: not even a link to a file outside the tree.
TEST(ZipLinks, LinksAreStoredAsLinks)
{
    TestDir src, outside, dest, unpacked;
    const QString secret = outside.createFile("secret.txt", "not for the archive");
    src.createFile("a.txt", "a");
    src.createDir("sub");
    ASSERT_EQ(::symlink(bytesOf(secret).constData(), bytesOf(src.filePath("secret-link")).constData()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", bytesOf(src.filePath("dangling")).constData()), 0);
    ASSERT_EQ(::symlink("..", bytesOf(src.filePath("sub/up")).constData()), 0);

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
    EXPECT_EQ(textsOf(sink.events(), 16), (QStringList { "a.txt", "dangling", "secret-link", "up" }));

    const QList<CentralEntry> entries = centralDirectory(dest.filePath("data.zip"));
    const struct {
        const char* name;
        QByteArray target;
    } links[] = { { "secret-link", bytesOf(secret) }, { "dangling", "/nonexistent/target" }, { "sub/up", ".." } };
    for (const auto& link : links) {
        SCOPED_TRACE(link.name);
        const CentralEntry* entry = findEntry(entries, link.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(S_ISLNK(entry->unixMode));
        EXPECT_EQ(readZipEntry(dest.filePath("data.zip"), link.name, 4096), link.target);
    }
    EXPECT_EQ(findEntry(entries, "a.txt")->unixMode & S_IFMT, unsigned(S_IFREG));

    // An independent unpacker makes links of them.
    QProcess unzip;
    unzip.start("unzip", { "-q", dest.filePath("data.zip"), "-d", unpacked.path() });
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    char target[4096];
    const ssize_t n = ::readlink(bytesOf(unpacked.filePath("secret-link")).constData(), target, sizeof target);
    EXPECT_EQ(QByteArray(target, n > 0 ? n : 0), bytesOf(secret));
}

// The destination folder inside the source is left out, and the log says so once.
TEST(ZipDestinationInsideSource, DestinationFolderIsLeftOutOnce)
{
    TestDir src;
    src.createFile("a.txt", "a");
    src.createFile("backups/notes.txt", "kept beside the archives");
    src.createFile("backups/deeper/more.txt", "m");
    src.createFile("z/z.txt", "z");

    for (int run = 0; run < 2; ++run) {
        RecordingSink sink;
        ZipBackup zip;
        zip.setSink(&sink);
        zip.setKeepCount(3);
        zip.setNow(kRunTime.addSecs(run * 60));
        EXPECT_EQ(zip.MakeArchive(src.filePath("backups/data.zip"), src.path()), 0);
        // A note that the folder was skipped, not a failure reason.
        EXPECT_TRUE(textsOf(sink.events(), 30).isEmpty());
        EXPECT_EQ(textsOf(sink.events(), 31).size(), 1);
        EXPECT_TRUE(textsOf(sink.events(), 31).value(0).startsWith(src.filePath("backups") + "："));
        EXPECT_FALSE(sink.codes().contains(20));
        const ZipListing listing = readZipListing(
            ZipBackup::stampedArchiveName(src.filePath("backups/data.zip"), kRunTime.addSecs(run * 60)));
        QStringList names;
        for (const auto& e : listing.entries)
            names.append(e.name);
        names.sort();
        EXPECT_EQ(names, (QStringList { "a.txt", "z/z.txt" }));
    }
}

// Names that are not UTF-8 keep their bytes from the folder to the entry; only valid UTF-8 names carry the
// UTF-8 flag; the log shows them readably.
TEST(ZipNames, EveryNameKeepsItsBytes)
{
    TestDir src, dest;
    const QByteArray gbkName = "\xce\xc4\xbc\xfe.txt"; // "文件.txt" in GBK
    const QByteArray strayByte = "bad\xff.txt";
    const QByteArray gbkFolder = "\xc4\xbf\xc2\xbc"; // "目录" in GBK
    const QByteArray utf8Name = "中文.txt";
    const QByteArray root = bytesOf(src.path());
    ASSERT_EQ(::mkdir((root + "/" + gbkFolder).constData(), 0755), 0);
    for (const QByteArray& name : { gbkName, strayByte, utf8Name, gbkFolder + "/" + gbkName }) {
        const int fd = ::open((root + "/" + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }

    RecordingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
    EXPECT_EQ(sink.codes(), (QList<int> { 19, 16, 16, 16, 16 }));
    QStringList shown = textsOf(sink.events(), 16);
    shown.sort();
    EXPECT_EQ(shown, (QStringList { "bad\\xFF.txt", "中文.txt", "文件.txt", "文件.txt" }));

    const QList<CentralEntry> entries = centralDirectory(dest.filePath("data.zip"));
    const struct {
        QByteArray name;
        bool utf8;
    } expected[]
        = { { gbkName, false }, { strayByte, false }, { utf8Name, true }, { gbkFolder + "/" + gbkName, false } };
    ASSERT_EQ(entries.size(), 4);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name.toHex().toStdString());
        const CentralEntry* entry = findEntry(entries, e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->utf8Flag, e.utf8);
    }
}

// Extending an existing archive sets the fixed comment like a new archive, and keeps its entries.
TEST(ZipComment, ExtendedArchiveGetsTheFixedComment)
{
    TestDir src, dest;
    src.createFile("new.txt", "new");
    makeArchive(dest.filePath("data.zip"), "an archive's own comment", kRunTime.addDays(-1));

    ZipBackup zip;
    EXPECT_EQ(zip.MakeArchive(dest.filePath("data.zip"), src.path()), 0);
    const ZipListing listing = readZipListing(dest.filePath("data.zip"));
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.comment, ZipBackup::archiveComment());
    EXPECT_EQ(listing.entries.size(), 2);
    QProcess unzip;
    unzip.start("unzip", { "-tq", dest.filePath("data.zip") });
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}
