#include "copy_settings.h"

#include "storage/data_folder.h"
#include "storage/ini_file.h"

#include <QFileInfo>

namespace {
const QString kSection = QStringLiteral("File");
const QString kCopyAnswer = QStringLiteral("CopyAnswer");
const QString kDefaultCompare = QStringLiteral("DefaultCompare");
const QString kCompareType = QStringLiteral("CompareType");

bool saved(IniFile& ini, QString* error)
{
    if (ini.save())
        return true;
    if (error)
        *error = ini.errorText();
    return false;
}
} // namespace

QString CopySettings::defaultPath()
{
    return dataFilePath(QStringLiteral("BROPTION.INI"));
}

CopySettings CopySettings::load(const QString& path)
{
    CopySettings settings;
    const IniFile ini(path);
    if (!ini.exists())
        return settings;
    settings.copyAnswer = ini.readBool(kSection, kCopyAnswer, settings.copyAnswer);
    settings.defaultCompare = ini.readBool(kSection, kDefaultCompare, settings.defaultCompare);
    settings.compareFlags = ini.readInteger(kSection, kCompareType, settings.compareFlags) & 7;
    return settings;
}

bool CopySettings::saveCompareDefault(const QString& path, int compareFlags, QString* error)
{
    IniFile ini(path);
    ini.setInteger(kSection, kCompareType, compareFlags & 7);
    ini.setBool(kSection, kDefaultCompare, true);
    return saved(ini, error);
}

bool CopySettings::saveCopyAnswer(const QString& path, bool copyAnswer, QString* error)
{
    IniFile ini(path);
    if (!ini.exists())
        return true;
    ini.setBool(kSection, kCopyAnswer, copyAnswer);
    return saved(ini, error);
}
