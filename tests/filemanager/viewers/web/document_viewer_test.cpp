// The document viewer with the real engine on the offscreen platform: PDF files drawn by the engine, office
// files converted by the real converter, the pages shown in place of a document, and the rule that the same
// path is not shown twice.
#include "document_converter.h"
#include "document_viewer.h"
#include "storage/data_folder.h"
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

#include <dirent.h>
#include <fcntl.h>
#include <map>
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

// One process as /proc shows it: command, state, parent and group.
struct ProcessInfo {
    QByteArray command;
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

std::map<pid_t, ProcessInfo> processes()
{
    std::map<pid_t, ProcessInfo> all;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return all;
    while (const dirent* entry = ::readdir(proc)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QLatin1String(entry->d_name)));
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype openAt = line.indexOf('(');
        const qsizetype closeAt = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(closeAt + 2).split(' ');
        if (openAt < 0 || closeAt < 0 || fields.size() < 3)
            continue;
        all[static_cast<pid_t>(line.left(openAt).trimmed().toLongLong())]
            = { line.mid(openAt + 1, closeAt - openAt - 1), fields[0].isEmpty() ? '?' : fields[0][0],
                  static_cast<pid_t>(fields[1].toLongLong()), static_cast<pid_t>(fields[2].toLongLong()) };
    }
    ::closedir(proc);
    return all;
}

// Converts doc with converter (whose time-out is short) and watches /proc all the while: every process of
// the conversion's group and every descendant of its launcher is noted. Returns them once the converter
// has given up; the caller checks that none of them is left.
std::map<pid_t, QByteArray> watchTimeOut(DocumentConverter& converter, const QString& doc)
{
    QSignalSpy failed(&converter, &DocumentConverter::failed);
    converter.convert(doc);
    const pid_t group = converter.processGroup();
    EXPECT_GT(group, 0);
    // Our own group would end the test with the converter.
    EXPECT_NE(group, ::getpgrp());
    std::map<pid_t, QByteArray> seen;
    const auto look = [&] {
        bool added = true;
        while (added) {
            added = false;
            for (const auto& [pid, info] : processes()) {
                if (info.state == 'Z' || seen.count(pid))
                    continue;
                if (pid == group || info.group == group || seen.count(info.parent)) {
                    seen[pid] = info.command;
                    added = true;
                }
            }
        }
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            look();
            return failed.count() == 1;
        },
        60000));
    EXPECT_TRUE(failed.value(0).value(1).toString().contains(QStringLiteral("超时")));
    EXPECT_FALSE(converter.isBusy());
    return seen;
}

// The processes of seen that still run (not zombies), by command.
QList<QByteArray> survivors(const std::map<pid_t, QByteArray>& seen)
{
    QList<QByteArray> left;
    const auto now = processes();
    for (const auto& [pid, command] : seen) {
        const auto it = now.find(pid);
        if (it != now.end() && it->second.command == command && it->second.state != 'Z')
            left << command + ' ' + QByteArray::number(pid);
    }
    return left;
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
    // The suite wrote its settings back after the run and kept document macros off.
    QFile settings(dataFilePath(QStringLiteral("OfficeProfile/user/registrymodifications.xcu")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        settings.readAll().contains("<prop oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value>"));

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

// Nothing the converter started outlives its time-out: not the office suite the launcher forked, not a
// helper that ignores the polite signal.
TEST(DocumentConverter, NoProcessOfAConversionOutlivesItsTimeOut)
{
    TestDir files;
    // A launcher that forks a grandchild and waits, both deaf to SIGTERM.
    const QString launcher
        = files.createFile("launcher.sh", "#!/bin/sh\ntrap '' TERM\n(sleep 600; true) &\nsleep 600\n");
    ASSERT_EQ(::chmod(nameToBytes(launcher).constData(), 0755), 0);
    const QString doc = files.createFile("deck.ppt", "x");
    {
        DocumentConverter converter;
        converter.setProgram(launcher);
        converter.setTimeoutMs(1000);
        const auto seen = watchTimeOut(converter, doc);
        EXPECT_GE(seen.size(), 3u); // the shell, its subshell and the sleeps
        EXPECT_TRUE(QTest::qWaitFor([&] { return survivors(seen).isEmpty(); }, 10000))
            << survivors(seen).join(", ").toStdString();
    }

    // The real suite on a document long enough that it is still converting when its time is up.
    if (DocumentConverter::officeProgram().isEmpty())
        GTEST_SKIP() << "soffice is not installed (scripts/bootstrap installs it)";
    QByteArray words;
    for (int i = 0; i < 40000; ++i)
        words += "Line " + QByteArray::number(i) + " of a long letter.\\par ";
    const QString letterDoc = files.filePath("long letter.doc");
    writeRaw(letterDoc, letter(words));
    DocumentConverter converter;
    converter.setTimeoutMs(4000);
    const auto seen = watchTimeOut(converter, letterDoc);
    QList<QByteArray> commands;
    for (const auto& entry : seen)
        commands << entry.second;
    EXPECT_TRUE(commands.contains("soffice.bin")) << commands.join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return survivors(seen).isEmpty(); }, 10000))
        << survivors(seen).join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(DocumentConverter::cachedPdfPath(letterDoc)));
}
