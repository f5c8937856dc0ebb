/*
 * Wraps one QWebEngineView in a margin-free layout and remembers the last address it was sent.
 * createView adds the view and announces it through viewCreated, both at construction and after
 * recreate, so listeners must connect to each new view. navigate records the address before
 * loading, and Home later replays it.
 */
#include "web_panel.h"

#include "ui/file_urls.h"

#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

WebPanel::WebPanel(QWidget* parent)
    : QWidget(parent)
{
    // The layout must exist before createView, which adds the view through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    createView();
}

void WebPanel::createView()
{
    m_view = new QWebEngineView(this);
    m_view->setFocusPolicy(Qt::StrongFocus); // reachable by Tab
    QWebEngineSettings* settings = m_view->settings();
    // PDF files are shown by the engine's own viewer.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    layout()->addWidget(m_view);
    emit viewCreated(m_view);
}

void WebPanel::load(const QUrl& url)
{
    m_view->load(url);
}

void WebPanel::showPage(const QString& html)
{
    m_view->setHtml(html);
}

void WebPanel::recreate()
{
    // The old browser is gone at once, so the engine closes what it had open.
    layout()->removeWidget(m_view);
    delete m_view;
    createView();
}

void WebPanel::runCommand(Command command)
{
    switch (command) {
    case Command::Home:
        if (!m_path.isEmpty())
            navigate(m_path);
        break;
    case Command::Back:
        m_view->back();
        break;
    case Command::Forward:
        m_view->forward();
        break;
    case Command::Stop:
        m_view->stop();
        break;
    case Command::Refresh:
        m_view->reload();
        break;
    }
}

void WebPanel::navigate(const QString& address)
{
    m_path = address;
    // A leading slash marks a local full path, loaded as a file URL. Other text is cut to 260
    // characters and read by the engine as typed input.
    if (address.startsWith(QLatin1Char('/')))
        load(localFileUrl(address));
    else
        load(QUrl::fromUserInput(address.left(260)));
}
