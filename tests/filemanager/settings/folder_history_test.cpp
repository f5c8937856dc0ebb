// The folder history and the quick folders as they live in History.ini and ShortDir.ini.
#include "support/test_support.h"

#include "filemanager/settings/folder_history.h"
#include "filemanager/settings/quick_folders.h"
#include "storage/data_folder.h"
#include "storage/ini_file.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <gtest/gtest.h>

namespace {
// The one file every test here loads and saves, so a reload through reloaded() sees exactly what
// the last save wrote.
QString historyPath()
{
    return dataFilePath(FolderHistory::kFileName);
}

// Keeps only the slots that were used. entries() is padded out to maxCount slots, as the load
// tests check, and a slot with an empty path and a zero count is a placeholder, so comparing
// used() lists ignores that padding.
QList<HistoryEntry> used(const QList<HistoryEntry>& entries)
{
    QList<HistoryEntry> result;
    for (const HistoryEntry& entry : entries) {
        if (!entry.path.isEmpty() || entry.useCount != 0)
            result.append(entry);
    }
    return result;
}

// A fresh history loaded from the file, so comparisons check what save wrote rather than the list
// in memory. A failed load is recorded as a test failure, but the default slots are still
// returned.
QList<HistoryEntry> reloaded()
{
    FolderHistory history;
    EXPECT_TRUE(history.load(historyPath()));
    return history.entries();
}
} // namespace

TEST(FolderHistory, AMissingFileIsAnEmptyHistoryWithTheDefaultLimits)
{
    FolderHistory history;
    // A missing file is not an error: load succeeds and leaves fifty empty slots.
    ASSERT_TRUE(history.load(historyPath()));
    EXPECT_EQ(history.showCount(), 10);
    EXPECT_EQ(history.maxCount(), 50);
    ASSERT_EQ(history.entries().size(), 50);
    EXPECT_TRUE(used(history.entries()).isEmpty());
    EXPECT_TRUE(history.barPaths().isEmpty());
}

TEST(FolderHistory, UsesCountByTheWholePathAsWritten)
{
    FolderHistory history;
    history.load(historyPath());
    // Copying twice from /c/a to /d/b: the source before, the target after each copy.
    for (int i = 0; i < 2; ++i) {
        history.recordUse("/c/a");
        history.recordUse("/d/b");
    }
    // Opening a file in /c/a records its folder with the trailing "/": another entry. So is another case.
    history.recordUse("/c/a/");
    history.recordUse("/C/a");
    ASSERT_TRUE(history.save(historyPath()));
    // Saving ranks by count, and equal counts keep the order in which the paths were first
    // recorded: /c/a ahead of /d/b at two uses, /c/a/ ahead of /C/a at one.
    const QList<HistoryEntry> expected { { "/c/a", 2 }, { "/d/b", 2 }, { "/c/a/", 1 }, { "/C/a", 1 } };
    EXPECT_EQ(used(reloaded()), expected);
}

TEST(FolderHistory, LimitsAndCountsAsTheFileHoldsThem)
{
    struct Case {
        const char* name;
        QByteArray file;
        int showCount;
        int maxCount;
        QList<HistoryEntry> entries;
    };
    const std::vector<Case> cases {
        { "zeros mean the defaults", "[Count]\r\nShowCount=0\r\nMaxCount=0\r\n[Path]\r\n0=/x\r\n[UseCount]\r\n0=3\r\n",
            10, 50, { { "/x", 3 } } },
        { "small limits; entries past MaxCount are not read",
            "[Count]\r\nShowCount=1\r\nMaxCount=2\r\n[Path]\r\n0=/a\r\n1=/b\r\n2=/"
            "c\r\n[UseCount]\r\n0=1\r\n1=5\r\n2=9\r\n",
            1, 2, { { "/a", 1 }, { "/b", 5 } } },
        { "counts that are not numbers read as 0; unsigned 32-bit counts are kept",
            "[Path]\r\n0=/a\r\n1=/b\r\n2=/c\r\n[UseCount]\r\n0=-3\r\n1=many\r\n2=4294967295\r\n", 10, 50,
            { { "/a", 0 }, { "/b", 0 }, { "/c", 4294967295u } } },
        { "a huge MaxCount is capped", "[Count]\r\nMaxCount=2000000000\r\nShowCount=-4\r\n", 10, FolderHistory::kLimit,
            {} },
        { "letter case of sections and keys does not matter",
            "[count]\r\nMAXCOUNT=3\r\n[PATH]\r\n0=/a\r\n[usecount]\r\n0=2\r\n", 10, 3, { { "/a", 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole file, so no entry or limit carries over from the case
        // before.
        writeBytes(historyPath(), c.file);
        FolderHistory history;
        ASSERT_TRUE(history.load(historyPath()));
        EXPECT_EQ(history.showCount(), c.showCount);
        EXPECT_EQ(history.maxCount(), c.maxCount);
        // The slot count follows the limit that was read: MaxCount=2 gives two slots, which is why
        // 2=/c is never read, and the capped case gives kLimit slots.
        EXPECT_EQ(history.entries().size(), c.maxCount);
        EXPECT_EQ(used(history.entries()), c.entries);
    }
}

TEST(FolderHistory, SaveRanksByUseAndKeepsOnlyMaxCount)
{
    // Starts from a file holding /old with two uses and MaxCount=3, so the old entry competes with
    // the new ones.
    writeBytes(historyPath(), "[Count]\r\nShowCount=2\r\nMaxCount=3\r\n[Path]\r\n0=/old\r\n[UseCount]\r\n0=2\r\n");
    FolderHistory history;
    history.load(historyPath());
    for (const auto& [path, uses] :
        std::vector<std::pair<QString, int>> { { "/one", 1 }, { "/five", 5 }, { "/three", 3 } }) {
        for (int i = 0; i < uses; ++i)
            history.recordUse(path);
    }
    // Four paths with 5, 3, 2 and 1 uses rank as /five, /three, /old, /one; only the first three
    // are written, so /one is dropped.
    ASSERT_TRUE(history.save(historyPath()));

    const IniFile ini(historyPath());
    EXPECT_EQ(ini.readInteger("Count", "ShowCount", 0), 2);
    EXPECT_EQ(ini.readInteger("Count", "MaxCount", 0), 3);
    EXPECT_EQ(ini.sectionKeys("Path"), QStringList({ "0", "1", "2" }));
    const QList<HistoryEntry> expected { { "/five", 5 }, { "/three", 3 }, { "/old", 2 } };
    EXPECT_EQ(used(reloaded()), expected);
}

TEST(FolderHistory, TheBarShowsTheBestShowCountEntriesThatWereUsed)
{
    FolderHistory history;
    history.load(historyPath());
    // Twelve folders used 12, 11, … 1 times, recorded least-used first.
    for (int n = 1; n <= 12; ++n) {
        for (int i = 0; i < n; ++i)
            history.recordUse(QString("/f%1").arg(n));
    }
    // With the default ShowCount of 10, the bar takes the ten most used, /f12 down to /f3, most
    // used first.
    QStringList best;
    for (int n = 12; n >= 3; --n)
        best.append(QString("/f%1").arg(n));
    // The eleventh by use (/f2, used twice) never shows, nor /f1; placeholders (count 0) never do.
    EXPECT_EQ(history.barPaths(), best);

    FolderHistory few;
    few.load(historyPath() + ".none");
    few.recordUse("/only");
    // When fewer entries were used than ShowCount, the bar holds just those, without padding.
    EXPECT_EQ(few.barPaths(), QStringList({ "/only" }));
}

TEST(FolderHistory, PathsThatAnIniValueCannotCarryRoundTrip)
{
    const QStringList paths {
        nameFromBytes("/tmp/\xb2\xe2\xca\xd4"), // not UTF-8: must keep its own bytes, not read back as 测试
        "/tmp/two\nlines", "/tmp/trailing blank ", "\"/tmp/quoted\"", "file:///tmp/looks-like-a-url",
        "/tmp/" + QString(300, u'长'), // longer than 255 bytes: kept whole
    };
    FolderHistory history;
    history.load(historyPath());
    // Each path is used once, so the reload lists them in recording order.
    for (const QString& path : paths)
        history.recordUse(path);
    ASSERT_TRUE(history.save(historyPath()));

    FolderHistory again;
    again.load(historyPath());
    QStringList read;
    for (const HistoryEntry& entry : used(again.entries()))
        read.append(entry.path);
    EXPECT_EQ(read, paths);
    // A long path matches its own stored entry again instead of starting a new one each time.
    again.recordUse(paths.last());
    EXPECT_EQ(used(again.entries()).size(), paths.size());
    const QList<HistoryEntry> after = used(again.entries());
    EXPECT_EQ(after.last(), (HistoryEntry { paths.last(), 2 }));

    // An ordinary Chinese path is plain GBK text in the file.
    history.recordUse("/home/用户/文档");
    history.save(historyPath());
    // Searching from the key's "=" through the line end shows the value is written bare, in GBK
    // bytes, with no quoting or escaping.
    EXPECT_TRUE(readBytes(historyPath()).contains(toGbk("=/home/用户/文档\r\n")));
}

TEST(FolderHistory, AFileThatCannotBeReadIsNeverReplaced)
{
    const QString path = historyPath();
    // A directory at the file's path makes both reading and writing fail.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    FolderHistory history;
    EXPECT_FALSE(history.load(path));
    EXPECT_EQ(history.entries().size(), 50);
    history.recordUse("/a");
    EXPECT_FALSE(history.save(path));
    EXPECT_FALSE(history.error().isEmpty());
    // The failed save left the directory in place.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(QuickFoldersFile, ReadsTheNonEmptyEntriesUpToCount)
{
    const QString path = dataFilePath(kQuickFoldersFileName);
    // A missing file gives no value at all, unlike an empty file, which the last case reads as an
    // empty list.
    EXPECT_FALSE(readQuickFolders(path).has_value());

    struct Case {
        const char* name;
        QByteArray file;
        QStringList folders;
    };
    const std::vector<Case> cases {
        { "no Count means 10; empty values are skipped", "[ShortCut]\r\n0=/a\r\n1=\r\n2=/c\r\n9=/j\r\n10=/k\r\n",
            { "/a", "/c", "/j" } },
        { "keys past Count are not read", "[Count]\r\nCount=2\r\n[ShortCut]\r\n0=/a\r\n1=/b\r\n2=/c\r\n",
            { "/a", "/b" } },
        { "an empty file", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.file);
        // With no Count, keys 0 to 9 are read, so 10=/k falls outside; the empty value at key 1 is
        // skipped rather than kept as an empty folder.
        EXPECT_EQ(readQuickFolders(path), std::optional<QStringList>(c.folders));
    }

    // Writing replaces every entry; a name that is not UTF-8 comes back with its own bytes.
    writeBytes(path, "[Count]\r\nCount=3\r\n[ShortCut]\r\n0=/x\r\n1=/y\r\n2=/z\r\n");
    // The duplicate /b is kept: both copies come back in order.
    const QStringList folders { "/b", nameFromBytes("/raw\xff"), "/b" };
    ASSERT_TRUE(writeQuickFolders(path, folders));
    EXPECT_EQ(readQuickFolders(path), std::optional<QStringList>(folders));
    const IniFile ini(path);
    // Count is rewritten to the number of folders given, and the old keys are replaced by 0 to 2.
    EXPECT_EQ(ini.readInteger("Count", "Count", 0), 3);
    EXPECT_EQ(ini.sectionKeys("ShortCut"), QStringList({ "0", "1", "2" }));
}
