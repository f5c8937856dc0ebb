// The copy engine on real folders: listing with task filters, pairing, the plan, the copies and the
// deletes, with the events they post.
#include "engine/copy_engine.h"
#include "engine/runner.h"
#include "platform/temp_names.h"
#include "storage/task_file.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace {

constexpr qint64 kDay = 86'400;
// Taken once when the test program starts, so every age that setAge gives is measured from this
// one instant. A run happens a little later and sees each file slightly older, which is why the
// tests on real folders keep a day of margin (9 and 11 against 10) and exact boundaries are only
// tested with a fixed clock in Listing.AgeLimitsAtTheirBoundaries.
const time_t kNow = ::time(nullptr);

// Sets both the access and the modification time to kNow minus the given days. For example, 5 days
// gives kNow - 432,000 seconds. AT_SYMLINK_NOFOLLOW means a link's own times would change, not its
// target's.
void setAge(const QString& path, double days)
{
    const time_t t = kNow - static_cast<time_t>(days * kDay);
    // utimensat takes the access time first and the modification time second; both are set to the
    // same instant.
    const timespec times[2] = { { t, 0 }, { t, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Sets an absolute time, so that files on the two sides end up with exactly equal times; files
// made one after the other need not share a second.
void setMtime(const QString& path, time_t seconds)
{
    const timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The engine's folder arguments in these tests, and the folder texts in the events they post, end
// in a slash, so the expected values are built with this.
QString dirOf(const TestDir& d)
{
    return d.path() + QLatin1Char('/');
}

// A source and a destination folder, a trash of their own, and a local task between them.
class EngineTest : public testing::Test {
protected:
    // HOME and XDG_DATA_HOME point into a private folder, so the trash the runs use is
    // m_home/data/Trash, which trashed() reads from. Task id 42 is the number the run events
    // carry.
    void SetUp() override
    {
        m_oldHome = qgetenv("HOME");
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
        task.sourceFolder = src.path();
        task.destFolder = dst.path();
        task.TaskId = 42;
    }
    // The runs are waited for before the environment is restored. qgetenv gives an empty array
    // both for an unset and for an empty variable, so both cases end with XDG_DATA_HOME unset.
    void TearDown() override
    {
        waitForBackupRuns();
        qputenv("HOME", m_oldHome);
        if (m_oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldData);
    }

    // Runs the whole task through RunLocalSync and returns the events in the order they were
    // posted.
    QList<ProgressEvent> run()
    {
        RecordingSink sink;
        RunLocalSync(&sink, task);
        return sink.events();
    }

    QString trashed(const QString& name) const { return m_home.filePath("data/Trash/files/" + name); }

    TestDir m_home;
    TestDir src;
    TestDir dst;
    BackupTask task;
    QByteArray m_oldHome;
    QByteArray m_oldData;
};

// Builds an event that carries a number; its text is left empty.
ProgressEvent number(int code, qint64 n)
{
    return { Channel::Backup, code, n, {} };
}
// Builds an event that carries a text; its number is 0.
ProgressEvent text(int code, const QString& t)
{
    return { Channel::Backup, code, 0, t };
}

// Used where only the order of codes matters and the texts would tie the test to names or
// messages.
QList<int> codesOf(const QList<ProgressEvent>& events)
{
    QList<int> codes;
    for (const auto& e : events)
        codes.append(e.code);
    return codes;
}

// Builds a listing entry by hand for the pairing test, without touching the disk.
CopyItem item(const QString& name, quint8 state, FileTime time = 0, qint64 size = 0, quint8 matched = 0)
{
    CopyItem i;
    i.Name = name;
    i.State = state;
    i.Time = time;
    i.Size = size;
    i.Matched = matched;
    return i;
}

} // namespace

// Lets googletest print events readably when a comparison of event lists fails.
void PrintTo(const ProgressEvent& e, std::ostream* os)
{
    *os << "{" << e.code << ", " << e.number << ", \"" << e.text.toStdString() << "\"}";
}

// Both sides get the same content and the same time, so the Newer comparison finds nothing to do,
// and a run only posts the three codes that carry the task id.
TEST_F(EngineTest, EqualFilesGiveAnEmptyPlanAndOnlyTheRunsOwnCodes)
{
    for (const TestDir* d : { &src, &dst }) {
        // The initializer list holds pointers to const, hence the cast to create files through
        // them.
        const_cast<TestDir*>(d)->createFile("a.txt", "same");
        const_cast<TestDir*>(d)->createFile("sub/b.txt", "same too");
        setMtime(d->filePath("a.txt"), 1'600'000'000);
        setMtime(d->filePath("sub/b.txt"), 1'600'000'000);
    }
    CopyPlan plan;
    // The first field is the direction (the plan copies it, as seen in plan[0].Direction later),
    // then the source and destination folders. A null context means no task filters.
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, nullptr);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(run(), (QList<ProgressEvent> { number(1, 42), number(2, 42), number(8, 42) }));
}

TEST_F(EngineTest, FirstRunCopiesEverythingThenNothing)
{
    src.createFile("a.txt", "a");
    src.createFile("sub/b.txt", "b");
    src.createFile("sub/deep/c.txt", "c");
    const auto events = run();
    // One code-4 event for each top-level item: sub is missing in the destination and copied
    // whole, so its contents get no event of their own. The code-7 event names the destination
    // folder.
    EXPECT_EQ(events,
        (QList<ProgressEvent> {
            number(1, 42), text(4, "a.txt"), text(4, "sub"), text(7, dirOf(dst)), number(2, 42), number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("sub/deep/c.txt")), "c");
    // If the copies had not kept the source times, the Newer comparison would find every file
    // newer and copy it again.
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 2, 8 })); // times and modes were kept
}

// A source older than its destination is not copied. With DeleteMode 2 the same file is still
// planned for deletion, as DeleteOnly, because a copy at least as new is already there.
TEST_F(EngineTest, NewerDestinationIsKeptAndWithDeleteModeTwoOnlyTheSourceGoes)
{
    src.createFile("f.txt", "older source");
    dst.createFile("f.txt", "newer destination");
    setAge(src.filePath("f.txt"), 5);
    setAge(dst.filePath("f.txt"), 1);
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "newer destination");

    task.DeleteMode = 2;
    CopyPlan plan;
    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, &context);
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan[0].Items.size(), 1u);
    EXPECT_EQ(plan[0].Items[0].State, CopyState::DeleteOnly);

    // The copies come before code 2 and the deletes after it: one code-6 event per deleted name,
    // then a code-5 event naming the source folder.
    EXPECT_EQ(run(),
        (QList<ProgressEvent> { number(1, 42), number(2, 42), text(6, "f.txt"), text(5, dirOf(src)), number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "newer destination");
    EXPECT_FALSE(QFileInfo::exists(src.filePath("f.txt")));
    EXPECT_EQ(readBytes(trashed("f.txt")), "older source");
}

// CopyAll is passed as compare flags 0, under which every paired item counts as different (as the
// pairing reference spells out), so an older source still overwrites. A folder is merged into, not
// replaced: only-here.txt stays.
TEST_F(EngineTest, CopyAllCopiesFilesPresentOnBothSidesAndFoldersWhole)
{
    src.createFile("f.txt", "source");
    src.createFile("folder/inner.txt", "source inner");
    dst.createFile("f.txt", "newer destination");
    dst.createFile("folder/inner.txt", "newer destination inner");
    dst.createFile("folder/only-here.txt", "kept");
    setAge(src.filePath("f.txt"), 5);
    setAge(src.filePath("folder/inner.txt"), 5);
    task.FilterFlags = BackupTask::FilterCopyAll;

    CopyPlan plan;
    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst), {}, {} }, 0, &context);
    ASSERT_EQ(plan.size(), 1u); // the folder is copied whole, not descended into
    ASSERT_EQ(plan[0].Items.size(), 2u);
    EXPECT_EQ(plan[0].Items[0].Name, "f.txt");
    EXPECT_EQ(plan[0].Items[1].State, CopyState::CopyFolder);

    // Two code-4 events: one for f.txt and one for the folder as a whole.
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "source");
    EXPECT_EQ(readBytes(dst.filePath("folder/inner.txt")), "source inner");
    EXPECT_EQ(readBytes(dst.filePath("folder/only-here.txt")), "kept");
}

// A folder missing in the destination becomes a single CopyFolder item when there is no filter.
// The direction given to ScanFolderPair is kept in the plan.
TEST_F(EngineTest, MissingFolderIsCopiedWholeOrDescendedIntoUnderAFilter)
{
    src.createFile("new/a.txt", "a");
    src.createFile("new/deeper/b.log", "b");
    CopyPlan plan;
    ScanFolderPair(plan, { 1, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, nullptr);
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan[0].Items.size(), 1u);
    EXPECT_EQ(plan[0].Items[0].State, CopyState::CopyFolder);
    EXPECT_EQ(plan[0].Direction, 1);

    // Under a name filter the folder is descended into and only matching files are copied.
    task.FilterFlags = BackupTask::FilterNames;
    // The pattern is upper case yet matches a.txt, so the name filter ignores letter case. b.log
    // does not match, and deeper holds no match, so it is not created at all.
    task.NameFilter = "*.TXT";
    // The plan is reused for the second scan, so its first contents are released first.
    FreePlan(plan);
    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    ScanFolderPair(plan, { 1, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, &context);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].SourceDir, dirOf(src) + "new/");
    EXPECT_EQ(plan[0].Direction, 1); // copied into nested entries
    ASSERT_EQ(plan[0].Items.size(), 1u);
    EXPECT_EQ(plan[0].Items[0].Name, "a.txt");

    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("new/a.txt")), "a");
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("new/deeper")));
}

// Names that differ only in case pair up, so equal content and time give an empty plan. This holds
// for a file and for a folder alike.
TEST_F(EngineTest, NamesDifferingOnlyInCasePair)
{
    src.createFile("Report.TXT", "same");
    dst.createFile("report.txt", "same");
    setMtime(src.filePath("Report.TXT"), 1'600'000'000);
    setMtime(dst.filePath("report.txt"), 1'600'000'000);
    src.createFile("Folder/x", "x");
    dst.createFile("FOLDER/x", "x");
    setMtime(src.filePath("Folder/x"), 1'600'000'000);
    setMtime(dst.filePath("FOLDER/x"), 1'600'000'000);
    CopyPlan plan;
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, nullptr);
    EXPECT_TRUE(plan.empty());

    // A newer source updates the destination item under its own name, in the folder it is in.
    src.createFile("Folder/x", "newer x");
    // Writing the file again gives it the current time, newer than the 1,600,000,000 of its
    // destination partner.
    src.createFile("Report.TXT", "newer report");
    // Two pairs of code-4 and code-7 events: one for the top folder and one for the Folder/FOLDER
    // pair, each a plan entry of its own.
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 7, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("report.txt")), "newer report");
    EXPECT_EQ(readBytes(dst.filePath("FOLDER/x")), "newer x");
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("Report.TXT")));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("Folder")));
}

// With FilterOlderThan 10, a file younger than 10 days is left out. The folder is one day old, yet
// it is still copied along with the old file inside it, so folder ages are not filtered.
TEST_F(EngineTest, AgeFilterLeavesOutYoungFilesButNeverFolders)
{
    src.createFile("young.txt", "9 days");
    src.createFile("old.txt", "11 days");
    src.createFile("recent-folder/old-inside.txt", "11 days");
    setAge(src.filePath("young.txt"), 9);
    setAge(src.filePath("old.txt"), 11);
    setAge(src.filePath("recent-folder/old-inside.txt"), 11);
    setAge(src.filePath("recent-folder"), 1);
    task.FilterFlags = BackupTask::FilterOlderThan;
    task.OlderThanDays = 10;
    run();
    EXPECT_TRUE(QFileInfo::exists(dst.filePath("old.txt")));
    EXPECT_TRUE(QFileInfo::exists(dst.filePath("recent-folder/old-inside.txt")));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("young.txt")));
}

// DeleteMode 1 copies everything but deletes only the sources older than DeleteDays. With 29 and
// 31 against 30 the result does not depend on the seconds that pass between kNow and the run.
TEST_F(EngineTest, DeleteModeOneDeletesOnlySourcesOlderThanTheDays)
{
    src.createFile("29.txt", "29 days");
    src.createFile("31.txt", "31 days");
    setAge(src.filePath("29.txt"), 29);
    setAge(src.filePath("31.txt"), 31);
    task.DeleteMode = 1;
    task.DeleteDays = 30;
    const auto events = run();
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(4, "29.txt"), text(4, "31.txt"), text(7, dirOf(dst)), number(2, 42),
            text(6, "31.txt"), text(5, dirOf(src)), number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("29.txt")), "29 days");
    EXPECT_EQ(readBytes(dst.filePath("31.txt")), "31 days");
    EXPECT_TRUE(QFileInfo::exists(src.filePath("29.txt")));
    EXPECT_FALSE(QFileInfo::exists(src.filePath("31.txt")));
    EXPECT_EQ(readBytes(trashed("31.txt")), "31 days");
}

TEST_F(EngineTest, FolderWhoseNameListPassesTheBoundIsCopiedInFull)
{
    // 2,500 names of 15 Chinese characters: about 115,000 bytes of names, copied as several operations.
    const QString stem = QStringLiteral("备份文件夹里面的中文名称测试");
    QStringList names;
    src.createDir("many");
    // The folder already exists on both sides, so it is entered and its files are copied one by
    // one rather than as one whole folder.
    dst.createDir("many");
    for (int i = 0; i < 2500; ++i) {
        names.append(stem + QString::number(i % 10) + QString::number(i).rightJustified(4, '0') + ".txt");
        writeBytes(src.filePath("many/" + names.last()), QByteArray::number(i));
    }
    const auto events = run();
    QList<ProgressEvent> expected { number(1, 42) };
    for (const QString& name : names)
        expected.append(text(4, name));
    expected << text(7, dirOf(dst) + "many/") << number(2, 42) << number(8, 42);
    // Only the name events between the first event and the last three are sorted,
    // case-insensitively, since that is the order the run posts them in.
    std::sort(expected.begin() + 1, expected.begin() + 1 + names.size(),
        [](const ProgressEvent& a, const ProgressEvent& b) { return a.text.compare(b.text, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(events, expected);
    EXPECT_EQ(readBytes(dst.filePath("many/" + names.first())), "0");
    EXPECT_EQ(readBytes(dst.filePath("many/" + names.last())), "2499");
    // QDir::count includes "." and "..", hence 2,500 files plus two.
    EXPECT_EQ(QDir(dst.filePath("many")).count(), 2502u);
}

// Even with CopyAll and DeleteMode 2, and over two runs, files that exist only in the destination
// are neither overwritten nor deleted.
TEST_F(EngineTest, DestinationOnlyFilesSurviveEveryRun)
{
    src.createFile("a.txt", "a");
    dst.createFile("mine.txt", "destination only");
    dst.createFile("sub/mine.txt", "destination only");
    src.createFile("sub/b.txt", "b");
    task.FilterFlags = BackupTask::FilterCopyAll;
    task.DeleteMode = 2;
    run();
    run();
    EXPECT_EQ(readBytes(dst.filePath("mine.txt")), "destination only");
    EXPECT_EQ(readBytes(dst.filePath("sub/mine.txt")), "destination only");
    EXPECT_EQ(readBytes(dst.filePath("sub/b.txt")), "b");
}

TEST_F(EngineTest, SourceOfAFailedCopyIsNeverDeleted)
{
    src.createFile("blocked.txt", "only copy");
    src.createFile("fine.txt", "copied");
    src.createFile("equal.txt", "same");
    dst.createFile("equal.txt", "same");
    setMtime(src.filePath("equal.txt"), 1'600'000'000);
    setMtime(dst.filePath("equal.txt"), 1'600'000'000);
    // A folder where the file goes, newer than the file: still no copy of it.
    dst.createFile("blocked.txt/in-the-way", "a folder where the file goes");
    setAge(src.filePath("blocked.txt"), 3);
    setAge(dst.filePath("blocked.txt"), 1);
    task.DeleteMode = 2;
    const auto events = run();
    // The failed item gives code 9 with the destination folder, code 30 with the path and reason,
    // and code 11 with the task id. Later, only equal.txt and fine.txt are deleted; blocked.txt
    // stays because its copy failed.
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(9, dirOf(dst)),
            text(30, dst.filePath("blocked.txt") + "：无法替换目标文件：Is a directory"), number(11, 42), number(2, 42),
            text(6, "equal.txt"), text(6, "fine.txt"), text(5, dirOf(src)), number(8, 42) }));
    EXPECT_EQ(readBytes(src.filePath("blocked.txt")), "only copy");
    EXPECT_EQ(readBytes(dst.filePath("fine.txt")), "copied");
    EXPECT_FALSE(QFileInfo::exists(src.filePath("fine.txt")));
    EXPECT_FALSE(QFileInfo::exists(src.filePath("equal.txt"))); // State 6: its copy was already there
}

TEST_F(EngineTest, UnlistableSourceAndFailedTrashAreReported)
{
    // A missing source gives code 13 and a code-30 reason, and the run still ends with codes 2 and
    // 8.
    task.sourceFolder = src.filePath("missing");
    EXPECT_EQ(run(),
        (QList<ProgressEvent> { number(1, 42), number(13, 42),
            text(30, src.filePath("missing") + "：无法列出目录：No such file or directory"), number(2, 42),
            number(8, 42) }));
    task.sourceFolder = QString(); // never the root
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 13, 30, 2, 8 }));

    task.sourceFolder = src.path();
    src.createFile("a.txt", "a");
    task.DeleteMode = 2;
    // XDG_DATA_HOME is pointed under a plain file, so no trash folder can exist there. The copy
    // still happens; the delete then posts code 10 with the folder, a code-30 reason and code 12,
    // and the source file stays.
    m_home.createFile("blocker", "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("blocker/data")));
    EXPECT_EQ(run(),
        (QList<ProgressEvent> { number(1, 42), text(4, "a.txt"), text(7, dirOf(dst)), number(2, 42),
            text(10, dirOf(src)), text(30, src.filePath("a.txt") + "：回收站不可用"), number(12, 42), number(8, 42) }));
    EXPECT_TRUE(QFileInfo::exists(src.filePath("a.txt")));
}

TEST_F(EngineTest, TwoWayCompareCopiesOnlyWhatIsNewerOrMissing)
{
    // Both directions are compared before anything is copied, as the file manager's two-way update does.
    const QString left = src.path() + "/", right = dst.path() + "/";
    src.createFile("left-newer.txt", "L");
    dst.createFile("left-newer.txt", "r");
    setAge(src.filePath("left-newer.txt"), 1);
    setAge(dst.filePath("left-newer.txt"), 2);
    src.createFile("right-newer.txt", "l");
    dst.createFile("right-newer.txt", "R");
    setAge(src.filePath("right-newer.txt"), 2);
    setAge(dst.filePath("right-newer.txt"), 1);
    src.createFile("equal.txt", "e");
    dst.createFile("equal.txt", "e");
    setAge(src.filePath("equal.txt"), 3);
    setAge(dst.filePath("equal.txt"), 3);
    src.createFile("left-only.txt", "lo");
    dst.createFile("right-only.txt", "ro");

    CopyPlan plan;
    CopyItemList l, r;
    ASSERT_TRUE(listFolderItems(left, nullptr, l));
    ASSERT_TRUE(listFolderItems(right, nullptr, r));
    // CompareFolderItems writes Matched into the list it pairs against, as the pairing test
    // checks, so the second direction is given copies taken before the first comparison.
    CopyItemList l2 = l, r2 = r;
    CompareFolderItems(plan, { 0, {}, left, right, {}, {} }, l, nullptr, CompareFlag::Newer, r);
    CompareFolderItems(plan, { 1, {}, right, left, {}, {} }, r2, nullptr, CompareFlag::Newer, l2);
    // One plan entry per direction.
    ASSERT_EQ(plan.size(), 2u);
    // The plan is run with no sink and task id 0.
    RunCopyPlan(nullptr, 0, plan, kFileManagerCopyFlags);
    for (const char* name : { "left-newer.txt", "right-newer.txt", "equal.txt", "left-only.txt", "right-only.txt" })
        EXPECT_EQ(readBytes(src.filePath(name)), readBytes(dst.filePath(name))) << name;
    // Each side ends up with the newer content, and each one-sided file reaches the other side.
    EXPECT_EQ(readBytes(dst.filePath("left-newer.txt")), "L");
    EXPECT_EQ(readBytes(src.filePath("right-newer.txt")), "R");
}

// The pairing against a plain reference of the rule: a name pairs with the same name; a name without one
// on either side pairs with the first unclaimed name that differs only in letter case and has no source
// of its own name; no destination item is claimed twice. Names are unique within a folder.
TEST(Pairing, ExactNamesFirstThenLetterCaseAndNeverTwoSourcesOnOneItem)
{
    QRandomGenerator random(7);
    const QStringList pool = { "a", "A", "b", "B", "readme", "README", "ReadMe", "x.txt", "X.TXT", "straße" };
    auto pick = [&](int n) {
        // Shuffles a copy of the pool and takes the first n names, so no name repeats within one
        // side.
        QStringList names = pool;
        std::shuffle(names.begin(), names.end(), std::mt19937(random.generate()));
        return names.mid(0, n);
    };
    for (int round = 0; round < 300; ++round) {
        CopyItemList source, dest;
        const int flags = random.bounded(8);
        for (const QString& name : pick(random.bounded(8)))
            source.push_back(item(name, static_cast<quint8>(QList<int> { 1, 2, 7 }[random.bounded(3)]),
                random.bounded(3), random.bounded(2)));
        for (const QString& name : pick(random.bounded(8)))
            dest.push_back(item(name, 1, random.bounded(3), random.bounded(2)));

        QSet<QString> sourceNames;
        for (const auto& s : source)
            sourceNames.insert(s.Name);
        std::vector<bool> claimed(dest.size(), false);
        CopyItemList expected;
        std::vector<quint8> expectedMatched(dest.size(), 0);
        for (const CopyItem& s : source) {
            int found = -1;
            // An exact name is looked up first, whether or not that item was already claimed.
            // found is reassigned on every step, and the loop ends as soon as it is set.
            for (std::size_t d = 0; d < dest.size() && found < 0; ++d)
                found = dest[d].Name == s.Name ? int(d) : -1;
            // The case-insensitive fallback only takes an unclaimed item whose name has no source
            // item of its own.
            for (std::size_t d = 0; d < dest.size() && found < 0; ++d) {
                if (!claimed[d] && !sourceNames.contains(dest[d].Name) && dest[d].Name.toLower() == s.Name.toLower())
                    found = int(d);
            }
            // With no partner, or an exact partner already claimed, the source item goes into the
            // plan as it is.
            if (found < 0 || claimed[std::size_t(found)]) {
                expected.push_back(s);
                continue;
            }
            claimed[std::size_t(found)] = true;
            const CopyItem& d = dest[std::size_t(found)];
            // Flags 0 count every pair as different; bit 1 compares times (newer source) and bit 2
            // sizes. For example, flags 3 with source time 2 and destination time 1 gives
            // "different".
            const bool different = flags == 0 || ((flags & 1) && s.Time > d.Time) || ((flags & 2) && s.Size != d.Size);
            // An equal pair is dropped for state 1. For state 7 it is kept as state 6. State 2 is
            // always kept.
            if (s.State == 1 && !different)
                continue;
            CopyItem copy = s;
            if (s.State == 7 && !different)
                copy.State = 6;
            // DestName stays empty for an exact match and otherwise holds the destination's
            // spelling.
            copy.DestName = d.Name == s.Name ? QString() : d.Name;
            expected.push_back(copy);
            // Matched is set only for destination items whose source went into the plan; an equal
            // state-1 pair leaves it 0.
            expectedMatched[std::size_t(found)] = 1;
        }

        CopyPlan plan;
        // The lists are passed in directly, so the folder paths need not exist.
        CompareFolderItems(plan, { 0, {}, "/nonexistent-a/", "/nonexistent-b/", {}, {} }, source, nullptr, flags, dest);
        // When nothing is to be done the plan has no entry, which counts as an empty list.
        const CopyItemList got = plan.empty() ? CopyItemList {} : plan[0].Items;
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Name, expected[i].Name) << "round " << round;
            EXPECT_EQ(got[i].State, expected[i].State) << "round " << round;
            EXPECT_EQ(got[i].DestName, expected[i].DestName) << "round " << round;
        }
        for (std::size_t i = 0; i < dest.size(); ++i)
            EXPECT_EQ(dest[i].Matched, expectedMatched[i]) << "round " << round << " item " << i;
    }
}

namespace {

// A name from raw bytes, as the listing gives it.
QString raw(const char* bytes)
{
    // The bytes go through nameFromBytes, as a listing's names do, so that nameToBytes gives back
    // the same bytes even when they are not UTF-8.
    return nameFromBytes(QByteArrayView(bytes));
}

// Makes a file whose name may hold any bytes.
void createRawFile(const QString& folder, const QString& name, const QByteArray& content)
{
    // open is called on the raw bytes so that the name reaches the file system unchanged.
    const QByteArray path = nameToBytes(folder + "/" + name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

QByteArray readRaw(const QString& path)
{
    // Reads at most 4,096 bytes. A file that cannot be opened reads as "<missing>", which makes a
    // failing comparison easy to read.
    QByteArray out(4096, 0);
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    const ssize_t n = ::read(fd, out.data(), out.size());
    ::close(fd);
    out.truncate(std::max<ssize_t>(n, 0));
    return out;
}

bool existsRaw(const QString& path)
{
    struct stat st;
    // lstat, so a link counts as present even when its target is not.
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

QList<ProgressEvent> eventsWithCode(const QList<ProgressEvent>& events, int code)
{
    QList<ProgressEvent> result;
    for (const auto& e : events) {
        if (e.code == code)
            result.append(e);
    }
    return result;
}

} // namespace

TEST_F(EngineTest, NamesThatAreNotUtf8KeepTheirBytesFromListingToCopyAndDelete)
{
    const QString gbk = raw("\xb1\xb8\xb7\xdd.txt"); // "备份.txt" in GBK
    const QString stray = raw("bad\xff.txt");
    const QString gbkFolder = raw("\xce\xc4\xbc\xfe"); // "文件" in GBK
    const QString newline = QStringLiteral("two\nlines.txt");
    createRawFile(src.path(), gbk, "gbk");
    createRawFile(src.path(), stray, "ff");
    createRawFile(src.path(), newline, "nl");
    // mkdir with the raw bytes, for the same reason as createRawFile.
    ASSERT_EQ(::mkdir(nameToBytes(src.path() + "/" + gbkFolder).constData(), 0755), 0);
    createRawFile(src.path() + "/" + gbkFolder, stray, "inside");
    task.DeleteMode = 2;

    const auto events = run();
    EXPECT_EQ(readRaw(dst.path() + "/" + gbk), "gbk");
    EXPECT_EQ(readRaw(dst.path() + "/" + stray), "ff");
    EXPECT_EQ(readRaw(dst.path() + "/" + newline), "nl");
    EXPECT_EQ(readRaw(dst.path() + "/" + gbkFolder + "/" + stray), "inside");
    // The files went to the trash under their own bytes; the folder (State 2) is only copied.
    EXPECT_FALSE(existsRaw(src.path() + "/" + gbk));
    EXPECT_EQ(readRaw(m_home.filePath("data/Trash/files/") + gbk), "gbk");
    EXPECT_EQ(readRaw(m_home.filePath("data/Trash/files/") + stray), "ff");
    // The second line of the .trashinfo file is the Path entry. The source folder is
    // percent-encoded with "/" left as is, and the newline in the name becomes %0A.
    EXPECT_EQ(readBytes(m_home.filePath("data/Trash/info/") + "two\nlines.txt.trashinfo").split('\n').value(1),
        "Path=" + QByteArray(QUrl::toPercentEncoding(src.path(), "/")) + "/two%0Alines.txt");

    // The log shows the names decoded, one line each.
    QStringList copied;
    for (const auto& e : eventsWithCode(events, 4))
        copied.append(e.text);
    copied.sort();
    // The log shows a byte that is not UTF-8 as \xFF and a newline as \n, so each name stays on
    // one line. The list is sorted first because the run's order does not matter here.
    EXPECT_EQ(copied,
        (QStringList { "bad\\xFF.txt", "two\\nlines.txt", QStringLiteral("备份.txt"), QStringLiteral("文件") }));
    // Three code-6 events: the three files go to the trash, while the folder, state 2, is only
    // copied.
    EXPECT_EQ(codesOf(events), (QList<int> { 1, 4, 4, 4, 4, 7, 2, 6, 6, 6, 5, 8 }));
    // The folder was copied whole; now its file, already copied, only goes to the trash.
    EXPECT_EQ(run(),
        (QList<ProgressEvent> { number(1, 42), number(2, 42), text(6, "bad\\xFF.txt"),
            text(5, dirOf(src) + QStringLiteral("文件/")), number(8, 42) }));
    // The trash already holds a file of that name from the first run, so this one is stored with
    // ".2" added.
    EXPECT_EQ(readRaw(m_home.filePath("data/Trash/files/") + stray + ".2"), "inside");
}

TEST_F(EngineTest, NamesDifferingOnlyInCaseWithinOneFolderEachKeepTheirOwnDestination)
{
    src.createFile("Makefile", "upper");
    src.createFile("makefile", "lower");
    src.createFile("Docs/a.txt", "upper docs");
    src.createFile("docs/a.txt", "lower docs");
    src.createFile("Only.txt", "renamed in case only");
    // The destination has only the lower-case makefile, which pairs exactly with the source's
    // makefile; Makefile has no exact partner and does not take it.
    dst.createFile("makefile", "old");
    // only.TXT has no source of its own name and Only.txt has no exact partner, so the two pair by
    // case.
    dst.createFile("only.TXT", "old");
    setMtime(dst.filePath("makefile"), 1'600'000'000);
    setMtime(dst.filePath("only.TXT"), 1'600'000'000);
    run();
    EXPECT_EQ(readBytes(dst.filePath("Makefile")), "upper");
    EXPECT_EQ(readBytes(dst.filePath("makefile")), "lower");
    EXPECT_EQ(readBytes(dst.filePath("Docs/a.txt")), "upper docs");
    EXPECT_EQ(readBytes(dst.filePath("docs/a.txt")), "lower docs");
    // A name with no exact partner on either side still updates its case-only partner.
    EXPECT_EQ(readBytes(dst.filePath("only.TXT")), "renamed in case only");
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("Only.txt")));
    // Every pair now matches, so the second run finds nothing to do.
    EXPECT_EQ(run(), (QList<ProgressEvent> { number(1, 42), number(2, 42), number(8, 42) }));
}

TEST_F(EngineTest, DestinationInsideTheSourceIsLeftOutAndSaidOnce)
{
    src.createFile("a.txt", "a");
    src.createFile("sub/b.txt", "b");
    // The destination is a folder of the source, made by the run; reached through a link besides.
    task.destFolder = src.filePath("sub/backup");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(src.path()).constData(), QFile::encodeName(m_home.filePath("via")).constData()), 0);
    task.sourceFolder = m_home.filePath("via");
    task.FilterFlags = BackupTask::FilterCopyAll; // sub is copied whole, the backup inside it too if not left out
    // Two rounds: in the first the destination does not exist yet, in the second it does. Each run
    // posts code 31 exactly once and never code 11.
    for (int round = 0; round < 2; ++round) {
        const auto events = run();
        EXPECT_EQ(eventsWithCode(events, 31),
            (QList<ProgressEvent> { text(31, task.destFolder + "：目标目录在源目录之中，备份时跳过它") }));
        EXPECT_TRUE(eventsWithCode(events, 11).isEmpty()) << "round " << round;
    }
    EXPECT_EQ(readBytes(src.filePath("sub/backup/a.txt")), "a");
    EXPECT_EQ(readBytes(src.filePath("sub/backup/sub/b.txt")), "b");
    // Without leaving the destination out, the copy of sub would have carried the backup into
    // itself.
    EXPECT_FALSE(QFileInfo::exists(src.filePath("sub/backup/sub/backup")));
}

TEST_F(EngineTest, LinkInTheDestinationIsNeverFollowed)
{
    TestDir outside;
    src.createFile("docs/a.txt", "a");
    src.createFile("whole/b.txt", "b");
    src.createFile("plain.txt", "p");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(dst.filePath("docs")).constData()),
        0);
    const auto events = run();
    // The link docs in the destination is reported with codes 9, 30 and 11 and never followed. The
    // other items are still copied, as the reads below show, though no code-4 or code-7 event
    // appears.
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(9, dirOf(dst)),
            text(30, dst.filePath("docs") + "：目标中的同名项是符号链接，不跟随，已跳过"), number(11, 42),
            number(2, 42), number(8, 42) }));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_EQ(readBytes(dst.filePath("plain.txt")), "p");
    EXPECT_EQ(readBytes(dst.filePath("whole/b.txt")), "b");

    // A folder copied whole onto a link fails that item too, and writes nothing outside.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(dst.filePath("more")).constData()),
        0);
    src.createFile("more/c.txt", "c");
    task.FilterFlags = BackupTask::FilterCopyAll;
    // Index 1 skips the event for docs, which is still a link and comes first.
    EXPECT_EQ(eventsWithCode(run(), 30).value(1),
        text(30, dst.filePath("more") + "：目标中的同名项是符号链接，不跟随，已跳过"));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// Named pipes are left out with a code-31 event each, at any depth. Files named like the program's
// own temporaries are left out without any event.
TEST_F(EngineTest, PipesSocketsAndOurTemporariesAreLeftOutWithoutFailing)
{
    src.createFile("a.txt", "a");
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("pipe")).constData(), 0600), 0);
    src.createFile("whole/b.txt", "b");
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.filePath("whole/inner-pipe")).constData(), 0600), 0);
    src.createFile(".brindle-1f2e3d4c-00000000deadbeef.part", "an interrupted download");
    src.createFile("whole/.brindle-ab12.part", "another");
    src.createFile(".brindle-copy-1a-2b.tmp", "an interrupted copy");
    const auto events = run();
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(31, src.filePath("pipe") + "：命名管道不是普通文件，已跳过"),
            text(31, src.filePath("whole/inner-pipe") + "：命名管道不是普通文件，已跳过"), text(4, "a.txt"),
            text(4, "whole"), text(7, dirOf(dst)), number(2, 42), number(8, 42) }));
    // QDir::Hidden is passed so that copied temporaries, whose names begin with a dot, would show
    // up here.
    EXPECT_EQ(QDir(dst.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "a.txt", "whole" }));
    EXPECT_EQ(QDir(dst.filePath("whole")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "b.txt" }));
}

TEST_F(EngineTest, FailedCopyAndFailedDeleteAsAnUnprivilegedUserPostTheirReasons)
{
    src.createFile("open.txt", "o");
    src.createFile("secret.txt", "s");
    src.createFile("closed/inside.txt", "i");
    src.createFile("kept/old.txt", "k");
    dst.createDir("closed");
    dst.createDir("kept");
    task.DeleteMode = 2;
    // The file cannot be opened and the folder cannot be listed. Both are set before the trees are
    // handed over, and the copy of secret.txt must fail.
    ASSERT_EQ(::chmod(QFile::encodeName(src.filePath("secret.txt")).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(src.filePath("closed")).constData(), 0), 0);
    // A source folder the user may read but not change: its file is copied, and cannot be deleted.
    const auto out = runAsNobody({ m_home.path(), src.path(), dst.path() }, [&] {
        ::chmod(QFile::encodeName(src.filePath("kept")).constData(), 0555);
        // The events leave runAsNobody as a byte array and are read back below in the same field
        // order: code, number, text.
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        for (const ProgressEvent& e : run())
            stream << e.code << e.number << e.text;
        return bytes;
    });
    ::chmod(QFile::encodeName(src.filePath("closed")).constData(), 0755);
    ::chmod(QFile::encodeName(src.filePath("kept")).constData(), 0755);
    ASSERT_TRUE(out.has_value());
    QList<ProgressEvent> events;
    QDataStream stream(*out);
    while (!stream.atEnd()) {
        ProgressEvent e;
        stream >> e.code >> e.number >> e.text;
        events.append(e);
    }
    // Each failure posts codes 9, 30 and 11, and the run goes on. open.txt is deleted after its
    // copy; the failed trash move of kept/old.txt posts codes 10, 30 and 12.
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(9, dirOf(dst)),
            text(30, src.filePath("secret.txt") + "：无法打开：Permission denied"), number(11, 42),
            text(9, dirOf(dst) + "closed/"), text(30, src.filePath("closed/") + "：无法列出目录：Permission denied"),
            number(11, 42), text(4, "old.txt"), text(7, dirOf(dst) + "kept/"), number(2, 42), text(6, "open.txt"),
            text(5, dirOf(src)), text(10, dirOf(src) + "kept/"),
            text(30, src.filePath("kept/old.txt") + "：无法移到回收站：Permission denied"), number(12, 42),
            number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("open.txt")), "o");
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("secret.txt")));
    EXPECT_TRUE(QFileInfo::exists(src.filePath("secret.txt"))); // never deleted without its copy
    EXPECT_TRUE(QFileInfo::exists(src.filePath("kept/old.txt")));
}

// Runs the task as the user nobody (when the tests run as root, who reads every folder), over the trees
// handed to nobody first, and returns the events the run posted.
static QList<ProgressEvent> runWithoutReadingEverything(
    const QStringList& trees, const std::function<QList<ProgressEvent>()>& run)
{
    const auto out = runAsNobody(trees, [&] {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        for (const ProgressEvent& e : run())
            stream << e.code << e.number << e.text;
        return bytes;
    });
    EXPECT_TRUE(out.has_value());
    QList<ProgressEvent> events;
    QDataStream stream(out.value_or(QByteArray()));
    while (!stream.atEnd()) {
        ProgressEvent e;
        stream >> e.code >> e.number >> e.text;
        events.append(e);
    }
    return events;
}

TEST_F(EngineTest, DestinationFolderThatCannotBeListedIsNeverTakenForEmpty)
{
    // A destination folder that cannot be listed while the plan is made (a failing disk, a mount that is
    // back a moment later, a permission slip) may be writable again by the time the copies run: its newer
    // file must survive, nothing goes into it, the rest goes on, and the folder fails with its reason.
    src.createFile("docs/report.txt", "older");
    src.createFile("docs/new.txt", "n");
    src.createFile("docs/inner/deep.txt", "d");
    src.createFile("plain.txt", "p");
    setAge(src.filePath("docs/report.txt"), 10);
    dst.createFile("docs/report.txt", "newer");
    dst.createDir("docs/inner");
    TestDir closedDest;
    closedDest.createFile("plain.txt", "newer");
    for (const QString& folder : { dst.filePath("docs"), closedDest.path() })
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0300), 0);

    const auto events = runWithoutReadingEverything({ m_home.path(), src.path(), dst.path(), closedDest.path() }, [&] {
        RecordingSink sink;
        const CopyTaskContext context = CopyTaskContext::fromTask(task);
        CopyPlan plan;
        ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst), {}, {} }, CompareFlag::Newer, &context);
        ::chmod(QFile::encodeName(dst.filePath("docs")).constData(), 0755); // readable again
        // The plan is run directly with flags kMonitorCopyFlags, so this part posts no codes 1, 2
        // or 8; those in the expected list come from the RunLocalSync call below.
        RunCopyPlan(&sink, 42, plan, kMonitorCopyFlags, false, &context);
        // A task's whole destination that cannot be listed fails its run the same way.
        task.destFolder = closedDest.path();
        RunLocalSync(&sink, task);
        return sink.events();
    });
    ::chmod(QFile::encodeName(closedDest.path()).constData(), 0755);

    // docs fails with codes 9, 30 and 11. new.txt and inner/deep.txt are not written into it,
    // although it was readable by then. The whole-destination run fails the same way and posts no
    // copy events.
    EXPECT_EQ(events,
        (QList<ProgressEvent> { text(4, "plain.txt"), text(7, dirOf(dst)), text(9, dirOf(dst) + "docs/"),
            text(30, dirOf(dst) + "docs/：无法列出目录：Permission denied"), number(11, 42), number(1, 42),
            text(9, dirOf(closedDest)), text(30, dirOf(closedDest) + "：无法列出目录：Permission denied"),
            number(11, 42), number(2, 42), number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("docs/report.txt")), "newer");
    EXPECT_EQ(QDir(dst.filePath("docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "inner", "report.txt" }));
    EXPECT_TRUE(QDir(dst.filePath("docs/inner")).isEmpty());
    EXPECT_EQ(readBytes(dst.filePath("plain.txt")), "p");
    EXPECT_EQ(QDir(closedDest.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "plain.txt" });
}

TEST_F(EngineTest, DestinationThatIsMissingOrADanglingLink)
{
    // A destination that does not exist yet is made and filled; one that is a link leading nowhere is not
    // a folder to fill.
    src.createFile("a.txt", "a");
    // Both missing levels are made by the run.
    task.destFolder = dst.filePath("new/deeper");
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("new/deeper/a.txt")), "a");

    ASSERT_EQ(::symlink("/nonexistent-target", QFile::encodeName(dst.filePath("dangling")).constData()), 0);
    task.destFolder = dst.filePath("dangling");
    const auto events = run();
    EXPECT_EQ(codesOf(events), (QList<int> { 1, 9, 30, 11, 2, 8 }));
    // The reason is reported for the path with a slash appended, and the link's target does not
    // exist.
    EXPECT_EQ(events.value(2), text(30, dst.filePath("dangling") + "/：无法列出目录：No such file or directory"));
}

TEST(Listing, AgeLimitsAtTheirBoundaries)
{
    TestDir dir;
    // A fixed clock, passed to fromTask, makes the ages exact to the second, unlike the kNow-based
    // tests.
    const time_t now = 1'700'000'000;
    struct Case {
        const char* name;
        time_t age; // seconds
        bool listed; // OlderThanDays 10: a file younger than 10 days is left out
        quint8 state; // DeleteMode 1, DeleteDays 30: older than 30 days is deleted after copying
    };
    // Exactly 10 days is listed and one second less is not. Exactly 30 days is only copied and one
    // second more is copied and then deleted. The age filter therefore includes its bound, while
    // the delete age excludes it.
    const Case cases[] = {
        { "10-days-less-a-second", 10 * kDay - 1, false, CopyState::CopyFile },
        { "10-days", 10 * kDay, true, CopyState::CopyFile },
        { "30-days", 30 * kDay, true, CopyState::CopyFile },
        { "30-days-and-a-second", 30 * kDay + 1, true, CopyState::CopyThenDelete },
    };
    for (const Case& c : cases) {
        dir.createFile(c.name, "x");
        setMtime(dir.filePath(c.name), now - c.age);
    }
    BackupTask task;
    task.FilterFlags = BackupTask::FilterOlderThan;
    task.OlderThanDays = 10;
    task.DeleteMode = 1;
    task.DeleteDays = 30;
    const CopyTaskContext context = CopyTaskContext::fromTask(task, fileTimeFromUnix(now, 0));
    CopyItemList items;
    ASSERT_TRUE(listFolderItems(dir.path(), &context, items));
    for (const Case& c : cases) {
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.Name == c.name; });
        EXPECT_EQ(it != items.end(), c.listed) << c.name;
        if (it != items.end())
            EXPECT_EQ(it->State, c.state) << c.name;
    }
}
