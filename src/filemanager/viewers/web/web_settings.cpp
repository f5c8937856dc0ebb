/*
 * Reads and writes the two web settings in section [Web] of an ini file in the data folder. load
 * starts from the struct's defaults and replaces only the keys that read non-empty.
 */
#include "web_settings.h"

#include "storage/data_folder.h"
#include "storage/ini_file.h"

namespace {
const QString kSection = QStringLiteral("Web");
const QString kHomeKey = QStringLiteral("HomePage");
const QString kContactKey = QStringLiteral("ContactAddress");
} // namespace

QString WebSettings::filePath()
{
    return dataFilePath(QString::fromLatin1(kFileName));
}

WebSettings WebSettings::load()
{
    WebSettings settings;
    const IniFile ini(filePath());
    const QString home = ini.readString(kSection, kHomeKey);
    if (!home.isEmpty())
        settings.homePage = home;
    const QString contact = ini.readString(kSection, kContactKey);
    if (!contact.isEmpty())
        settings.contactAddress = contact;
    return settings;
}

bool WebSettings::save(QString* error) const
{
    IniFile ini(filePath());
    // The && chain stops at the first failure, so a rejected home page leaves the contact key
    // unset and the file unsaved.
    const bool ok = ini.setString(kSection, kHomeKey, homePage) && ini.setString(kSection, kContactKey, contactAddress)
        && ini.save();
    if (!ok && error)
        *error = ini.errorText().isEmpty() ? QStringLiteral("地址不能含有换行") : ini.errorText();
    return ok;
}
