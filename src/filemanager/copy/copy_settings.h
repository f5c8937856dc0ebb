#pragma once
// The three settings the copy commands read and write in "BROPTION.INI": File/CopyAnswer, File/DefaultCompare
// and File/CompareType, read and written through the options code (which owns the file); every other line
// of the file stays as it is.
#include <QString>

struct CopySettings {
    bool copyAnswer = true; // show the copy preview before an auto update
    bool defaultCompare = false; // use compareFlags without asking
    int compareFlags = 1; // CompareFlag bits, low three only

    // "BROPTION.INI" in the data folder.
    static QString defaultPath();
    // The values in the file at path; the defaults above for a missing file or missing keys.
    static CopySettings load(const QString& path);

    // Writes File/CompareType (masked with 7) and File/DefaultCompare = 1, creating the file when missing.
    static bool saveCompareDefault(const QString& path, int compareFlags, QString* error = nullptr);
    // Writes File/CopyAnswer, only when the file already exists; true when there was nothing to write.
    static bool saveCopyAnswer(const QString& path, bool copyAnswer, QString* error = nullptr);
};
