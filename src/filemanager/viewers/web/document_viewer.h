#pragma once
// The document viewer: one web panel showing the office document of the preview dock. PDF files are shown by
// the engine's PDF viewer; Word, Excel and PowerPoint files (.doc, .xls, .ppt, .pps) are converted to PDF in
// the background first (a page says so meanwhile); Flash files get a page saying they cannot be shown; any
// other file is opened by the engine as it is.
#include "browser_viewer.h"

#include <QWidget>

class DocumentConverter;
class WebPanel;

class DocumentViewer : public QWidget, public BrowserViewer {
    Q_OBJECT
public:
    explicit DocumentViewer(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    // Shows path unless it is the path shown last (then nothing happens, even after releaseFile).
    void showFile(const QString& path) override;
    // A new browser showing the remembered path again.
    void reattach() override;
    // A new empty browser; the remembered path is kept.
    void releaseFile() override;

    WebPanel* panel() const { return m_panel; }
    DocumentConverter* converter() const { return m_converter; }

private:
    void load();
    void showConverted(const QString& path, const QString& pdfPath);
    void showFailure(const QString& path, const QString& reason);

    WebPanel* m_panel;
    DocumentConverter* m_converter;
    QString m_waitingFor; // the document whose conversion the panel waits for; empty when none
};
