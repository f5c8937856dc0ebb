#pragma once
// Classification of files by extension, which picks the viewer and the icon of a file.
#include <QString>

enum class FileKind : int {
    Other = 0,
    WebPage = 1,
    ZipArchive = 2,
    Picture = 3,
    Text = 4,
    Media = 5,
    Document = 6,
};

// The kind of a file name or path by its extension (from the last "." of the name after the last "/",
// compared in lower case); names without an extension are FileKind::Other.
FileKind FileKindOf(const QString& fileName);
