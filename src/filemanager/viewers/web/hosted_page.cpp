#include "hosted_page.h"

HostedPage::HostedPage(QWebEngineProfile* profile, WindowFactory factory, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_factory(std::move(factory))
{
}

bool HostedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame)
        emit navigationStarting(url);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* HostedPage::createWindow(WebWindowType)
{
    return m_factory ? m_factory() : nullptr;
}
