#pragma once
// WebPageHost: the tabbed page area of the web viewer. From the top: the address row ("地址:" and the address
// box, shown only when asked for), the panel that shows the current page, and along the bottom the tab strip
// (one tab per page; a double click closes that page) and the progress bar of the current page.
//
// Rules kept here: a new page's tab reads "空白         " until the page has a title; a tab reads
// "<progress>%-<title>" while its page loads and the title alone at 100 %; a page's request for a new window
// opens a background tab; closing a page makes the tab before it current (the first one when it was first)
// and closing the last one opens a new blank page.
#include "web_page.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class AddressCombo;
class QProgressBar;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class TabStrip;

class WebPageHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxAddressLength = 260;
    static const QString kBlankTabText; // "空白" and nine spaces

    // Pages are made in profile, which must outlive the host. typedUrlsPath names the typed-address list
    // (read once here, added to on every address typed and opened).
    WebPageHost(QWebEngineProfile* profile, const QString& typedUrlsPath, QWidget* parent = nullptr);
    ~WebPageHost() override;

    int pageCount() const { return int(m_pages.size()); }
    const WebPage& page(int index) const { return m_pages.at(index); }
    // The index of the current page; -1 when there is none.
    int currentIndex() const;
    // The current page's view; null when there is none.
    QWebEngineView* currentView() const { return m_current; }
    int indexOf(const QWebEngineView* view) const;

    TabStrip* tabStrip() const { return m_tabs; }
    AddressCombo* addressCombo() const { return m_address; }
    QProgressBar* progressBar() const { return m_progress; }
    QWidget* pagePanel() const { return m_panel; }

    // Appends a page with a blank tab and makes it current; returns its index.
    int newPage();
    // Appends a page without selecting its tab (a page's pop-up); null while all pages are being closed.
    QWebEnginePage* newBackgroundPage();
    void makeCurrent(int index);
    // Opens a typed text in the current page: the engine's reading of the text as an address (at most
    // 260 characters). Nothing happens for blank text or when there is no current page.
    void navigate(const QString& text);
    void navigateTo(const QUrl& url);
    // A new page, made current, opening url.
    void openInNewPage(const QUrl& url);
    // Closes page index (out of range does nothing); see the rules above.
    void closePage(int index);
    void closeCurrentPage();
    // Closes every page and opens none.
    void closeAllPages();

    bool isAddressRowShown() const { return m_addressRowShown; }
    void setAddressRowShown(bool shown);

    // The head of the address list, followed by the typed addresses.
    void setContactAddress(const QString& address);
    QStringList typedUrls() const { return m_typedUrls; }
    void clearTypedUrls();

    // What a page reports, handled for the page of view (public so that a test can drive the rules).
    void pageProgressChanged(QWebEngineView* view, int progress, int maximum);
    void pageTitleChanged(QWebEngineView* view, const QString& title);
    void pageNavigationStarting(QWebEngineView* view, const QUrl& url);
    // The page closed itself (window.close()).
    void pageQuit(QWebEngineView* view);

signals:
    // A page was made current.
    void currentPageChanged(int index);
    // The current page started for a new address.
    void currentAddressChanged(const QString& address);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWebEngineView* createView();
    void removePage(int index);
    void afterRemoval(int removedIndex);
    void tabSelected(int index);
    void addressOpenRequested(const QString& text, bool typed);
    void refreshTab(int index);
    void refreshAddressList();
    void layOut();

    QWebEngineProfile* m_profile;
    QString m_typedUrlsPath;
    QStringList m_typedUrls;
    QString m_contactAddress;
    AddressCombo* m_address;
    QWidget* m_panel;
    TabStrip* m_tabs;
    QProgressBar* m_progress;
    QList<WebPage> m_pages;
    QWebEngineView* m_current = nullptr;
    bool m_closingAll = false;
    bool m_addressRowShown = true;
};
