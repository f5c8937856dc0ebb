#include "hosted_page.h"

#include <QWebEngineSettings>

bool HostedPage::isLocalDocument(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

HostedPage::HostedPage(QWebEngineProfile* profile, WindowFactory factory, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_factory(std::move(factory))
{
}

bool HostedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame) {
        // A page opened from a local file may come from anywhere, and the engine lets local pages read the
        // other files on the disk (it must, for their pictures and frames): its scripts do not run.
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !isLocalDocument(url));
        emit navigationStarting(url);
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* HostedPage::createWindow(WebWindowType)
{
    return m_factory ? m_factory() : nullptr;
}
