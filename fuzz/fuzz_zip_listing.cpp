// Any bytes as an archive the zip viewer opens: listing never crashes and keeps every name's bytes, and
// extracting everything never writes outside the target folder nor makes a link.
#include "engine/zip_archive.h"
#include "fuzz_support.h"
#include "util/native_name.h"

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

namespace {

int removeOne(const char* path, const struct stat*, int, FTW*)
{
    return std::remove(path);
}

// The names in a folder, by their bytes.
QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int checkNoLink(const char*, const struct stat* st, int, FTW*)
{
    if (S_ISLNK(st->st_mode))
        __builtin_trap();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeScratchFile(QStringLiteral("data.zip"), data, size);
    const QByteArray folder = nameToBytes(path.left(path.lastIndexOf(u'/')));
    const QByteArray target = folder + "/target";
    ::nftw(target.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);

    const ZipArchiveListing listing = listZipArchive(path);
    if (!listing.ok) {
        if (listing.error.isEmpty())
            __builtin_trap();
        return 0;
    }
    quint64 total = 0;
    for (const ZipArchiveEntry& entry : listing.entries) {
        if (nameToBytes(entry.name) != entry.rawName)
            __builtin_trap();
        if (!entry.rawName.isEmpty() && entry.displayName.isEmpty())
            __builtin_trap();
        total += entry.size;
    }
    if (total > 16 * 1024 * 1024)
        return 0; // large archives make the run slow without reaching more code
    ::mkdir(target.constData(), 0700);
    extractZipEntries(path, {}, nameFromBytes(target));
    if (namesIn(folder) != QList<QByteArray> { "data.zip", "target" })
        __builtin_trap();
    ::nftw(target.constData(), checkNoLink, 16, FTW_PHYS);
    return 0;
}
