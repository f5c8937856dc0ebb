#include "util/file_kind.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(FileKindOf, ExtensionOfTheNameAfterTheLastSlash)
{
    struct Case {
        QString name;
        FileKind kind;
    };
    const Case cases[] = {
        {"Photo.JPEG", fkPicture},
        {"notes", fkOther},
        {"page.HTM", fkWebPage},
        {"index.html", fkWebPage},
        {"archive.tar.zip", fkZipArchive},
        {"song.Mp3", fkMedia},
        {"/home/u/report.PDF", fkDocument},
        {"main.cpp", fkText},
        {"x.h", fkText},
        // The extension runs from the last dot; a dot in a folder name is no extension.
        {"photo.jpg.bak", fkOther},
        {"/home/u/site.zip/readme", fkOther},
        {"/home/u/a.htm/", fkOther},
        {"file.", fkOther},
        {".bashrc", fkOther},
        {".ini", fkText},
        {"movie.mpeg", fkOther},
        {"", fkOther},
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
        {fkPicture, ".bmp .jpg .jif .gif .dib .rle .tga .pcx .jpeg .jpe .tif .tiff .pct .ico"},
        {fkText, ".txt .h .hpp .c .cc .cpp .cxx .hh .pas .rtf .dpr .asm .jav .java .cgi .pl .perl .rc .dlg .log "
                 ".cfg .ini .inf .bas .bat .jsp .asp .inc .xml"},
        {fkZipArchive, ".zip"},
        {fkMedia, ".mid .wav .mp3 .avi .mpg .cda"},
        {fkWebPage, ".htm .html"},
        {fkDocument, ".doc .xls .pdf .pps .ppt .swf"},
    };
    for (const Row& row : rows) {
        for (const QString& extension : QString::fromLatin1(row.extensions).split(QLatin1Char(' '))) {
            EXPECT_EQ(FileKindOf("dir.x/name" + extension), row.kind) << extension.toStdString();
            EXPECT_EQ(FileKindOf("NAME" + extension.toUpper()), row.kind) << extension.toStdString();
        }
    }
}
