/*
 * Maps the options file's copy keys to CopySettings and back, through the options code.
 */
#include "copy_settings.h"

#include "filemanager/settings/options.h"

QString CopySettings::defaultPath()
{
    return optionsFilePath();
}

CopySettings CopySettings::load(const QString& path)
{
    CopySettings settings;
    if (const std::optional<FileManagerOptions> options = readOptions(path)) {
        settings.copyAnswer = options->copyAnswer;
        settings.defaultCompare = options->defaultCompare;
        // Only the low three bits are kept: a stored 13 loads as 5.
        settings.compareFlags = options->compareType & 7;
    }
    return settings;
}

bool CopySettings::saveCompareDefault(const QString& path, int compareFlags, QString* error)
{
    // The same mask applies on writing, and DefaultCompare is always written as true.
    return writeCompareDefault(path, compareFlags & 7, true, error);
}

bool CopySettings::saveCopyAnswer(const QString& path, bool copyAnswer, QString* error)
{
    return writeCopyAnswer(path, copyAnswer, error);
}
