#include "stored_path.h"

#include "util/native_name.h"

#include <QByteArray>

namespace {
const QString kUrlPrefix = QStringLiteral("file://");

bool needsEscape(const QString& path)
{
    return hasRawBytes(path) || path.contains(u'\n') || path.contains(u'\r') || path.startsWith(kUrlPrefix);
}
} // namespace

QString pathToStored(const QString& path)
{
    if (!needsEscape(path))
        return path;
    // Letters, digits and "/" stay readable; every other byte is escaped.
    return kUrlPrefix + QString::fromLatin1(nameToBytes(path).toPercentEncoding("/"));
}

QString pathFromStored(const QString& stored)
{
    if (!stored.startsWith(kUrlPrefix))
        return stored;
    return nameFromBytes(QByteArray::fromPercentEncoding(stored.mid(kUrlPrefix.size()).toLatin1()));
}

QString pathMenuCaption(const QString& path)
{
    QString caption = printableName(path);
    caption.replace(u'&', QStringLiteral("&&"));
    return caption;
}
