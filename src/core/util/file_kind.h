#pragma once
// Classification of files by extension, which picks the viewer and the icon of a file.
#include <QString>

enum FileKind : int {
    fkOther = 0,
    fkWebPage = 1,
    fkZipArchive = 2,
    fkPicture = 3,
    fkText = 4,
    fkMedia = 5,
    fkDocument = 6,
};

// The kind of a file name or path by its extension (from the last "." of the name after the last "/",
// compared in lower case); names without an extension are fkOther.
FileKind FileKindOf(const QString& fileName);
