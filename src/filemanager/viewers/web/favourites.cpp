/*
 * Writes and reads favourites as INI shortcut files, turning page titles into short, safe file
 * names. Paths reach the system calls as their own bytes through nameToBytes, so names in any
 * encoding work.
 */
#include "favourites.h"

#include "storage/data_folder.h"
#include "storage/ini_file.h"
#include "util/gbk.h"
#include "util/native_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A shortcut is a few lines; anything bigger is not one of ours and is read only this far.
constexpr qsizetype kMaxShortcutBytes = 64 * 1024;

// Surrogate halves count as unsafe, so a character beyond the basic plane, such as an emoji,
// becomes two underscores.
bool unsafeInName(QChar c)
{
    static const QString kUnsafe = QStringLiteral("/\\:*?\"<>|");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate() || kUnsafe.contains(c);
}
} // namespace

QString favouritesFolder()
{
    return dataFolder() + QStringLiteral("/Favorites");
}

QString favouriteFileName(const QString& title)
{
    QString name = title;
    for (QChar& c : name) {
        if (unsafeInName(c))
            c = QLatin1Char('_');
    }
    // Trimming comes after replacing, so a tab becomes "_" and stays. Example: " .a:b " becomes "
    // .a_b ", then ".a_b", then "_a_b", then "_a_b.url".
    name = name.trimmed();
    if (name.isEmpty())
        return {};
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    const QByteArray bytes = toGbk(name);
    // A Chinese character takes two GBK bytes, so at most 12 of them fit in the 24 bytes.
    name = fromGbk(bytes.left(gbkPrefixLength(bytes, kFavouriteNameBytes)));
    return name + QStringLiteral(".url");
}

QString writeFavourite(const QString& folder, const QString& title, const QString& address, QString* error)
{
    const QString name = favouriteFileName(title);
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("页面没有标题");
        return {};
    }
    // Only the last folder level is made; an existing one is used as it is.
    if (::mkdir(nameToBytes(folder).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    const QString path = folder + QLatin1Char('/') + name;
    IniFile ini(path);
    if (!ini.setString(QStringLiteral("DEFAULT"), QStringLiteral("BASEURL"), address)
        || !ini.setString(QStringLiteral("InternetShortcut"), QStringLiteral("URL"), address) || !ini.save()) {
        if (error)
            *error = ini.errorText().isEmpty() ? QStringLiteral("地址无效") : ini.errorText();
        return {};
    }
    return path;
}

QString favouriteAddress(const QString& path)
{
    // Read by the name's own bytes: a shortcut may have been named on a system that did not use UTF-8.
    QByteArray bytes;
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    // Stops at end of file, on a read error, or once 64 KiB or more is held, so at most one buffer
    // past the limit is kept.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < kMaxShortcutBytes;)
        bytes.append(buffer, n);
    ::close(fd);
    IniFile ini;
    ini.setContent(bytes);
    const QString url = ini.readString(QStringLiteral("InternetShortcut"), QStringLiteral("URL"));
    return url.isEmpty() ? ini.readString(QStringLiteral("DEFAULT"), QStringLiteral("BASEURL")) : url;
}
