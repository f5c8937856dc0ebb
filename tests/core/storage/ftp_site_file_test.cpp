/*
 * Exercises FtpSiteFile against shared fixture files. The file keeps FTP sites as a 16-byte header
 * followed by fixed 304-byte records; the header's size field is at offset 4, the record count at
 * offset 8 and a reserved word at offset 12. Readers take only whole records that are present, and
 * Append writes just after the counted ones and raises the count. Files are opened with ModeOpen
 * or ModeCreate, read through readAllSites or the SeekFirst/ReadNext/WriteNext primitives, and
 * replaced whole by saveSites. Each tested route leaves mode 0600, and failures come back as
 * return values and errorText.
 */
#include "storage/ftp_site_file.h"
#include "support/test_support.h"
#include "util/bytes.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Fills the six fields in order; user and password stay empty and the final flag stays false
// unless given.
FtpSite site(const QString& name, const QString& host, qint32 port, const QString& user = {},
    const QString& password = {}, bool ask = false)
{
    return { name, host, port, user, password, ask };
}

// The sites stored in ftpset_three.dat, in file order. The non-ASCII name exercises text encoding,
// and the second entry has no credentials but has the flag set.
const QList<FtpSite> kThreeSites {
    site("家里", "ftp.example.org", 21, "anna", "pw"),
    site("work", "192.0.2.7", 2121, {}, {}, true),
    site("tls", "ftpes://ftp.example.net", 21, "bob", "secret"),
};

// A site found in no fixture, used to see whether and where Append writes.
const FtpSite kNewSite = site("新站点", "ftp.example.com", 990, "carl", "hunter2");

// ftpset_three.dat with its header's count set to count.
QByteArray threeSitesCounting(quint32 count)
{
    QByteArray bytes = readBytes(sharedFixture("ftpset_three.dat"));
    writeLe<quint32>(bytes.data() + 8, count);
    return bytes;
}
} // namespace

TEST(FtpSiteFile, NewFileIsSixteenBytesAndOwnerOnly)
{
    TestDir dir;
    const QString path = dir.filePath("FtpSet.dat");
    {
        FtpSiteFile file(path, FtpSiteFile::ModeCreate);
        ASSERT_TRUE(file.isOpen()) << file.errorText().toStdString();
        // State 1 marks a valid header. The damaged-file cases below show -1 for a bad or short
        // header and -2 for a wrong version.
        EXPECT_EQ(file.State(), 1);
        EXPECT_EQ(file.Header().Count, 0u);
    }
    // A fresh file is only the 16-byte header with a count of zero, identical to the fixture.
    EXPECT_EQ(readBytes(path), readBytes(sharedFixture("ftpset_new.dat")));
    EXPECT_EQ(readBytes(path), QByteArray::fromHex("2f990100100000000000000000000000"));
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(FtpSiteFile, RecordLayout)
{
    const QByteArray ab = readBytes(sharedFixture("ftpset_site_ab.rec"));
    // encode produces the fixed-size record and decode turns it back into an equal site.
    EXPECT_EQ(site("a", "b", 21).encode(), ab);
    EXPECT_EQ(FtpSite::decode(ab.constData()), site("a", "b", 21));

    // Longer texts are cut to their fields, never inside a character and never into the next field.
    const FtpSite longOne
        = site(QString(100, QChar(0x5bb6)), QString(200, 'h'), 21, QString(30, 'u'), "0123456789abcdefXYZ", true);
    // The record stays 304 bytes however long the input is. The expected lengths below are where
    // each field's cut falls; for example, the 19-character password keeps 15 characters.
    const QByteArray bytes = longOne.encode();
    ASSERT_EQ(bytes.size(), 304);
    EXPECT_EQ(FtpSite::decode(bytes.constData()),
        site(QString(63, QChar(0x5bb6)), QString(127, 'h'), 21, QString(23, 'u'), "0123456789abcde", true));
    // The last three bytes are padding and stay zero even when every field overflows.
    EXPECT_EQ(bytes.mid(301), QByteArray(3, '\0'));
}

TEST(FtpSiteFile, ReadsFixtureSites)
{
    TestDir dir;
    const QString path = dir.createFile("FtpSet.dat", readBytes(sharedFixture("ftpset_three.dat")));
    FtpSiteFile file(path, FtpSiteFile::ModeOpen);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.State(), 1);
    EXPECT_EQ(file.readAllSites(), kThreeSites);

    // The stream primitives walk the same records.
    ASSERT_TRUE(file.SeekFirst());
    FtpSite r;
    for (const FtpSite& expected : kThreeSites) {
        ASSERT_TRUE(file.ReadNext(r));
        EXPECT_EQ(r, expected);
    }
    // Once the counted records are used up, ReadNext returns false instead of reading further.
    EXPECT_FALSE(file.ReadNext(r));
}

// The file holds passwords: whichever way it is written or opened, a readable file becomes owner-only.
TEST(FtpSiteFile, LooseFilesAreTightenedToOwnerOnly)
{
    const struct {
        const char* what;
        std::function<bool(const QString&)> touch;
        qint64 size;
    } cases[] = {
        { "created over it", [](const QString& p) { return FtpSiteFile(p, FtpSiteFile::ModeCreate).isOpen(); }, 16 },
        { "opened", [](const QString& p) { return FtpSiteFile(p, FtpSiteFile::ModeOpen).isOpen(); }, 16 + 3 * 304 },
        { "saved whole", [](const QString& p) { return FtpSiteFile::saveSites(p, { kThreeSites[0] }); }, 16 + 304 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString path = dir.createFile("FtpSet.dat", readBytes(sharedFixture("ftpset_three.dat")));
        // Mode 0664 is set first, so each case has to tighten the mode itself.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
        ASSERT_TRUE(c.touch(path));
        EXPECT_EQ(modeOf(path), 0600);
        // The sizes show what each route leaves behind. Creating over a file truncates it to the
        // 16-byte header. Opening keeps all 16 + 3 × 304 = 928 bytes. saveSites with one site
        // writes 16 + 304 = 320 bytes.
        EXPECT_EQ(QFileInfo(path).size(), c.size);
    }
}

TEST(FtpSiteFile, AppendWritesAfterTheCountedRecords)
{
    // Count 2 with a third record present: the third is ignored and the new one goes at 16 + 608.
    TestDir dir;
    const QString path = dir.createFile("FtpSet.dat", threeSitesCounting(2));
    {
        FtpSiteFile file(path, FtpSiteFile::ModeOpen);
        EXPECT_EQ(file.readAllSites(), kThreeSites.mid(0, 2));
        ASSERT_TRUE(file.Append(kNewSite)) << file.errorText().toStdString();
        // The count goes from 2 to 3, so Append updates the header as well as writing the record.
        EXPECT_EQ(file.Header().Count, 3u);
    }
    const QByteArray bytes = readBytes(path);
    // The file is 928 bytes: the new record overwrote the uncounted third record at offset 624, so
    // the file did not grow.
    ASSERT_EQ(bytes.size(), 16 + 3 * 304);
    EXPECT_EQ(readLe<quint32>(bytes.constData() + 8), 3u);
    EXPECT_EQ(bytes.mid(16 + 608), kNewSite.encode());
    // Apart from the count, every byte before offset 624 is unchanged.
    EXPECT_EQ(bytes.left(16 + 608), threeSitesCounting(3).left(16 + 608));
}

TEST(FtpSiteFile, RewritingInPlaceWithTheStreamPrimitives)
{
    TestDir dir;
    const QString path = dir.createFile("FtpSet.dat", readBytes(sharedFixture("ftpset_three.dat")));
    {
        FtpSiteFile file(path, FtpSiteFile::ModeOpen);
        // SeekFirst positions the file at record 0, so WriteNext overwrites the first site with
        // the third one.
        ASSERT_TRUE(file.SeekFirst());
        ASSERT_TRUE(file.WriteNext(kThreeSites[2]));
        // Lowering the count to 1 hides the two records left after the first, so the reopened file
        // yields only the rewritten one.
        ASSERT_TRUE(file.WriteHeader(FtpSiteFile::freshHeader(1)));
    }
    FtpSiteFile file(path, FtpSiteFile::ModeOpen);
    EXPECT_EQ(file.readAllSites(), QList { kThreeSites[2] });
}

// Files that are not site files of this version give no sites and take none; damaged counts and
// header sizes give exactly the whole records present.
TEST(FtpSiteFile, DamagedAndForeignFiles)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int state;
        QList<FtpSite> sites;
    };
    QByteArray wrongMagic = readBytes(sharedFixture("ftpset_three.dat"));
    // Changing the first byte is enough to make the file foreign.
    wrongMagic[0] = '\x30';
    QByteArray headerSize32 = readBytes(sharedFixture("ftpset_three.dat"));
    // The header size is written at offset 4. Records are still read from offset 16, as the
    // expected three sites show.
    writeLe<quint32>(headerSize32.data() + 4, 32);
    // Counts beyond the data are limited to the whole records present. With count 7 and only 100
    // bytes of a third record, two sites are read; with 0xFFFFFFFF, just the three present are
    // read.
    const QList<Case> cases {
        { "wrong magic", wrongMagic, -1, {} },
        { "wrong version", readBytes(sharedFixture("ftpset_bad_version.dat")), -2, {} },
        { "header cut short", readBytes(sharedFixture("ftpset_new.dat")).left(10), -1, {} },
        { "empty file", {}, -1, {} },
        { "count beyond the file, last record cut", threeSitesCounting(7).left(16 + 2 * 304 + 100), 1,
            kThreeSites.mid(0, 2) },
        { "count near 2^32", threeSitesCounting(0xFFFFFFFF), 1, kThreeSites },
        { "header size other than 16", headerSize32, 1, kThreeSites },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.createFile("FtpSet.dat", c.bytes);
        {
            FtpSiteFile file(path, FtpSiteFile::ModeOpen);
            ASSERT_TRUE(file.isOpen());
            EXPECT_EQ(file.State(), c.state);
            EXPECT_EQ(file.readAllSites(), c.sites);
            // Append succeeds exactly when the header was valid; foreign and damaged-header files
            // refuse it.
            EXPECT_EQ(file.Append(kNewSite), c.state == 1);
        }
        if (c.state != 1) {
            // A file that refused the append is left exactly as it was, byte for byte.
            EXPECT_EQ(readBytes(path), c.bytes);
            continue;
        }
        FtpSiteFile reread(path, FtpSiteFile::ModeOpen);
        // Append also rewrote the header size as 16. The reread shows the new site directly after
        // the whole records, taking the place of any cut-off tail.
        EXPECT_EQ(reread.Header().HeaderSize, 16u);
        EXPECT_EQ(reread.readAllSites(), c.sites + QList { kNewSite });
    }
}

TEST(FtpSiteFile, FailuresAreReportedNotThrown)
{
    TestDir dir;
    const QString missing = dir.filePath("FtpSet.dat");
    // ModeOpen reports a missing file and does not create it.
    FtpSiteFile file(missing, FtpSiteFile::ModeOpen);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.errorText().contains(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(file.Append(kNewSite));
    EXPECT_TRUE(file.readAllSites().isEmpty());

    // ModeCreate fails when the parent folder does not exist.
    FtpSiteFile noFolder(dir.filePath("no/FtpSet.dat"), FtpSiteFile::ModeCreate);
    EXPECT_FALSE(noFolder.isOpen());
    EXPECT_FALSE(noFolder.errorText().isEmpty());
}

TEST(FtpSiteFile, SaveSitesReplacesTheFile)
{
    TestDir dir;
    const QString path = dir.createFile("FtpSet.dat", readBytes(sharedFixture("ftpset_three.dat")));
    QString error;
    ASSERT_TRUE(FtpSiteFile::saveSites(path, { kThreeSites[0], kThreeSites[2] }, &error)) << error.toStdString();
    const QByteArray bytes = readBytes(path);
    // The header's count field now holds 2, and the file holds exactly two records.
    EXPECT_EQ(bytes.left(16), QByteArray::fromHex("2f990100100000000200000000000000"));
    EXPECT_EQ(bytes.size(), 16 + 2 * 304);
    FtpSiteFile file(path, FtpSiteFile::ModeOpen);
    EXPECT_EQ(file.readAllSites(), (QList { kThreeSites[0], kThreeSites[2] }));

    // Saving no sites leaves the same bytes as a freshly created file.
    ASSERT_TRUE(FtpSiteFile::saveSites(path, {}, &error));
    EXPECT_EQ(readBytes(path), readBytes(sharedFixture("ftpset_new.dat")));

    EXPECT_FALSE(FtpSiteFile::saveSites(dir.filePath("no/FtpSet.dat"), kThreeSites, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FtpSiteFile, SaveSitesKeepsTheHeaderAsReadAndShrinksTheFile)
{
    TestDir dir;
    // A header whose size and reserved fields hold what another writer put there.
    QByteArray original = threeSitesCounting(3);
    // Both the header size and the reserved word must survive the save; only the count is
    // rewritten.
    writeLe<quint32>(original.data() + 4, 0x20);
    writeLe<quint32>(original.data() + 12, 0xA5A55A5A);
    const QString path = dir.createFile("FtpSet.dat", original);
    ASSERT_TRUE(FtpSiteFile::saveSites(path, { kThreeSites[0], kThreeSites[2] }));
    const QByteArray bytes = readBytes(path);
    // The size and reserved fields come back as they were written, and the count is now 2.
    EXPECT_EQ(bytes.left(16),
        QByteArray::fromHex("2f9901002000000002000000"
                            "5a5aa5a5"));
    // The deleted site's record, password and all, is no longer in the file.
    EXPECT_EQ(bytes.size(), 16 + 2 * 304);
    // The records start directly at offset 16 even though the stored header size says 32.
    EXPECT_EQ(bytes.mid(16), kThreeSites[0].encode() + kThreeSites[2].encode());
}
