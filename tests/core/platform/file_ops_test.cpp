// File operations on real folders: recursive copy with temporary names, kept times and modes, links,
// special files, the name-list bound, move, rename, the trash, and interrupted copies.
#include "platform/dir_listing.h"
#include "platform/file_copy.h"
#include "platform/file_ops.h"
#include "platform/temp_names.h"
#include "platform/trash.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void setMtime(const QString& path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

struct stat lstatOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(native(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Every temporary copy name anywhere below folder.
QStringList temporaryFilesBelow(const QString& folder)
{
    QStringList found;
    const QDir dir(folder);
    for (const QFileInfo& info :
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (isTemporaryCopyName(info.fileName()))
            found.append(info.filePath());
        if (info.isDir() && !info.isSymLink())
            found.append(temporaryFilesBelow(info.filePath()));
    }
    return found;
}

// A small tmpfs mounted on a folder for as long as the object lives; unmounted() when not permitted.
class SmallTmpfs {
public:
    SmallTmpfs(const QString& where, const char* size)
    {
        QDir().mkpath(where);
        m_path = native(where);
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

QByteArray pattern(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 7 + (i >> 10));
    return data;
}

} // namespace

// A watched copy reports a large file in steps, the files it completes, and stops between files.
TEST(FileCopy, AnObserverSeesProgressWithinAFileAndCanStop)
{
    struct Recorder : CopyObserver {
        std::atomic<qint64> bytes { 0 };
        std::atomic<int> steps { 0 };
        std::atomic<int> files { 0 };
        std::atomic<bool> stop { false };
        bool stopRequested() const override { return stop.load(); }
        void bytesCopied(qint64 n) override
        {
            bytes += n;
            ++steps;
        }
        void fileCopied(const QString&, qint64) override { ++files; }
    };
    TestDir src;
    TestDir dst;
    const QByteArray big = pattern(40 * 1024 * 1024, 3);
    src.createFile("big.bin", big);
    src.createFile("small.txt", "s");
    Recorder recorder;
    CopyOptions options;
    options.observer = &recorder;
    EXPECT_TRUE(copyEntries(src.path(), { "big.bin", "small.txt" }, dst.filePath("a"), options).ok());
    EXPECT_EQ(recorder.bytes.load(), big.size() + 1);
    EXPECT_GE(recorder.steps.load(), 5) << "a 40 MB file is reported in steps of a few megabytes";
    EXPECT_EQ(recorder.files.load(), 2);
    EXPECT_EQ(readBytes(dst.filePath("a/big.bin")), big);

    recorder.stop = true;
    const EntryOpResult stopped = copyEntries(src.path(), { "big.bin", "small.txt" }, dst.filePath("b"), options);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.problems.empty()) << "what was not started is not a problem";
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("b/big.bin")));
    EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
}

// A stop asked for from another thread once a large file is partly written: an observer that opts in
// breaks the file off (its temporary goes, the older file of the name stays); one that does not gets the
// file finished under its final name, as backup runs stopped by a signal rely on.
TEST(FileCopy, AStopWithinALargeFileBreaksItOffOnlyWhereTheObserverSaysSo)
{
    // Holds the copy at its first bytes until another thread has asked it to stop.
    struct StopFromElsewhere : CopyObserver {
        explicit StopFromElsewhere(bool inside)
            : inside(inside)
        {
        }
        const bool inside;
        std::atomic<bool> stop { false };
        std::atomic<qint64> bytes { 0 };
        std::promise<void> written;
        std::promise<void> stopAsked;
        bool stopRequested() const override { return stop.load(); }
        bool stopInsideFiles() const override { return inside; }
        void bytesCopied(qint64 n) override
        {
            if (bytes.fetch_add(n) != 0)
                return;
            written.set_value();
            stopAsked.get_future().wait();
        }
    };
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kHole = 64 * kMiB;
    constexpr qint64 kData = 200 * kMiB;
    TestDir src;
    // Real data, and the same data behind a hole (the copy then goes by data ranges).
    for (const char* name : { "dense.bin", "holey.bin" }) {
        QFile file(src.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const bool holey = std::strcmp(name, "holey.bin") == 0;
        ASSERT_TRUE(file.seek(holey ? kHole : 0));
        const QByteArray block = pattern(static_cast<int>(kMiB), 5);
        for (qint64 at = 0; at < kData; at += kMiB)
            ASSERT_EQ(file.write(block), block.size());
    }
    const struct {
        const char* file;
        bool inside;
    } cases[] = { { "dense.bin", true }, { "holey.bin", true }, { "dense.bin", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.inside ? " broken off" : " finished"));
        TestDir dst;
        dst.createFile(c.file, "older");
        StopFromElsewhere observer(c.inside);
        std::thread canceller([&observer] {
            observer.written.get_future().wait();
            observer.stop = true;
            observer.stopAsked.set_value();
        });
        CopyOptions options;
        options.observer = &observer;
        auto copy
            = std::async(std::launch::async, [&] { return copyEntries(src.path(), { c.file }, dst.path(), options); });
        // A bound for a hung copy only; the copy itself takes a fraction of it.
        const bool returned = copy.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        canceller.join();
        ASSERT_TRUE(returned) << "the copy did not return";
        const EntryOpResult result = copy.get();
        EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
        EXPECT_EQ(result.stopped, c.inside);
        EXPECT_TRUE(result.problems.empty());
        if (c.inside) {
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(readBytes(dst.filePath(c.file)), "older");
            EXPECT_LT(observer.bytes.load(), kData) << "the file was written to its end";
        } else {
            EXPECT_TRUE(result.ok());
            EXPECT_EQ(QFileInfo(dst.filePath(c.file)).size(), kData);
        }
    }
}

TEST(FileCopy, MergesFoldersReplacesFilesAndKeepsTimesModesAndLinks)
{
    TestDir src;
    TestDir dst;
    src.createFile("a.txt", "new content");
    src.createFile("sub/b.txt", "b");
    src.createFile("sub/deep/c.txt", "c");
    src.createFile("sub/ro.txt", "read only");
    ASSERT_EQ(::chmod(native(src.filePath("sub/ro.txt")).constData(), 0444), 0);
    ASSERT_EQ(::symlink("../a.txt", native(src.filePath("sub/up")).constData()), 0);
    ASSERT_EQ(::symlink("/nowhere/at/all", native(src.filePath("dangling")).constData()), 0);
    setMtime(src.filePath("a.txt"), 1'500'000'000, 987'654'321);
    setMtime(src.filePath("sub/deep/c.txt"), 1'400'000'000, 1);
    setMtime(src.filePath("sub/up"), 1'300'000'000, 500);
    ASSERT_EQ(::chmod(native(src.filePath("sub/deep")).constData(), 0750), 0);
    setMtime(src.filePath("sub/deep"), 1'200'000'000, 42);

    dst.createFile("a.txt", "old");
    dst.createFile("sub/keep.txt", "destination only");
    const QString staleTop = dst.createFile(QString::fromLatin1(makeTemporaryCopyName()), "stale");
    const QString staleSub = dst.createFile("sub/" + QString::fromLatin1(makeTemporaryCopyName()), "stale");

    const EntryOpResult r = copyEntries(src.path(), { "a.txt", "sub", "dangling" }, dst.path());
    EXPECT_TRUE(r.ok()) << (r.problems.empty() ? std::string() : r.problems[0].line().toStdString());

    EXPECT_EQ(readBytes(dst.filePath("a.txt")), "new content");
    EXPECT_EQ(readBytes(dst.filePath("sub/keep.txt")), "destination only");
    EXPECT_EQ(readBytes(dst.filePath("sub/deep/c.txt")), "c");
    const struct stat a = lstatOf(dst.filePath("a.txt"));
    EXPECT_EQ(a.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(a.st_mtim.tv_nsec, 987'654'321);
    EXPECT_EQ(lstatOf(dst.filePath("sub/ro.txt")).st_mode & 07777, 0444u);
    const struct stat deep = lstatOf(dst.filePath("sub/deep"));
    EXPECT_EQ(deep.st_mode & 07777, 0750u);
    EXPECT_EQ(deep.st_mtim.tv_sec, 1'200'000'000);
    EXPECT_EQ(deep.st_mtim.tv_nsec, 42);
    EXPECT_EQ(lstatOf(dst.filePath("sub/deep/c.txt")).st_mtim.tv_nsec, 1);

    // Links are copied as links, with their own time, never followed.
    EXPECT_TRUE(S_ISLNK(lstatOf(dst.filePath("sub/up")).st_mode));
    EXPECT_EQ(QFile::symLinkTarget(dst.filePath("sub/up")), QFileInfo(dst.filePath("a.txt")).absoluteFilePath());
    EXPECT_EQ(lstatOf(dst.filePath("sub/up")).st_mtim.tv_nsec, 500);
    EXPECT_TRUE(S_ISLNK(lstatOf(dst.filePath("dangling")).st_mode));

    // Stale temporary copies of a killed run are gone from the folders written into.
    EXPECT_FALSE(QFileInfo::exists(staleTop));
    EXPECT_FALSE(QFileInfo::exists(staleSub));
    EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
}

TEST(FileCopy, CreatesMissingTargetWithParents)
{
    TestDir src;
    TestDir dst;
    src.createFile("f.txt", "x");
    const QString target = dst.filePath("one/two/three");
    EXPECT_TRUE(copyEntries(src.path(), { "f.txt" }, target).ok());
    EXPECT_EQ(readBytes(target + "/f.txt"), "x");
}

TEST(FileCopy, SpecialFilesAreLeftOutAndMissingNamesFailTheirEntryOnly)
{
    TestDir src;
    TestDir dst;
    src.createFile("f.txt", "x");
    src.createFile("tree/inside.txt", "y");
    ASSERT_EQ(::mkfifo(native(src.filePath("pipe")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(native(src.filePath("tree/pipe")).constData(), 0600), 0);

    const EntryOpResult r = copyEntries(src.path(), { "pipe", "f.txt", "tree", "missing", "../escape" }, dst.path());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failed, (std::vector<bool> { false, false, false, true, true }));
    EXPECT_EQ(r.skipped,
        (ItemProblems { { src.filePath("pipe"), "命名管道不是普通文件，已跳过" },
            { src.filePath("tree/pipe"), "命名管道不是普通文件，已跳过" } }));
    EXPECT_EQ(r.problems,
        (ItemProblems { { src.filePath("missing"), "无法读取：No such file or directory" },
            { src.filePath("../escape"), "不是目录中的名称" } }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "x");
    EXPECT_EQ(readBytes(dst.filePath("tree/inside.txt")), "y"); // the rest of the folder still arrives
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("pipe")));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("tree/pipe")));
}

TEST(FileCopy, FileAndFolderInTheWayFail)
{
    TestDir src;
    TestDir dst;
    src.createFile("name/inner.txt", "folder in source");
    src.createFile("plain", "file in source");
    dst.createFile("name", "a file where the folder goes");
    dst.createFile("plain/child", "a folder where the file goes");
    const EntryOpResult r = copyEntries(src.path(), { "name", "plain" }, dst.path());
    EXPECT_EQ(r.failed, (std::vector<bool> { true, true }));
    EXPECT_EQ(readBytes(dst.filePath("name")), "a file where the folder goes");
    EXPECT_EQ(readBytes(dst.filePath("plain/child")), "a folder where the file goes");
    EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
}

// An entry whose name must still be free leaves alone whatever holds it now (a file, a folder, a link),
// flags it as taken and places nothing of its own; the free one beside it is placed.
TEST(FileCopy, AnEntryThatMustFindItsNameFreeNeverReplacesOrMerges)
{
    for (const bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        TestDir src;
        TestDir dst;
        src.createFile("f", "new f");
        src.createFile("d/inner", "new inner");
        ASSERT_EQ(::symlink("somewhere", native(src.filePath("l")).constData()), 0);
        src.createFile("free", "new free");
        dst.createFile("f", "theirs");
        dst.createFile("d/other", "theirs");
        dst.createFile("l", "theirs");
        const QStringList names { "f", "d", "l", "free" };
        const std::vector<bool> mayReplace(4, false);
        CopyOptions options;
        options.mayReplace = &mayReplace;
        const EntryOpResult r = move ? moveEntries(src.path(), names, dst.path(), options)
                                     : copyEntries(src.path(), names, dst.path(), options);
        EXPECT_EQ(r.taken, (std::vector<bool> { true, true, true, false }));
        EXPECT_EQ(r.failed, r.taken);
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(readBytes(dst.filePath("f")), "theirs");
        EXPECT_FALSE(QFileInfo::exists(dst.filePath("d/inner")));
        EXPECT_EQ(readBytes(dst.filePath("l")), "theirs");
        EXPECT_EQ(readBytes(dst.filePath("free")), "new free");
        EXPECT_EQ(QFileInfo::exists(src.filePath("free")), !move);
        for (const char* kept : { "f", "d/inner", "l" })
            EXPECT_TRUE(QFileInfo(src.filePath(kept)).isSymLink() || QFileInfo::exists(src.filePath(kept))) << kept;
        EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
    }
}

TEST(FileCopy, TemporaryFileOfALiveCopyIsKept)
{
    TestDir src;
    TestDir dst;
    src.createFile("f.txt", "x");
    const QString live = dst.createFile(QString::fromLatin1(makeTemporaryCopyName()), "being written");
    const int fd = ::open(native(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(copyEntries(src.path(), { "f.txt" }, dst.path()).ok());
    EXPECT_TRUE(QFileInfo::exists(live));
    ::close(fd); // the writer is gone: the next copy into the folder removes it
    EXPECT_TRUE(copyEntries(src.path(), { "f.txt" }, dst.path()).ok());
    EXPECT_FALSE(QFileInfo::exists(live));
}

TEST(FileOps, NameListBoundAndEmptyList)
{
    // UTF-8 bytes of each name plus its zero byte, and one final zero byte.
    EXPECT_EQ(nameListBytes({ QStringLiteral("文") }), 3 + 1 + 1);
    EXPECT_EQ(nameListBytes({ "ab", "c" }), 3 + 2 + 1);

    TestDir src;
    TestDir dst;
    // 255-byte names: 256 bytes each in the buffer.
    QStringList names;
    for (int i = 0; i < 256; ++i) {
        const QString name = QString::number(i).rightJustified(4, '0') + QString(251, 'n');
        src.createFile(name, "x");
        names.append(name);
    }
    ASSERT_EQ(nameListBytes(names), 256 * 256 + 1);
    // Past the bound: carried out as several operations, in order, each within it.
    const QString target = dst.filePath("target");
    const FileOpResult split = runFileOp(FileOp::Copy, src.path(), names, target, 0x254);
    EXPECT_TRUE(split.ok);
    EXPECT_EQ(split.failed, std::vector<bool>(256, false));
    EXPECT_EQ(QDir(target).count(), 258u);
    // The same for full paths, and for a delete of them; the failures stay with their own names.
    QStringList paths;
    for (const QString& name : names)
        paths.append(target + "/" + name);
    paths.insert(200, target + "/missing");
    TestDir home;
    ScopedEnv dataGuard("XDG_DATA_HOME", native(home.filePath("data")));
    const FileOpResult deleted = runFileOp(FileOp::Delete, paths, QString(), 0x54);
    EXPECT_FALSE(deleted.ok);
    std::vector<bool> expected(257, false);
    expected[200] = true;
    EXPECT_EQ(deleted.failed, expected) << deleted.errorLines().value(0).toStdString();
    EXPECT_EQ(QDir(target).count(), 2u);
    EXPECT_EQ(QDir(home.filePath("data/Trash/files")).count(), 258u);

    EXPECT_FALSE(ShellFileOpList({}, target, 0x254, FileOp::Copy));
    EXPECT_FALSE(runFileOp(FileOp::Copy, src.path(), QStringList(), target, 0x254).ok);
}

TEST(FileCopy, OwnerKeptAsRootElseSetIdBitsCleared)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    constexpr uid_t nobody = 65534;
    TestDir src;
    TestDir dst;
    const QString program = src.createFile("program", "#!/bin/sh\n");
    src.createFile("shared/tool", "x");
    ASSERT_EQ(::chown(native(program).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(native(program).constData(), 06755), 0);
    ASSERT_EQ(::chown(native(src.filePath("shared")).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(native(src.filePath("shared")).constData(), 02775), 0);

    // As root: owner, group and every mode bit kept, as cp -a keeps them.
    ASSERT_TRUE(copyEntries(src.path(), { "program", "shared" }, dst.filePath("as-root")).ok());
    EXPECT_EQ(lstatOf(dst.filePath("as-root/program")).st_uid, nobody);
    EXPECT_EQ(lstatOf(dst.filePath("as-root/program")).st_gid, nobody);
    EXPECT_EQ(modeOf(dst.filePath("as-root/program")), 06755);
    EXPECT_EQ(modeOf(dst.filePath("as-root/shared")), 02775);

    // A root-owned set-user-id program copied by a user who cannot give it to root: the copy is the
    // user's own, and never a set-user-id or set-group-id program.
    ASSERT_EQ(::chown(native(program).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(native(program).constData(), 06755), 0);
    ASSERT_EQ(::chown(native(src.filePath("shared")).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(native(src.filePath("shared")).constData(), 02775), 0);
    ASSERT_EQ(::chmod(native(src.path()).constData(), 0755), 0);
    const auto out = runAsNobody({ dst.path() }, [&] {
        const EntryOpResult r = copyEntries(src.path(), { "program", "shared" }, dst.filePath("as-user"));
        return r.ok() ? QByteArray("ok") : r.problems.at(0).line().toUtf8();
    });
    ASSERT_EQ(out.value_or("died"), "ok");
    EXPECT_EQ(lstatOf(dst.filePath("as-user/program")).st_uid, nobody);
    EXPECT_EQ(modeOf(dst.filePath("as-user/program")), 0755);
    EXPECT_EQ(modeOf(dst.filePath("as-user/shared")), 0775);
    EXPECT_EQ(readBytes(dst.filePath("as-user/program")), "#!/bin/sh\n");
}

// A file of our own user and group keeps its group in a set-group-id folder of another group, which
// would otherwise hand it the folder's group; a subfolder made there passes the same on.
TEST(FileCopy, OurOwnGroupIsKeptInASetGroupIdFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder another group";
    constexpr gid_t nogroup = 65534;
    TestDir src;
    TestDir dst;
    src.createFile("f", "x");
    src.createFile("sub/g", "y");
    ASSERT_EQ(::chown(native(dst.path()).constData(), 0, nogroup), 0);
    ASSERT_EQ(::chmod(native(dst.path()).constData(), 02775), 0);
    ASSERT_TRUE(copyEntries(src.path(), { "f", "sub" }, dst.path()).ok());
    EXPECT_EQ(lstatOf(dst.filePath("f")).st_gid, ::getegid());
    EXPECT_EQ(lstatOf(dst.filePath("sub/g")).st_gid, ::getegid());
}

TEST(FileCopy, HolesStayHoles)
{
    TestDir src;
    TestDir dst;
    const QString sparse = src.filePath("disk.img");
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.seek(4 << 20));
        ASSERT_EQ(f.write(pattern(8192, 'a')), 8192);
        ASSERT_TRUE(f.resize(64 << 20)); // a hole at the end too
    }
    if (lstatOf(sparse).st_blocks * 512 >= (1 << 20))
        GTEST_SKIP() << "this file system writes holes out";
    ASSERT_TRUE(copyEntries(src.path(), { "disk.img" }, dst.path()).ok());
    const struct stat copied = lstatOf(dst.filePath("disk.img"));
    EXPECT_EQ(copied.st_size, 64 << 20);
    EXPECT_LT(copied.st_blocks * 512, 1 << 20);
    EXPECT_EQ(readBytes(dst.filePath("disk.img")), readBytes(sparse));
}

TEST(FileOps, ShellFileOpListCopiesAndMovesFullPaths)
{
    TestDir src;
    TestDir dst;
    src.createFile("x/one.txt", "1");
    src.createFile("y/two.txt", "2");
    src.createFile("y/three/four.txt", "4");
    EXPECT_TRUE(ShellFileOpList({ src.filePath("x/one.txt"), src.filePath("y/two.txt"), src.filePath("y/three/") },
        dst.path(), 0x250, FileOp::Copy));
    EXPECT_EQ(readBytes(dst.filePath("one.txt")), "1");
    EXPECT_EQ(readBytes(dst.filePath("two.txt")), "2");
    EXPECT_EQ(readBytes(dst.filePath("three/four.txt")), "4");
    EXPECT_FALSE(ShellFileOp(QStringLiteral("relative.txt"), dst.path(), 0x250, FileOp::Copy));

    // Moving a folder onto an existing one merges it and removes the source.
    dst.createFile("moved/already.txt", "a");
    src.createFile("moved/new.txt", "n");
    src.createFile("moved/already.txt", "replaced");
    EXPECT_TRUE(ShellFileOpUndo(src.filePath("moved"), dst.path(), FileOp::Move));
    EXPECT_FALSE(QFileInfo::exists(src.filePath("moved")));
    EXPECT_EQ(readBytes(dst.filePath("moved/new.txt")), "n");
    EXPECT_EQ(readBytes(dst.filePath("moved/already.txt")), "replaced");

    // A plain move is a rename.
    src.createFile("plain.txt", "p");
    const ino_t inode = lstatOf(src.filePath("plain.txt")).st_ino;
    EXPECT_TRUE(ShellFileOp(src.filePath("plain.txt"), dst.filePath("sub"), 0x250, FileOp::Move));
    EXPECT_EQ(lstatOf(dst.filePath("sub/plain.txt")).st_ino, inode);
}

TEST(FileOps, RenameNeverReplaces)
{
    TestDir dir;
    dir.createFile("a", "a");
    dir.createFile("b", "b");
    EXPECT_FALSE(ShellFileOp(dir.filePath("a"), dir.filePath("b"), 0, FileOp::Rename));
    EXPECT_EQ(readBytes(dir.filePath("b")), "b");
    EXPECT_TRUE(ShellFileOp(dir.filePath("a"), dir.filePath("c"), 0, FileOp::Rename));
    EXPECT_EQ(readBytes(dir.filePath("c")), "a");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a")));
}

TEST(FileOps, DeleteGoesToTheTrashOrFailsWithoutDeleting)
{
    // HOME and the trash on the test folder's own file system, so the home trash is the one used.
    TestDir home;
    ScopedEnv homeGuard("HOME");
    ScopedEnv dataGuard("XDG_DATA_HOME");
    qputenv("HOME", native(home.path()));
    qputenv("XDG_DATA_HOME", native(home.filePath("data")));
    home.createFile("work/file.txt", "trash me");
    home.createFile("work/folder/inner.txt", "and me");

    EXPECT_TRUE(ShellFileOpList(
        { home.filePath("work/file.txt"), home.filePath("work/folder") }, QString(), 0x54, FileOp::Delete));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("work/file.txt")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("work/folder")));
    EXPECT_EQ(readBytes(home.filePath("data/Trash/files/file.txt")), "trash me");
    EXPECT_EQ(readBytes(home.filePath("data/Trash/files/folder/inner.txt")), "and me");
    EXPECT_TRUE(QFileInfo::exists(home.filePath("data/Trash/info/file.txt.trashinfo")));

    // A trash that cannot be made: nothing is deleted, and nothing lands beside the process.
    home.createFile("blocker", "a file where the data folder should be");
    qputenv("XDG_DATA_HOME", native(home.filePath("blocker/data")));
    home.createFile("work/keep.txt", "keep me");
    EXPECT_FALSE(ShellFileOp(home.filePath("work/keep.txt"), QString(), 0x54, FileOp::Delete));
    EXPECT_EQ(readBytes(home.filePath("work/keep.txt")), "keep me");
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("files/keep.txt")));

    EXPECT_FALSE(ShellFileOp(home.filePath("work/missing.txt"), QString(), 0x54, FileOp::Delete));
}

// Runs in a child process only: copies under a file-size limit, so the kernel kills it with SIGXFSZ
// in the middle of writing.
// One session trashes entries of two file systems: each goes to its own file system's trash, the other
// one's entries with their paths relative to its top, and a trash found once serves the next entry too.
TEST(FileOps, ATrashSessionUsesEachFileSystemsOwnTrash)
{
    TestDir home;
    ScopedEnv dataGuard("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", native(home.filePath("data")));
    SmallTmpfs other(home.filePath("mnt"), "1m");
    if (!other.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QString near = home.createFile("work/near.txt", "n");
    const QString far1 = home.createFile("mnt/dir/far1.txt", "1");
    const QString far2 = home.createFile("mnt/far2.txt", "2");
    TrashSession session;
    for (const QString& path : { far1, near, far2 }) {
        QString error;
        EXPECT_TRUE(session.moveToTrash(path, &error)) << error.toStdString();
    }
    const QString otherTrash = home.filePath("mnt/.Trash-") + QString::number(::getuid());
    EXPECT_EQ(readBytes(home.filePath("data/Trash/files/near.txt")), "n");
    EXPECT_EQ(readBytes(otherTrash + "/files/far1.txt"), "1");
    EXPECT_EQ(readBytes(otherTrash + "/files/far2.txt"), "2");
    EXPECT_TRUE(readBytes(otherTrash + "/info/far1.txt.trashinfo").contains("\nPath=dir/far1.txt\n"));
    EXPECT_TRUE(readBytes(otherTrash + "/info/far2.txt.trashinfo").contains("\nPath=far2.txt\n"));
    EXPECT_TRUE(
        readBytes(home.filePath("data/Trash/info/near.txt.trashinfo")).contains("\nPath=" + native(near) + "\n"));
}

TEST(CopyChild, KilledWhileWriting)
{
    const QString from = qEnvironmentVariable("BRINDLE_COPY_CHILD_FROM");
    const QString to = qEnvironmentVariable("BRINDLE_COPY_CHILD_TO");
    if (from.isEmpty())
        GTEST_SKIP() << "helper of FileCopy.KilledCopyLeavesNoPartialFile";
    const rlimit limit { 1 << 20, 1 << 20 };
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    copyEntries(from, { "big.bin" }, to);
    ADD_FAILURE() << "the copy was not stopped by the file-size limit";
}

TEST(FileCopy, KilledCopyLeavesNoPartialFile)
{
    TestDir src;
    TestDir dst;
    const QByteArray content = pattern(8 << 20, 'a');
    src.createFile("big.bin", content);
    dst.createFile("big.bin", "old version");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLE_COPY_CHILD_FROM", src.path());
    env.insert("BRINDLE_COPY_CHILD_TO", dst.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=CopyChild.KilledWhileWriting" });
    ASSERT_TRUE(child.waitForFinished(120'000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // The final name still has the old file; the partial copy sits under a temporary name.
    EXPECT_EQ(readBytes(dst.filePath("big.bin")), "old version");
    const QStringList temps = temporaryFilesBelow(dst.path());
    ASSERT_EQ(temps.size(), 1);
    EXPECT_EQ(QFileInfo(temps.first()).size(), 1 << 20);

    // The next copy into the folder removes it and completes.
    EXPECT_TRUE(copyEntries(src.path(), { "big.bin" }, dst.path()).ok());
    EXPECT_EQ(readBytes(dst.filePath("big.bin")), content);
    EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
}

TEST(FileCopy, FullDestinationKeepsTheOldFile)
{
    TestDir src;
    TestDir dst;
    SmallTmpfs disk(dst.filePath("disk"), "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    src.createFile("big.bin", pattern(3 << 20, 'q'));
    src.createFile("small.txt", "fits");
    dst.createFile("disk/big.bin", "old version");

    // One call at a time: files of one call are copied on several threads, and a small file written while
    // the big one's temporary fills the disk would fail too.
    const EntryOpResult big = copyEntries(src.path(), { "big.bin" }, dst.filePath("disk"));
    EXPECT_EQ(big.failed, (std::vector<bool> { true }));
    EXPECT_EQ(readBytes(dst.filePath("disk/big.bin")), "old version");
    EXPECT_TRUE(temporaryFilesBelow(dst.filePath("disk")).isEmpty());
    // The failed copy gave its space back.
    const EntryOpResult small = copyEntries(src.path(), { "small.txt" }, dst.filePath("disk"));
    EXPECT_EQ(small.failed, (std::vector<bool> { false }));
    EXPECT_EQ(readBytes(dst.filePath("disk/small.txt")), "fits");
}

// One of two processes copying the same tree into one folder at once, round after round (helper of
// FileCopy.TwoProcessesIntoOneFolderLeaveEachOthersTemporariesAlone).
TEST(CopyChild, CopiesRoundsIntoASharedFolder)
{
    const QString from = qEnvironmentVariable("BRINDLE_COPY_ROUNDS_FROM");
    const QString to = qEnvironmentVariable("BRINDLE_COPY_ROUNDS_TO");
    if (from.isEmpty())
        GTEST_SKIP() << "helper of FileCopy.TwoProcessesIntoOneFolderLeaveEachOthersTemporariesAlone";
    const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (int round = 0; round < 60; ++round) {
        const EntryOpResult r = copyEntries(from, names, to);
        for (const ItemProblem& p : r.problems)
            ADD_FAILURE() << "round " << round << ": " << p.line().toStdString();
        if (!r.ok())
            return;
    }
}

TEST(FileCopy, TwoProcessesIntoOneFolderLeaveEachOthersTemporariesAlone)
{
    // Files and links in several folders: every copy into an existing folder first clears the stale
    // temporaries there, while the other process is writing its own.
    TestDir src;
    TestDir dst;
    for (int folder = 0; folder < 6; ++folder) {
        const QString sub = QStringLiteral("dir%1/").arg(folder);
        for (int i = 0; i < 12; ++i)
            src.createFile(sub + QStringLiteral("f%1.txt").arg(i), QByteArray::number(folder * 100 + i));
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(::symlink(QByteArray("f") + QByteArray::number(i) + ".txt",
                          native(src.filePath(sub + QStringLiteral("l%1").arg(i))).constData()),
                0);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLE_COPY_ROUNDS_FROM", src.path());
    env.insert("BRINDLE_COPY_ROUNDS_TO", dst.path());
    QProcess children[2];
    for (QProcess& child : children) {
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(), { "--gtest_filter=CopyChild.CopiesRoundsIntoASharedFolder" });
    }
    for (QProcess& child : children) {
        ASSERT_TRUE(child.waitForFinished(240'000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }

    for (int folder = 0; folder < 6; ++folder) {
        const QString sub = QStringLiteral("dir%1/").arg(folder);
        EXPECT_EQ(readBytes(dst.filePath(sub + "f11.txt")), QByteArray::number(folder * 100 + 11));
        EXPECT_EQ(QFile::symLinkTarget(dst.filePath(sub + "l5")), dst.filePath(sub + "f5.txt"));
    }
    EXPECT_TRUE(temporaryFilesBelow(dst.path()).isEmpty());
}

// A copy of SOURCE/tree into TARGET that stops before the last of its FILES files, for its parent to kill
// (helper of FileCopy.FoldersOfAKilledCopyGetTheirModes).
TEST(CopyChild, StopsBeforeItsLastFile)
{
    const QString from = qEnvironmentVariable("BRINDLE_COPY_STOP_FROM");
    const QString to = qEnvironmentVariable("BRINDLE_COPY_STOP_TO");
    if (from.isEmpty())
        GTEST_SKIP() << "helper of FileCopy.FoldersOfAKilledCopyGetTheirModes";
    class StopAtLast : public CopyObserver {
    public:
        explicit StopAtLast(int files)
            : m_files(files)
        {
        }
        void fileStarted(const QString&) override
        {
            if (++m_started < m_files)
                return;
            std::puts("stopped");
            std::fflush(stdout);
            for (;;)
                ::pause(); // every folder is made: the walk has handed out all the files
        }

    private:
        const int m_files;
        std::atomic<int> m_started { 0 };
    } stop(qEnvironmentVariableIntValue("BRINDLE_COPY_STOP_FILES"));
    CopyOptions options;
    options.observer = &stop;
    copyEntries(from, { "tree" }, to, options);
    ADD_FAILURE() << "the copy ended without stopping";
}

TEST(FileCopy, FoldersOfAKilledCopyGetTheirModes)
{
    // Folders are made before their files; the run that made them is killed before it ends.
    TestDir src;
    TestDir dst;
    const struct {
        const char* folder;
        mode_t mode;
    } folders[]
        = { { "tree", 0755 }, { "tree/shared", 0750 }, { "tree/shared/read-only", 0555 }, { "tree/private", 0700 } };
    int files = 0;
    for (const auto& f : folders) {
        for (int i = 0; i < 3; ++i, ++files)
            src.createFile(QStringLiteral("%1/f%2.txt").arg(f.folder).arg(i), "x");
    }
    for (const auto& f : folders)
        ASSERT_EQ(::chmod(native(src.filePath(f.folder)).constData(), f.mode), 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLE_COPY_STOP_FROM", src.path());
    env.insert("BRINDLE_COPY_STOP_TO", dst.path());
    env.insert("BRINDLE_COPY_STOP_FILES", QString::number(files));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=CopyChild.StopsBeforeItsLastFile" });
    QByteArray out;
    while (!out.contains("stopped") && child.waitForReadyRead(120'000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("stopped")) << out.toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(60'000));

    // Killed: every folder readable as its source is, but for the rights its owner needed to fill it.
    for (const auto& f : folders)
        EXPECT_EQ(modeOf(dst.filePath(f.folder)), static_cast<int>(f.mode | S_IRWXU)) << f.folder;

    // What marks the read-only folder as unfinished is ours: no listing shows it.
    QStringList listed;
    ASSERT_TRUE(listDirectory(dst.filePath("tree/shared/read-only"), [&](DirEntry& e) { listed.append(e.name); }));
    for (const QString& name : listed)
        EXPECT_FALSE(name.startsWith(".brindle")) << name.toStdString();
    EXPECT_GT(QDir(dst.filePath("tree/shared/read-only")).entryList(QDir::Files | QDir::Hidden).size(), listed.size());

    // The next copy into them gives each its own mode and leaves no mark behind.
    const EntryOpResult next = copyEntries(src.path(), { "tree" }, dst.path());
    EXPECT_TRUE(next.ok()) << (next.problems.empty() ? std::string() : next.problems[0].line().toStdString());
    for (const auto& f : folders) {
        EXPECT_EQ(modeOf(dst.filePath(f.folder)), static_cast<int>(f.mode)) << f.folder;
        EXPECT_EQ(QDir(dst.filePath(f.folder)).entryList(QDir::Files | QDir::Hidden).size(), 3) << f.folder;
    }
    for (const auto& f : folders)
        ::chmod(native(src.filePath(f.folder)).constData(), 0755);
    ::chmod(native(dst.filePath("tree/shared/read-only")).constData(), 0755);
}
