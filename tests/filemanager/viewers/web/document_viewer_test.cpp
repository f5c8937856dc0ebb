// The document viewer with the real engine on the offscreen platform: PDF files drawn by the engine, office
// files converted by the real converter, the pages shown in place of a document, and the rule that the same
// path is not shown twice.
#include "document_converter.h"
#include "document_viewer.h"
#include "support/test_support.h"
#include "ui/file_urls.h"
#include "util/native_name.h"
#include "web_panel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A one-page PDF with a large black block and a line of text.
void writePdf(const QString& path, const QString& text)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(40, 40, 400, 300), Qt::black);
    painter.setFont(QFont(QStringLiteral("sans"), 40));
    painter.drawText(QPoint(40, 420), text);
}

// Writes a file by the name's own bytes (the test helpers' writeBytes goes through QFile).
void writeRaw(const QString& path, const QByteArray& data)
{
    const int fd = ::open(nameToBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.constData(), data.size()), data.size());
    ::close(fd);
}

// Removes a file by its bytes at the end of a test: the temporary folder cannot remove a name it cannot spell.
struct RemovedAtEnd {
    QString path;
    ~RemovedAtEnd() { ::unlink(nameToBytes(path).constData()); }
};

// A small rich-text letter; the office converter reads it whatever the file's extension says.
QByteArray letter(const QByteArray& words)
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs96\\b " + words
        + "\\par\\fs40\\b0 A document made by the test.\\par}";
}

bool looksLikeAPage(const QImage& image, int minimum)
{
    int dark = 0;
    int light = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const int gray = qGray(image.pixel(x, y));
            dark += gray < 20;
            light += gray > 235;
        }
    }
    return dark > minimum && light > 2000;
}

// Grabs the widget now and then until the picture shows a page: many nearly black and many nearly white
// pixels. (Grabbing a browser makes it draw: grabbing without pause would keep it from getting anywhere.)
bool showsPage(QWidget* widget, int minimum = 2000)
{
    return QTest::qWaitFor(
        [&] {
            QTest::qWait(250);
            return looksLikeAPage(widget->grab().toImage(), minimum);
        },
        30000);
}

// The text of the page in the viewer's browser now.
QString pageText(DocumentViewer& viewer)
{
    QString text;
    bool done = false;
    viewer.panel()->view()->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    return QTest::qWaitFor([&] { return done; }, 10000) ? text : QString();
}

bool pageSays(DocumentViewer& viewer, const QString& words, int ms = 20000)
{
    return QTest::qWaitFor([&] { return pageText(viewer).contains(words); }, ms);
}

QString shownUrl(const DocumentViewer& viewer)
{
    return viewer.panel()->view()->url().toString(QUrl::FullyEncoded);
}

// The browser goes to url (it takes the address a moment after being told).
bool showsUrl(const DocumentViewer& viewer, const QString& url)
{
    return QTest::qWaitFor([&] { return shownUrl(viewer) == url; }, 10000);
}

QString urlOf(const QString& path)
{
    return localFileUrl(path).toString(QUrl::FullyEncoded);
}

class DocumentViewerTest : public testing::Test {
protected:
    void SetUp() override
    {
        viewer.resize(696, 480);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    }

    TestDir files;
    DocumentViewer viewer;
};

} // namespace

TEST_F(DocumentViewerTest, ThePathShownLastIsNotShownAgainEvenAfterTheFileWasReleased)
{
    const QString a = files.filePath("a.pdf");
    // A name that is not UTF-8: the engine must get the name's own bytes.
    const QString b = files.path() + QLatin1Char('/') + nameFromBytes("\xb2\xe2\xca\xd4.pdf");
    writePdf(a, QStringLiteral("first"));
    writePdf(files.filePath("b.pdf"), QStringLiteral("second"));
    const RemovedAtEnd removeB { b };
    ASSERT_EQ(::rename(nameToBytes(files.filePath("b.pdf")).constData(), nameToBytes(b).constData()), 0);

    viewer.showFile(a);
    EXPECT_TRUE(showsUrl(viewer, urlOf(a)));
    ASSERT_TRUE(showsPage(&viewer));

    QWebEngineView* before = viewer.panel()->view();
    viewer.releaseFile();
    QWebEngineView* released = viewer.panel()->view();
    EXPECT_NE(released, before); // a new, empty browser
    EXPECT_EQ(viewer.panel()->path(), a);

    // A again does nothing; B is shown: the new browser's first address is B's.
    QSignalSpy addresses(released, &QWebEngineView::urlChanged);
    viewer.showFile(a);
    viewer.showFile(b);
    ASSERT_TRUE(showsUrl(viewer, urlOf(b)));
    EXPECT_EQ(addresses.first().first().toUrl().toString(QUrl::FullyEncoded).toStdString(), urlOf(b).toStdString());
    EXPECT_TRUE(showsPage(&viewer));

    // Moved: a new browser shows the same file again.
    viewer.reattach();
    EXPECT_NE(viewer.panel()->view(), released);
    EXPECT_TRUE(showsUrl(viewer, urlOf(b)));
}

TEST_F(DocumentViewerTest, AnOfficeFileIsConvertedInTheBackgroundOnceAndAgainWhenItChanges)
{
    if (DocumentConverter::officeProgram().isEmpty())
        GTEST_SKIP() << "soffice is not installed (scripts/bootstrap installs it)";
    // A leading "-" and bytes that are not UTF-8 must not reach the converter's command line.
    const QString doc = files.path() + QLatin1Char('/') + nameFromBytes("-\xb2\xe2 letter.doc");
    const RemovedAtEnd removeDoc { doc };
    writeRaw(doc, letter("WWWW MMMM WWWW"));

    QSignalSpy converted(viewer.converter(), &DocumentConverter::converted);
    viewer.showFile(doc);
    EXPECT_TRUE(viewer.converter()->isBusy());
    EXPECT_TRUE(pageSays(viewer, QStringLiteral("正在转换")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return converted.count() == 1; }, 200000));
    const QString pdf = DocumentConverter::cachedPdfPath(doc);
    EXPECT_EQ(converted.at(0).at(1).toString(), pdf);
    EXPECT_TRUE(pdf.startsWith(DocumentConverter::cacheFolder() + QLatin1Char('/')));
    EXPECT_TRUE(showsUrl(viewer, urlOf(pdf)));
    EXPECT_TRUE(showsPage(&viewer, 300));
    // Nothing but the cached file is left in the cache folder.
    EXPECT_EQ(QDir(DocumentConverter::cacheFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { pdf.section(QLatin1Char('/'), -2, -2) });
    EXPECT_TRUE(pdf.endsWith(QStringLiteral("/-测 letter.pdf"))) << pdf.toStdString(); // GBK bytes, read as such

    // Shown again (moved): straight from the cache.
    viewer.reattach();
    EXPECT_FALSE(viewer.converter()->isBusy());
    EXPECT_TRUE(showsUrl(viewer, urlOf(pdf)));

    // Changed: converted again.
    writeRaw(doc, letter("CHANGED"));
    const QString changedPdf = DocumentConverter::cachedPdfPath(doc);
    EXPECT_NE(changedPdf, pdf);
    const qsizetype before = converted.count();
    viewer.reattach();
    EXPECT_TRUE(viewer.converter()->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return converted.count() == before + 1; }, 200000));
    EXPECT_TRUE(showsUrl(viewer, urlOf(changedPdf)));
}

TEST_F(DocumentViewerTest, PagesStandInForWhatCannotBeShown)
{
    const QString flash = files.createFile("movie.swf", "FWS");
    viewer.showFile(flash);
    EXPECT_TRUE(pageSays(viewer, QStringLiteral("Flash 动画 (.swf) 文件不能在这里显示")));
    EXPECT_TRUE(pageText(viewer).contains(QStringLiteral("movie.swf")));

    // No converter on PATH: the page names the packages to install.
    const QString sheet = files.createFile("sheet.xls", "x");
    {
        ScopedEnv path("PATH", files.path().toUtf8());
        viewer.showFile(sheet);
    }
    EXPECT_FALSE(viewer.converter()->isBusy());
    EXPECT_TRUE(
        pageSays(viewer, QStringLiteral("libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui")));
}

TEST(DocumentConverter, AConverterThatHangsIsGivenUpAfterItsTimeOut)
{
    TestDir files;
    const QString hang = files.createFile("hang.sh", "#!/bin/sh\nexec sleep 60\n");
    ASSERT_EQ(::chmod(nameToBytes(hang).constData(), 0755), 0);
    const QString doc = files.createFile("slow.ppt", "x");
    DocumentConverter converter;
    converter.setProgram(hang);
    converter.setTimeoutMs(300);
    QSignalSpy failed(&converter, &DocumentConverter::failed);
    QElapsedTimer clock;
    clock.start();
    converter.convert(doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 10000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(failed.at(0).at(0).toString(), doc);
    EXPECT_TRUE(failed.at(0).at(1).toString().contains(QStringLiteral("超时")));
    EXPECT_FALSE(converter.isBusy());
    EXPECT_FALSE(QFile::exists(DocumentConverter::cachedPdfPath(doc)));
}
