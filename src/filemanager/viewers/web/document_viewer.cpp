/*
 * Shows a document in a web panel, converting office files to PDF first through the converter,
 * whose results come back by signal. m_waitingFor ties each result to the request still wanted:
 * load sets it, and reattach, releaseFile and each new load clear it, so a late result for another
 * file is dropped.
 */
#include "document_viewer.h"

#include "document_converter.h"
#include "document_pages.h"
#include "ui/file_urls.h"
#include "web_panel.h"

#include <QFile>
#include <QVBoxLayout>

DocumentViewer::DocumentViewer(QWidget* parent)
    : QWidget(parent)
    , m_panel(new WebPanel(this))
    , m_converter(new DocumentConverter(this))
{
    setObjectName(QStringLiteral("documentViewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    connect(m_converter, &DocumentConverter::converted, this, &DocumentViewer::showConverted);
    connect(m_converter, &DocumentConverter::failed, this, &DocumentViewer::showFailure);
}

void DocumentViewer::showFile(const QString& path)
{
    if (path == m_panel->path())
        return;
    m_panel->setPath(path);
    load();
}

void DocumentViewer::reattach()
{
    m_waitingFor.clear();
    m_panel->recreate();
    load();
}

void DocumentViewer::releaseFile()
{
    if (m_panel->path().isEmpty())
        return;
    m_waitingFor.clear(); // a conversion still running fills the cache but shows nothing
    m_panel->recreate();
}

void DocumentViewer::load()
{
    const QString path = m_panel->path();
    m_waitingFor.clear();
    if (path.isEmpty())
        return;
    if (path.endsWith(QStringLiteral(".swf"), Qt::CaseInsensitive)) {
        m_panel->showPage(DocumentPages::cannotShow(path));
        return;
    }
    // PDFs and every other kind not converted open directly in the engine.
    if (!DocumentConverter::converts(path)) {
        m_panel->load(localFileUrl(path));
        return;
    }
    const QString cached = DocumentConverter::cachedPdfPath(path);
    // An empty cache path or a missing cache file means a conversion is needed; only then does a
    // missing converter stop here, and only then is the waiting page shown, so a cached PDF opens
    // without it.
    if (cached.isEmpty() || !QFile::exists(cached)) {
        if (m_converter->program().isEmpty()) {
            m_panel->showPage(DocumentPages::noConverter(path));
            return;
        }
        m_panel->showPage(DocumentPages::converting(path));
    }
    // Set before convert, since a cached PDF is reported through the converted signal before
    // convert returns.
    m_waitingFor = path;
    m_converter->convert(path);
}

void DocumentViewer::showConverted(const QString& path, const QString& pdfPath)
{
    if (path != m_waitingFor)
        return; // the viewer moved on, or let go of the file
    m_waitingFor.clear();
    m_panel->load(localFileUrl(pdfPath));
}

void DocumentViewer::showFailure(const QString& path, const QString& reason)
{
    if (path != m_waitingFor)
        return;
    m_waitingFor.clear();
    m_panel->showPage(DocumentPages::conversionFailed(path, reason));
}
