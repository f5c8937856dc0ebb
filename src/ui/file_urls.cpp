/*
 * Converts between local paths and file URLs through the names' raw bytes (nameToBytes and
 * nameFromBytes), so names that are not valid UTF-8 keep their bytes both ways. fileDragMimeData
 * builds drag data from both the URLs and the display names.
 */
#include "ui/file_urls.h"

#include "util/native_name.h"

#include <QMimeData>

QUrl localFileUrl(const QString& path)
{
    // Characters in the list and unreserved characters stay literal, everything else is
    // percent-encoded: "/tmp/a b#" becomes "/tmp/a%20b%23".
    const QByteArray encoded = nameToBytes(path).toPercentEncoding("/!$&'()*+,;=:@");
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

QString localPathOfUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The FullyEncoded path is decoded to raw bytes, not to a QString, so non-UTF-8 bytes survive.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty())
        return {};
    return nameFromBytes(path);
}

QStringList localPathsOfUrls(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = localPathOfUrl(url);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QMimeData* fileDragMimeData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QStringList shown;
    for (const QString& path : paths) {
        // URLs and display names are appended in the same order, one pair per path.
        urls.append(localFileUrl(path));
        shown.append(displayName(path));
    }
    data->setUrls(urls);
    data->setText(shown.join(QLatin1Char('\n')));
    return data;
}
