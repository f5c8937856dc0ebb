#include "platform/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>

namespace {
// The home trash must exist before QFile::moveToTrash runs: when Qt cannot make it, it moves the
// entry into "files" under the process's current folder and still reports success.
bool homeTrashUsable()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || QDir::isRelativePath(data))
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    QDir dir;
    return dir.mkpath(trash + QStringLiteral("/files")) && dir.mkpath(trash + QStringLiteral("/info"));
}
} // namespace

bool moveEntryToTrash(const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    };
    struct stat st;
    if (!path.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("not a full path"));
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QStringLiteral("cannot move to the trash: ") + qt_error_string(errno));
    if (QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
        return fail(QStringLiteral("cannot move a dangling link to the trash"));
    if (!homeTrashUsable())
        return fail(QStringLiteral("the trash cannot be used"));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return fail(QStringLiteral("cannot move to the trash"));
    if (QDir::isRelativePath(inTrash)) {
        // Landed outside any trash: put it back and report the failure.
        QFile::rename(inTrash, path);
        return fail(QStringLiteral("the trash cannot be used"));
    }
    return true;
}
