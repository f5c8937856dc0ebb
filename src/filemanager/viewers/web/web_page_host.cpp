/*
 * Keeps the web viewer's tabs: m_pages and the tab strip stay aligned index for index, and each
 * entry has one QWebEngineView in the panel, with only the current one shown. Page signals are
 * routed back by looking up their view, so a signal from a view already removed is ignored. The
 * address box lists the contact address first, then the typed addresses read from disk. Closing
 * one page always leaves at least one, and layOut places the tab strip, progress bar, panel and
 * optional address row by hand on each resize.
 */
#include "web_page_host.h"

#include "address_combo.h"
#include "hosted_page.h"
#include "typed_urls.h"
#include "ui/tab_strip.h"

#include <QPainter>
#include <QProgressBar>
#include <QWebEngineSettings>
#include <QWebEngineView>

const QString WebPageHost::kBlankTabText = QStringLiteral("空白         ");

namespace {
QString tabText(const WebPage& page)
{
    // Below 100 the tab reads like "42%-Title"; at 100 only the title shows.
    if (page.progress >= 100)
        return page.title;
    return QStringLiteral("%1%-%2").arg(page.progress).arg(page.title);
}
} // namespace

WebPageHost::WebPageHost(QWebEngineProfile* profile, const QString& typedUrlsPath, QWidget* parent)
    : QWidget(parent)
    , m_profile(profile)
    , m_typedUrlsPath(typedUrlsPath)
    , m_typedUrls(TypedUrls::read(typedUrlsPath))
    , m_address(new AddressCombo(this))
    , m_panel(new QWidget(this))
    , m_tabs(new TabStrip(this))
    , m_progress(new QProgressBar(this))
{
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    // Fills the address list at once; the contact address is still empty here.
    refreshAddressList();
    connect(m_tabs, &QTabBar::currentChanged, this, &WebPageHost::tabSelected);
    connect(m_tabs, &TabStrip::tabDoubleClicked, this, &WebPageHost::closePage);
    connect(m_address, &AddressCombo::openRequested, this, &WebPageHost::addressOpenRequested);
    layOut();
}

WebPageHost::~WebPageHost()
{
    // The views go before the profile their pages belong to, whatever the owner does next.
    closeAllPages();
}

int WebPageHost::currentIndex() const
{
    return indexOf(m_current);
}

int WebPageHost::indexOf(const QWebEngineView* view) const
{
    if (!view)
        return -1;
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].view == view)
            return i;
    }
    return -1;
}

QWebEngineView* WebPageHost::createView()
{
    auto* view = new QWebEngineView(m_panel);
    view->setFocusPolicy(Qt::StrongFocus);
    // The page's window factory is newBackgroundPage, so a link or script opening a window gets a
    // hidden new tab. The view is the page's parent, so deleting the view deletes the page too.
    auto* page = new HostedPage(
        m_profile, [this] { return newBackgroundPage(); }, view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    view->setPage(page);
    view->setGeometry(m_panel->rect());
    // Progress already arrives in percent, hence the maximum of 100. Each lambda captures the
    // view, not an index, because indexes shift when tabs close.
    connect(page, &QWebEnginePage::loadProgress, this, [this, view](int p) { pageProgressChanged(view, p, 100); });
    connect(page, &QWebEnginePage::titleChanged, this, [this, view](const QString& t) { pageTitleChanged(view, t); });
    connect(page, &HostedPage::navigationStarting, this,
        [this, view](const QUrl& url) { pageNavigationStarting(view, url); });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this, view] { pageQuit(view); });
    // The page is appended before its tab exists; callers add the tab right after, which keeps
    // both lists aligned.
    m_pages.append(WebPage { view, 0, QString(), QString() });
    return view;
}

int WebPageHost::newPage()
{
    QWebEngineView* view = createView();
    view->show();
    // createView has already appended the page, which matters because addTab may select the first
    // tab and run tabSelected at once.
    const int index = m_tabs->addTab(kBlankTabText);
    // The first tab is selected by addTab itself, which has made its page current already.
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    return index;
}

QWebEnginePage* WebPageHost::newBackgroundPage()
{
    // While closeAllPages deletes views, a window request gets no new tab and the engine is
    // refused.
    if (m_closingAll)
        return nullptr;
    QWebEngineView* view = createView();
    view->hide();
    // The new tab's view stays hidden and the current tab is kept; it shows once the tab is
    // selected.
    m_tabs->addTab(kBlankTabText);
    return view->page();
}

void WebPageHost::makeCurrent(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    QWebEngineView* view = m_pages[index].view;
    m_current = view;
    // The box shows the address the page's last navigation started for, empty for a new page.
    m_address->setEditText(m_pages[index].address);
    view->setGeometry(m_panel->rect());
    // Every other view is hidden, so only one draws in the panel.
    for (const WebPage& other : std::as_const(m_pages)) {
        if (other.view != view)
            other.view->hide();
    }
    view->raise();
    view->show();
    view->setFocus();
    emit currentPageChanged(index);
}

void WebPageHost::tabSelected(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    // An entry with no view is dropped instead of shown.
    if (!m_pages[index].view) {
        removePage(index);
        return;
    }
    makeCurrent(index);
    m_progress->setValue(m_pages[index].progress);
}

void WebPageHost::navigate(const QString& text)
{
    // The input is trimmed and cut to kMaxAddressLength before QUrl::fromUserInput turns text such
    // as "example.org" into a full URL.
    const QString cut = text.trimmed().left(kMaxAddressLength);
    if (cut.isEmpty())
        return;
    navigateTo(QUrl::fromUserInput(cut));
}

void WebPageHost::navigateTo(const QUrl& url)
{
    // With no current page or an invalid URL nothing loads.
    if (indexOf(m_current) < 0 || !url.isValid())
        return;
    m_current->load(url);
}

void WebPageHost::openInNewPage(const QUrl& url)
{
    // newPage makes the new tab current, so the load goes to it.
    newPage();
    navigateTo(url);
}

void WebPageHost::removePage(int index)
{
    QWebEngineView* view = m_pages[index].view;
    if (view == m_current)
        m_current = nullptr;
    m_pages.removeAt(index);
    if (view) {
        view->hide();
        // The page may be the one whose signal brought us here: it goes once that has returned.
        view->deleteLater();
    }
    // The strip's signals are blocked, so removing the tab selects no page before the lists match
    // again; afterRemoval picks the next one.
    const QSignalBlocker block(m_tabs);
    m_tabs->removeTab(index);
}

void WebPageHost::afterRemoval(int removedIndex)
{
    if (m_pages.isEmpty()) {
        newPage();
        return;
    }
    // The tab left of the removed one becomes current, or the first when the first was removed:
    // closing 3 of 5 selects 2, and closing 0 selects the new 0.
    const int next = removedIndex > 0 ? removedIndex - 1 : 0;
    // If the strip already shows that index no currentChanged will come, so tabSelected is called
    // directly to make its page current.
    if (m_tabs->currentIndex() == next)
        tabSelected(next);
    else
        m_tabs->setCurrentIndex(next);
}

void WebPageHost::closePage(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    removePage(index);
    afterRemoval(index);
}

void WebPageHost::closeCurrentPage()
{
    // With no current page but pages left, nothing is closed.
    const int index = currentIndex();
    if (index >= 0)
        closePage(index);
    else if (m_pages.isEmpty())
        newPage();
}

void WebPageHost::closeAllPages()
{
    m_closingAll = true;
    // The list is copied and cleared before deleting, so any signal a view sends while it is
    // deleted finds no index and does nothing.
    const QList<WebPage> pages = m_pages;
    m_pages.clear();
    m_current = nullptr;
    for (const WebPage& page : pages)
        delete page.view;
    m_closingAll = false;
    const QSignalBlocker block(m_tabs);
    // Tabs go from the end with signals blocked, so tabSelected never runs for a removed page.
    while (m_tabs->count() > 0)
        m_tabs->removeTab(m_tabs->count() - 1);
    m_progress->setValue(0);
}

void WebPageHost::pageQuit(QWebEngineView* view)
{
    const int index = indexOf(view);
    if (index < 0)
        return;
    removePage(index);
    afterRemoval(index);
}

void WebPageHost::pageProgressChanged(QWebEngineView* view, int progress, int maximum)
{
    const int index = indexOf(view);
    if (index < 0)
        return;
    // A zero maximum counts as finished; otherwise the ratio is clamped, e.g. 150 of 100 shows
    // 100.
    const int percent = maximum == 0 ? 100 : std::clamp(progress * 100 / maximum, 0, 100);
    m_pages[index].progress = quint16(percent);
    refreshTab(index);
    if (view == m_current)
        m_progress->setValue(percent);
}

void WebPageHost::pageTitleChanged(QWebEngineView* view, const QString& title)
{
    const int index = indexOf(view);
    if (index < 0)
        return;
    m_pages[index].title = title;
    refreshTab(index);
}

void WebPageHost::pageNavigationStarting(QWebEngineView* view, const QUrl& url)
{
    const int index = indexOf(view);
    if (index < 0)
        return;
    // Stored for every page, so switching tabs shows its address; only the current page updates
    // the box and tells listeners.
    m_pages[index].address = url.toString();
    if (view == m_current) {
        m_address->setEditText(m_pages[index].address);
        emit currentAddressChanged(m_pages[index].address);
    }
}

void WebPageHost::refreshTab(int index)
{
    m_tabs->setTabText(index, tabText(m_pages[index]));
}

void WebPageHost::addressOpenRequested(const QString& text, bool typed)
{
    // Only typed, non-blank text is recorded, cut to the same length navigate uses. A failed write
    // is only logged, and the list is then reread from disk, which also brings in addresses other
    // viewers have added.
    if (typed && !text.trimmed().isEmpty()) {
        // The list on disk is the one other viewers read; ours follows it so the new address is offered too.
        if (const auto error = TypedUrls::add(m_typedUrlsPath, text.trimmed().left(kMaxAddressLength)))
            qWarning("brindle: the typed address was not recorded in %s: %s", qPrintable(m_typedUrlsPath),
                qPrintable(*error));
        m_typedUrls = TypedUrls::read(m_typedUrlsPath);
        refreshAddressList();
    }
    navigate(text);
}

void WebPageHost::setContactAddress(const QString& address)
{
    m_contactAddress = address;
    refreshAddressList();
}

void WebPageHost::clearTypedUrls()
{
    // The write's error is not reported, and the list in memory is emptied either way.
    TypedUrls::clear(m_typedUrlsPath);
    m_typedUrls.clear();
    refreshAddressList();
}

void WebPageHost::refreshAddressList()
{
    QStringList entries;
    // The contact address, when set, heads the list ahead of the typed addresses.
    if (!m_contactAddress.isEmpty())
        entries.append(m_contactAddress);
    entries += m_typedUrls;
    m_address->setFullList(entries);
}

void WebPageHost::setAddressRowShown(bool shown)
{
    // Nothing is laid out again when the state does not change.
    if (m_addressRowShown == shown)
        return;
    m_addressRowShown = shown;
    layOut();
    update();
}

void WebPageHost::layOut()
{
    const int w = width();
    const int h = height();
    // The tab strip fills the bottom 26 pixels and leaves the right 126 for the 80-wide progress
    // bar; with the address row the panel starts 26 down and loses another 26 of height. On a 600
    // by 400 host: tabs 474 wide at y 374, panel 598 by 348 at y 26. std::max keeps sizes at zero
    // for a tiny host.
    m_tabs->setGeometry(2, h - 26, std::max(0, w - 126), 24);
    m_progress->setGeometry(w - 86, h - 22, 80, 16);
    if (m_addressRowShown) {
        m_panel->setGeometry(0, 26, std::max(0, w - 2), std::max(0, h - 52));
        m_address->setGeometry(80, 2, std::max(0, w - 120), 22);
        m_address->show();
    } else {
        m_panel->setGeometry(0, 0, std::max(0, w - 2), std::max(0, h - 26));
        m_address->hide();
    }
    // Every view is sized to the panel, hidden ones too, so switching shows it at the right size.
    for (const WebPage& page : std::as_const(m_pages)) {
        if (page.view)
            page.view->setGeometry(m_panel->rect());
    }
}

void WebPageHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void WebPageHost::paintEvent(QPaintEvent*)
{
    // The "地址:" label is painted rather than being a widget, and only while the address row shows;
    // it sits left of the box, which starts at x 80.
    if (!m_addressRowShown)
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.drawText(QPoint(20, 5 + painter.fontMetrics().ascent()), QStringLiteral("地址:"));
}
