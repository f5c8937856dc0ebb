// Pastes every entry of a folder into another through TransferJob, as the window's paste does, and
// answers the overwrite question with "全部覆盖" (overwrite all). Timed by bench/paste/paste.sh.
//   paste_driver SOURCE_FOLDER TARGET_FOLDER
// Exits 0 only when the paste completed without a problem.
#include "filemanager/commands/transfer_job.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {
class OverwriteEverything : public OverwriteQuestion {
public:
    OverwriteAnswer askOverwrite(const QString&, const QString&) override
    {
        ++asked;
        return OverwriteAnswer::OverwriteAll;
    }
    int asked = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: paste_driver SOURCE_FOLDER TARGET_FOLDER\n");
        return 2;
    }
    const QDir source(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    const QString target = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QStringList paths;
    for (const QString& name : source.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        paths.append(source.filePath(name));
    OverwriteEverything question;
    TransferJob job(paths, target, false, &question);
    const TransferResult result = job.run();
    for (const ItemProblem& p : result.problems)
        std::fprintf(stderr, "%s\n", qPrintable(p.line()));
    if (question.asked > 1) {
        std::fprintf(stderr, "asked %d times after overwrite all\n", question.asked);
        return 1;
    }
    return result.ok() ? 0 : 1;
}
