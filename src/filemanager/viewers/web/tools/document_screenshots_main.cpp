// Renders the document viewer showing a Word document (converted by the office converter) and a PDF file to
// PNG files, for a person to look at. Usage: brindle_document_screenshots OUTPUT_FOLDER
#include "filemanager/viewers/web/document_converter.h"
#include "filemanager/viewers/web/document_viewer.h"
#include "filemanager/viewers/web/tools/engine_tool_start.h"
#include "filemanager/viewers/web/web_panel.h"
#include "ui/tools/window_shot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

// Rich text with every character outside ASCII written as \uN?, which the converter reads in any locale.
QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c.unicode() < 128)
            out += char(c.unicode());
        else
            out += "\\u" + QByteArray::number(qint16(c.unicode())) + '?';
    }
    return out;
}

QByteArray wordDocument()
{
    // One bold heading, two body paragraphs, a smaller bold subheading and two bulleted items with
    // a hanging indent (fi-300, li600, in twips); each piece of text goes through rtfText, so the
    // file stays plain ASCII.
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Noto Sans CJK SC;}}\\f0\\fs22"
           "\\pard\\sb120\\sa240\\b\\fs40 "
        + rtfText(QStringLiteral("备份计划说明")) + "\\b0\\fs22\\par\\pard\\sa160 "
        + rtfText(QStringLiteral("每天 16:00 自动把“项目”文件夹备份到网络硬盘，只复制新的和改过的文件。")) + "\\par "
        + rtfText(QStringLiteral("每周五 16:00 把“照片”文件夹打包成压缩文件，只保留最新的 5 个。")) + "\\par "
        + "\\pard\\sb240\\sa120\\b\\fs28 " + rtfText(QStringLiteral("注意事项")) + "\\b0\\fs22\\par "
        + "\\pard\\fi-300\\li600\\sa80 \\bullet\\tab " + rtfText(QStringLiteral("备份时不要关闭计算机。"))
        + "\\par \\bullet\\tab " + rtfText(QStringLiteral("目标文件夹里多出的文件不会被删除。")) + "\\par }";
}

void writePdf(const QString& path)
{
    // At a resolution of 96 the painter's units are 1/96 inch, so the coordinates below read like
    // screen pixels from the page's top-left corner.
    QPdfWriter writer(path);
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("备份记录"));
    QPainter painter(&writer);
    QFont heading(QStringLiteral("Noto Sans CJK SC"));
    heading.setPixelSize(28);
    heading.setBold(true);
    painter.setFont(heading);
    painter.drawText(QPoint(60, 90), QStringLiteral("备份记录 2026 年 12 月"));
    QFont body(QStringLiteral("Noto Sans CJK SC"));
    body.setPixelSize(16);
    painter.setFont(body);
    const QStringList rows { QStringLiteral("任务     开始时间             结果"),
        QStringLiteral("项目     2026-12-11 16:00:02   完成，复制 12 个文件"),
        QStringLiteral("照片     2026-12-11 16:00:40   完成，压缩文件 [26-12-11-1600].zip"),
        QStringLiteral("项目     2026-12-12 16:00:01   完成，复制 3 个文件") };
    // The rows start 60 units below the heading's baseline and sit 34 apart, so the four rows land
    // at y 150, 184, 218 and 252, and the rule is drawn at 286 under the last one.
    int y = 150;
    for (const QString& row : rows) {
        painter.drawText(QPoint(60, y), row);
        y += 34;
    }
    painter.fillRect(QRect(60, y, 520, 2), QColor(0x2f, 0x5d, 0x8a));
}

// Waits until the engine has drawn a white page of the document (grabbing now and then makes it draw).
bool drawn(DocumentViewer& viewer, const QString& pdf)
{
    // The first wait, up to 200 seconds, lasts until the view has loaded the expected PDF; for a
    // Word document this also covers the conversion.
    if (!QTest::qWaitFor([&] { return viewer.panel()->view()->url().toLocalFile() == pdf; }, 200000))
        return false;
    // The grab is then sampled at every fourth pixel in each direction, and more than 2000
    // near-white samples (gray above 245) counts as a drawn page. On the 696 by 480 window that is
    // 174 by 120 = 20880 samples, so about a tenth must be white.
    return QTest::qWaitFor(
        [&] {
            // Each check first waits half a second, with events running, so the engine can paint
            // between grabs.
            QTest::qWait(500);
            const QImage image = viewer.grab().toImage();
            int white = 0;
            for (int y = 0; y < image.height(); y += 4) {
                for (int x = 0; x < image.width(); x += 4)
                    white += qGray(image.pixel(x, y)) > 245;
            }
            return white > 2000;
        },
        60000);
}

} // namespace

int main(int argc, char** argv)
{
    prepareEngineTool();
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();
    // BRINDLE_HOME points into a temporary folder that goes when the tool ends, so nothing the
    // viewer stores there outlives the run.
    QTemporaryDir home;
    qputenv("BRINDLE_HOME", home.path().toLocal8Bit());
    QTemporaryDir files;
    const QString doc = files.filePath(QStringLiteral("备份计划.doc"));
    const QString pdf = files.filePath(QStringLiteral("备份记录.pdf"));
    QFile out(doc);
    // A failed open or write ends the tool with 1 before any window is shown.
    if (!out.open(QIODevice::WriteOnly) || out.write(wordDocument()) < 0)
        return 1;
    out.close();
    writePdf(pdf);

    DocumentViewer viewer;
    viewer.setWindowTitle(QStringLiteral("office 文件浏览"));
    viewer.resize(696, 480);
    viewer.show();
    viewer.showFile(doc);
    // The Word file is shown as the PDF the converter caches for it, so the wait compares the
    // view's URL against cachedPdfPath(doc), not doc.
    shots.check(drawn(viewer, DocumentConverter::cachedPdfPath(doc)));
    shots.save(&viewer, QStringLiteral("brindle_document_viewer"));
    viewer.showFile(pdf);
    // save is called whether or not the drawing was seen; check only records the result for
    // exitCode.
    shots.check(drawn(viewer, pdf));
    shots.save(&viewer, QStringLiteral("brindle_pdf_viewer"));
    return shots.exitCode();
}
