// INI parsing from any bytes, with reads and in-memory writes of the keys the programs use.
#include "storage/ini_file.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    IniFile ini;
    ini.setContent(bytes);
    for (const QString& section : ini.sections()) {
        for (const auto& pair : ini.readSection(section)) {
            (void)ini.readInteger(section, pair.first, 0);
            (void)ini.readBool(section, pair.first, true);
        }
    }
    (void)ini.readString("Start", "ShowTwoWindows", "x");
    (void)ini.readInteger("Count", "MaxCount", 50);

    const QByteArray before = ini.content();
    ini.setInteger("Count", "MaxCount", 50);
    ini.setString("Path", "0", QString::fromUtf8(" /home/用户 "));
    ini.setBool("File", "CopyAnswer", false);
    ini.removeSection("UseCount");
    ini.setInteger("UseCount", "0", 3);
    // What was written reads back, and a second parse of the output gives the same document.
    if (ini.readInteger("Count", "MaxCount", -1) != 50
        || ini.readString("Path", "0") != QString::fromUtf8(" /home/用户 ") || ini.readBool("File", "CopyAnswer", true)
        || ini.readInteger("UseCount", "0", -1) != 3)
        __builtin_trap();
    const QByteArray after = ini.content();
    IniFile again;
    again.setContent(after);
    if (again.content() != after)
        __builtin_trap();
    (void)before;
    return 0;
}
