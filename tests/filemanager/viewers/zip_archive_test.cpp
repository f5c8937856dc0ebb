// Listing, extracting, adding and deleting on real archives in temporary folders.
#include "engine/zip_archive.h"
#include "support/test_support.h"
#include "util/native_name.h"
#include "watchdog.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used both as an entry's stored name and as a real file name written with writeRaw, so tests can
// check that names survive byte for byte.
const QByteArray kGbkName = "\xb2\xe2\xca\xd4.txt"; // "测试.txt" in GBK

// Returns every entry under the folder, hidden ones included, as sorted paths relative to it. A
// symlink to a folder is listed but not entered, so a link pointing outside shows only under its
// own name. Tests use it to prove that no stray or temporary file was left.
QStringList treeOf(const QString& folder)
{
    QStringList names;
    QDir dir(folder);
    for (const QFileInfo& info :
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        names.append(info.fileName());
        if (info.isDir() && !info.isSymLink()) {
            for (const QString& child : treeOf(info.filePath()))
                names.append(info.fileName() + u'/' + child);
        }
    }
    names.sort();
    return names;
}

// Entries come back in archive order. The display name is decoded by the UTF-8 flag, and the
// folder part is kept apart from the file name.
TEST(ZipArchive, ListsNamesByTheirFlagAndFoldersApart)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    writeBytes(zip,
        buildZip({
            { kGbkName, "gbk", false },
            { QStringLiteral("docs/说明.txt").toUtf8(), "utf8 flagged", true },
            { "docs/", "", false, 040755 },
            { "plain.txt", QByteArray(100, 'x'), false, 0 },
        }));

    const ZipArchiveListing listing = listZipArchive(zip);
    ASSERT_TRUE(listing.ok) << listing.error.toStdString();
    ASSERT_EQ(listing.entries.size(), 4);

    const ZipArchiveEntry& gbk = listing.entries[0];
    EXPECT_FALSE(gbk.utf8);
    EXPECT_EQ(gbk.rawName, kGbkName);
    // name maps back to the stored bytes through nameToBytes, while displayName is the decoded
    // text for the user.
    EXPECT_EQ(nameToBytes(gbk.name), kGbkName);
    EXPECT_EQ(gbk.displayName, QStringLiteral("测试.txt"));
    EXPECT_EQ(gbk.displayFolder, QString());
    // size is the 3 bytes of "gbk".
    EXPECT_EQ(gbk.size, 3u);

    const ZipArchiveEntry& utf8 = listing.entries[1];
    EXPECT_TRUE(utf8.utf8);
    EXPECT_EQ(utf8.displayFileName, QStringLiteral("说明.txt"));
    EXPECT_EQ(utf8.displayFolder, QStringLiteral("docs"));
    EXPECT_EQ(utf8.modified, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
    EXPECT_EQ(utf8.unixMode, 0644);

    EXPECT_TRUE(listing.entries[2].isFolder);
    // An entry with mode 0, made on DOS, reports no Unix mode as -1.
    EXPECT_EQ(listing.entries[3].unixMode, -1); // made on DOS
    EXPECT_EQ(listing.entries[3].compressedSize, 100u);
}

// Each case checks both the decoded display name and the bytes the file is written under. When a
// valid Unicode Path field is used, the file gets the UTF-8 of the field's name. Otherwise it
// keeps its stored bytes.
TEST(ZipArchive, ReadsNamesFromTheUnicodePathFieldThenTheFlagThenUnixUtf8ThenGbk)
{
    const QString zhong = QStringLiteral("中文.txt");
    const QByteArray utf8 = zhong.toUtf8();
    const QByteArray gbk = "\xd6\xd0\xce\xc4.txt"; // 中文.txt in GBK
    const QString other = QStringLiteral("别的.txt");
    struct Case {
        const char* what;
        FixtureEntry entry;
        QString display;
        QByteArray extractedAs;
    };
    const Case cases[] = {
        { "a GBK header name with its Unicode Path field",
            { gbk, "a", false, 0100644, false, unicodePathField(gbk, zhong) }, zhong, utf8 },
        { "the field comes before the flag", { utf8, "b", true, 0100644, false, unicodePathField(utf8, other) }, other,
            other.toUtf8() },
        { "a field whose CRC is not of the header name is left out",
            { gbk, "c", false, 0100644, false, unicodePathField("renamed.txt", other) }, zhong, gbk },
        { "a field of another version is left out",
            { gbk, "d", false, 0100644, false, unicodePathField(gbk, other, 2) }, zhong, gbk },
        { "UTF-8 made on Unix without flag or field, as Linux's zip writes it", { utf8, "e", false, 0100644 }, zhong,
            utf8 },
        { "GBK made on Unix", { gbk, "f", false, 0100644 }, zhong, gbk },
        // Bytes that happen to be valid UTF-8 from a DOS or Windows tool are GBK, as those tools write.
        { "the same bytes made on DOS", { utf8, "g", false, 0 }, QStringDecoder("GB18030").decode(utf8), utf8 },
    };
    // Each case gets its own folder and archive, so a file extracted in one case cannot satisfy
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const RawNameCleanup cleanup { dir.path() };
        const QString zip = dir.filePath(QStringLiteral("a.zip"));
        writeBytes(zip, buildZip({ c.entry }));
        const ZipArchiveListing listing = listZipArchive(zip);
        ASSERT_TRUE(listing.ok) << listing.error.toStdString();
        ASSERT_EQ(listing.entries.size(), 1);
        EXPECT_EQ(listing.entries[0].displayName, c.display);
        EXPECT_EQ(listing.entries[0].rawName, c.extractedAs);

        const QString target = dir.createDir(QStringLiteral("t"));
        // An empty selection extracts every entry.
        ASSERT_TRUE(extractZipEntries(zip, {}, target).failures.isEmpty());
        // The file is read back under the expected raw bytes, so an entry written under any other
        // name fails here.
        EXPECT_EQ(readRaw(nameToBytes(target) + '/' + c.extractedAs), c.entry.data);
    }
}

TEST(ZipArchive, NamesFromLinuxZipReadAsWritten)
{
    // An archive made by the zip program itself under a UTF-8 locale.
    TestDir dir;
    const QString folder = dir.createDir(QStringLiteral("src"));
    dir.createFile(QStringLiteral("src/中文.txt"), "text");
    dir.createFile(QStringLiteral("src/文件夹/说明.txt"), "more");
    QProcess zip;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Under a UTF-8 locale, zip stores the names as the UTF-8 bytes of the source files.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    zip.setProcessEnvironment(env);
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"),
        { QStringLiteral("-rq"), dir.filePath(QStringLiteral("made.zip")), QStringLiteral(".") });
    // This fails if zip is not installed or does not finish within a minute.
    ASSERT_TRUE(zip.waitForFinished(60000)) << "the zip program (scripts/bootstrap installs it) did not run";
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().constData();

    const ZipArchiveListing listing = listZipArchive(dir.filePath(QStringLiteral("made.zip")));
    ASSERT_TRUE(listing.ok) << listing.error.toStdString();
    QStringList names;
    for (const ZipArchiveEntry& entry : listing.entries)
        names.append(entry.displayName);
    names.sort();
    // The folder is listed with a trailing slash, and archiving "." adds no entry for the working
    // folder itself.
    EXPECT_EQ(names, (QStringList { "中文.txt", "文件夹/", "文件夹/说明.txt" }));
}

TEST(ZipArchive, ListingReportsTheLibraryCodeOfWhatIsNoArchive)
{
    TestDir dir;
    const QString notZip = dir.createFile(QStringLiteral("fake.zip"), "this is text, not an archive");
    const ZipArchiveListing listing = listZipArchive(notZip);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(listing.errorCode, 19); // not a zip archive
    // A missing file also fails to list.
    EXPECT_FALSE(listZipArchive(dir.filePath(QStringLiteral("missing.zip"))).ok);

    // A named pipe called like an archive is refused with its kind, not waited on for good.
    const QString fifo = dir.filePath(QStringLiteral("pipe.zip"));
    // Opening a FIFO for reading waits for a writer, so the 30-second Watchdog guards against the
    // listing hanging there.
    ASSERT_EQ(::mkfifo(nameToBytes(fifo).constData(), 0600), 0);
    Watchdog watchdog(std::chrono::seconds(30), "listing a named pipe");
    const ZipArchiveListing pipe = listZipArchive(fifo);
    EXPECT_FALSE(pipe.ok);
    EXPECT_EQ(pipe.error, QStringLiteral("不是普通文件：命名管道"));
    // Extraction refuses the pipe as well.
    EXPECT_FALSE(extractZipEntries(fifo, {}, dir.path()).ok);
}

// Covers upward paths, an absolute path, a stored symlink, and a path through a link already in
// the target. Each is refused with a reason while the good entry is still extracted.
TEST(ZipArchive, ExtractionNeverLeavesTheTargetAndReportsEachRefusal)
{
    TestDir dir;
    const QString outside = dir.createDir(QStringLiteral("outside"));
    const QString target = dir.createDir(QStringLiteral("target"));
    // A link already in the target that points out of it must not be written through.
    ASSERT_EQ(::symlink(nameToBytes(outside).constData(), nameToBytes(target + QStringLiteral("/out")).constData()), 0);
    const QByteArray absolute = nameToBytes(outside + QStringLiteral("/abs.txt"));
    const QString zip = dir.filePath(QStringLiteral("evil.zip"));
    // Mode 0120777 marks the "link" entry as a symbolic link whose stored data is its target.
    writeBytes(zip,
        buildZip({
            { "../evil.txt", "up" },
            { "sub/../../evil2.txt", "up again" },
            { absolute, "absolute" },
            { "link", nameToBytes(outside), false, 0120777 },
            { "out/through-link.txt", "through" },
            { "ok/inner/good.txt", "good" },
        }));

    const ZipOperationResult result = extractZipEntries(zip, {}, target);
    // Refusing single entries does not make the run fail. ok stays true, and each refusal appears
    // in failures.
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.done, QStringList { target + QStringLiteral("/ok/inner/good.txt") });
    EXPECT_EQ(readBytes(target + QStringLiteral("/ok/inner/good.txt")), "good");
    QStringList refused;
    for (const ZipItemFailure& failure : result.failures) {
        refused.append(failure.item);
        EXPECT_FALSE(failure.reason.isEmpty());
    }
    // Refusals are reported in archive order, each under its entry name.
    EXPECT_EQ(refused,
        (QStringList { QStringLiteral("../evil.txt"), QStringLiteral("sub/../../evil2.txt"),
            displayName(nameFromBytes(absolute)), QStringLiteral("link"), QStringLiteral("out/through-link.txt") }));
    EXPECT_EQ(treeOf(outside), QStringList());
    // Besides the good file, only the pre-existing link remains. Nothing was created beside the
    // target or outside it.
    EXPECT_EQ(treeOf(dir.path()),
        (QStringList { QStringLiteral("evil.zip"), QStringLiteral("outside"), QStringLiteral("target"),
            QStringLiteral("target/ok"), QStringLiteral("target/ok/inner"), QStringLiteral("target/ok/inner/good.txt"),
            QStringLiteral("target/out") }));
}

TEST(ZipArchive, ExtractsUnderTheStoredBytesAndSelectedOnly)
{
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    const QString target = dir.createDir(QStringLiteral("t"));
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    writeBytes(zip, buildZip({ { "sub/" + kGbkName, "gbk", false, 0100600 }, { "other.txt", "other" } }));

    // Entries are selected by their stored name bytes, and only selected ones are written.
    const ZipOperationResult result = extractZipEntries(zip, { "sub/" + kGbkName }, target);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.failures.isEmpty());
    const QByteArray path = nameToBytes(target) + "/sub/" + kGbkName;
    struct stat st { };
    ASSERT_EQ(::stat(path.constData(), &st), 0) << "not extracted under its own bytes";
    // The stored permission bits 0600 are applied to the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The entry's stored time is read as local time, the way a QDateTime built from a date and a
    // time is.
    EXPECT_EQ(st.st_mtime, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)).toSecsSinceEpoch());
    EXPECT_EQ(readRaw(path), "gbk");
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/other.txt")));

    // A selected name with no matching entry gives one failure naming it.
    const ZipOperationResult missing = extractZipEntries(zip, { "nothing.txt" }, target);
    ASSERT_EQ(missing.failures.size(), 1);
    EXPECT_EQ(missing.failures[0].item, QStringLiteral("nothing.txt"));
}

TEST(ZipArchive, ADamagedEntryLeavesNoHalfFileAndTheOldFileInPlace)
{
    TestDir dir;
    const QString target = dir.createDir(QStringLiteral("t"));
    const QString old = dir.createFile(QStringLiteral("t/data.bin"), "the old content");
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    // The flag set on this fixture entry makes its data damaged, so the Replace answer never gets
    // to overwrite the old file.
    writeBytes(zip, buildZip({ { "data.bin", QByteArray(5000, 'n'), false, 0100644, true } }));

    const ZipOperationResult result
        = extractZipEntries(zip, {}, target, [](const QString&, const QString&) { return ZipReplaceAnswer::Replace; });
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(readBytes(old), "the old content");
    // Only the old file remains, so the partly written output was removed.
    EXPECT_EQ(treeOf(target), QStringList { QStringLiteral("data.bin") }) << "a temporary file was left behind";
}

TEST(ZipArchive, ExtractionStopsAtTheSizeLimitsWhateverTheHeadersSay)
{
    // 200 MB of zeros deflate to about 200 KB: a small archive that unpacks to far more than it may.
    constexpr qint64 kBomb = 200'000'000;
    // Each 40 MB part is under the 64 MB floor, but two together reach 80 MB, which is over the
    // run's total.
    constexpr qint64 kPart = 40'000'000; // under the floor alone, over it twice
    const QByteArray zeros(kBomb, '\0');
    const QByteArray bomb = rawDeflate(zeros);
    const QByteArray part = zeros.left(kPart);
    const QByteArray partDeflated = rawDeflate(part);
    // Keeping the deflated stream under 300 000 bytes keeps 200 times it under 60 MB, below 64 MB.
    // That is why the expected reason for the honest header names 64 MB.
    ASSERT_LT(bomb.size(), 300'000);
    const QByteArray small = "after the limit";

    const struct {
        const char* what;
        QList<FixtureEntry> entries;
        QStringList done;
        QString stoppedIn;
        QString reasonStart;
    } cases[] = {
        { "an entry whose header says 1 KB", { { "bomb.bin", zeros, false, 0100644, false, {}, bomb, 1024 } }, {},
            "bomb.bin", "解压后的数据多于压缩文件中记载的大小（1024 字节）" },
        { "an entry that says its 200 MB", { { "bomb.bin", zeros, false, 0100644, false, {}, bomb } }, {}, "bomb.bin",
            "解压后超过 64 MB（压缩数据的 200 倍）" },
        { "two entries that only together pass the run's limit",
            { { "one.bin", part, false, 0100644, false, {}, partDeflated },
                { "two.bin", part, false, 0100644, false, {}, partDeflated }, { "three.txt", small } },
            { "one.bin" }, "two.bin", "解压缩的总量超过 64 MB" },
    };
    for (const auto& c : cases) {
        TestDir dir;
        const QString target = dir.createDir(QStringLiteral("t"));
        const QString zip = dir.filePath(QStringLiteral("bomb.zip"));
        writeBytes(zip, buildZip(c.entries));
        // Each case gets 120 seconds, so a limit that failed to stop the unpacking cannot hang the
        // run.
        Watchdog watchdog(std::chrono::seconds(120), c.what);
        const ZipExtractResult result = extractZipEntries(zip, {}, target);
        EXPECT_TRUE(result.ok) << c.what;
        // A limit counts as a stop, not a failure of the run: ok stays true, while stopped and
        // overLimit are both set.
        EXPECT_TRUE(result.stopped && result.overLimit) << c.what;
        ASSERT_EQ(result.failures.size(), 1) << c.what;
        EXPECT_EQ(result.failures[0].item, c.stoppedIn) << c.what;
        EXPECT_TRUE(result.failures[0].reason.startsWith(c.reasonStart))
            << c.what << ": " << result.failures[0].reason.toStdString();
        EXPECT_TRUE(result.failures[0].reason.endsWith(QStringLiteral("已停止解压缩"))) << c.what;
        // Nothing of the entry it stopped in is left, and nothing after it is unpacked.
        EXPECT_EQ(treeOf(target), c.done) << c.what;
    }
}

TEST(ZipArchive, AFileAlreadyThereIsReplacedOnlyAsTheAnswersSay)
{
    using A = ZipReplaceAnswer;
    struct Case {
        const char* what;
        QList<A> answers; // empty: no question at all
        int asked;
        QStringList replaced; // of a.txt, b.txt, c.txt
        int kept;
        bool stopped;
    };
    // The archive order is a.txt, new.txt, b.txt, c.txt. In the stop case, Keep answers a.txt and
    // Stop answers b.txt, so one file is kept. c.txt is never reached, while new.txt, which comes
    // before b.txt, is already written.
    const Case cases[] = {
        { "one by one", { A::Replace, A::Keep, A::Replace }, 3, { "a.txt", "c.txt" }, 1, false },
        { "replace all", { A::ReplaceAll }, 1, { "a.txt", "b.txt", "c.txt" }, 0, false },
        { "keep all after one replaced", { A::Replace, A::KeepAll }, 2, { "a.txt" }, 2, false },
        { "stop", { A::Keep, A::Stop }, 2, {}, 1, true },
        { "no question", {}, 0, {}, 3, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString target = dir.createDir(QStringLiteral("t"));
        for (const char* name : { "a.txt", "b.txt", "c.txt" })
            dir.createFile(QStringLiteral("t/") + QLatin1String(name), "old");
        const QString zip = dir.filePath(QStringLiteral("a.zip"));
        writeBytes(zip,
            buildZip({ { "a.txt", "new a" }, { "new.txt", "fresh" }, { "b.txt", "new b" }, { "c.txt", "new c" } }));

        int asked = 0;
        // A default-constructed question means no question at all. Existing files are then kept,
        // which is why the last case expects three kept.
        ZipReplaceQuestion question;
        if (!c.answers.isEmpty()) {
            question = [&](const QString& extracted, const QString& existing) {
                // The new file is complete beside the old one while the question is asked.
                EXPECT_EQ(readBytes(existing), "old");
                // existing.right(5).left(1) picks the letter of the 5-character name. For
                // ".../t/b.txt" that is "b", so the finished temporary must hold "new b".
                EXPECT_EQ(readBytes(extracted), "new " + existing.right(5).left(1).toUtf8());
                EXPECT_EQ(QFileInfo(extracted).absolutePath(), target);
                // Asking more often than the case has answers gets Stop, which then shows up as a
                // wrong asked count.
                return c.answers.value(asked++, A::Stop);
            };
        }
        const ZipExtractResult result = extractZipEntries(zip, {}, target, question);
        ASSERT_TRUE(result.ok);
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(result.kept, c.kept);
        EXPECT_EQ(result.stopped, c.stopped);
        for (const QString name : { "a.txt", "b.txt", "c.txt" }) {
            const QByteArray expected = c.replaced.contains(name) ? "new " + name.left(1).toUtf8() : "old";
            EXPECT_EQ(readBytes(target + u'/' + name), expected) << name.toStdString();
        }
        // A name that was free is written without a question.
        EXPECT_EQ(readBytes(target + QStringLiteral("/new.txt")), "fresh");
        // Both replaced and kept names leave no temporary beside them.
        EXPECT_EQ(treeOf(target), (QStringList { "a.txt", "b.txt", "c.txt", "new.txt" }))
            << "a temporary file was left behind";
    }
}

// A folder where a file should go is refused with a reason and left as it is. Existing links, live
// or dangling, are asked about and then replaced by regular files.
TEST(ZipArchive, AFolderOrALinkInTheWayIsNeverWrittenThrough)
{
    TestDir dir;
    const QString target = dir.createDir(QStringLiteral("t"));
    dir.createFile(QStringLiteral("t/folder.txt/inside.txt"), "keep");
    const QString outside = dir.createFile(QStringLiteral("outside.txt"), "outside");
    ASSERT_EQ(
        ::symlink(nameToBytes(outside).constData(), nameToBytes(target + QStringLiteral("/link.txt")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", nameToBytes(target + QStringLiteral("/dangling.txt")).constData()), 0);
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    writeBytes(zip, buildZip({ { "folder.txt", "f" }, { "link.txt", "l" }, { "dangling.txt", "d" } }));

    QStringList asked;
    const ZipExtractResult result = extractZipEntries(zip, {}, target, [&](const QString&, const QString& existing) {
        asked.append(QFileInfo(existing).fileName());
        return ZipReplaceAnswer::Replace;
    });
    // folder.txt gets no question, because a folder is refused before any asking.
    EXPECT_EQ(asked, (QStringList { "link.txt", "dangling.txt" }));
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].item, QStringLiteral("folder.txt"));
    EXPECT_TRUE(result.failures[0].reason.contains(QStringLiteral("文件夹")))
        << result.failures[0].reason.toStdString();
    EXPECT_EQ(readBytes(target + QStringLiteral("/folder.txt/inside.txt")), "keep");
    // The links themselves were replaced by the files; what a link pointed to is untouched.
    EXPECT_EQ(readBytes(outside), "outside");
    for (const char* name : { "link.txt", "dangling.txt" }) {
        const QFileInfo info(target + u'/' + QLatin1String(name));
        EXPECT_FALSE(info.isSymLink()) << name;
        EXPECT_TRUE(info.isFile()) << name;
    }
}

TEST(ZipArchive, ExtractedFilesTakeTheArchiveModeLessTheUmask)
{
    struct Case {
        mode_t umask;
        quint32 archiveMode; // 0: made on DOS, no mode stored
        mode_t expected;
    };
    // The mode's permission bits are masked by the umask: 0666 & ~022 gives 0644. An entry stored
    // with no mode starts from 0666, so umask 027 gives 0640.
    const Case cases[] = {
        { 022, 0100666, 0644 },
        { 022, 0100777, 0755 },
        { 077, 0100666, 0600 },
        { 077, 0100755, 0700 },
        { 022, 0100600, 0600 },
        { 022, 0, 0644 },
        { 027, 0, 0640 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("umask %1, archive %2").arg(c.umask, 0, 8).arg(c.archiveMode, 0, 8).toStdString());
        TestDir dir;
        const QString target = dir.createDir(QStringLiteral("t"));
        const QString zip = dir.filePath(QStringLiteral("a.zip"));
        writeBytes(zip, buildZip({ { "f.txt", "x", false, c.archiveMode } }));
        // The umask is process-wide, so it is restored straight after the call to keep it from
        // carrying into the next case.
        const mode_t before = ::umask(c.umask);
        const ZipExtractResult result = extractZipEntries(zip, {}, target);
        ::umask(before);
        ASSERT_TRUE(result.failures.isEmpty());
        struct stat st { };
        ASSERT_EQ(::stat(nameToBytes(target + QStringLiteral("/f.txt")).constData(), &st), 0);
        // Masking with 07777 also catches any setuid, setgid or sticky bit that should not be
        // there.
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

TEST(ZipArchive, DeletesEntriesAndAFailedRewriteByDeleteOrAddKeepsTheOldArchive)
{
    TestDir dir;
    const QString folder = dir.createDir(QStringLiteral("ro"));
    const QString zip = folder + QStringLiteral("/a.zip");
    const QByteArray original = buildZip({ { "a.txt", "a" }, { "b.txt", "b" }, { "c/d.txt", "d" } }, "kept comment");
    writeBytes(zip, original);

    // The folder is not writable for the unprivileged user, so the rewrite cannot make its temporary file.
    ASSERT_EQ(::chmod(nameToBytes(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(nameToBytes(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(nameToBytes(zip).constData(), 0644), 0);
    const QString extra = dir.createFile(QStringLiteral("extra.txt"), "extra");
    ASSERT_EQ(::chmod(nameToBytes(extra).constData(), 0644), 0);
    const auto denied = runAsNobody({}, [&] {
        // This reduces a result to whether it succeeded and whether it carried an error text,
        // giving one comparable string for the two calls.
        const auto outcome = [](const ZipOperationResult& r) {
            return QByteArray(r.ok ? "ok" : "failed") + (r.error.isEmpty() ? "" : " with text");
        };
        return outcome(deleteZipEntries(zip, { "a.txt" })) + ", "
            + outcome(addToZipArchive(zip, { { QStringLiteral("extra.txt"), extra } }));
    });
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(*denied, "failed with text, failed with text");
    // Both failed rewrites leave the archive byte for byte as it was, with no temporary file
    // beside it.
    EXPECT_EQ(readBytes(zip), original);
    EXPECT_EQ(treeOf(folder), QStringList { QStringLiteral("a.zip") });

    // Run as the test's own user, the two present names are deleted. "gone.txt" is the one
    // failure, and the archive comment survives.
    const ZipOperationResult result = deleteZipEntries(zip, { "a.txt", "c/d.txt", "gone.txt" });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.done, (QStringList { QStringLiteral("a.txt"), QStringLiteral("c/d.txt") }));
    ASSERT_EQ(result.failures.size(), 1);
    const ZipArchiveListing after = listZipArchive(zip);
    ASSERT_EQ(after.entries.size(), 1);
    EXPECT_EQ(after.entries[0].rawName, "b.txt");
    EXPECT_EQ(after.comment, "kept comment");
}

TEST(ZipArchive, AddsFilesFoldersAndLinksUnderTheirOwnNames)
{
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    const QString tree = dir.createDir(QStringLiteral("tree"));
    dir.createFile(QStringLiteral("tree/top.txt"), "top");
    dir.createFile(QStringLiteral("tree/sub/deep.txt"), "deep");
    ASSERT_TRUE(writeRaw(nameToBytes(tree) + "/" + kGbkName, "raw"));
    ASSERT_EQ(::symlink("/etc/passwd", nameToBytes(tree + QStringLiteral("/link")).constData()), 0);
    const QString zip = dir.filePath(QStringLiteral("new.zip"));

    QList<ZipItemFailure> failures;
    // zipAdditionsForPath names items under the given prefix and adds a failure for a path that
    // does not exist, instead of stopping.
    QList<ZipAddition> items = zipAdditionsForPath(tree, QStringLiteral("tree"), &failures);
    items += zipAdditionsForPath(dir.filePath(QStringLiteral("missing")), QStringLiteral("missing"), &failures);
    EXPECT_EQ(failures.size(), 1);
    const ZipOperationResult result = addToZipArchive(zip, items);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The four done items are the three files and the link. The folders give no entries of their
    // own, as the listing below shows.
    EXPECT_EQ(result.done.size(), 4);

    const ZipArchiveListing listing = listZipArchive(zip);
    ASSERT_TRUE(listing.ok);
    QList<QByteArray> names;
    for (const ZipArchiveEntry& e : listing.entries)
        names.append(e.rawName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray> { "tree/link", "tree/sub/deep.txt", "tree/top.txt", "tree/" + kGbkName }));
    const auto link = std::find_if(listing.entries.begin(), listing.entries.end(), [](auto& e) { return e.isLink; });
    ASSERT_NE(link, listing.entries.end());
    // The link entry's size is the length of its target text, so the link was stored as a link and
    // not read through.
    EXPECT_EQ(link->size, QByteArray("/etc/passwd").size()) << "the link was followed";

    // Adding to an existing archive keeps its entries and its comment.
    writeBytes(dir.filePath(QStringLiteral("old.zip")), buildZip({ { "first.txt", "1" } }, "note"));
    const ZipOperationResult more = addToZipArchive(dir.filePath(QStringLiteral("old.zip")),
        { { QStringLiteral("second.txt"), tree + QStringLiteral("/top.txt") } });
    ASSERT_TRUE(more.ok);
    const ZipArchiveListing old = listZipArchive(dir.filePath(QStringLiteral("old.zip")));
    EXPECT_EQ(old.entries.size(), 2);
    EXPECT_EQ(old.comment, "note");
}

TEST(ZipArchive, AddingAgainReplacesTheEntryOfTheSameNameBytes)
{
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    const QByteArray raw = nameToBytes(dir.path()) + "/" + kGbkName;
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    for (const QByteArray& content : { QByteArray("first"), QByteArray("second, longer") }) {
        ASSERT_TRUE(writeRaw(raw, content));
        ASSERT_TRUE(addToZipArchive(zip, { { nameFromBytes(kGbkName), nameFromBytes(raw) } }).ok);
    }
    const ZipArchiveListing listing = listZipArchive(zip);
    ASSERT_EQ(listing.entries.size(), 1);
    // 14 is the length of "second, longer", so the second add replaced the first entry instead of
    // adding another.
    EXPECT_EQ(listing.entries[0].size, 14u);
}

TEST(ZipArchive, AddingToWhatIsNoArchiveChangesNothing)
{
    TestDir dir;
    const QString fake = dir.createFile(QStringLiteral("fake.zip"), "plain text");
    const QString file = dir.createFile(QStringLiteral("f.txt"), "f");
    const ZipOperationResult result = addToZipArchive(fake, { { QStringLiteral("f.txt"), file } });
    EXPECT_FALSE(result.ok);
    // Adding to a file that is not an archive fails with the same library code as listing it, and
    // leaves the file unchanged.
    EXPECT_EQ(result.errorCode, 19);
    EXPECT_EQ(readBytes(fake), "plain text");
}

// Hooks that cancel once the work has reported progress on the given item (any item when empty): inside the
// work, never before it has begun.
struct CancelOnProgress {
    QString on;
    bool seen = false;
    // The first callback answers whether to cancel, and it only says yes after a progress report
    // has set seen. The lambdas capture this, so the object must outlive the run that uses them.
    ZipRunHooks hooks()
    {
        // seen stays true once set. An empty on matches the first report of any item.
        return { [this] { return seen; },
            [this](const QString& item, quint64, quint64) { seen = seen || on.isEmpty() || item == on; } };
    }
};

TEST(ZipArchive, ACancelInsideAFileLeavesWhatHadItsNameAndNoTemporary)
{
    TestDir dir;
    const QString target = dir.createDir(QStringLiteral("target"));
    dir.createFile(QStringLiteral("target/big.bin"), "old");
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    writeBytes(zip, buildZip({ { "a.txt", "a" }, { "big.bin", QByteArray(1024 * 1024, 'x') }, { "z.txt", "z" } }));

    // With every existing file replaced, the cancel arrives while big.bin is being written.
    CancelOnProgress cancel { QStringLiteral("big.bin") };
    const ZipExtractResult result = extractZipEntries(
        zip, {}, target, [](const QString&, const QString&) { return ZipReplaceAnswer::Replace; }, cancel.hooks());
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.isEmpty());
    // a.txt finished before the cancel. big.bin keeps its old content, z.txt is never reached, and
    // a cancel is not counted as a failure.
    EXPECT_EQ(result.done, QStringList { target + QStringLiteral("/a.txt") });
    EXPECT_EQ(treeOf(target), (QStringList { QStringLiteral("a.txt"), QStringLiteral("big.bin") }));
    EXPECT_EQ(readBytes(target + QStringLiteral("/big.bin")), "old");
}

TEST(ZipArchive, ACancelledAddOrDeleteLeavesTheArchiveAsItWas)
{
    TestDir dir;
    const QString folder = dir.createDir(QStringLiteral("zips"));
    const QString zip = folder + QStringLiteral("/a.zip");
    // Big enough that the library reports progress while it copies the entries.
    QByteArray noise(4 * 1024 * 1024, '\0');
    // Varying the bytes keeps the 4 MB entry from deflating to almost nothing, so copying it takes
    // long enough to report progress.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) ^ (i >> 9));
    const QByteArray original = buildZip({ { "a.txt", "a" }, { "big.bin", noise } }, "comment");
    writeBytes(zip, original);
    const QString extra = dir.createFile(QStringLiteral("extra.bin"), noise);

    struct Case {
        const char* what;
        std::function<ZipOperationResult(const ZipRunHooks&)> run;
    };
    const QList<Case> cases = {
        { "add",
            [&](const ZipRunHooks& h) {
                return addToZipArchive(zip, { { QStringLiteral("x.bin"), extra } }, h);
            } },
        { "delete", [&](const ZipRunHooks& h) { return deleteZipEntries(zip, { "a.txt" }, h); } },
        { "add to a new archive",
            [&](const ZipRunHooks& h) {
                return addToZipArchive(folder + QStringLiteral("/new.zip"), { { QStringLiteral("x.bin"), extra } }, h);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CancelOnProgress cancel;
        const ZipOperationResult result = c.run(cancel.hooks());
        // seen being true proves that each cancel happened inside the work, after progress had
        // started.
        EXPECT_TRUE(cancel.seen);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(readBytes(zip), original);
        // A cancelled add to a new archive leaves no new.zip, and no case leaves a temporary file
        // in the folder.
        EXPECT_EQ(treeOf(folder), QStringList { QStringLiteral("a.zip") });
    }
    // Uncancelled, the same calls go through.
    ZipRunHooks counting;
    quint64 lastDone = 0;
    counting.progress = [&](const QString&, quint64 done, quint64) { lastDone = done; };
    EXPECT_TRUE(deleteZipEntries(zip, { "a.txt" }, counting).ok);
    EXPECT_EQ(lastDone, 1000u);
    // The uncancelled delete goes through, and only big.bin remains.
    EXPECT_EQ(listZipArchive(zip).entries.size(), 1);
}

} // namespace
