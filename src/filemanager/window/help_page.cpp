#include "help_page.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

QString findHelpPage(const QString& programFolder)
{
    const QString candidates[] = {
        programFolder + QStringLiteral("/help.html"),
        QStringLiteral(BRINDLE_INSTALLED_HELP),
        QStringLiteral(BRINDLE_SOURCE_HELP),
    };
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool openHelpPage(const QString& programFolder)
{
    const QString page = findHelpPage(programFolder);
    return !page.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
