// Folder listing: kinds, 64-bit sizes, attribute words, nanosecond times, temporary names left out.
#include "platform/dir_listing.h"
#include "platform/temp_names.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::map<QString, DirEntry> listAll(const QString& folder)
{
    std::map<QString, DirEntry> result;
    // Each entry is stored under its name, so a later entry with the same name replaces the
    // earlier one; a failed listing is recorded as a test failure, but whatever was gathered is
    // still returned.
    EXPECT_TRUE(listDirectory(folder, [&](DirEntry& e) { result[e.name] = e; }));
    return result;
}

void setMtime(const QString& path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    // AT_SYMLINK_NOFOLLOW sets the times on a link itself rather than on its target. A failed
    // ASSERT here returns only from this helper, and the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

// The expected words show the rules: 0x20 for regular files, 0x10 for folders, 0x02 for dot names,
// and 0x01 when the mode has no write bits. The full permission bits, set-id bits included, sit
// above bit 16. For example, a.txt with mode 0644 (0x1A4) gives 0x01A40020. Links get neither kind
// bit.
TEST(AttributeWord, FlagsAndPermissionBits)
{
    struct Case {
        const char* name;
        mode_t mode;
        quint32 expected;
    };
    const Case cases[] = {
        { "a.txt", S_IFREG | 0644, 0x20 | (0644u << 16) },
        { "ro.txt", S_IFREG | 0444, 0x20 | 0x01 | (0444u << 16) },
        { ".hidden", S_IFREG | 0600, 0x20 | 0x02 | (0600u << 16) },
        { "dir", S_IFDIR | 0755, 0x10 | (0755u << 16) },
        { ".git", S_IFDIR | 0555, 0x10 | 0x02 | 0x01 | (0555u << 16) },
        { "link", S_IFLNK | 0777, 0777u << 16 },
        { "setuid", S_IFREG | 04755, 0x20 | (04755u << 16) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(attributeWord(c.name, c.mode), c.expected) << c.name;
}

TEST(DirListing, KindsSizesTimesAndNoTemporaryNames)
{
    TestDir dir;
    dir.createFile("file.bin", QByteArray(1234, 'x'));
    dir.createDir("sub");
    ASSERT_EQ(::symlink("file.bin", QFile::encodeName(dir.filePath("link")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    // Two temporary names are created here, one from makeTemporaryCopyName and one in the .part
    // shape, and the listing must leave both out.
    dir.createFile(QString::fromLatin1(makeTemporaryCopyName()), "partial");
    dir.createFile(".brindle-9f3a0c1d-00000000000abcde.part", "an interrupted download");
    dir.createFile(QStringLiteral("文件.txt"), "gbk");
    // A sparse file past 4 GiB: sizes are 64-bit.
    {
        QFile big(dir.filePath("big.img"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 5 << 30 is 5,368,709,120, which is above 2^32, so a 32-bit size field would come back
        // wrong. The scope closes the file before it is listed.
        ASSERT_TRUE(big.resize(qint64(5) << 30));
    }
    setMtime(dir.filePath("file.bin"), 1'600'000'000, 123'456'789);

    const auto entries = listAll(dir.path());
    // The six entries are file.bin, sub, link, pipe, 文件.txt and big.img.
    ASSERT_EQ(entries.size(), 6u); // our temporary files are not listed
    EXPECT_EQ(entries.at("file.bin").kind, EntryKind::File);
    EXPECT_EQ(entries.at("file.bin").size, 1234);
    EXPECT_EQ(entries.at("file.bin").modified, fileTimeFromUnix(1'600'000'000, 123'456'789));
    // 123,456,789 ns is 1,234,567 units of 100 ns, with the last 89 ns dropped. Taking the
    // remainder of one second (10^7 units) isolates that part, whatever whole-second offset
    // fileTimeFromUnix adds.
    EXPECT_EQ(entries.at("file.bin").modified % 10'000'000, 1'234'567u); // 100-ns units kept
    EXPECT_EQ(entries.at("sub").kind, EntryKind::Folder);
    EXPECT_EQ(entries.at("sub").size, 0);
    EXPECT_TRUE(entries.at("sub").attributes & FileAttribute::Folder);
    EXPECT_EQ(entries.at("link").kind, EntryKind::Symlink); // not followed
    // The link's target "file.bin" is 8 bytes long.
    EXPECT_EQ(entries.at("link").size, 8); // the link's own size
    EXPECT_EQ(entries.at("pipe").kind, EntryKind::Special);
    EXPECT_EQ(entries.at("big.img").size, qint64(5) << 30);
    EXPECT_EQ(entries.count(QStringLiteral("文件.txt")), 1u);
}

TEST(DirListing, MissingOrRelativeFolderFails)
{
    TestDir dir;
    int calls = 0;
    EXPECT_FALSE(listDirectory(dir.filePath("missing"), [&](DirEntry&) { ++calls; }));
    EXPECT_FALSE(listDirectory(QString(), [&](DirEntry&) { ++calls; }));
    // A relative path is refused, just like an empty or missing one.
    EXPECT_FALSE(listDirectory(QStringLiteral("."), [&](DirEntry&) { ++calls; }));
    // Every failure happens before any entry is reported.
    EXPECT_EQ(calls, 0);
}

TEST(TempNames, RecognisedOnlyInTheirExactShape)
{
    const QByteArray made = makeTemporaryCopyName();
    EXPECT_TRUE(isTemporaryCopyName(made.constData()));
    // Two successive calls must give different names.
    EXPECT_NE(made, makeTemporaryCopyName());
    for (const char* name :
        { ".brindle-copy-.tmp", ".brindle-copy-12.tmp", ".brindle-copy-1-2-3.tmp", ".brindle-copy-1g-2.tmp",
            "x.brindle-copy-1-2.tmp", ".brindle-copy-1-2.tmpx", "report.tmp", ".brindle-copy--2.tmp" })
        EXPECT_FALSE(isTemporaryCopyName(name)) << name;
    EXPECT_TRUE(isTemporaryCopyName(".brindle-copy-1a2b-ff.tmp"));

    // isOurTemporaryName accepts the .part shapes with one or two non-empty hex parts, and the
    // copy shape too. An uppercase letter, an extra suffix, or anything before the leading dot is
    // rejected.
    const struct {
        const char* name;
        bool ours;
    } cases[] = { { ".brindle-0123456789abcdef.part", true }, { ".brindle-0a1b2c3d-00000000deadbeef.part", true },
        { ".brindle--12.part", false }, { ".brindle-12-.part", false }, { ".brindle-1--2.part", false },
        { ".brindle-copy-1a2b-ff.tmp", true }, { ".brindle-.part", false }, { ".brindle-12G.part", false },
        { ".brindle-12.part.txt", false }, { "x.brindle-12.part", false }, { "brindle-12.part", false },
        { ".brindle-12.PART", false } };
    for (const auto& c : cases)
        EXPECT_EQ(isOurTemporaryName(c.name), c.ours) << c.name;
}

TEST(DirListing, NamesKeepTheirBytes)
{
    TestDir dir;
    // These names are created with open from raw bytes, so no text conversion touches them on the
    // way in.
    const QByteArray names[] = { "\xb1\xb8\xb7\xdd.txt", "bad\xff", "ok-\xe6\x96\x87" };
    for (const QByteArray& name : names) {
        const int fd = ::open((QFile::encodeName(dir.path()) + "/" + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::set<QByteArray> listed;
    EXPECT_TRUE(listDirectory(dir.path(), [&](DirEntry& e) { listed.insert(nameToBytes(e.name)); }));
    // nameToBytes must give back each original byte sequence exactly, including bytes that are not
    // valid UTF-8.
    EXPECT_EQ(listed, std::set<QByteArray>(std::begin(names), std::end(names)));
}
