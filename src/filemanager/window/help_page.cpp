/*
 * Tries a fixed list of help page locations in order and returns the first that is a regular file,
 * with its ".." parts resolved. openHelpPage hands that path to the desktop as a file URL and
 * reports false when no page was found or the desktop could not open it.
 */
#include "help_page.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString findHelpPage(const QString& programFolder)
{
    const QString candidates[] = {
        programFolder + QStringLiteral("/help.html"),
        // Installed under another prefix than the one configured: the same layout, found from the program.
        programFolder + QStringLiteral("/../" BRINDLE_RELATIVE_HELP),
        QStringLiteral(BRINDLE_INSTALLED_HELP),
        QStringLiteral(BRINDLE_SOURCE_HELP),
    };
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(path);
    }
    return {};
}

bool openHelpPage(const QString& programFolder)
{
    const QString page = findHelpPage(programFolder);
    return !page.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
