// Renders the zip viewer, its extract dialog, the question for a file already there, and the text viewer (a rich-text
// file) to PNG files, for a person to look at. Usage: brindle_zip_text_screenshots OUTPUT_FOLDER
#include "engine/zip_archive.h"
#include "filemanager/commands/transfer_dialog.h"
#include "filemanager/viewers/text_viewer.h"
#include "filemanager/viewers/tools/sample_files.h"
#include "filemanager/viewers/zip_extract_dialog.h"
#include "filemanager/viewers/zip_list_view.h"
#include "filemanager/viewers/zip_viewer.h"
#include "ui/dialog_font.h"
#include "ui/tools/window_shot.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("项目"));
    const QString archive = work.filePath(QStringLiteral("项目备份.zip"));
    writeSampleArchive(source, archive);

    ZipViewer zip;
    zip.showFile(archive);
    while (zip.list()->isListing()) // read on a thread of its own
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    zip.list()->selectRow(1);
    shots.shoot(&zip, QStringLiteral("zip_viewer"));

    ZipExtractDialog extract;
    extract.pathEdit()->setText(defaultExtractTarget(archive));
    shots.shoot(&extract, QStringLiteral("zip_extract_dialog"));

    // The question an extraction asks for a file already in the target: the archive unpacked once, its
    // notes edited since, then unpacked again.
    const QString target = work.filePath(QStringLiteral("解压"));
    QDir().mkpath(target);
    extractZipEntries(archive, {}, target);
    writeSampleFile(target + QStringLiteral("/项目/说明.txt"), "已经改过的说明\n");
    extractZipEntries(archive, {}, target, [&](const QString& extracted, const QString& existing) {
        if (!existing.endsWith(QStringLiteral("/说明.txt")))
            return ZipReplaceAnswer::Keep;
        OverwriteQuestionBox question(extracted, existing);
        shots.shoot(&question, QStringLiteral("zip_extract_overwrite_question"));
        return ZipReplaceAnswer::Stop;
    });

    const QString rtf = work.filePath(QStringLiteral("说明.rtf"));
    writeSampleFile(rtf, kSampleRtf);
    TextViewer text;
    QEventLoop shown; // the file is read in the background
    QObject::connect(&text, &TextViewer::loaded, &shown, &QEventLoop::quit);
    text.showFile(rtf);
    shown.exec();
    shots.shoot(&text, QStringLiteral("text_viewer_rtf"));
    return shots.exitCode();
}
