/*
 * Looks up a file-type icon from the name alone. FileTypeIcon keeps the name part, asks
 * QMimeDatabase for the types matching it and tries each type's icon name and then its generic
 * icon name in the theme. ensureDesktopIconTheme runs before the first lookup to add search paths
 * and theme names once per process. defaultFileIcon builds an icon from embedded resources, and
 * fileTypeIconOrDefault combines the two.
 */
#include "file_type_icon.h"

#include "ui_resources.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

// Without a desktop session (offscreen, a bare window manager) Qt knows neither an icon theme nor where
// themes live; the freedesktop folders and the desktop's default theme then stand in, so file types still
// get their usual pictures.
void ensureDesktopIconTheme()
{
    // The static's initializer runs once per process; C++ makes its first run thread-safe.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        // Every "icons" directory under the generic data locations, such as ~/.local/share/icons
        // and /usr/share/icons.
        const QStringList standard = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
        bool added = false;
        for (const QString& path : standard) {
            // Appended after Qt's own paths, which keep priority; duplicates are skipped.
            if (!paths.contains(path)) {
                paths.append(path);
                added = true;
            }
        }
        if (added)
            QIcon::setThemeSearchPaths(paths);
        const QString current = QIcon::themeName();
        // A theme that is already set, other than hicolor, is kept.
        if (current.isEmpty() || current == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        return true;
    }();
    Q_UNUSED(done);
}

namespace {
QIcon themeIcon(const QString& name)
{
    // An empty QIcon when the theme lacks the name, so the caller's isNull test moves on to the
    // next name.
    if (name.isEmpty() || !QIcon::hasThemeIcon(name))
        return {};
    return QIcon::fromTheme(name);
}
} // namespace

std::optional<QIcon> FileTypeIcon(const QString& fileName)
{
    // The directory part is dropped: "/srv/ftp/report.PDF" gives "report.PDF", while a path ending
    // in a slash gives an empty name and nullopt.
    const QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty())
        return std::nullopt;
    ensureDesktopIconTheme();
    const QMimeDatabase database;
    for (const QMimeType& type : database.mimeTypesForFileName(name)) {
        // The default type (application/octet-stream) is skipped, so an unknown name reaches
        // nullopt instead of a generic binary icon.
        if (!type.isValid() || type.isDefault())
            continue;
        for (const QString& iconName : { type.iconName(), type.genericIconName() }) {
            QIcon icon = themeIcon(iconName);
            if (!icon.isNull())
                return icon;
        }
    }
    return std::nullopt;
}

QIcon defaultFileIcon()
{
    // The resources must be registered before the ":/" paths resolve.
    initUiResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/brindle_ui/file16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/brindle_ui/file32.png"), QSize(32, 32));
    return icon;
}

QIcon fileTypeIconOrDefault(const QString& fileName)
{
    // value_or takes its argument by value, so defaultFileIcon is built even when a type icon is
    // found.
    return FileTypeIcon(fileName).value_or(defaultFileIcon());
}
