// Renders the zip viewer, its extract dialog and the text viewer (a rich-text file) to PNG files, for a person
// to look at. Usage: brindle_zip_text_screenshots OUTPUT_FOLDER
#include "engine/zip_archive.h"
#include "filemanager/viewers/text_viewer.h"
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

namespace {

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

const char kSampleRtf[] = R"({\rtf1\ansi\ansicpg936\deff0{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}
{\colortbl ;\red192\green0\blue0;\red0\green96\blue160;}
\uc1\pard\qc\b\fs36 \'b1\'b8\'b7\'dd\'cb\'b5\'c3\'f7\b0\par
\pard\fs22 \'c3\'bf\'cc\'ec 16:00 \'d7\'d4\'b6\'af\'b1\'b8\'b7\'dd\'a3\'ac\'b1\'a3\'c1\'f4\'d7\'ee\'d0\'c2\'b5\'c4 \b 5\b0  \'b8\'f6\'d1\'b9\'cb\'f5\'ce\'c4\'bc\'fe\'a1\'a3\par
\cf1\b \'d7\'a2\'d2\'e2\'a3\'ba\b0\cf0  \'c4\'bf\'b1\'ea\'ce\'c4\'bc\'fe\'bc\'d0\'d6\'d0\'b6\'e0\'b3\'f6\'b5\'c4\'ce\'c4\'bc\'fe\'b2\'bb\'bb\'e1\'b1\'bb\'c9\'be\'b3\'fd\'a1\'a3\par
\i Unicode: \u25991?\u20214?\'a1\'a2\u27983?\u35272?\i0 , \ul underlined\ulnone , \cf2 blue\cf0 .\par
}
)";

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("项目"));
    write(source + QStringLiteral("/说明.txt"), QByteArray("本文件说明备份的用法。\n").repeated(40));
    write(source + QStringLiteral("/docs/用户手册.html"), QByteArray("<p>手册</p>\n").repeated(300));
    write(source + QStringLiteral("/docs/更新记录.txt"), QByteArray("1.5.2 修正\n").repeated(120));
    write(source + QStringLiteral("/images/logo.png"), QByteArray(2048, '\x7f'));
    write(source + QStringLiteral("/src/main.cpp"), QByteArray("int main() { return 0; }\n").repeated(64));
    const QString archive = work.filePath(QStringLiteral("项目备份.zip"));
    QList<ZipItemFailure> failures;
    addToZipArchive(archive, zipAdditionsForPath(source, QStringLiteral("项目"), &failures));

    ZipViewer zip;
    zip.showFile(archive);
    zip.list()->selectRow(1);
    shots.shoot(&zip, QStringLiteral("zip_viewer"));

    ZipExtractDialog extract;
    extract.pathEdit()->setText(defaultExtractTarget(archive));
    shots.shoot(&extract, QStringLiteral("zip_extract_dialog"));

    const QString rtf = work.filePath(QStringLiteral("说明.rtf"));
    write(rtf, kSampleRtf);
    TextViewer text;
    text.showFile(rtf);
    shots.shoot(&text, QStringLiteral("text_viewer_rtf"));
    return shots.exitCode();
}
