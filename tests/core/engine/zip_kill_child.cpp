// A zip run in a process of its own, for the test that kills a run half-way: packs SOURCE into a stamped
// archive beside ARCHIVE (keeping two) at the strongest level, so that a large source takes a while.
#include "engine/zip_backup.h"
#include "util/native_name.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    ZipBackup zip;
    zip.setKeepCount(2);
    zip.setCompressLevel(3);
    return zip.MakeArchive(nameFromBytes(argv[2]), nameFromBytes(argv[1])) == 0 ? 0 : 1;
}
