// Packs a folder the way a zip backup task does, for timing against `zip -r`:
//   zip_driver SOURCE ARCHIVE [LEVEL]
// LEVEL is the task's compression level (1 low, 2 medium, 3 high); the archive name is used as given.
#include "engine/zip_backup.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {
class CountingSink : public ProgressSink {
public:
    void post(ProgressEvent event) override
    {
        if (event.code == BackupCode::ZipFileAdded)
            ++added;
        else if (event.code == BackupCode::ZipFailed)
            ++failed;
    }
    int added = 0;
    int failed = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: zip_driver SOURCE ARCHIVE [LEVEL]\n");
        return 2;
    }
    CountingSink sink;
    ZipBackup zip;
    zip.setSink(&sink);
    zip.setKeepCount(0);
    zip.setCompressLevel(static_cast<qint16>(args.size() > 3 ? args[3].toInt() : 2));
    const qint32 result = zip.MakeArchive(args[2], args[1]);
    if (result != 0 || sink.failed != 0) {
        std::fprintf(stderr, "zip_driver: %d failures\n", sink.failed);
        return 1;
    }
    return sink.added > 0 ? 0 : 1;
}
