/*
 * Finds the data folder from the environment, makes it absolute and clean, and creates it when
 * missing.
 */
#include "storage/data_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>
#include <cerrno>
#include <sys/stat.h>

QString dataFolder()
{
    QString folder = qEnvironmentVariable("BRINDLE_HOME");
    if (folder.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored, and the home fallback is used instead.
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + QStringLiteral("/.local/share");
        folder = base + QStringLiteral("/brindle");
    }
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // Parent folders get mkpath's default mode; only the data folder itself is made with 0700.
        QDir().mkpath(parent);
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    return folder;
}

QString dataFilePath(const QString& name) { return dataFolder() + QLatin1Char('/') + name; }
