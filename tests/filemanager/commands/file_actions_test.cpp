// New-folder names, folders, shortcuts and the trash, on real temporary folders.
#include "commands_test_support.h"
#include "filemanager/commands/file_actions.h"
#include "support/test_support.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

TEST(NewFolderName, TakesTheFirstFreeNumber)
{
    struct Case {
        QStringList names;
        QString expected;
    };
    // The plain name is taken whenever it is free, even if numbered ones exist. Otherwise the
    // lowest unused number is taken: with the plain name and 1 present that is 2, and an existing
    // 3 makes no difference.
    const Case cases[] = {
        { {}, "新建文件夹" },
        { { "a.txt", "新建文件夹1" }, "新建文件夹" },
        { { "新建文件夹", "新建文件夹1" }, "新建文件夹2" },
        // A higher number beside them does not matter.
        { { "新建文件夹", "新建文件夹1", "新建文件夹3" }, "新建文件夹2" },
        // Names compare exactly: another spelling is a different name.
        { { "新建文件夹 ", "新建文件夹.txt" }, "新建文件夹" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeNewFolderName(c.names), c.expected) << c.names.join(',').toStdString();
}

TEST(CreateFolder, MakesTheNameUnderItsOwnBytesAndFailsWhenPresent)
{
    TestDir dir;
    // The name is carried from bytes that are not UTF-8, since 0xB2 cannot begin a UTF-8 sequence.
    const QString name = nameFromBytes("\xb2\xe2\xca\xd4");
    ASSERT_TRUE(createFolder(dir.path(), name));
    struct stat st;
    // The check uses the raw bytes, so the folder must exist under exactly those bytes.
    ASSERT_EQ(::stat((QFile::encodeName(dir.path()) + "/\xb2\xe2\xca\xd4").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    QString error;
    // A second call on an existing name fails and fills in the error text.
    EXPECT_FALSE(createFolder(dir.path(), name, &error));
    EXPECT_FALSE(error.isEmpty());
    // A name containing a slash is refused. No error pointer is passed here, so that argument is
    // optional.
    EXPECT_FALSE(createFolder(dir.path(), "a/b"));
}

TEST(Shortcut, IsALinkToTheFullPathBesideTheItem)
{
    TestDir dir;
    const QString item = dir.createFile("report.doc", "doc");
    const QString expected = dir.filePath("快捷方式report.doc");
    QString error;
    ASSERT_EQ(createShortcut(item, &error), expected) << error.toStdString();
    // The link is a symbolic link whose target is the item's full path.
    EXPECT_EQ(QFile::symLinkTarget(expected), item);
    // Only the item and its link remain in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
        << "no temporary name is left";
}

TEST(Shortcut, NeverReplacesWhatHoldsTheNameButTakesTheNextFreeOne)
{
    struct Case {
        const char* what;
        std::function<void(TestDir&, const QString& name)> occupy;
    };
    const Case cases[] = {
        { "a user's document", [](TestDir& d, const QString& n) { d.createFile(n, "my text"); } },
        { "a folder", [](TestDir& d, const QString& n) { d.createFile(n + "/inside.txt", "my text"); } },
        { "a link to another file",
            [](TestDir& d, const QString& n) {
                ASSERT_EQ(::symlink(QFile::encodeName(d.createFile("other.txt", "my text")).constData(),
                              QFile::encodeName(d.filePath(n)).constData()),
                    0);
            } },
        { "a dangling link",
            [](TestDir& d, const QString& n) {
                ASSERT_EQ(::symlink("nowhere", QFile::encodeName(d.filePath(n)).constData()), 0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString item = dir.createFile("report.doc", "doc");
        const QString taken = QStringLiteral("快捷方式report.doc");
        c.occupy(dir, taken);
        struct stat before;
        // lstat looks at the entry itself, so a dangling link also counts as holding the name.
        ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath(taken)).constData(), &before), 0);

        QString error;
        // The taken name is left as it is, and the link gets " (2)" after the whole name,
        // extension included.
        EXPECT_EQ(createShortcut(item, &error), dir.filePath("快捷方式report.doc (2)")) << error.toStdString();
        EXPECT_EQ(QFile::symLinkTarget(dir.filePath("快捷方式report.doc (2)")), item);
        struct stat after;
        ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath(taken)).constData(), &after), 0);
        // The same inode shows the entry was not replaced, not even by a rename over it. Regular
        // files are also checked for unchanged content.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the entry holding the name is the same one";
        if (S_ISREG(after.st_mode))
            EXPECT_EQ(readBytes(dir.filePath(taken)), "my text");

        // The next one goes on counting.
        EXPECT_EQ(createShortcut(item), dir.filePath("快捷方式report.doc (3)"));
    }
}

TEST(Shortcut, ManyMadeAtOnceEachGetTheirOwnName)
{
    // Threads making shortcuts of one item at the same time stand in for two programs racing for a name:
    // each link must be made, under a name of its own.
    TestDir dir;
    const QString item = dir.createFile("report.doc", "doc");
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Each thread appends only to its own list, so collecting the results needs no lock.
    std::vector<QStringList> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].append(createShortcut(item));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QSet<QString> names;
    for (const QStringList& list : made) {
        for (const QString& link : list) {
            EXPECT_FALSE(link.isEmpty());
            EXPECT_EQ(QFile::symLinkTarget(link), item);
            names.insert(link);
        }
    }
    // 100 distinct names, none of them empty, mean no two calls took the same name.
    EXPECT_EQ(names.size(), kThreads * kEach);
}

TEST(Shortcut, FailsWithTheReasonWhenTheNameCannotBeMade)
{
    // 250 bytes is a valid name; with "快捷方式" before it, it is too long for the file system.
    TestDir dir;
    // "快捷方式" is 12 bytes in UTF-8, so the link name would be 262 bytes.
    const QString item = dir.createFile(QString(250, u'a'), "doc");
    QString error;
    EXPECT_TRUE(createShortcut(item, &error).isEmpty());
    EXPECT_TRUE(error.contains("无法创建链接")) << error.toStdString();
    // The failure leaves nothing behind: only the item remains.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

TEST(Shortcut, KeepsTheBytesOfANameThatIsNotUtf8)
{
    TestDir dir;
    const QString item = joinPath(dir.path(), nameFromBytes(kGbkName));
    writeRaw(item, "x");
    const QString link = createShortcut(item);
    ASSERT_FALSE(link.isEmpty());
    // The link name is the UTF-8 prefix followed by the GBK bytes unchanged.
    const QByteArray linkBytes = QFile::encodeName(dir.path()) + "/" + QByteArray("快捷方式") + kGbkName;
    EXPECT_EQ(nameToBytes(link), linkBytes);
    char target[4096];
    // readlink returns the stored target bytes, which must be the item's own bytes.
    const ssize_t n = ::readlink(linkBytes.constData(), target, sizeof target);
    ASSERT_GT(n, 0);
    EXPECT_EQ(QByteArray(target, n), nameToBytes(item));
}

TEST(Trash, MovesEachPathToTheTrashUnderItsOwnBytes)
{
    TestDir home;
    // Pointing XDG_DATA_HOME at a temporary home puts the trash under home/data/Trash, with the
    // files/ and info/ folders of the freedesktop trash layout.
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    TestDir dir;
    const QString plain = dir.createFile("plain.txt", "p");
    const QString folder = dir.createDir("folder");
    const QString raw = joinPath(dir.path(), nameFromBytes(kGbkName));
    writeRaw(raw, "gbk");

    // An empty problem list means every item was moved.
    EXPECT_TRUE(moveToTrash({ plain, folder, raw }).empty());
    EXPECT_FALSE(exists(plain));
    EXPECT_FALSE(exists(raw));
    const QString files = home.filePath("data/Trash/files");
    EXPECT_EQ(readRaw(files + "/plain.txt"), "p");
    EXPECT_TRUE(exists(files + "/folder"));
    EXPECT_EQ(readRaw(joinPath(files, nameFromBytes(kGbkName))), "gbk");
    // Each trashed item also gets an info file named after it with ".trashinfo" added.
    EXPECT_TRUE(exists(home.filePath("data/Trash/info/plain.txt.trashinfo")));
}

TEST(Trash, ReportsWhatFailedAndAnEmptyList)
{
    TestDir dir;
    const ItemProblems missing = moveToTrash({ dir.filePath("missing") });
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].item, dir.filePath("missing"));
    EXPECT_FALSE(missing[0].reason.isEmpty());
    // An empty request still yields exactly one problem rather than a silent success.
    EXPECT_EQ(moveToTrash({}).size(), 1u);
}
