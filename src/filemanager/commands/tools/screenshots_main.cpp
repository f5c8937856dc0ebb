// Renders the file commands' windows to PNG files, for a person to look at: the progress of a copy, the
// overwrite question, the problem list and the properties of a file and of a folder.
// Usage: brindle_commands_screenshots OUTPUT_FOLDER
#include "filemanager/commands/properties_dialog.h"
#include "filemanager/commands/transfer_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {
QDir g_output;

void save(QWidget* window, const QString& name)
{
    window->show();
    QApplication::processEvents();
    const QString path = g_output.filePath(name + QStringLiteral(".png"));
    if (!window->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

// Grabs the progress window and the question while the worker waits for the answer, then skips.
class GrabbingQuestion : public OverwriteQuestion {
public:
    QWidget* context = nullptr;
    OverwriteAnswer askOverwrite(const QString& source, const QString& target) override
    {
        QMetaObject::invokeMethod(
            context,
            [&] {
                QTest::qWait(250); // the progress window's next refresh
                save(context, QStringLiteral("brindle_copy_progress"));
                OverwriteQuestionBox box(source, target, context);
                save(&box, QStringLiteral("brindle_overwrite_question"));
            },
            Qt::BlockingQueuedConnection);
        return OverwriteAnswer::Skip;
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_output = QDir(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("照片"));
    const QString dst = dir.filePath(QStringLiteral("备份"));
    for (int i = 0; i < 40; ++i)
        write(src + QStringLiteral("/IMG_%1.jpg").arg(1000 + i), QByteArray(300 * 1024, 'x'));
    const QString notes = dir.filePath(QStringLiteral("说明.txt"));
    write(notes, "new notes");
    write(dst + QStringLiteral("/说明.txt"), "older notes");

    GrabbingQuestion question;
    TransferJob job({ src, notes }, dst, false, &question);
    TransferProgressDialog progress(&job);
    question.context = &progress;
    progress.show();
    bool finished = false;
    QObject::connect(&job, &TransferJob::finished, [&] { finished = true; });
    job.start();
    QTest::qWaitFor([&] { return finished; }, 30000); // the question is answered inside this wait
    job.wait();

    ProblemListBox problems(QStringLiteral("复制时有些项目出错："),
        { { dst + QStringLiteral("/照片/IMG_1001.jpg"), QStringLiteral("无法写入：No space left on device") },
            { src + QStringLiteral("/private"), QStringLiteral("无法打开目录：Permission denied") } });
    save(&problems, QStringLiteral("brindle_copy_problems"));

    PropertiesDialog file(src + QStringLiteral("/IMG_1000.jpg"));
    save(&file, QStringLiteral("brindle_properties_file"));
    PropertiesDialog folder(src);
    QTest::qWaitFor([&] { return !folder.isCounting(); }, 20000);
    QApplication::processEvents();
    save(&folder, QStringLiteral("brindle_properties_folder"));
    return 0;
}
