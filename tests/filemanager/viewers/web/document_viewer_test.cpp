#include "document_viewer.h"
#include "web_panel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// A one-page PDF with a large black block, so a rendered page has plenty of dark pixels.
void writePdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(40, 40, 400, 300), Qt::black);
    painter.setFont(QFont(QStringLiteral("sans"), 40));
    painter.drawText(QPoint(40, 420), QStringLiteral("PDF page"));
}

// A page that shows the document: many nearly black and many nearly white pixels.
bool showsPage(const QImage& image)
{
    int dark = 0;
    int light = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const int gray = qGray(image.pixel(x, y));
            dark += gray < 20;
            light += gray > 235;
        }
    }
    return dark > 2000 && light > 2000;
}

} // namespace

TEST(DocumentViewer, PdfRenders)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    writePdf(pdf);
    DocumentViewer viewer;
    viewer.resize(696, 480);
    viewer.show();
    viewer.showFile(pdf);
    bool rendered = false;
    for (int i = 0; i < 300 && !rendered; ++i) {
        QTest::qWait(100);
        const QImage shot = viewer.grab().toImage();
        rendered = showsPage(shot);
        if (i % 20 == 0)
            shot.save(QStringLiteral("/tmp/docv_probe.png"));
    }
    viewer.grab().save(QStringLiteral("/tmp/docv_probe.png"));
    EXPECT_TRUE(rendered);
}
