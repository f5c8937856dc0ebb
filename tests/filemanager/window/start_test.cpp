// brindle's start: the command line, the help page's place and the about box.
#include "support/test_support.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "util/native_name.h"
#include "window/brindle_about_box.h"
#include "window/command_line.h"
#include "window/help_page.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// The about box is checked after show(), so its layout has run: a fixed 300 by 247 dialog with the
// banner across the top and the close bar along the bottom.
TEST(BrindleAboutBox, ShowsTheProgramTheStudioAndACloseBar)
{
    BrindleAboutBox box;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Brindle-文件复制"));
    EXPECT_EQ(box.size(), QSize(300, 247));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "a fixed dialog";
    EXPECT_EQ(box.banner()->message(), QStringLiteral("欢迎使用Olvenmark软件，并提出宝贵意见！"));
    EXPECT_EQ(box.banner()->geometry(), QRect(0, 0, 300, 50));
    EXPECT_EQ(box.buttonBar()->Mode(), ButtonBarMode::Close);
    // QRect::bottom() is top plus height minus one, so 246 in a 247 high box puts the bar flush
    // against the lower edge.
    EXPECT_EQ(box.buttonBar()->geometry().bottom(), 246);
    QStringList texts;
    int pictures = 0;
    // Labels holding a pixmap count as pictures; every other label adds its text, in the order
    // findChildren returns them, and the first two of those must be the program line and the
    // studio line.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            ++pictures;
        else
            texts << label->text();
    }
    EXPECT_EQ(pictures, 2);
    ASSERT_GE(texts.size(), 5);
    EXPECT_EQ(texts.mid(0, 2), QStringList({ QStringLiteral("Tandemere 2.0"), QStringLiteral("Olvenmark软件工作室") }));
    // The close bar's first button ends the box with result 1.
    box.buttonBar()->buttons().first()->click();
    EXPECT_EQ(box.result(), 1);
}

TEST(HelpPage, FoundBesideTheProgramFirstThenInTheSourceTree)
{
    TestDir program;
    // A fresh temporary folder holds no help page, so the search falls back to the copy in the
    // source tree, which must exist as a real file.
    const QString fallback = findHelpPage(program.path());
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/help.html"))) << fallback.toStdString();
    EXPECT_TRUE(QFileInfo(fallback).isFile());
    // Installed under any prefix: bin/brindle finds share/doc/brindle/help.html.
    const QString installed = program.createFile(QStringLiteral("share/doc/brindle/help.html"), "<html></html>");
    const QString bin = program.createDir(QStringLiteral("bin"));
    // Only the share/doc/brindle copy exists here, so the search from bin must climb to the prefix
    // to reach it.
    EXPECT_EQ(findHelpPage(bin), installed);
    const QString beside = program.createFile(QStringLiteral("bin/help.html"), "<html></html>");
    // Once both copies exist, the page beside the program wins over the installed one.
    EXPECT_EQ(findHelpPage(bin), beside);
}

TEST(CommandLine, ReadsFoldersAndOptions)
{
    // Each case gives the arguments, then the expected left folder, right folder, help flag and
    // whether an error is reported.
    const struct {
        QStringList args;
        QString left;
        QString right;
        bool help;
        bool error;
    } cases[] = {
        { {}, {}, {}, false, false },
        { { "/a" }, "/a", {}, false, false },
        { { "--left", "/a", "--right", "/b" }, "/a", "/b", false, false },
        { { "--right", "/b", "/a" }, "/a", "/b", false, false },
        { { "--", "-dash" }, "-dash", {}, false, false },
        { { "--help" }, {}, {}, true, false },
        { { "--left", "/a", "/b" }, "/a", {}, false, true },
        { { "--right" }, {}, {}, false, true },
        { { "--frobnicate" }, {}, {}, false, true },
        { { "/a", "/b" }, "/a", {}, false, true },
    };
    for (const auto& c : cases) {
        const BrindleCommandLine line = parseBrindleCommandLine(c.args);
        const std::string name = c.args.join(u' ').toStdString();
        EXPECT_EQ(line.error.isEmpty(), !c.error) << name << ": " << line.error.toStdString();
        // For an error case only the error is checked, so the fields parsed before it are left
        // unpinned.
        if (c.error)
            continue;
        EXPECT_EQ(line.left, c.left) << name;
        EXPECT_EQ(line.right, c.right) << name;
        EXPECT_EQ(line.help, c.help) << name;
    }
}

TEST(CommandLine, UnusableFoldersFallBackToTheDefaultWithAReason)
{
    TestDir dir;
    const QString file = dir.createFile(QStringLiteral("plain.txt"));
    // The name is built from raw bytes that are not UTF-8, and mkdir is given those exact bytes,
    // so the folder exists on disk under them.
    const QString raw = dir.path() + QLatin1Char('/') + nameFromBytes("\xb2\xe2\xca\xd4");
    ASSERT_EQ(::mkdir(nameToBytes(raw).constData(), 0755), 0);
    const QString fallback = QStringLiteral("/fallback");

    BrindleCommandLine line;
    line.left = raw + QStringLiteral("/");
    line.right = dir.filePath(QStringLiteral("missing"));
    StartFolders folders = resolveStartFolders(line, fallback);
    // Compared as bytes because the name does not round-trip as text; the trailing slash given at
    // 194 must be gone.
    EXPECT_EQ(nameToBytes(folders.left), nameToBytes(raw)) << "the folder's own bytes";
    EXPECT_EQ(folders.right, fallback);
    ASSERT_EQ(folders.problems.size(), 1);
    EXPECT_TRUE(folders.problems[0].contains(QStringLiteral("missing"))) << folders.problems[0].toStdString();

    line.left = file;
    // An empty right folder takes the fallback without adding a problem, so only the left one's
    // "not a folder" is counted.
    line.right = {};
    folders = resolveStartFolders(line, fallback);
    EXPECT_EQ(folders.left, fallback);
    EXPECT_EQ(folders.right, fallback);
    ASSERT_EQ(folders.problems.size(), 1);
    EXPECT_TRUE(folders.problems[0].contains(QStringLiteral("not a folder")));

    // A relative folder is taken from the current folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    line.left = nameFromBytes("\xb2\xe2\xca\xd4");
    folders = resolveStartFolders(line, fallback);
    // The current folder is put back straight after the call, before any expectation can stop the
    // test.
    QDir::setCurrent(before);
    EXPECT_EQ(nameToBytes(folders.left), nameToBytes(raw));
    EXPECT_TRUE(folders.problems.isEmpty());
    ::rmdir(nameToBytes(raw).constData()); // QTemporaryDir cannot remove a name that is not UTF-8
}
