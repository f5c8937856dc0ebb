/*
 * Converts between path lists and clipboard MIME data. fileListMimeData writes URLs, the GNOME
 * list, the KDE cut flag and plain display names together. readFileList tries the GNOME list
 * first, then the URL list with the KDE flag, then text/plain behind the marker line.
 * PutFilesOnClipboard and GetFilesFromClipboard wrap these around the system clipboard, which
 * exists only when the application is a QGuiApplication.
 */
#include "file_clipboard.h"

#include "ui/file_urls.h"
#include "util/native_name.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <memory>

namespace {
const QString kGnomeFormat = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCutFormat = QStringLiteral("application/x-kde-cutselection");
const QString kUriListFormat = QStringLiteral("text/uri-list");
const QByteArray kNautilusTextMarker = QByteArrayLiteral("x-special/nautilus-clipboard");

QClipboard* clipboard()
{
    // qobject_cast fails when there is no application or it is only a QCoreApplication; nullptr is
    // returned then instead of calling clipboard().
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// "cut" or "copy", then one URI a line; older file managers also put it into text/plain behind a marker line.
bool readGnomeList(const QByteArray& data, QStringList& paths, bool& cut)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.first().trimmed() == kNautilusTextMarker)
        lines.removeFirst();
    if (lines.isEmpty())
        return false;
    const QByteArray action = lines.takeFirst().trimmed();
    // Any other first line means the data is not a GNOME list, so the caller falls back to other
    // formats.
    if (action != "cut" && action != "copy")
        return false;
    cut = action == "cut";
    for (const QByteArray& line : std::as_const(lines)) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty())
            continue;
        // Files that are not local (another machine, a trash or search location) cannot be pasted here.
        const QString path = localPathOfUrl(QUrl::fromEncoded(uri));
        if (!path.isEmpty())
            paths.append(path);
    }
    return true;
}
} // namespace

QMimeData* fileListMimeData(const QStringList& paths, bool cut)
{
    QList<QUrl> urls;
    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    QStringList plain;
    for (const QString& path : paths) {
        // The whole list is rejected at the first bad path, before any MIME data exists.
        if (path.isEmpty() || !QDir::isAbsolutePath(path))
            return nullptr;
        const QUrl url = localFileUrl(QDir::cleanPath(path));
        urls.append(url);
        gnome += '\n' + url.toEncoded();
        plain.append(displayName(QDir::cleanPath(path)));
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(kGnomeFormat, gnome);
    // The KDE flag is written only for a cut; its absence reads back as a copy.
    if (cut)
        data->setData(kKdeCutFormat, QByteArrayLiteral("1"));
    data->setText(plain.join(QLatin1Char('\n')));
    return data;
}

bool readFileList(const QMimeData* data, QStringList& paths, bool& cut)
{
    if (!data)
        return false;
    // The GNOME list is tried first because it names cut or copy; if it does not parse, the URL
    // list is used instead.
    if (data->hasFormat(kGnomeFormat) && readGnomeList(data->data(kGnomeFormat), paths, cut))
        return true;
    if (data->hasUrls()) {
        // An absent format gives empty data, which is not "1", so the files count as copied.
        cut = data->data(kKdeCutFormat).trimmed() == "1";
        for (const QUrl& url : data->urls()) {
            const QString path = localPathOfUrl(url);
            if (!path.isEmpty())
                paths.append(path);
        }
        // True even when no URL was local, leaving paths unchanged.
        return true;
    }
    const QByteArray text = data->data(QStringLiteral("text/plain"));
    // The marker line must come first; readGnomeList then strips it.
    return text.startsWith(kNautilusTextMarker) && readGnomeList(text, paths, cut);
}

bool PutFilesOnClipboard(QWidget*, const QStringList& paths, bool cut)
{
    QClipboard* board = clipboard();
    if (!board)
        return false;
    QMimeData* data = fileListMimeData(paths, cut);
    if (!data)
        return false;
    // The clipboard takes ownership of the MIME data.
    board->setMimeData(data, QClipboard::Clipboard);
    return true;
}

bool GetFilesFromClipboard(QWidget*, QStringList& paths, bool& cut)
{
    QClipboard* board = clipboard();
    if (!board)
        return false;
    // The result is read into locals, so paths and cut change only when a file list was found.
    QStringList found;
    bool foundCut = false;
    if (readFileList(board->mimeData(QClipboard::Clipboard), found, foundCut)) {
        paths += found;
        cut = foundCut;
        // Cleared only after a list was read, so other clipboard contents stay.
        board->clear(QClipboard::Clipboard);
    }
    return true;
}
