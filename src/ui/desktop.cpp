/*
 * Wraps desktop services behind plain functions. The folder chooser and the error box each come as
 * a create function returning an unshown dialog, plus a function that runs it modally and deletes
 * it. SpecialFolderPath maps the enum to a QStandardPaths location through locationOf.
 * OpenWithDefaultVerb checks that the file exists using its native name bytes before handing a
 * file URL to QDesktopServices. The owner parameters of SpecialFolderPath and OpenWithDefaultVerb
 * are not used.
 */
#include "desktop.h"

#include "ui/file_urls.h"
#include "util/native_name.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <optional>

#include <sys/stat.h>

QFileDialog* createFolderBrowser(QWidget* owner, const QString& startFolder)
{
    // A start path that names a file rather than a directory also falls back to the home folder.
    const QString start = !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    auto* dialog = new QFileDialog(owner, QStringLiteral("浏览文件"), start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

QString BrowseForFolder(QWidget* owner, const QString& startFolder)
{
    // The unique_ptr deletes the chooser after exec whatever the user chose, although it is
    // parented to owner.
    std::unique_ptr<QFileDialog> dialog(createFolderBrowser(owner, startFolder));
    if (dialog->exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog->selectedFiles();
    // cleanPath drops trailing slashes and "." and ".." segments, e.g. "/home/u/docs/" becomes
    // "/home/u/docs".
    return chosen.isEmpty() ? QString() : QDir::cleanPath(chosen.first());
}

namespace {
std::optional<QStandardPaths::StandardLocation> locationOf(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::Desktop:
        return QStandardPaths::DesktopLocation;
    case SpecialFolder::Documents:
        return QStandardPaths::DocumentsLocation;
    case SpecialFolder::Music:
        return QStandardPaths::MusicLocation;
    case SpecialFolder::Videos:
        return QStandardPaths::MoviesLocation;
    case SpecialFolder::Pictures:
        return QStandardPaths::PicturesLocation;
    case SpecialFolder::Downloads:
        return QStandardPaths::DownloadLocation;
    case SpecialFolder::Templates:
        return QStandardPaths::TemplatesLocation;
    case SpecialFolder::PublicShare:
        return QStandardPaths::PublicShareLocation;
    case SpecialFolder::Fonts:
        return QStandardPaths::FontsLocation;
    case SpecialFolder::AppData:
    case SpecialFolder::LocalAppData:
        // AppData and LocalAppData both resolve to the same generic data location.
        return QStandardPaths::GenericDataLocation;
    case SpecialFolder::Cache:
        return QStandardPaths::GenericCacheLocation;
    case SpecialFolder::Profile:
        return QStandardPaths::HomeLocation;
    case SpecialFolder::Favorites:
    case SpecialFolder::Recent:
    case SpecialFolder::SendTo:
    case SpecialFolder::StartMenu:
    case SpecialFolder::Programs:
    case SpecialFolder::Startup:
        // These folders fall out of the switch to the nullopt below, giving an empty path.
        break;
    }
    return std::nullopt;
}
} // namespace

QString SpecialFolderPath(QWidget*, SpecialFolder folder)
{
    const std::optional<QStandardPaths::StandardLocation> location = locationOf(folder);
    // writableLocation reports the path without creating the folder.
    return location ? QStandardPaths::writableLocation(*location) : QString();
}

bool OpenWithDefaultVerb(const QString& path, QWidget*)
{
    // The name's own bytes all the way to the URL: QFileInfo and QUrl::fromLocalFile would lose a name that
    // is not UTF-8.
    if (path.isEmpty())
        return false;
    // A relative path is joined to the process's current directory, e.g. "a/../b.txt" in "/home/u"
    // becomes "/home/u/b.txt".
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
    struct stat st { };
    // stat follows symbolic links, so a link whose target is missing counts as missing.
    if (::stat(nameToBytes(absolute).constData(), &st) != 0)
        return false;
    // openUrl returns false when no application handles the URL.
    return QDesktopServices::openUrl(localFileUrl(absolute));
}

QMessageBox* createErrorBox(const QString& text)
{
    // No parent, so the box is a top-level window that nothing else owns.
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok);
    return box;
}

void ShowErrorBox(const QString& text)
{
    // The box is deleted as soon as exec returns.
    std::unique_ptr<QMessageBox> box(createErrorBox(text));
    box->exec();
}
