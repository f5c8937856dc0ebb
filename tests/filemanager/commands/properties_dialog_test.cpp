// The properties dialog, offscreen, on real entries: a file whose name is not UTF-8, a folder counted on
// its worker thread, a link, and the count stopping when the dialog closes.
#include "commands_test_support.h"
#include "filemanager/commands/properties_dialog.h"
#include "support/test_support.h"

#include <QTest>
#include <gtest/gtest.h>
#include <pwd.h>

// Creates a file whose name comes from raw bytes and checks each dialog row. The permission row is
// the rwx text followed by the octal mode. The size row is the exact byte count: 9 for "some
// text".
TEST(PropertiesDialog, ShowsAFileUnderItsOwnBytes)
{
    TestDir dir;
    const QString path = joinPath(dir.path(), nameFromBytes(kGbkName));
    writeRaw(path, "some text");
    // chmod receives the encoded bytes so the non-UTF-8 name reaches the system unchanged. A
    // failure stops the test before any row is read.
    ASSERT_EQ(::chmod(nameToBytes(path).constData(), 0640), 0);
    PropertiesDialog dialog(path);
    EXPECT_EQ(dialog.value("名称"), "测试.txt");
    EXPECT_EQ(dialog.value("位置"), dir.path());
    EXPECT_EQ(dialog.value("大小"), "9 字节");
    EXPECT_EQ(dialog.value("类型"), "plain text document");
    EXPECT_EQ(dialog.value("权限"), "rw-r-----（0640）");
    // The owner row is compared with the passwd entry of the running user, written as name then
    // uid in parentheses. The time and group rows vary by machine, so they are only checked for
    // being non-empty.
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(dialog.value("所有者"), QString("%1 (%2)").arg(QString::fromLocal8Bit(me->pw_name)).arg(::getuid()));
    EXPECT_FALSE(dialog.value("修改时间").isEmpty());
    EXPECT_FALSE(dialog.value("组").isEmpty());
    EXPECT_TRUE(dialog.value("错误").isEmpty());
}

// Builds files of 1, 2 and 2000 bytes at three depths plus a link to /usr. It then waits up to 10
// s for the worker to stop and for the size row to drop its in-progress text.
TEST(PropertiesDialog, CountsAFolderOnItsWorkerThread)
{
    TestDir dir;
    dir.createFile("tree/a", "1");
    dir.createFile("tree/sub/b", "22");
    dir.createFile("tree/sub/deeper/c", QByteArray(2000, 'c'));
    ASSERT_EQ(::symlink("/usr", QFile::encodeName(dir.filePath("tree/link")).constData()), 0);
    PropertiesDialog dialog(dir.filePath("tree"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isCounting(); }, 10000));
    // The link counts as an entry and is not followed into /usr.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.value("大小").contains("计算"); }, 10000));
    // 1 + 2 + 2000 = 2003 bytes, and 2003 / 1024 ≈ 1.96 KB. The four files are a, b, c and the
    // link. The two folders are sub and deeper, so tree itself is not counted.
    EXPECT_EQ(dialog.value("大小"), "1.96 KB（2,003 字节）\n4 个文件，2 个文件夹");
    EXPECT_EQ(dialog.value("类型"), "folder");
}

TEST(PropertiesDialog, ShowsWhereALinkPoints)
{
    TestDir dir;
    const QString link = dir.filePath("link");
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(link).constData()), 0);
    PropertiesDialog dialog(link);
    EXPECT_EQ(dialog.value("链接目标"), "/nowhere");
    EXPECT_EQ(dialog.value("类型"), "symbolic link");
}

// Shows the dialog and waits for a running report, a size row that already mentions files. If
// counting finished first there is nothing left to stop, and the test is skipped.
TEST(PropertiesDialog, StopsCountingWhenClosed)
{
    // A large tree that takes longer than its first running report.
    auto dialog = std::make_unique<PropertiesDialog>("/usr");
    dialog->show();
    const bool running
        = QTest::qWaitFor([&] { return dialog->value("大小").contains("个文件") || !dialog->isCounting(); }, 10000);
    ASSERT_TRUE(running);
    if (!dialog->isCounting())
        GTEST_SKIP() << "/usr was counted before the first running report";
    dialog->close();
    // After the close, counting must end within 3 s. The size row keeps its running text rather
    // than gaining a final total.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isCounting(); }, 3000));
    EXPECT_TRUE(dialog->value("大小").contains("正在计算")) << "no final total after the close";
}

// A set setuid bit shows s in the owner execute place, and setgid without group execute shows S.
// Sticky shows t when others may execute, T when not, and mode 0 gives nine dashes.
TEST(PropertiesDialog, PermissionText)
{
    const std::pair<unsigned, const char*> cases[] = {
        { 0644, "rw-r--r--" },
        { 04755, "rwsr-xr-x" },
        { 02644, "rw-r-Sr--" },
        { 01777, "rwxrwxrwt" },
        { 01770, "rwxrwx--T" },
        { 0, "---------" },
    };
    for (const auto& [mode, text] : cases)
        EXPECT_EQ(permissionText(mode), text) << std::oct << mode;
}
