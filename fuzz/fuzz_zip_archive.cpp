// Whatever lies under the name of an archive that a zip run extends, from any bytes: the writer either
// refuses it with an error or turns it into a whole archive that carries the run's comment and the new
// entry; the listing and the rotation's whole-archive check never crash on it.
#include "engine/zip_writer.h"
#include "fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray entryData = QByteArray("a new entry for the archive\n").repeated(20);
    static const QByteArray entryPath = QFile::encodeName(writeScratchFile(QStringLiteral("entry.txt"),
        reinterpret_cast<const uint8_t*>(entryData.constData()), static_cast<size_t>(entryData.size())));
    static const QByteArray comment = "\xb4\xcb\xce\xc4\xbc\xfe\r run comment"; // GBK bytes, as a run writes
    const QString path = writeScratchFile(QStringLiteral("data.zip"), data, size);

    const ZipListing before = readZipListing(path);
    if (isWholeZipArchive(path) != (before.ok && !before.entries.isEmpty()))
        __builtin_trap();

    ZipWriter writer;
    writer.setParallelism(0, 0);
    QString error;
    if (!writer.open(path, comment, &error)) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    if (!writer.addFile(QStringLiteral("new entry.txt"), entryPath, 1, &error))
        __builtin_trap();
    const ZipWriter::CommitResult result = writer.commit();
    if (!result.ok) // libzip may refuse to copy entries it cannot read
        return 0;
    const ZipListing after = readZipListing(path);
    if (!after.ok || after.comment != comment || !isWholeZipArchive(path))
        __builtin_trap();
    if (readZipEntry(path, QStringLiteral("new entry.txt"), 1 << 20) != entryData)
        __builtin_trap();
    return 0;
}
