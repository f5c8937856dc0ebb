// The text viewer on real files: how it decodes plain text, shows rich text formatted, and bounds what it reads.
#include "filemanager/viewers/text_viewer.h"
#include "support/test_support.h"
#include "tick_probe.h"
#include "util/native_name.h"
#include "watchdog.h"
#include "zip_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Shows path and waits until the viewer has shown it whole or refused it; true when shown.
bool showAndWait(TextViewer& viewer, const QString& path, QString* error = nullptr)
{
    // The spy is connected before showFile so that a loaded signal sent during the call itself, as
    // a refusal may be, is still counted.
    QSignalSpy loaded(&viewer, &TextViewer::loaded);
    viewer.showFile(path);
    // qWaitFor keeps the event loop running, which a load needs in order to finish; the
    // three-minute bound only turns a hang into a failure.
    if (!QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 180000)) {
        ADD_FAILURE() << "no end of loading " << path.toStdString();
        return false;
    }
    // Exactly one loaded signal is expected for each showFile; its first argument is the path and
    // its second tells whether the file was shown.
    EXPECT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first().at(0).toString(), path);
    EXPECT_FALSE(viewer.isLoading());
    if (error)
        *error = viewer.error();
    return loaded.first().at(1).toBool();
}

// Lays the whole document out as showing it would: the first screen, then the last.
void layOutShown(TextViewer& viewer)
{
    // Each grab paints the viewer, which lays out the part on screen; scrolling to the maximum
    // between the two grabs forces the end of the document to be laid out as well.
    QApplication::processEvents();
    viewer.grab();
    QScrollBar* bar = viewer.textBox()->verticalScrollBar();
    bar->setValue(bar->maximum());
    viewer.grab();
    QApplication::processEvents();
}

TEST(TextViewer, DecodesUtf8ElseGb18030)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool cutShort;
        QString text;
    };
    const QByteArray utf8 = QStringLiteral("中文 text").toUtf8();
    // cutShort marks bytes that are only the start of a longer file, where an incomplete UTF-8
    // sequence at the end is dropped; in a whole file, invalid bytes make the entire file decode
    // as GB18030 instead.
    const Case cases[] = {
        { "UTF-8", utf8, false, QStringLiteral("中文 text") },
        { "GBK", "\xd6\xd0\xce\xc4 text", false, QStringLiteral("中文 text") },
        { "GB18030 four-byte character", "\x81\x30\x81\x30", false, QString(QChar(0x0080)) },
        { "UTF-8 byte-order mark", "\xEF\xBB\xBF" + utf8, false, QStringLiteral("中文 text") },
        { "UTF-16LE byte-order mark", QByteArray("\xFF\xFE\x2D\x4E", 4), false, QStringLiteral("中") },
        // A file cut inside its last character is still UTF-8; the part of the character is left out.
        { "UTF-8 cut short", QStringLiteral("中中").toUtf8().left(5), true, QStringLiteral("中") },
        { "UTF-8 cut inside a later character", QStringLiteral("ab中").toUtf8().left(4), true, QStringLiteral("ab") },
        { "invalid UTF-8 at the end of a whole file", QByteArray("ab\xd6\xd0"), false, QStringLiteral("ab中") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeTextFile(c.bytes, c.cutShort), c.text) << c.name;
}

TEST(TextViewer, ShowsRtfFormattedAndPlainTextAsItIs)
{
    TextViewer viewer;
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("文本浏览"));
    ASSERT_TRUE(showAndWait(viewer, testFixture(QStringLiteral("formatted.rtf"))));
    QTextDocument* document = viewer.textBox()->document();
    EXPECT_TRUE(document->toPlainText().startsWith(QStringLiteral("Title\nPlain bold and red")));
    const QTextCursor found = document->find(QStringLiteral("bold"));
    QTextCursor at(document);
    // As in the reader test, the cursor goes one past the match start so that it reports the
    // format of the word's first character.
    at.setPosition(found.selectionStart() + 1);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);

    // A plain file that looks like markup is shown as it is; its name is not UTF-8.
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    // The file name is built from raw bytes that are not UTF-8; path() must give back the same
    // QString that nameFromBytes made, so the name survives the round trip.
    const QByteArray raw = nameToBytes(dir.path()) + "/\xb2\xe2\xca\xd4.txt";
    // The contents look like HTML with GBK inside. They are shown with the tags kept as text, and
    // decoded as GB18030 because they are not valid UTF-8.
    ASSERT_TRUE(writeRaw(raw, "<b>\xd6\xd0</b>"));
    ASSERT_TRUE(showAndWait(viewer, nameFromBytes(raw)));
    EXPECT_EQ(viewer.textBox()->toPlainText(), QStringLiteral("<b>中</b>"));
    EXPECT_EQ(viewer.path(), nameFromBytes(raw));
}

TEST(TextViewer, EachPlainFileStartsFromThePlainFormatWhateverCameBefore)
{
    // The rich-text fixture opens with a bold, 16-point, centred title.
    TestDir dir;
    const QString plain = dir.createFile(QStringLiteral("plain.txt"), "first line\nsecond line");
    TextViewer viewer;
    ASSERT_TRUE(showAndWait(viewer, plain));
    // The format of the first fragment after a plain file, taken before any rich text has been
    // shown, is the baseline that every fragment is held to below.
    const QFont plainFont = viewer.textBox()->document()->begin().begin().fragment().charFormat().font();
    ASSERT_TRUE(showAndWait(viewer, testFixture(QStringLiteral("formatted.rtf"))));
    // Shown again after the RTF fixture, whose title is bold, 16-point and centred: none of that
    // may carry over into any block or fragment.
    ASSERT_TRUE(showAndWait(viewer, plain));

    QTextDocument* document = viewer.textBox()->document();
    ASSERT_EQ(document->toPlainText(), QStringLiteral("first line\nsecond line"));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignLeft) << block.text().toStdString();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            EXPECT_EQ(format.fontWeight(), QFont::Normal) << block.text().toStdString();
            EXPECT_EQ(format.font().toString(), plainFont.toString()) << block.text().toStdString();
            EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << block.text().toStdString();
        }
    }
}

TEST(TextViewer, AFileThatCannotBeReadIsReportedToTheCaller)
{
    TextViewer viewer;
    // A document is shown first, so the failing load must also clear it, as isEmpty() below
    // checks.
    showAndWait(viewer, testFixture(QStringLiteral("formatted.rtf")));
    QString error;
    EXPECT_FALSE(showAndWait(viewer, QStringLiteral("/nonexistent/file.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(viewer.textBox()->document()->isEmpty());
    EXPECT_FALSE(viewer.notice()->isHidden());
    // The notice shows a fixed prefix followed by the same error text that error() reports.
    EXPECT_EQ(viewer.notice()->text(), QStringLiteral("无法读取文件：") + error);

    // The next file that can be read takes the notice away.
    ASSERT_TRUE(showAndWait(viewer, testFixture(QStringLiteral("formatted.rtf"))));
    EXPECT_TRUE(viewer.notice()->isHidden());
}

TEST(TextViewer, APipeSocketOrDeviceIsRefusedWithItsKindInsteadOfBlocking)
{
    TestDir dir;
    const QString fifo = dir.filePath(QStringLiteral("a.txt"));
    // Opening a FIFO for reading blocks until a writer appears, so the viewer has to reject it by
    // its file type before it reads.
    ASSERT_EQ(::mkfifo(nameToBytes(fifo).constData(), 0600), 0);
    const QString socketPath = dir.filePath(QStringLiteral("s.txt"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketBytes = nameToBytes(socketPath);
    // The address struct is zero-filled, so a path shorter than sun_path stays NUL-terminated
    // after the memcpy.
    ASSERT_LT(socketBytes.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketBytes.constData(), socketBytes.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        QString path;
        QString kind;
    } cases[] = {
        { fifo, QStringLiteral("命名管道") },
        { socketPath, QStringLiteral("套接字") },
        { QStringLiteral("/dev/zero"), QStringLiteral("字符设备") }, // would read without end
        { dir.path(), QStringLiteral("文件夹") },
    };
    TextViewer viewer;
    for (const auto& c : cases) {
        QString error;
        {
            Watchdog watchdog(std::chrono::seconds(30), "showing " + c.path.toStdString());
            EXPECT_FALSE(showAndWait(viewer, c.path, &error)) << c.path.toStdString();
        }
        EXPECT_EQ(error, QStringLiteral("不是普通文件：") + c.kind);
        EXPECT_TRUE(viewer.notice()->text().endsWith(c.kind));
    }
    ::close(listener);
}

TEST(TextViewer, LongLinesAndHostileFilesAreShownWithoutStallingTheLayout)
{
    TestDir dir;
    // 800,000 "\par" words give 800,001 paragraphs, the last one holding "end".
    QByteArray manyParagraphs = "{\\rtf1 ";
    for (int i = 0; i < 800000; ++i)
        manyParagraphs += "\\par ";
    manyParagraphs += "end}";
    const struct {
        const char* name;
        QByteArray bytes;
        bool cut;
    } cases[] = {
        { "one 2 MB line", QByteArray(2 * 1024 * 1024, 'x'), false },
        { "8 MB of NUL bytes and more", QByteArray(TextViewer::kMaxBytes + 10, '\0'), true },
        { "800,000 RTF paragraphs", manyParagraphs, false },
    };
    TextViewer viewer;
    // The viewer is given a size and shown so that the layout pass in layOutShown really runs; the
    // watchdog covers that layout as well as the load.
    viewer.resize(500, 300);
    viewer.show();
    for (const auto& c : cases) {
        const QString path = dir.createFile(QString::fromLatin1(c.name) + QStringLiteral(".txt"), c.bytes);
        {
            Watchdog watchdog(std::chrono::seconds(90), std::string("showing ") + c.name);
            ASSERT_TRUE(showAndWait(viewer, path)) << c.name;
            layOutShown(viewer);
        }
        EXPECT_EQ(viewer.isCut(), c.cut) << c.name;
        // The notice is visible exactly when the file was cut, and hidden again for the next file
        // that is not cut.
        EXPECT_EQ(viewer.notice()->isVisible(), c.cut) << c.name;
    }
}

TEST(TextViewer, LongLinesAreBrokenForDisplayOnly)
{
    TestDir dir;
    const qsizetype max = TextViewer::kMaxLineChars;
    // The line has 2 × max + 1 characters, so it is broken into a line of max a's, a line of max
    // b's and a line holding only "c".
    const QByteArray longLine = QByteArray(max, 'a') + QByteArray(max, 'b') + 'c';
    const QString path = dir.createFile(QStringLiteral("long.txt"), "short\n" + longLine + "\nend");
    TextViewer viewer;
    ASSERT_TRUE(showAndWait(viewer, path));
    const QStringList lines = viewer.textBox()->document()->toPlainText().split(u'\n');
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("short"), QString(max, u'a'), QString(max, u'b'), QStringLiteral("c"),
            QStringLiteral("end") }));
}

TEST(TextViewer, AHugeFileIsReadOnlyUpToTheLimit)
{
    TestDir dir;
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    writeBytes(big, QByteArray(TextViewer::kMaxBytes + 4096, 'a'));
    TextViewer viewer;
    ASSERT_TRUE(showAndWait(viewer, big));
    EXPECT_TRUE(viewer.isCut());
    EXPECT_EQ(viewer.notice()->text(), QStringLiteral("文件大于 8 MB，只显示了前 8 MB。"));
    // One line of kMaxBytes 'a' characters broken every kMaxLineChars gives kMaxBytes /
    // kMaxLineChars lines and one break fewer, when the division is exact; characterCount() also
    // counts the final paragraph separator, hence the −1. For example, 8 bytes broken every 4 give
    // 2 lines, 1 break and a count of 9.
    const qint64 lineBreaks = TextViewer::kMaxBytes / TextViewer::kMaxLineChars - 1;
    EXPECT_EQ(viewer.textBox()->document()->characterCount() - 1, TextViewer::kMaxBytes + lineBreaks);
}

// Short lines up to about `bytes`, numbered so that a lost, doubled or misplaced piece shows.
QByteArray numberedLines(qsizetype bytes, const char* lineEnd = "\n")
{
    QByteArray data;
    data.reserve(bytes + 32);
    // Lines are added until the size reaches bytes, so the result can overshoot by up to one line;
    // the reserve of +32 covers that. For bytes = 5 with "\n" the result is "0\n1\n2\n", six
    // bytes.
    for (int i = 0; data.size() < bytes; ++i)
        data += QByteArray::number(i) + lineEnd;
    return data;
}

QByteArray manyRtfParagraphs(int count)
{
    QByteArray rtf = "{\\rtf1 ";
    // Each "\par " is five bytes; count of them make count + 1 paragraphs, which is why the case
    // below expects 800,001 blocks.
    rtf.reserve(count * 5 + 16);
    for (int i = 0; i < count; ++i)
        rtf += "\\par ";
    return rtf + "end}";
}

// Waits until no load of any viewer is still running on the pool and what they posted has arrived.
void settleBackgroundLoads()
{
    // The first processEvents delivers what the finished pool tasks posted; the second handles
    // anything those deliveries posted in turn.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
}

TEST(TextViewer, TheWindowKeepsAnsweringWhileABigFileLoads)
{
    TestDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        int blocks;
    } cases[] = {
        { "lines.txt", numberedLines(TextViewer::kMaxBytes - 16), 0 },
        { "paragraphs.rtf", manyRtfParagraphs(800000), 800001 },
    };
    TextViewer viewer;
    viewer.resize(500, 300);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.createFile(QString::fromLatin1(c.name), c.bytes);
        QSignalSpy loaded(&viewer, &TextViewer::loaded);
        // The probe starts just before showFile. A gap under two seconds means the window thread
        // kept serving its event loop throughout the load, including the repaint forced
        // afterwards.
        const TickProbe probe;
        viewer.showFile(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 180000));
        viewer.repaint();
        QApplication::processEvents();
        EXPECT_LT(probe.longestGapMs(), 2000) << "after " << probe.ticks() << " ticks";
        // A blocks value of zero means one block per line: the number of newlines plus one.
        const int blocks = c.blocks ? c.blocks : int(c.bytes.count('\n')) + 1;
        EXPECT_EQ(viewer.textBox()->document()->blockCount(), blocks);
        EXPECT_FALSE(viewer.isCut());
    }
}

TEST(TextViewer, TheWholeFileReplacesItsFirstPartAsOneInsertWouldShowIt)
{
    TestDir dir;
    // 40,000 three-byte characters put 120,000 bytes of valid UTF-8 before the GBK pair, so a
    // first part can decode as UTF-8 even though the whole file decodes as GB18030.
    QByteArray gbkAfterUtf8 = QString(40000, QChar(0x4E2D)).toUtf8() + "\n"; // valid UTF-8 well past the first part
    gbkAfterUtf8 += "\xd6\xd0\n"; // then GBK: the whole file reads as GB18030 after all
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "crlf.txt", numberedLines(600 * 1024, "\r\n") },
        { "long-lines.txt", QByteArray(100000, 'x') + "\n" + numberedLines(100000) },
        { "utf8-then-gbk.txt", gbkAfterUtf8 },
    };
    TextViewer viewer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.createFile(QString::fromLatin1(c.name), c.bytes);
        ASSERT_TRUE(showAndWait(viewer, path));
        QTextDocument whole;
        QString text = decodeTextFile(c.bytes);
        QString broken;
        for (const QString& line : text.split(u'\n')) {
            // The condition at == 0 keeps an empty line as one empty piece; longer lines are cut
            // into pieces of kMaxLineChars, each ended by a newline.
            for (qsizetype at = 0; at == 0 || at < line.size(); at += TextViewer::kMaxLineChars)
                broken += line.mid(at, TextViewer::kMaxLineChars) + u'\n';
        }
        // Drops the newline added after the last piece, so the text matches one setPlainText of
        // the broken lines.
        broken.chop(1);
        whole.setPlainText(broken);
        ASSERT_EQ(viewer.textBox()->document()->blockCount(), whole.blockCount());
        // EXPECT_TRUE with == avoids printing megabytes of text when the comparison fails.
        EXPECT_TRUE(viewer.textBox()->toPlainText() == whole.toPlainText());
    }
}

TEST(TextViewer, AFileChosenWhileAnotherLoadsIsTheOnlyOneShown)
{
    TestDir dir;
    const QString big = dir.createFile(QStringLiteral("a.txt"), QByteArray(TextViewer::kMaxBytes, 'a'));
    const QString rtf = dir.createFile(QStringLiteral("a.rtf"), manyRtfParagraphs(200000));
    const QString small = dir.createFile(QStringLiteral("b.txt"), "bbb");
    TextViewer viewer;
    viewer.show();
    for (const QString& first : { big, rtf }) {
        SCOPED_TRACE(first.toStdString());
        QSignalSpy loaded(&viewer, &TextViewer::loaded);
        viewer.showFile(first);
        // The second call comes before the first load can finish; only the small file may be
        // reported, and settling the pool afterwards gives a late result from the first load the
        // chance to appear.
        viewer.showFile(small);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 60000));
        settleBackgroundLoads();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(viewer.textBox()->toPlainText(), QStringLiteral("bbb"));
        loaded.clear();
        // Again once the first file shows its first part, while its whole is still on the way.
        viewer.showFile(first);
        // For the big text file, the test waits until its first part is on screen, so the small
        // file replaces a load that is half done; the RTF file is switched straight away.
        if (first == big)
            ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.textBox()->document()->isEmpty(); }, 60000));
        viewer.showFile(small);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 60000));
        settleBackgroundLoads();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded.first().at(0).toString(), small);
        EXPECT_EQ(viewer.path(), small);
        EXPECT_EQ(viewer.textBox()->toPlainText(), QStringLiteral("bbb"));
        EXPECT_FALSE(viewer.isCut());
        EXPECT_TRUE(viewer.notice()->isHidden());
    }
    // A viewer closed while it loads leaves its load to end unseen.
    auto* doomed = new TextViewer;
    doomed->showFile(big);
    delete doomed;
    settleBackgroundLoads();
}

TEST(TextViewer, CloseFloatsAndHidesAndMinimiseAsksToDock)
{
    TextViewer viewer;
    viewer.show();
    QSignalSpy closed(&viewer, &TextViewer::closed);
    QSignalSpy redock(&viewer, &TextViewer::redockRequested);
    // Minimising emits redockRequested with the viewer's id; closing emits closed, hides the
    // viewer and leaves it at the fixed geometry checked below.
    viewer.setWindowState(Qt::WindowMinimized);
    ASSERT_EQ(redock.size(), 1);
    EXPECT_EQ(redock[0][0].toInt(), TextViewer::kViewerId);
    viewer.close();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_EQ(viewer.geometry(), QRect(10, 10, 390, 290));
}

} // namespace
