/*
 * Copies a damaged data file aside under a time-stamped name before it is replaced: it reads the
 * file whole, finds a free name or a copy with the same bytes, and writes an owner-only copy
 * atomically.
 */
#include "storage/damaged_copy.h"

#include "storage/atomic_save.h"

#include <QFile>
#include <QFileInfo>

QString damagedCopyName(const QString& path, const QDateTime& time)
{
    return path + QStringLiteral(".damaged-") + time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

DamagedCopy keepDamagedCopy(const QString& path, const QDateTime& now)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return { {}, QStringLiteral("%1: %2").arg(path, source.errorString()) };
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return { {}, QStringLiteral("%1: %2").arg(path, source.errorString()) };

    const QString base = damagedCopyName(path, now);
    QString copy = base;
    // exists() follows links, so a dangling link also counts as taken; e.g. when the base name
    // exists with other bytes, the name with "-2" is tried next.
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n) {
        QFile existing(copy);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return { copy, {} };
        copy = base + QStringLiteral("-%1").arg(n);
    }
    if (const auto error = saveFileAtomically(copy, bytes, FileSecrecy::Private))
        return { {}, QStringLiteral("%1: %2").arg(copy, *error) };
    return { copy, {} };
}
