/*
 * Reads and rewrites the typed-address file, one GBK line per address. add and clear hold the data
 * files' lock over their work and replace the file in one step.
 */
#include "typed_urls.h"

#include "storage/atomic_save.h"
#include "storage/data_folder.h"
#include "storage/data_lock.h"
#include "util/gbk.h"

#include <QFile>

namespace {
QByteArray joinLines(const QStringList& lines)
{
    QByteArray data;
    for (const QString& line : lines)
        data += toGbk(line) + "\n";
    return data;
}
} // namespace

// Lines may end in "\n" or "\r\n"; each is decoded from GBK and trimmed, and blank ones are
// dropped. Reading stops once kMaxCount addresses are collected, so later lines are ignored. A
// missing or unreadable file gives an empty list.
QStringList TypedUrls::read(const QString& path)
{
    QFile file(path);
    QStringList list;
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = fromGbk(line).trimmed();
        if (text.isEmpty())
            continue;
        list.append(text);
        if (list.size() == kMaxCount)
            break;
    }
    return list;
}

std::optional<QString> TypedUrls::add(const QString& path, const QString& address)
{
    const QString text = address.trimmed();
    // A line break inside the address would split it into two entries on disk, so such text is
    // refused without touching the file.
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return std::nullopt;
    // Held across the read and the save, so two viewers adding at once do not lose each other's
    // address.
    DataFileLock lock(folderOfFile(path));
    QStringList list = read(path);
    // Removing first moves an existing copy to the front instead of listing it twice.
    list.removeAll(text);
    list.prepend(text);
    while (list.size() > kMaxCount)
        list.removeLast();
    return saveFileAtomically(path, joinLines(list));
}

std::optional<QString> TypedUrls::clear(const QString& path)
{
    DataFileLock lock(folderOfFile(path));
    return saveFileAtomically(path, QByteArray());
}

QString TypedUrls::defaultPath()
{
    return dataFilePath(QString::fromLatin1(kFileName));
}
