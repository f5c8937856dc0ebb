// The transfer of pastes and drops on real folders: copies and moves, names that are not UTF-8, the
// overwrite answers, cancelling, a folder into itself, and a move to another file system.
#include "commands_test_support.h"
#include "filemanager/commands/file_actions.h"
#include "filemanager/commands/transfer_job.h"
#include "platform/temp_names.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace {

// Answers the questions from a script, in order, and notes which targets were asked about.
class ScriptedQuestion : public OverwriteQuestion {
public:
    // Answers are handed out in the order given; m_next walks through them.
    explicit ScriptedQuestion(std::vector<OverwriteAnswer> answers)
        : m_answers(std::move(answers))
    {
    }
    // Records the entry name after the last slash of each target asked about. A question beyond
    // the script fails the test and answers Cancel, so the job still ends.
    OverwriteAnswer askOverwrite(const QString&, const QString& target) override
    {
        asked.append(entryNameOf(target));
        if (m_next >= m_answers.size()) {
            ADD_FAILURE() << "asked more often than expected: " << target.toStdString();
            return OverwriteAnswer::Cancel;
        }
        return m_answers[m_next++];
    }
    QStringList asked;

private:
    static QString entryNameOf(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }
    std::vector<OverwriteAnswer> m_answers;
    size_t m_next = 0;
};

// lstat returns a link's own inode rather than its target's. A failed call fails the test and
// gives 0 from the zeroed struct.
ino_t inodeOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(nameToBytes(path).constData(), &st), 0);
    return st.st_ino;
}

// Every file below folder (relative path -> content), temporary copies included.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // The Hidden and System filters bring dot files and special files into the result, so no
    // leftover escapes a comparison. Only files are listed, keyed by their path relative to
    // folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readBytes(path));
    }
    return files;
}

// Mounts an 8 MB tmpfs to provide a second file system for moves. Mounting needs privileges, so
// mounted() tells whether it worked, and the destructor undoes only a mount that succeeded.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString& where)
        : m_path(QFile::encodeName(where))
    {
        QDir().mkpath(where);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=8m") == 0;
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

} // namespace

// Problems show as their lines in test failures.
void PrintTo(const ItemProblem& p, std::ostream* os)
{
    *os << p.line().toStdString();
}

// Progress counts content bytes only: 1 + 2 + 9 = 12. Done equals total once the job has finished.
TEST(TransferJob, CopiesATreeAndANameThatIsNotUtf8)
{
    TestDir src;
    TestDir dst;
    src.createFile("tree/a.txt", "a");
    src.createFile("tree/sub/b.txt", "bb");
    const QString raw = joinPath(src.path(), nameFromBytes(kGbkName));
    writeRaw(raw, "gbk bytes");

    // A null question is passed because the empty target cannot produce a conflict.
    TransferJob job({ src.filePath("tree"), raw }, dst.path(), false, nullptr);
    const TransferResult result = job.run();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(readRaw(dst.filePath("tree/a.txt")), "a");
    EXPECT_EQ(readRaw(dst.filePath("tree/sub/b.txt")), "bb");
    EXPECT_EQ(readRaw(joinPath(dst.path(), nameFromBytes(kGbkName))), "gbk bytes");
    EXPECT_EQ(readRaw(raw), "gbk bytes") << "a copy keeps the source";
    EXPECT_EQ(job.progress().bytesDone, 1 + 2 + 9);
    EXPECT_EQ(job.progress().bytesTotal, 1 + 2 + 9);
}

// The inodes survive the move, which shows the entries were renamed rather than copied and
// deleted.
TEST(TransferJob, MovesOnOneFileSystemByRenaming)
{
    TestDir dir;
    dir.createFile("from/tree/a.txt", "a");
    const QString raw = joinPath(dir.filePath("from"), nameFromBytes(kGbkName));
    writeRaw(raw, "gbk");
    dir.createDir("to");
    const ino_t treeInode = inodeOf(dir.filePath("from/tree"));
    const ino_t rawInode = inodeOf(raw);

    TransferJob job({ dir.filePath("from/tree"), raw }, dir.filePath("to"), true, nullptr);
    EXPECT_TRUE(job.run().ok());
    EXPECT_FALSE(exists(dir.filePath("from/tree")));
    EXPECT_FALSE(exists(raw));
    EXPECT_EQ(inodeOf(dir.filePath("to/tree")), treeInode);
    EXPECT_EQ(inodeOf(joinPath(dir.filePath("to"), nameFromBytes(kGbkName))), rawInode);
}

// rename cannot cross file systems, so the job copies and then removes the sources. Unlike a
// rename, this move counts its bytes: 1 + 1 + 3 = 5.
TEST(TransferJob, MovesAcrossFileSystemsByCopyingThenRemoving)
{
    TestDir dir;
    SmallTmpfs other(dir.filePath("tmpfs"));
    if (!other.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root in a namespace that allows mounts)";
    dir.createFile("from/tree/a.txt", "a");
    dir.createFile("from/tree/sub/b.txt", "b");
    const QString raw = joinPath(dir.filePath("from"), nameFromBytes(kGbkName));
    writeRaw(raw, "gbk");

    TransferJob job({ dir.filePath("from/tree"), raw }, dir.filePath("tmpfs"), true, nullptr);
    const TransferResult result = job.run();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(readRaw(dir.filePath("tmpfs/tree/sub/b.txt")), "b");
    EXPECT_EQ(readRaw(joinPath(dir.filePath("tmpfs"), nameFromBytes(kGbkName))), "gbk");
    EXPECT_FALSE(exists(dir.filePath("from/tree")));
    EXPECT_FALSE(exists(raw));
    EXPECT_EQ(job.progress().bytesTotal, 1 + 1 + 3) << "bytes are counted for a move that copies";
}

// Sources a, b, c and d meet old a, b and c in the target, giving three conflicts. Each case gives
// the script, the names that end up new, the questions asked, the skips and whether the job was
// cancelled. An "all" answer ends the questions, so skip then overwrite-all asks twice and
// replaces b and c.
TEST(TransferJob, OverwriteAnswers)
{
    using A = OverwriteAnswer;
    struct Case {
        const char* name;
        bool move;
        std::vector<A> answers;
        QStringList replaced; // of a, b, c (d never conflicts)
        int asked;
        int skipped;
        bool cancelled;
    };
    const Case cases[] = {
        { "each", false, { A::Overwrite, A::Skip, A::Overwrite }, { "a", "c" }, 3, 1, false },
        { "overwrite all", false, { A::OverwriteAll }, { "a", "b", "c" }, 1, 0, false },
        { "skip all", false, { A::SkipAll }, {}, 1, 3, false },
        { "skip then overwrite all", false, { A::Skip, A::OverwriteAll }, { "b", "c" }, 2, 1, false },
        { "cancel", false, { A::Cancel }, {}, 1, 0, true },
        { "move, each", true, { A::Skip, A::Overwrite, A::Skip }, { "b" }, 3, 2, false },
        { "move, overwrite all", true, { A::OverwriteAll }, { "a", "b", "c" }, 1, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir src;
        TestDir dst;
        QStringList sources;
        for (const char* name : { "a", "b", "c", "d" }) {
            sources << src.createFile(name, QByteArray("new ") + name);
            if (QByteArray(name) != "d")
                dst.createFile(name, QByteArray("old ") + name);
        }
        ScriptedQuestion question(c.answers);
        TransferJob job(sources, dst.path(), c.move, &question);
        const TransferResult result = job.run();
        EXPECT_EQ(question.asked.size(), c.asked);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(result.cancelled, c.cancelled);
        EXPECT_TRUE(result.problems.empty());
        for (const char* name : { "a", "b", "c" }) {
            const bool replaced = c.replaced.contains(name);
            // A replaced file reads "new x" and a kept one "old x".
            EXPECT_EQ(readRaw(dst.filePath(name)), (replaced ? "new " : "old ") + QByteArray(name)) << name;
            // A moved file leaves its folder; a skipped one stays.
            EXPECT_EQ(exists(src.filePath(name)), !(c.move && replaced)) << name;
        }
        // readRaw gives "<missing>" for an absent file. After a cancel on the first question the
        // job never reaches d, which has no conflict.
        EXPECT_EQ(readRaw(dst.filePath("d")), c.cancelled ? QByteArray("<missing>") : QByteArray("new d"));
    }
}

// The target is read once, at the start: a name another program takes after that (here while the
// first question waits) is asked about when its turn comes, never overwritten unasked.
TEST(TransferJob, ANameTakenMeanwhileIsAskedAboutNotOverwritten)
{
    // The question answers Skip every time. During the first question it also writes b into the
    // target itself.
    for (const bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        TestDir src;
        TestDir dst;
        const QStringList sources { src.createFile("a", "new a"), src.createFile("b", "new b"),
            src.createFile("c", "new c") };
        dst.createFile("a", "old a");
        struct TakingQuestion : OverwriteQuestion {
            QString folder;
            QStringList asked;
            OverwriteAnswer askOverwrite(const QString&, const QString& target) override
            {
                asked << entryName(target);
                // This write lands after the job has read the target. The job is still expected to
                // ask about b, so there are two questions and two skips, while c goes through.
                if (asked.size() == 1)
                    writeRaw(joinPath(folder, "b"), "theirs");
                return OverwriteAnswer::Skip;
            }
        } question;
        question.folder = dst.path();
        TransferJob job(sources, dst.path(), move, &question);
        const TransferResult result = job.run();
        EXPECT_EQ(question.asked, (QStringList { "a", "b" }));
        EXPECT_EQ(result.skipped, 2);
        EXPECT_TRUE(result.problems.empty());
        EXPECT_EQ(readRaw(dst.filePath("a")), "old a");
        EXPECT_EQ(readRaw(dst.filePath("b")), "theirs");
        EXPECT_EQ(readRaw(dst.filePath("c")), "new c");
        // A skipped b stays in the source even for a move. c leaves the source only when moving.
        EXPECT_TRUE(exists(src.filePath("b")));
        EXPECT_EQ(exists(src.filePath("c")), !move);
    }
}

// Folders of one name merge without a question, and only same.txt is asked about. added.txt joins
// kept.txt, and the moved source tree disappears.
TEST(TransferJob, MergesFoldersAndAsksOnlyForFiles)
{
    TestDir src;
    TestDir dst;
    src.createFile("tree/same.txt", "new");
    src.createFile("tree/sub/added.txt", "added");
    dst.createFile("tree/same.txt", "old");
    dst.createFile("tree/sub/kept.txt", "kept");
    ScriptedQuestion question({ OverwriteAnswer::Overwrite });
    TransferJob job({ src.filePath("tree") }, dst.path(), true, &question);
    EXPECT_TRUE(job.run().ok());
    EXPECT_EQ(question.asked, QStringList { "same.txt" });
    EXPECT_EQ(filesBelow(dst.path()),
        (QMap<QString, QByteArray> {
            { "tree/same.txt", "new" }, { "tree/sub/added.txt", "added" }, { "tree/sub/kept.txt", "kept" } }));
    EXPECT_FALSE(exists(src.filePath("tree"))) << "a merged folder goes once it is empty";
}

// The empty script fails the test on any question. The job instead reports one problem, on the
// target path.
TEST(TransferJob, AFileAndAFolderOfOneNameAreAProblemNotAQuestion)
{
    TestDir src;
    TestDir dst;
    src.createFile("x", "file");
    dst.createDir("x");
    ScriptedQuestion question({});
    TransferJob job({ src.filePath("x") }, dst.path(), false, &question);
    const TransferResult result = job.run();
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].item, dst.filePath("x"));
    EXPECT_TRUE(question.asked.isEmpty());
}

TEST(TransferJob, ANameTakenByALinkInTheTarget)
{
    // A link to a folder elsewhere is never written through, by a copy or a move of a folder or a file of
    // its name: the item fails with its reason. A link that leads nowhere is replaced like a file, after
    // the question.
    for (const bool move : { false, true }) {
        SCOPED_TRACE(move ? "move" : "copy");
        TestDir outside;
        outside.createFile("keep.txt", "elsewhere");
        TestDir src;
        TestDir dst;
        src.createFile("docs/a.txt", "a");
        const QStringList sources { src.filePath("docs"), src.createFile("photos", "a file"),
            src.createFile("gone", "new"), src.createFile("gone too", "new") };
        const QByteArray outsidePath = nameToBytes(outside.path());
        // docs and photos link to a real folder; gone and gone too point to a path that does not
        // exist.
        for (const char* name : { "docs", "photos" })
            ASSERT_EQ(::symlink(outsidePath.constData(), nameToBytes(dst.filePath(name)).constData()), 0);
        for (const char* name : { "gone", "gone too" })
            ASSERT_EQ(::symlink("/nonexistent-target", nameToBytes(dst.filePath(name)).constData()), 0);

        // Only the dangling links are asked about, in source order: gone is overwritten and gone
        // too is skipped. docs and photos fail before any question.
        ScriptedQuestion question({ OverwriteAnswer::Overwrite, OverwriteAnswer::Skip });
        TransferJob job(sources, dst.path(), move, &question);
        const TransferResult result = job.run();

        // Problems compare as whole items with their exact reasons. A mismatch prints through
        // PrintTo above.
        EXPECT_EQ(result.problems,
            (ItemProblems { { dst.filePath("docs"), "目标中的同名项是符号链接，不跟随，已跳过" },
                { dst.filePath("photos"), "目标中的同名项是指向文件夹的符号链接，不能用文件替换" } }));
        EXPECT_EQ(question.asked, (QStringList { "gone", "gone too" }));
        // The outside folder holds only its own file, and both links still point to it, so nothing
        // was written through them.
        EXPECT_EQ(filesBelow(outside.path()), (QMap<QString, QByteArray> { { "keep.txt", "elsewhere" } }));
        EXPECT_EQ(QFile::symLinkTarget(dst.filePath("docs")), outside.path());
        EXPECT_EQ(QFile::symLinkTarget(dst.filePath("photos")), outside.path());
        EXPECT_EQ(readRaw(dst.filePath("gone")), "new");
        // The overwritten dangling link is now a regular file holding the new content.
        EXPECT_FALSE(QFileInfo(dst.filePath("gone")).isSymLink());
        EXPECT_TRUE(QFileInfo(dst.filePath("gone too")).isSymLink()) << "skipped";
        EXPECT_TRUE(exists(src.filePath("docs/a.txt")));
        EXPECT_TRUE(exists(src.filePath("photos")));
        EXPECT_EQ(exists(src.filePath("gone")), !move);
    }
}

// 200 files of 256 KiB each. The job's own fileCopied signal requests the cancel, so the test only
// requires between 1 and 199 files copied.
TEST(TransferJob, CancelledMidWayLeavesNoTemporaryAndNoPartialFile)
{
    TestDir src;
    TestDir dst;
    const int count = 200;
    const QByteArray content(256 * 1024, 'x');
    for (int i = 0; i < count; ++i)
        src.createFile(QStringLiteral("tree/f%1.bin").arg(i), content);

    TransferJob job({ src.filePath("tree") }, dst.path(), false, nullptr);
    QObject::connect(
        &job, &TransferJob::fileCopied, &job, [&job] { job.cancel(); }, Qt::DirectConnection);
    const TransferResult result = job.run();
    EXPECT_TRUE(result.cancelled);
    const QMap<QString, QByteArray> copied = filesBelow(dst.path());
    EXPECT_GE(copied.size(), 1);
    EXPECT_LT(copied.size(), count);
    // Every file that arrived must carry its final name, not a temporary-copy name, and hold the
    // full 256 KiB.
    for (auto it = copied.begin(); it != copied.end(); ++it) {
        EXPECT_FALSE(isTemporaryCopyName(it.key().section('/', -1))) << it.key().toStdString();
        EXPECT_EQ(it.value().size(), content.size()) << it.key().toStdString();
    }
    // The source tree still holds all 200 files after the cancel.
    EXPECT_EQ(filesBelow(src.path()).size(), count);
}

// A cancel while one large file is being pasted over an older one breaks that file off.
TEST(TransferJob, CancelWithinALargeFileKeepsTheOlderFile)
{
    TestDir src;
    TestDir dst;
    // 200 MiB, so the copy is still under way when the canceller sees its first bytes.
    constexpr qint64 kSize = 200 * 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(src.createLargeFile("big.bin", kSize));
    dst.createFile("big.bin", "older");

    ScriptedQuestion question({ OverwriteAnswer::Overwrite });
    TransferJob job({ src.filePath("big.bin") }, dst.path(), false, &question);
    // Set in the finished slot and read by the canceller and the waiting loop on other threads, so
    // it is atomic.
    std::atomic<bool> done { false };
    QObject::connect(
        &job, &TransferJob::finished, &job, [&done] { done = true; }, Qt::DirectConnection);
    // Cancels from a thread of its own as soon as the first bytes are written.
    std::thread canceller([&job, &done] {
        while (!done.load() && job.progress().bytesDone == 0)
            std::this_thread::yield();
        job.cancel();
    });
    // start() runs the job on its own thread, leaving this thread free to wait while the canceller
    // acts.
    job.start();
    // A bound for a hung transfer only; the copy itself takes a fraction of it.
    const bool returned = QTest::qWaitFor([&done] { return done.load(); }, 120000);
    canceller.join();
    ASSERT_TRUE(returned);
    const TransferResult result = job.result();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.problems.empty());
    // Bytes were written but not to the end, yet the target still reads "older". So the written
    // bytes never reached the older file, and nothing else remains in the folder.
    EXPECT_LT(job.progress().bytesDone, kSize) << "the file was written to its end";
    const QMap<QString, QByteArray> left = filesBelow(dst.path());
    EXPECT_EQ(left.keys(), QStringList { "big.bin" }) << "no temporary is left";
    EXPECT_EQ(left.value("big.bin"), "older");
}

TEST(TransferJob, RefusesAFolderIntoItselfOrItsSubfolder)
{
    TestDir dir;
    dir.createFile("tree/sub/a.txt", "a");
    // Returns the source that the target lies in or equals, or an empty string. The check is by
    // path component, so tree2 is not inside tree.
    EXPECT_EQ(folderIntoItself({ dir.filePath("tree") }, dir.filePath("tree/sub")), dir.filePath("tree"));
    EXPECT_EQ(folderIntoItself({ dir.filePath("tree") }, dir.filePath("tree")), dir.filePath("tree"));
    EXPECT_EQ(folderIntoItself({ dir.filePath("tree") }, dir.path()), QString());
    // A sibling whose name starts the same is not inside.
    dir.createDir("tree2");
    EXPECT_EQ(folderIntoItself({ dir.filePath("tree") }, dir.filePath("tree2")), QString());

    // For copy and move alike, the job reports one problem on the source and leaves tree
    // untouched.
    for (bool move : { false, true }) {
        TransferJob job({ dir.filePath("tree") }, dir.filePath("tree/sub"), move, nullptr);
        const TransferResult result = job.run();
        ASSERT_EQ(result.problems.size(), 1u);
        EXPECT_EQ(result.problems[0].item, dir.filePath("tree"));
        EXPECT_EQ(filesBelow(dir.filePath("tree")), (QMap<QString, QByteArray> { { "sub/a.txt", "a" } }));
    }
}

TEST(TransferJob, ACopyIntoItsOwnFolderGetsAFreeName)
{
    TestDir dir;
    const QString file = dir.createFile("a.txt", "a");
    // The first round takes 复件 a.txt. The second finds that name taken and takes 复件 (2) a.txt.
    for (int round = 0; round < 2; ++round) {
        TransferJob job({ file }, dir.path(), false, nullptr);
        EXPECT_TRUE(job.run().ok());
    }
    EXPECT_EQ(filesBelow(dir.path()),
        (QMap<QString, QByteArray> { { "a.txt", "a" }, { "复件 a.txt", "a" }, { "复件 (2) a.txt", "a" } }));
    // A move into its own folder leaves it where it is.
    TransferJob move({ file }, dir.path(), true, nullptr);
    EXPECT_TRUE(move.run().ok());
    EXPECT_EQ(readRaw(file), "a");
}

// start() runs the job on its own thread. qWaitFor processes events and polls finished for up to
// 10 s, and result() is read only after that.
TEST(TransferJob, RunsOnItsOwnThreadAndReportsTheEnd)
{
    TestDir src;
    TestDir dst;
    src.createFile("a.txt", "a");
    TransferJob job({ src.filePath("a.txt") }, dst.path(), false, nullptr);
    bool finished = false;
    QObject::connect(&job, &TransferJob::finished, [&] { finished = true; });
    job.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_TRUE(job.result().ok());
    EXPECT_EQ(readRaw(dst.filePath("a.txt")), "a");
}
