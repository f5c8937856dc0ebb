/*
 * Table tests for small string helpers. SplitAtLast and SplitAtFirst give the head when the flag
 * is true and the tail when it is false, and each case is checked both ways. ParentFtpPath and
 * FtpName split slash-separated paths, and ContainsText is a case-sensitive substring test.
 * Failing cases stream their input text into the message.
 */
#include "util/strings.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    QString text;
    char separator;
    QString head;
    QString tail;
};

} // namespace

TEST(SplitAtLast, HeadAndTailAroundTheLastSeparator)
{
    // When no separator counts, the head is the whole text and the tail is empty, as for "README"
    // and ".profile". "x.tar.gz" splits only at its last dot.
    const SplitCase cases[] = {
        {"report.txt", '.', "report", "txt"},
        {"a.txt", '.', "a", "txt"},
        {"x.tar.gz", '.', "x.tar", "gz"},
        {"README", '.', "README", ""},
        {"a.", '.', "a", ""},
        // The first character never counts as a separator.
        {".profile", '.', ".profile", ""},
        {"..", '.', ".", ""},
        // Texts shorter than two characters give nothing at all.
        {"a", '.', "", ""},
        {".", '.', "", ""},
        {"", '.', "", ""},
        {"/user/dir", '/', "/user", "dir"},
    };
    for (const SplitCase& c : cases) {
        const QChar separator = QLatin1Char(c.separator);
        EXPECT_EQ(SplitAtLast(c.text, separator, true), c.head) << c.text.toStdString();
        EXPECT_EQ(SplitAtLast(c.text, separator, false), c.tail) << c.text.toStdString();
    }
}

TEST(SplitAtFirst, HeadAndTailAroundTheFirstSeparator)
{
    const SplitCase cases[] = {
        {"pack.2008.zip", '.', "pack", "2008.zip"},
        {"shell32.dll,3", ',', "shell32.dll", "3"},
        {"icon.ico,", ',', "icon.ico", ""},
        {"README", '.', "README", ""},
        // Unlike SplitAtLast the first character counts.
        {".profile", '.', "", "profile"},
        {",", ',', "", ""},
        {"a", '.', "a", ""},
        {"", '.', "", ""},
    };
    for (const SplitCase& c : cases) {
        const QChar separator = QLatin1Char(c.separator);
        EXPECT_EQ(SplitAtFirst(c.text, separator, true), c.head) << c.text.toStdString();
        EXPECT_EQ(SplitAtFirst(c.text, separator, false), c.tail) << c.text.toStdString();
    }
}

TEST(FtpPath, ParentAndName)
{
    struct Case {
        QString path;
        QString parent;
        QString name;
    };
    // "/user" gives itself back as parent with an empty name, the same as "/user/", and "/" gives
    // two empty strings.
    const Case cases[] = {
        {"/user/dir", "/user", "dir"},
        {"/user/a/b.txt", "/user/a", "b.txt"},
        {"/user", "/user", ""},
        {"/user/", "/user", ""},
        {"/", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParentFtpPath(c.path), c.parent) << c.path.toStdString();
        EXPECT_EQ(FtpName(c.path), c.name) << c.path.toStdString();
    }
}

TEST(ContainsText, CaseSensitiveSubstring)
{
    EXPECT_TRUE(ContainsText("backup.dat", "up.d"));
    EXPECT_TRUE(ContainsText(QStringLiteral("备份设置"), QStringLiteral("设")));
    EXPECT_FALSE(ContainsText("Backup", "backup"));
    EXPECT_FALSE(ContainsText("", "a"));
    EXPECT_FALSE(ContainsText("ab", "abc"));
    // An empty needle is found in any text, while an empty text holds no non-empty needle.
    EXPECT_TRUE(ContainsText("abc", ""));
}
