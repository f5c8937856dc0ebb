#pragma once
// Shared by the fuzz targets that read real files: one scratch file per target, rewritten with each input.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

// Writes the input to the target's scratch file (memory-backed where /dev/shm exists) and returns its path.
inline QString writeScratchFile(const QString& name, const uint8_t* data, size_t size)
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/brindle-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/brindle-fuzz-XXXXXX"));
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}
