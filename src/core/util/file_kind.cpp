/*
 * Picks a FileKind for a name by taking the extension after the last dot of the last path part and
 * searching a fixed table from the top; a name with no extension or an unlisted one is Other.
 */
#include "util/file_kind.h"

namespace {

using namespace Qt::StringLiterals;

// One table row: a lower-case extension with its leading dot, so it compares directly with the
// extension FileKindOf cuts out.
struct ExtensionKind {
    QLatin1StringView extension;
    FileKind kind;
};

// Checked from the top: pictures, text, zip, media, web pages, documents.
constexpr ExtensionKind kExtensionKinds[] = {
    { ".bmp"_L1, FileKind::Picture },
    { ".jpg"_L1, FileKind::Picture },
    { ".jif"_L1, FileKind::Picture },
    { ".gif"_L1, FileKind::Picture },
    { ".dib"_L1, FileKind::Picture },
    { ".rle"_L1, FileKind::Picture },
    { ".tga"_L1, FileKind::Picture },
    { ".pcx"_L1, FileKind::Picture },
    { ".jpeg"_L1, FileKind::Picture },
    { ".jpe"_L1, FileKind::Picture },
    { ".tif"_L1, FileKind::Picture },
    { ".tiff"_L1, FileKind::Picture },
    { ".pct"_L1, FileKind::Picture },
    { ".ico"_L1, FileKind::Picture },
    { ".txt"_L1, FileKind::Text },
    { ".h"_L1, FileKind::Text },
    { ".hpp"_L1, FileKind::Text },
    { ".c"_L1, FileKind::Text },
    { ".cc"_L1, FileKind::Text },
    { ".cpp"_L1, FileKind::Text },
    { ".cxx"_L1, FileKind::Text },
    { ".hh"_L1, FileKind::Text },
    { ".pas"_L1, FileKind::Text },
    { ".rtf"_L1, FileKind::Text },
    { ".dpr"_L1, FileKind::Text },
    { ".asm"_L1, FileKind::Text },
    { ".jav"_L1, FileKind::Text },
    { ".java"_L1, FileKind::Text },
    { ".cgi"_L1, FileKind::Text },
    { ".pl"_L1, FileKind::Text },
    { ".perl"_L1, FileKind::Text },
    { ".rc"_L1, FileKind::Text },
    { ".dlg"_L1, FileKind::Text },
    { ".log"_L1, FileKind::Text },
    { ".cfg"_L1, FileKind::Text },
    { ".ini"_L1, FileKind::Text },
    { ".inf"_L1, FileKind::Text },
    { ".bas"_L1, FileKind::Text },
    { ".bat"_L1, FileKind::Text },
    { ".jsp"_L1, FileKind::Text },
    { ".asp"_L1, FileKind::Text },
    { ".inc"_L1, FileKind::Text },
    { ".xml"_L1, FileKind::Text },
    { ".zip"_L1, FileKind::ZipArchive },
    { ".mid"_L1, FileKind::Media },
    { ".wav"_L1, FileKind::Media },
    { ".mp3"_L1, FileKind::Media },
    { ".avi"_L1, FileKind::Media },
    { ".mpg"_L1, FileKind::Media },
    { ".cda"_L1, FileKind::Media },
    { ".htm"_L1, FileKind::WebPage },
    { ".html"_L1, FileKind::WebPage },
    { ".doc"_L1, FileKind::Document },
    { ".xls"_L1, FileKind::Document },
    { ".pdf"_L1, FileKind::Document },
    { ".pps"_L1, FileKind::Document },
    { ".ppt"_L1, FileKind::Document },
    { ".swf"_L1, FileKind::Document },
};

} // namespace

FileKind FileKindOf(const QString& fileName)
{
    // With no slash lastIndexOf gives -1, so the name starts at 0; "dir/a.txt" gives 4.
    const qsizetype nameStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder part, as in "a.b/c" (dot 1, name at 4), or no dot at all (-1) means no
    // extension; a name that starts with a dot, such as ".ico", counts whole as its extension.
    if (dot < nameStart)
        return FileKind::Other;
    // "Photo.JPEG" gives ".jpeg", so case in the name never matters.
    const QString extension = fileName.mid(dot).toLower();
    // Only the last extension counts: "a.tar.zip" is ZipArchive and "a.txt.bak" is Other.
    for (const ExtensionKind& row : kExtensionKinds) {
        if (extension == row.extension)
            return row.kind;
    }
    return FileKind::Other;
}
