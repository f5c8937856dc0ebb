/*
 * Tests IniFile, which reads and writes INI text held in GBK and matches section and key names
 * regardless of case. Content comes from a path or from setContent, and each read call returns the
 * caller's default when a section, key or number is missing. Write calls change one key and save
 * at once, editing only the affected line. set*, removeSection and the like change memory only,
 * until save writes everything in one pass. A file that failed to load, or a write whose text
 * would break the line structure, makes the call return false with errorText set and leaves the
 * file untouched.
 */
#include "storage/ini_file.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// "路径" and "用户" in GBK.
const QByteArray kLuJingGbk = "\xc2\xb7\xbe\xb6";
const QByteArray kYongHuGbk = "\xd3\xc3\xbb\xa7";

// Holds mixed case, padding, quotes, a GBK value, a duplicated key and a commented key, one for
// each reading rule checked below.
const QByteArray kOptions = "; options\r\n"
                            "[Start]\r\n"
                            "ShowTwoWindows = 0\r\n"
                            "  startviewwindows=abc\r\n"
                            "Name=  "
    + kLuJingGbk
    + " One  \r\n"
      "Quoted=\"  x \"\r\n"
      "Single='y'\r\n"
      "Empty=\r\n"
      "[ File ]\r\n"
      "CompareType=7\r\n"
      "Neg=-12\r\n"
      "Plus=+3\r\n"
      "Big=99999999999\r\n"
      "Partial=12abc\r\n"
      "Spaced=  5  \r\n"
      ";Commented=5\r\n"
      "CompareType=1\r\n";
} // namespace

TEST(IniFile, ReadsLikePrivateProfile)
{
    IniFile ini;
    // setContent parses the bytes directly, with no file involved.
    ini.setContent(kOptions);
    struct Case {
        const char* section;
        const char* key;
        QString text; // readString with default "-"
        int number; // readInteger with default 42
        bool flag; // readBool with default true
    };
    // Names match regardless of case, and whitespace around keys, values and section names is
    // trimmed. One pair of matching quotes is removed. An integer must fill the whole value, so
    // 12abc and the too-large 99999999999 give the default 42, while +3 and the padded 5 parse. Of
    // these values, readBool reads only 0 as false.
    const Case cases[] = {
        { "start", "SHOWTWOWINDOWS", "0", 0, false },
        { "Start", "StartViewWindows", "abc", 42, true },
        { "Start", "name", QString::fromUtf8("路径 One"), 42, true },
        { "Start", "Quoted", "  x ", 42, true },
        { "Start", "Single", "y", 42, true },
        { "Start", "Empty", "", 42, true },
        { "Start", "Missing", "-", 42, true },
        { "Missing", "ShowTwoWindows", "-", 42, true },
        { "FILE", "comparetype", "7", 7, true }, // the first of two equal keys counts
        { "File", "Neg", "-12", -12, true },
        { "File", "Plus", "+3", 3, true },
        { "File", "Big", "99999999999", 42, true },
        { "File", "Partial", "12abc", 42, true },
        { "File", "Spaced", "5", 5, true },
        { "File", ";Commented", "-", 42, true },
        { "File", "Commented", "-", 42, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.readString(c.section, c.key, "-"), c.text);
        EXPECT_EQ(ini.readInteger(c.section, c.key, 42), c.number);
        EXPECT_EQ(ini.readBool(c.section, c.key, true), c.flag);
    }
    // With false as the default, a missing key reads false, so the true results above for missing
    // keys came from the default.
    EXPECT_FALSE(ini.readBool("Start", "Missing", false));
    // Sections keep the file's spelling, without the padding, in file order.
    EXPECT_EQ(ini.sections(), (QStringList { "Start", "File" }));
    // The duplicated CompareType is listed once, and the commented line is not listed at all.
    EXPECT_EQ(ini.sectionKeys("file"), (QStringList { "CompareType", "Neg", "Plus", "Big", "Partial", "Spaced" }));
    const auto pairs = ini.readSection("START");
    ASSERT_EQ(pairs.size(), 6);
    // Keys keep the file's spelling, and values come back unquoted, just as readString returns
    // them.
    EXPECT_EQ(pairs[1], (QPair<QString, QString> { "startviewwindows", "abc" }));
    EXPECT_EQ(pairs[3], (QPair<QString, QString> { "Quoted", "  x " }));
}

TEST(IniFile, AcceptsLfAndCrLfAndWritesCrLf)
{
    TestDir dir;
    // Line endings are mixed, and the last line has no newline.
    const QString path = dir.createFile("a.ini", "[A]\nx=1\r\ny=2\n[B]\nz=3");
    IniFile ini(path);
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.readInteger("A", "x", 0), 1);
    EXPECT_EQ(ini.readInteger("A", "y", 0), 2);
    EXPECT_EQ(ini.readInteger("B", "z", 0), 3);
    ASSERT_TRUE(ini.writeInteger("B", "z", 4));
    // Saving writes every line ending as CR LF and ends the last line with one too.
    EXPECT_EQ(readBytes(path), QByteArray("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=4\r\n"));
}

// Files saved by editors that mark UTF-8: the mark is no part of the first line, so its section is found and
// written into rather than made a second time; the mark stays where it was.
TEST(IniFile, AByteOrderMarkIsReadPastAndKept)
{
    TestDir dir;
    const QByteArray mark = "\xef\xbb\xbf";
    const QString path = dir.createFile("BROPTION.INI", mark + "[File]\r\nCopyAnswer=1\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.sections(), QStringList { "File" });
    EXPECT_EQ(ini.readInteger("file", "CopyAnswer", 0), 1);
    ASSERT_TRUE(ini.writeInteger("File", "CompareType", 3));
    EXPECT_EQ(readBytes(path), mark + "[File]\r\nCopyAnswer=1\r\nCompareType=3\r\n");
    // A document that loses its first line keeps the mark in front of what is left.
    ASSERT_TRUE(ini.eraseSection("File"));
    EXPECT_EQ(readBytes(path), mark);
}

TEST(IniFile, MissingFileReadsDefaultsAndIsCreatedByAWrite)
{
    TestDir dir;
    const QString path = dir.filePath("ShortDir.ini");
    IniFile ini(path);
    EXPECT_FALSE(ini.exists());
    // A missing file reads as empty, so every read returns its default.
    EXPECT_EQ(ini.readInteger("Count", "Count", 10), 10);
    EXPECT_TRUE(ini.sections().isEmpty());
    ASSERT_TRUE(ini.writeString("ShortCut", "0", QString::fromUtf8("/home/用户")));
    EXPECT_TRUE(ini.exists());
    // The first write creates the file and encodes the value as GBK.
    EXPECT_EQ(readBytes(path), "[ShortCut]\r\n0=/home/" + kYongHuGbk + "\r\n");
    EXPECT_EQ(IniFile(path).readString("shortcut", "0"), QString::fromUtf8("/home/用户"));

    IniFile nowhere(dir.filePath("missing/folder/a.ini"));
    // A missing parent folder makes the write fail; no folders are created.
    EXPECT_FALSE(nowhere.writeBool("A", "b", true));
    EXPECT_FALSE(nowhere.errorText().isEmpty());
}

TEST(IniFile, WritingOneKeyKeepsEveryOtherByte)
{
    TestDir dir;
    // An unknown line, a comment, a line that is not GBK, a key before any section, blank separators.
    const QByteArray original = "stray=1\r\n"
                                "[Start]\r\n"
                                "; keep me\r\n"
                                "ShowViewWindows = 1\r\n"
                                "garbage line \xff\xfe\r\n"
                                "\r\n"
                                "[File]\r\n"
                                "  CopyAnswer=1  \r\n"
                                "\r\n";
    const QString path = dir.createFile("BROPTION.INI", original);

    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        QByteArray expected;
    };
    // An existing key is rewritten as key=value without its old spacing. A new key goes after its
    // section's last non-blank line, and an unknown section is added at the end. Every other byte
    // is kept, including the line that is not GBK.
    const Case cases[] = {
        { "existing key, other case: the file's spelling stays", "START", "ShowviewWindows", "0",
            QByteArray(original).replace("ShowViewWindows = 1", "ShowViewWindows=0") },
        { "new key goes after the section's last line, before blank lines", "Start", "StartViewWindows", "2",
            QByteArray(original).replace("\xff\xfe\r\n", "\xff\xfe\r\nStartViewWindows=2\r\n") },
        { "new key in the last section", "file", "ShowGridLine", "0",
            QByteArray(original).replace("CopyAnswer=1  \r\n", "CopyAnswer=1  \r\nShowGridLine=0\r\n") },
        { "new section at the end", "View", "AutoViewSelZip", "1", original + "[View]\r\nAutoViewSelZip=1\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the original bytes.
        writeBytes(path, original);
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString(c.section, c.key, c.value));
        EXPECT_EQ(readBytes(path), c.expected);
        // A fresh IniFile reads the value back, showing the edit landed where the parser finds it.
        EXPECT_EQ(IniFile(path).readString(c.section, c.key), c.value);
    }
}

TEST(IniFile, ValuesReadBackExactly)
{
    TestDir dir;
    const QString path = dir.filePath("History.ini");
    // Each value has something the reading rules would change: surrounding spaces, quote
    // characters, full-width spaces, emptiness, or = and ; inside the text. They read back equal
    // only if save writes them in a form that survives.
    const QStringList values = { "plain", " leading", "trailing ", "\"quoted\"", "'single'", "\"", "",
        QString::fromUtf8("　全角空格　"), "a=b;c" };
    IniFile ini(path);
    // setString changes memory only; the single save writes all nine values.
    for (qsizetype i = 0; i < values.size(); ++i)
        ASSERT_TRUE(ini.setString("Path", QString::number(i), values[i]));
    ASSERT_TRUE(ini.save());
    const IniFile reread(path);
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.readString("Path", QString::number(i), "-"), values[i]) << i;
}

TEST(IniFile, RefusesWritesThatWouldBreakLines)
{
    TestDir dir;
    const QString path = dir.createFile("a.ini", "[A]\r\nk=v\r\n");
    IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each case would make the file read back differently: a line break in any part, ] in a
    // section, an empty section or key, = in a key, or a key starting with ; or [.
    const Case cases[] = {
        { "A", "k", "two\nlines" },
        { "A", "k", "cr\r" },
        { "A\n[B]", "k", "v" },
        { "A]", "k", "v" },
        { "", "k", "v" },
        { "A", "", "v" },
        { "A", "k=x", "v" },
        { "A", ";k", "v" },
        { "A", "[k]", "v" },
        { "A", "k\nx", "v" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value));
        EXPECT_FALSE(ini.errorText().isEmpty());
    }
    // None of the refused writes touched the file.
    EXPECT_EQ(readBytes(path), QByteArray("[A]\r\nk=v\r\n"));
}

TEST(IniFile, UnreadableFileIsNeverReplaced)
{
    TestDir dir;
    // Far too large to be a settings file (sparse, so it costs no disk): saving the few keys held in
    // memory would throw its contents away.
    const QString path = dir.createFile("History.ini", "[Count]\r\nMaxCount=50\r\n");
    // 67,108,865 bytes, which is one byte more than 64 MiB.
    constexpr qint64 kHuge = 64 * 1024 * 1024 + 1;
    ASSERT_TRUE(QFile::resize(path, kHuge));
    IniFile ini(path);
    EXPECT_TRUE(ini.exists());
    // The file exists but its contents were not loaded, so every write has to be refused.
    EXPECT_TRUE(ini.loadFailed());
    EXPECT_FALSE(ini.writeInteger("Count", "MaxCount", 40));
    EXPECT_FALSE(ini.eraseSection("Path"));
    EXPECT_FALSE(ini.errorText().isEmpty());
    // The size is unchanged, so nothing was saved over the file.
    EXPECT_EQ(QFileInfo(path).size(), kHuge);
}

TEST(IniFile, EraseSectionThenRewriteInOneSave)
{
    TestDir dir;
    const QByteArray original = "[Count]\r\nShowCount=10\r\nMaxCount=50\r\n"
                                "[UseCount]\r\n0=5\r\n1=2\r\n; note\r\n"
                                "[Path]\r\n0=/a\r\n1=/b\r\n"
                                "[usecount]\r\n7=1\r\n";
    const QString path = dir.createFile("History.ini", original);
    {
        IniFile ini(path);
        // Both [UseCount] and [usecount] are removed along with their comment line, and the file
        // is saved at once.
        ASSERT_TRUE(ini.eraseSection("UseCount"));
        EXPECT_EQ(readBytes(path), QByteArray("[Count]\r\nShowCount=10\r\nMaxCount=50\r\n[Path]\r\n0=/a\r\n1=/b\r\n"));
        EXPECT_FALSE(ini.sectionExists("usecount"));
        EXPECT_EQ(ini.readInteger("UseCount", "0", 0), 0);
    }
    // The manager's save: counts, then both lists emptied and written again as 0, 1, ...
    IniFile ini(path);
    // These calls change memory only; nothing reaches the file until save.
    ini.setInteger("Count", "ShowCount", 10);
    ini.setInteger("Count", "MaxCount", 50);
    ini.removeSection("UseCount");
    ini.removeSection("Path");
    // The removed sections come back at the end, after Count, in the order they are set again.
    ini.setInteger("UseCount", "0", 3);
    ini.setString("Path", "0", "/b");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readBytes(path),
        QByteArray("[Count]\r\nShowCount=10\r\nMaxCount=50\r\n[UseCount]\r\n0=3\r\n[Path]\r\n0=/b\r\n"));

    // removeKey finds the key under different casing and returns true.
    EXPECT_TRUE(ini.removeKey("count", "SHOWCOUNT"));
    EXPECT_FALSE(ini.keyExists("Count", "ShowCount"));
    // Only MaxCount remains in Count.
    EXPECT_EQ(ini.sectionKeys("Count"), QStringList { "MaxCount" });
}
