#pragma once
// HostedPage: the engine page of one tab. It reports the start of every main-frame navigation and hands
// requests for new windows to a callback, which gives the page of a new background tab (or refuses).
// Documents from local files are shown without running their scripts.
#include <QWebEnginePage>
#include <functional>

class HostedPage : public QWebEnginePage {
    Q_OBJECT
public:
    using WindowFactory = std::function<QWebEnginePage*()>;

    HostedPage(QWebEngineProfile* profile, WindowFactory factory, QObject* parent = nullptr);

    // A page loaded from the local disk; such pages run without scripts.
    static bool isLocalDocument(const QUrl& url);

signals:
    // A navigation of the main frame is about to start for url.
    void navigationStarting(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    WindowFactory m_factory;
};
