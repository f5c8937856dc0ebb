// The copy engine on real folders: listing with task filters, pairing, the plan, the copies and the
// deletes, with the events they post.
#include "engine/copy_engine.h"
#include "engine/runner.h"
#include "platform/temp_names.h"
#include "storage/task_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr qint64 kDay = 86'400;
const time_t kNow = ::time(nullptr);

void setAge(const QString& path, double days)
{
    const time_t t = kNow - static_cast<time_t>(days * kDay);
    const timespec times[2] = { { t, 0 }, { t, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void setMtime(const QString& path, time_t seconds)
{
    const timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QString dirOf(const TestDir& d)
{
    return d.path() + QLatin1Char('/');
}

// A source and a destination folder, a trash of their own, and a local task between them.
class EngineTest : public testing::Test {
protected:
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
    void TearDown() override
    {
        waitForBackupRuns();
        qputenv("HOME", m_oldHome);
        if (m_oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldData);
    }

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
    DQFBackupData task;
    QByteArray m_oldHome;
    QByteArray m_oldData;
};

ProgressEvent number(int code, qint64 n)
{
    return { Channel::Backup, code, n, {} };
}
ProgressEvent text(int code, const QString& t)
{
    return { Channel::Backup, code, 0, t };
}

QList<int> codesOf(const QList<ProgressEvent>& events)
{
    QList<int> codes;
    for (const auto& e : events)
        codes.append(e.code);
    return codes;
}

DQFCopyItemsData item(const QString& name, quint8 state, FileTime time = 0, qint64 size = 0, quint8 matched = 0)
{
    DQFCopyItemsData i;
    i.Name = name;
    i.State = state;
    i.Time = time;
    i.Size = size;
    i.Matched = matched;
    return i;
}

} // namespace

void PrintTo(const ProgressEvent& e, std::ostream* os)
{
    *os << "{" << e.code << ", " << e.number << ", \"" << e.text.toStdString() << "\"}";
}

TEST_F(EngineTest, EqualFilesGiveAnEmptyPlanAndOnlyTheRunsOwnCodes)
{
    for (const TestDir* d : { &src, &dst }) {
        const_cast<TestDir*>(d)->createFile("a.txt", "same");
        const_cast<TestDir*>(d)->createFile("sub/b.txt", "same too");
        setMtime(d->filePath("a.txt"), 1'600'000'000);
        setMtime(d->filePath("sub/b.txt"), 1'600'000'000);
    }
    DQFCopyPlan plan;
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst) }, CompareFlag::Newer, nullptr);
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(run(), (QList<ProgressEvent> { number(1, 42), number(2, 42), number(8, 42) }));
}

TEST_F(EngineTest, FirstRunCopiesEverythingThenNothing)
{
    src.createFile("a.txt", "a");
    src.createFile("sub/b.txt", "b");
    src.createFile("sub/deep/c.txt", "c");
    const auto events = run();
    EXPECT_EQ(events,
        (QList<ProgressEvent> {
            number(1, 42), text(4, "a.txt"), text(4, "sub"), text(7, dirOf(dst)), number(2, 42), number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("sub/deep/c.txt")), "c");
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 2, 8 })); // times and modes were kept
}

TEST_F(EngineTest, NewerDestinationIsKeptAndWithDeleteModeTwoOnlyTheSourceGoes)
{
    src.createFile("f.txt", "older source");
    dst.createFile("f.txt", "newer destination");
    setAge(src.filePath("f.txt"), 5);
    setAge(dst.filePath("f.txt"), 1);
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "newer destination");

    task.DeleteMode = 2;
    DQFCopyPlan plan;
    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst) }, CompareFlag::Newer, &context);
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan[0].Items.size(), 1u);
    EXPECT_EQ(plan[0].Items[0].State, CopyState::DeleteOnly);

    EXPECT_EQ(run(),
        (QList<ProgressEvent> { number(1, 42), number(2, 42), text(6, "f.txt"), text(5, dirOf(src)), number(8, 42) }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "newer destination");
    EXPECT_FALSE(QFileInfo::exists(src.filePath("f.txt")));
    EXPECT_EQ(readBytes(trashed("f.txt")), "older source");
}

TEST_F(EngineTest, CopyAllCopiesFilesPresentOnBothSidesAndFoldersWhole)
{
    src.createFile("f.txt", "source");
    src.createFile("folder/inner.txt", "source inner");
    dst.createFile("f.txt", "newer destination");
    dst.createFile("folder/inner.txt", "newer destination inner");
    dst.createFile("folder/only-here.txt", "kept");
    setAge(src.filePath("f.txt"), 5);
    setAge(src.filePath("folder/inner.txt"), 5);
    task.FilterFlags = DQFBackupData::FilterCopyAll;

    DQFCopyPlan plan;
    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst) }, 0, &context);
    ASSERT_EQ(plan.size(), 1u); // the folder is copied whole, not descended into
    ASSERT_EQ(plan[0].Items.size(), 2u);
    EXPECT_EQ(plan[0].Items[0].Name, "f.txt");
    EXPECT_EQ(plan[0].Items[1].State, CopyState::CopyFolder);

    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("f.txt")), "source");
    EXPECT_EQ(readBytes(dst.filePath("folder/inner.txt")), "source inner");
    EXPECT_EQ(readBytes(dst.filePath("folder/only-here.txt")), "kept");
}

TEST_F(EngineTest, MissingFolderIsCopiedWholeOrDescendedIntoUnderAFilter)
{
    src.createFile("new/a.txt", "a");
    src.createFile("new/deeper/b.log", "b");
    DQFCopyPlan plan;
    ScanFolderPair(plan, { 1, {}, dirOf(src), dirOf(dst) }, CompareFlag::Newer, nullptr);
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan[0].Items.size(), 1u);
    EXPECT_EQ(plan[0].Items[0].State, CopyState::CopyFolder);
    EXPECT_EQ(plan[0].Direction, 1);

    // Under a name filter the folder is descended into and only matching files are copied.
    task.FilterFlags = DQFBackupData::FilterNames;
    task.NameFilter = "*.TXT";
    FreePlan(plan);
    const CopyTaskContext context = CopyTaskContext::fromTask(task);
    ScanFolderPair(plan, { 1, {}, dirOf(src), dirOf(dst) }, CompareFlag::Newer, &context);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].SourceDir, dirOf(src) + "new/");
    EXPECT_EQ(plan[0].Direction, 1); // copied into nested entries
    ASSERT_EQ(plan[0].Items.size(), 1u);
    EXPECT_EQ(plan[0].Items[0].Name, "a.txt");

    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("new/a.txt")), "a");
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("new/deeper")));
}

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
    DQFCopyPlan plan;
    ScanFolderPair(plan, { 0, {}, dirOf(src), dirOf(dst) }, CompareFlag::Newer, nullptr);
    EXPECT_TRUE(plan.empty());

    // A newer source updates the destination item under its own name, in the folder it is in.
    src.createFile("Folder/x", "newer x");
    src.createFile("Report.TXT", "newer report");
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 4, 7, 4, 7, 2, 8 }));
    EXPECT_EQ(readBytes(dst.filePath("report.txt")), "newer report");
    EXPECT_EQ(readBytes(dst.filePath("FOLDER/x")), "newer x");
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("Report.TXT")));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("Folder")));
}

TEST_F(EngineTest, AgeFilterLeavesOutYoungFilesButNeverFolders)
{
    src.createFile("young.txt", "9 days");
    src.createFile("old.txt", "11 days");
    src.createFile("recent-folder/old-inside.txt", "11 days");
    setAge(src.filePath("young.txt"), 9);
    setAge(src.filePath("old.txt"), 11);
    setAge(src.filePath("recent-folder/old-inside.txt"), 11);
    setAge(src.filePath("recent-folder"), 1);
    task.FilterFlags = DQFBackupData::FilterOlderThan;
    task.OlderThanDays = 10;
    run();
    EXPECT_TRUE(QFileInfo::exists(dst.filePath("old.txt")));
    EXPECT_TRUE(QFileInfo::exists(dst.filePath("recent-folder/old-inside.txt")));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("young.txt")));
}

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

TEST_F(EngineTest, NameListOverTheBoundFailsTheFolderAndCopiesNothing)
{
    for (int i = 0; i < 300; ++i)
        src.createFile("big/" + QString::number(i).rightJustified(3, '0') + QString(240, 'n'), "x");
    src.createFile("small/one.txt", "1");
    task.FilterFlags = DQFBackupData::FilterNames;
    task.NameFilter = "*";
    const auto events = run();
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(9, dirOf(dst) + "big/"), number(11, 42), text(4, "one.txt"),
            text(7, dirOf(dst) + "small/"), number(2, 42), number(8, 42) }));
    // The folder itself is made before the copy is tried; nothing of its content arrives.
    EXPECT_TRUE(QDir(dst.filePath("big")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(readBytes(dst.filePath("small/one.txt")), "1");
}

TEST_F(EngineTest, DestinationOnlyFilesSurviveEveryRun)
{
    src.createFile("a.txt", "a");
    dst.createFile("mine.txt", "destination only");
    dst.createFile("sub/mine.txt", "destination only");
    src.createFile("sub/b.txt", "b");
    task.FilterFlags = DQFBackupData::FilterCopyAll;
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
    EXPECT_EQ(events,
        (QList<ProgressEvent> { number(1, 42), text(9, dirOf(dst)), number(11, 42), number(2, 42), text(6, "equal.txt"),
            text(6, "fine.txt"), text(5, dirOf(src)), number(8, 42) }));
    EXPECT_EQ(readBytes(src.filePath("blocked.txt")), "only copy");
    EXPECT_EQ(readBytes(dst.filePath("fine.txt")), "copied");
    EXPECT_FALSE(QFileInfo::exists(src.filePath("fine.txt")));
    EXPECT_FALSE(QFileInfo::exists(src.filePath("equal.txt"))); // State 6: its copy was already there
}

TEST_F(EngineTest, UnlistableSourceAndFailedTrashAreReported)
{
    task.sourceFolder = src.filePath("missing");
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 13, 2, 8 }));
    task.sourceFolder = QString(); // never the root
    EXPECT_EQ(codesOf(run()), (QList<int> { 1, 13, 2, 8 }));

    task.sourceFolder = src.path();
    src.createFile("a.txt", "a");
    task.DeleteMode = 2;
    m_home.createFile("blocker", "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("blocker/data")));
    EXPECT_EQ(run(),
        (QList<ProgressEvent> { number(1, 42), text(4, "a.txt"), text(7, dirOf(dst)), number(2, 42),
            text(10, dirOf(src)), number(12, 42), number(8, 42) }));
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

    DQFCopyPlan plan;
    DQFCopyItemList l, r;
    ASSERT_TRUE(listFolderItems(left, nullptr, l));
    ASSERT_TRUE(listFolderItems(right, nullptr, r));
    DQFCopyItemList l2 = l, r2 = r;
    CompareFolderItems(plan, { 0, {}, left, right }, l, nullptr, CompareFlag::Newer, r);
    CompareFolderItems(plan, { 1, {}, right, left }, r2, nullptr, CompareFlag::Newer, l2);
    ASSERT_EQ(plan.size(), 2u);
    CopyPlan(nullptr, 0, plan, kFileManagerCopyFlags);
    for (const char* name : { "left-newer.txt", "right-newer.txt", "equal.txt", "left-only.txt", "right-only.txt" })
        EXPECT_EQ(readBytes(src.filePath(name)), readBytes(dst.filePath(name))) << name;
    EXPECT_EQ(readBytes(dst.filePath("left-newer.txt")), "L");
    EXPECT_EQ(readBytes(src.filePath("right-newer.txt")), "R");
}

// The hash lookup gives exactly what a search of the destination list in order gives: the first item
// of the same lower-cased name that is not yet Matched.
TEST(Pairing, SameResultsAsTheLinearSearch)
{
    QRandomGenerator random(7);
    const QStringList pool = { "a", "A", "b", "B", "readme", "README", "ReadMe", "x.txt", "X.TXT", "straße" };
    for (int round = 0; round < 200; ++round) {
        DQFCopyItemList source, dest;
        const int ns = random.bounded(12), nd = random.bounded(12);
        const int flags = random.bounded(8);
        for (int i = 0; i < ns; ++i)
            source.push_back(item(pool[random.bounded(pool.size())],
                static_cast<quint8>(QList<int> { 1, 2, 7 }[random.bounded(3)]), random.bounded(3), random.bounded(2)));
        for (int i = 0; i < nd; ++i)
            dest.push_back(item(pool[random.bounded(pool.size())], 1, random.bounded(3), random.bounded(2),
                static_cast<quint8>(random.bounded(4) == 0)));

        // Reference: the plain linear search of the algorithm.
        DQFCopyItemList refDest = dest;
        DQFCopyItemList expected;
        for (const DQFCopyItemsData& s : source) {
            DQFCopyItemsData* found = nullptr;
            for (DQFCopyItemsData& d : refDest) {
                if (!d.Matched && d.Name.toLower() == s.Name.toLower()) {
                    found = &d;
                    break;
                }
            }
            if (!found) {
                expected.push_back(s);
                continue;
            }
            const bool different
                = flags == 0 || ((flags & 1) && s.Time > found->Time) || ((flags & 2) && s.Size != found->Size);
            if (s.State == 1 && !different)
                continue;
            DQFCopyItemsData copy = s;
            if (s.State == 7 && !different)
                copy.State = 6;
            expected.push_back(copy);
            found->Matched = 1;
        }

        DQFCopyPlan plan;
        CompareFolderItems(plan, { 0, {}, "/nonexistent-a/", "/nonexistent-b/" }, source, nullptr, flags, dest);
        const DQFCopyItemList got = plan.empty() ? DQFCopyItemList {} : plan[0].Items;
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Name, expected[i].Name) << "round " << round;
            EXPECT_EQ(got[i].State, expected[i].State) << "round " << round;
        }
        for (std::size_t i = 0; i < dest.size(); ++i)
            EXPECT_EQ(dest[i].Matched, refDest[i].Matched) << "round " << round << " item " << i;
    }
}
