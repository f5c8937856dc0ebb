/*
 * Reads and writes the quick-folder list as an INI file, passing each entry through pathFromStored
 * or pathToStored. Reading takes no lock. Writing holds the data folder's lock while it sets Count
 * and rebuilds the whole ShortCut section, then saves.
 */
#include "quick_folders.h"

#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "stored_path.h"

#include <algorithm>

namespace {
const QString kCount = QStringLiteral("Count");
const QString kShortCut = QStringLiteral("ShortCut");
constexpr int kDefaultCount = 10;
// A count above this is a damaged file; no one keeps that many quick folders.
constexpr int kCountLimit = 10000;
} // namespace

std::optional<QStringList> readQuickFolders(const QString& path, QString* error)
{
    const IniFile ini(path);
    if (ini.loadFailed() && error)
        *error = ini.errorText();
    if (!ini.exists() || ini.loadFailed())
        return std::nullopt;
    // Without a Count key, 10 keys are tried. A damaged huge Count stops at 10000, and a negative
    // one gives an empty list. Missing or empty keys are skipped.
    const int count = std::min(ini.readInteger(kCount, kCount, kDefaultCount), kCountLimit);
    QStringList folders;
    for (int i = 0; i < count; ++i) {
        const QString folder = pathFromStored(ini.readString(kShortCut, QString::number(i)));
        if (!folder.isEmpty())
            folders.append(folder);
    }
    return folders;
}

bool writeQuickFolders(const QString& path, const QStringList& folders, QString* error)
{
    const DataFileLock lock(folderOfFile(path));
    IniFile ini(path);
    if (!ini.loadFailed()) {
        ini.setInteger(kCount, kCount, int(folders.size()));
        // Clearing the section first drops stale keys: five old entries rewritten as three leave
        // no ShortCut/3 or ShortCut/4.
        ini.removeSection(kShortCut);
        for (qsizetype i = 0; i < folders.size(); ++i)
            ini.setString(kShortCut, QString::number(i), pathToStored(folders[i]));
        if (ini.save())
            return true;
    }
    if (error)
        *error = ini.errorText();
    return false;
}
