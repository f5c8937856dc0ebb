/*
 * Tests that FileKindOf picks a kind from the extension of the last path component, matching
 * letters in any case. The first test checks single names, most of them edge cases. The second
 * splits each listed extension set and checks every extension two ways: in lower case under a
 * folder with a dot in its name, and in upper case.
 */
#include "util/file_kind.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(FileKindOf, ExtensionOfTheNameAfterTheLastSlash)
{
    struct Case {
        QString name;
        FileKind kind;
    };
    // Only the part from the last dot counts, so "archive.tar.zip" is a zip. A dotfile's whole
    // name counts as its extension, so ".ini" is Text while ".bashrc" is Other. "movie.mpeg" is
    // Other because only ".mpg" is listed.
    const Case cases[] = {
        { "Photo.JPEG", FileKind::Picture },
        { "notes", FileKind::Other },
        { "page.HTM", FileKind::WebPage },
        { "index.html", FileKind::WebPage },
        { "archive.tar.zip", FileKind::ZipArchive },
        { "song.Mp3", FileKind::Media },
        { "/home/u/report.PDF", FileKind::Document },
        { "main.cpp", FileKind::Text },
        { "x.h", FileKind::Text },
        // The extension runs from the last dot; a dot in a folder name is no extension.
        { "photo.jpg.bak", FileKind::Other },
        { "/home/u/site.zip/readme", FileKind::Other },
        { "/home/u/a.htm/", FileKind::Other },
        { "file.", FileKind::Other },
        { ".bashrc", FileKind::Other },
        { ".ini", FileKind::Text },
        { "movie.mpeg", FileKind::Other },
        { "", FileKind::Other },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileKindOf(c.name), c.kind) << c.name.toStdString();
}

TEST(FileKindOf, EveryListedExtensionInAnyCase)
{
    struct Row {
        FileKind kind;
        const char* extensions;
    };
    const Row rows[] = {
        { FileKind::Picture, ".bmp .jpg .jif .gif .dib .rle .tga .pcx .jpeg .jpe .tif .tiff .pct .ico" },
        { FileKind::Text,
            ".txt .h .hpp .c .cc .cpp .cxx .hh .pas .rtf .dpr .asm .jav .java .cgi .pl .perl .rc .dlg .log "
            ".cfg .ini .inf .bas .bat .jsp .asp .inc .xml" },
        { FileKind::ZipArchive, ".zip" },
        { FileKind::Media, ".mid .wav .mp3 .avi .mpg .cda" },
        { FileKind::WebPage, ".htm .html" },
        { FileKind::Document, ".doc .xls .pdf .pps .ppt .swf" },
    };
    for (const Row& row : rows) {
        for (const QString& extension : QString::fromLatin1(row.extensions).split(QLatin1Char(' '))) {
            // The "dir.x/" prefix checks that a dot in a folder name does not stand in for the
            // name's own extension.
            EXPECT_EQ(FileKindOf("dir.x/name" + extension), row.kind) << extension.toStdString();
            EXPECT_EQ(FileKindOf("NAME" + extension.toUpper()), row.kind) << extension.toStdString();
        }
    }
}
