/*
 * Writes data through QSaveFile, which fills a temporary file beside path and renames it over path
 * on commit; each failed step returns QSaveFile's error text.
 */
#include "storage/atomic_save.h"

#include <QSaveFile>

std::optional<QString> saveFileAtomically(const QString& path, const QByteArray& data, FileSecrecy secrecy)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (secrecy == FileSecrecy::Private && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    if (file.write(data) != data.size() || !file.flush() || !file.commit())
        return file.errorString();
    return std::nullopt;
}
