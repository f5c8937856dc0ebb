#include "util/file_kind.h"

namespace {

using namespace Qt::StringLiterals;

struct ExtensionKind {
    QLatin1StringView extension;
    FileKind kind;
};

// Checked from the top: pictures, text, zip, media, web pages, documents.
constexpr ExtensionKind kExtensionKinds[] = {
    {".bmp"_L1, fkPicture}, {".jpg"_L1, fkPicture}, {".jif"_L1, fkPicture}, {".gif"_L1, fkPicture},
    {".dib"_L1, fkPicture}, {".rle"_L1, fkPicture}, {".tga"_L1, fkPicture}, {".pcx"_L1, fkPicture},
    {".jpeg"_L1, fkPicture}, {".jpe"_L1, fkPicture}, {".tif"_L1, fkPicture}, {".tiff"_L1, fkPicture},
    {".pct"_L1, fkPicture}, {".ico"_L1, fkPicture},
    {".txt"_L1, fkText}, {".h"_L1, fkText}, {".hpp"_L1, fkText}, {".c"_L1, fkText}, {".cc"_L1, fkText},
    {".cpp"_L1, fkText}, {".cxx"_L1, fkText}, {".hh"_L1, fkText}, {".pas"_L1, fkText}, {".rtf"_L1, fkText},
    {".dpr"_L1, fkText}, {".asm"_L1, fkText}, {".jav"_L1, fkText}, {".java"_L1, fkText}, {".cgi"_L1, fkText},
    {".pl"_L1, fkText}, {".perl"_L1, fkText}, {".rc"_L1, fkText}, {".dlg"_L1, fkText}, {".log"_L1, fkText},
    {".cfg"_L1, fkText}, {".ini"_L1, fkText}, {".inf"_L1, fkText}, {".bas"_L1, fkText}, {".bat"_L1, fkText},
    {".jsp"_L1, fkText}, {".asp"_L1, fkText}, {".inc"_L1, fkText}, {".xml"_L1, fkText},
    {".zip"_L1, fkZipArchive},
    {".mid"_L1, fkMedia}, {".wav"_L1, fkMedia}, {".mp3"_L1, fkMedia}, {".avi"_L1, fkMedia},
    {".mpg"_L1, fkMedia}, {".cda"_L1, fkMedia},
    {".htm"_L1, fkWebPage}, {".html"_L1, fkWebPage},
    {".doc"_L1, fkDocument}, {".xls"_L1, fkDocument}, {".pdf"_L1, fkDocument}, {".pps"_L1, fkDocument},
    {".ppt"_L1, fkDocument}, {".swf"_L1, fkDocument},
};

} // namespace

FileKind FileKindOf(const QString& fileName)
{
    const qsizetype nameStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart)
        return fkOther;
    const QString extension = fileName.mid(dot).toLower();
    for (const ExtensionKind& row : kExtensionKinds) {
        if (extension == row.extension)
            return row.kind;
    }
    return fkOther;
}
