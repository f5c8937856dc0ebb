// Renders the zip viewer, its extract dialog and the text viewer (a rich-text file) to PNG files, for a person
// to look at. Usage: brindle_zip_text_screenshots OUTPUT_FOLDER
#include "engine/zip_archive.h"
#include "filemanager/viewers/text_viewer.h"
#include "filemanager/viewers/tools/sample_files.h"
#include "filemanager/viewers/zip_extract_dialog.h"
#include "filemanager/viewers/zip_list_view.h"
#include "filemanager/viewers/zip_viewer.h"
#include "ui/dialog_font.h"
#include "ui/tools/window_shot.h"

#include <QApplication>
#include <QDir>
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
    zip.list()->selectRow(1);
    shots.shoot(&zip, QStringLiteral("zip_viewer"));

    ZipExtractDialog extract;
    extract.pathEdit()->setText(defaultExtractTarget(archive));
    shots.shoot(&extract, QStringLiteral("zip_extract_dialog"));

    const QString rtf = work.filePath(QStringLiteral("说明.rtf"));
    writeSampleFile(rtf, kSampleRtf);
    TextViewer text;
    text.showFile(rtf);
    shots.shoot(&text, QStringLiteral("text_viewer_rtf"));
    return shots.exitCode();
}
