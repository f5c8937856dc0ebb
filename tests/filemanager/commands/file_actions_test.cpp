// New-folder names, folders, shortcuts and the trash, on real temporary folders.
#include "commands_test_support.h"
#include "filemanager/commands/file_actions.h"
#include "support/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(NewFolderName, TakesTheFirstFreeNumber)
{
    struct Case {
        QStringList names;
        QString expected;
    };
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
    const QString name = nameFromBytes("\xb2\xe2\xca\xd4");
    ASSERT_TRUE(createFolder(dir.path(), name));
    struct stat st;
    ASSERT_EQ(::stat((QFile::encodeName(dir.path()) + "/\xb2\xe2\xca\xd4").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    QString error;
    EXPECT_FALSE(createFolder(dir.path(), name, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(createFolder(dir.path(), "a/b"));
}

TEST(Shortcut, IsALinkToTheFullPathBesideTheItemAndReplacesALinkOrFile)
{
    TestDir dir;
    const QString item = dir.createFile("report.doc", "doc");
    const QString expected = dir.filePath("快捷方式report.doc");
    QString error;
    ASSERT_EQ(createShortcut(item, &error), expected) << error.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(expected), item);

    // Made again over the link, and over a plain file of that name: replaced by a link to the item.
    const QString other = dir.createFile("other.txt");
    ASSERT_EQ(::unlink(QFile::encodeName(expected).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(expected).constData()), 0);
    ASSERT_EQ(createShortcut(item), expected);
    EXPECT_EQ(QFile::symLinkTarget(expected), item);
    ASSERT_EQ(::unlink(QFile::encodeName(expected).constData()), 0);
    dir.createFile("快捷方式report.doc", "plain");
    ASSERT_EQ(createShortcut(item), expected);
    EXPECT_EQ(QFile::symLinkTarget(expected), item);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3)
        << "no temporary name is left";
}

TEST(Shortcut, NeverReplacesAFolder)
{
    TestDir dir;
    const QString item = dir.createFile("report.doc", "doc");
    dir.createFile("快捷方式report.doc/inside.txt", "keep");
    QString error;
    EXPECT_TRUE(createShortcut(item, &error).isEmpty());
    EXPECT_TRUE(error.contains("不替换")) << error.toStdString();
    EXPECT_EQ(readBytes(dir.filePath("快捷方式report.doc/inside.txt")), "keep");
}

TEST(Shortcut, KeepsTheBytesOfANameThatIsNotUtf8)
{
    TestDir dir;
    const QString item = joinPath(dir.path(), nameFromBytes(kGbkName));
    writeRaw(item, "x");
    const QString link = createShortcut(item);
    ASSERT_FALSE(link.isEmpty());
    const QByteArray linkBytes = QFile::encodeName(dir.path()) + "/" + QByteArray("快捷方式") + kGbkName;
    EXPECT_EQ(nameToBytes(link), linkBytes);
    char target[4096];
    const ssize_t n = ::readlink(linkBytes.constData(), target, sizeof target);
    ASSERT_GT(n, 0);
    EXPECT_EQ(QByteArray(target, n), nameToBytes(item));
}

TEST(Trash, MovesEachPathToTheTrashUnderItsOwnBytes)
{
    TestDir home;
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    TestDir dir;
    const QString plain = dir.createFile("plain.txt", "p");
    const QString folder = dir.createDir("folder");
    const QString raw = joinPath(dir.path(), nameFromBytes(kGbkName));
    writeRaw(raw, "gbk");

    EXPECT_TRUE(moveToTrash({ plain, folder, raw }).empty());
    EXPECT_FALSE(exists(plain));
    EXPECT_FALSE(exists(raw));
    const QString files = home.filePath("data/Trash/files");
    EXPECT_EQ(readRaw(files + "/plain.txt"), "p");
    EXPECT_TRUE(exists(files + "/folder"));
    EXPECT_EQ(readRaw(joinPath(files, nameFromBytes(kGbkName))), "gbk");
    EXPECT_TRUE(exists(home.filePath("data/Trash/info/plain.txt.trashinfo")));
}

TEST(Trash, ReportsWhatFailedAndAnEmptyList)
{
    TestDir dir;
    const ItemProblems missing = moveToTrash({ dir.filePath("missing") });
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].item, dir.filePath("missing"));
    EXPECT_FALSE(missing[0].reason.isEmpty());
    EXPECT_EQ(moveToTrash({}).size(), 1u);
}
