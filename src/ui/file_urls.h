#pragma once
// file:// URLs that carry a local path's own bytes, percent-encoded, so a name that is not UTF-8 survives
// a drag to another program and back (QUrl::fromLocalFile would turn its bytes into U+FFFD).
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

QUrl localFileUrl(const QString& path);
// The path of a file:// URL (lossless name type); empty for any other URL.
QString localPathOfUrl(const QUrl& url);
// The local paths among urls, in order.
QStringList localPathsOfUrls(const QList<QUrl>& urls);

// Drag data for paths: text/uri-list with the lossless URLs, and the paths as text.
QMimeData* fileDragMimeData(const QStringList& paths);
