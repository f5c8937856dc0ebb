// The tab rules of the web viewer's page host on real engine pages: pop-ups, closing, tab texts, and the
// address box's filter, arming and typed-address list.
#include "filemanager/viewers/web/address_combo.h"
#include "filemanager/viewers/web/typed_urls.h"
#include "filemanager/viewers/web/web_page_host.h"
#include "storage/data_folder.h"
#include "ui/tab_strip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>

namespace {

class PageHostTest : public testing::Test {
protected:
    // Each test gets a fresh engine profile and a shown host. The profile is made first because
    // the host is built on its pointer, and typed addresses go to the default path.
    void SetUp() override
    {
        m_profile = std::make_unique<QWebEngineProfile>();
        m_host = std::make_unique<WebPageHost>(m_profile.get(), TypedUrls::defaultPath());
        m_host->resize(640, 400);
        // Shown, so that visibility checks on page views and layout geometry act on real widgets.
        m_host->show();
    }
    void TearDown() override
    {
        // The host and its pages must be destroyed before the profile they were built on, the
        // reverse of creation.
        m_host.reset();
        m_profile.reset();
    }

    // Pages 0..n-1, each with a title naming its index, page `current` current.
    void openPages(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_host->newPage();
            // The title is set by calling the handler directly, which gives each tab a known title
            // p0, p1 and so on without waiting for the engine.
            m_host->pageTitleChanged(m_host->page(i).view, QStringLiteral("p%1").arg(i));
        }
    }
    // Reads the title the host keeps for each page, in tab order, so tests can see which pages
    // remain.
    QStringList titles() const
    {
        QStringList list;
        for (int i = 0; i < m_host->pageCount(); ++i)
            list.append(m_host->page(i).title);
        return list;
    }

    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<WebPageHost> m_host;
};

TEST_F(PageHostTest, NewPageHasTheBlankTabAndBecomesCurrent)
{
    EXPECT_EQ(WebPageHost::kBlankTabText, QStringLiteral("空白") + QString(9, QLatin1Char(' ')));
    m_host->newPage();
    m_host->newPage();
    EXPECT_EQ(m_host->pageCount(), 2);
    EXPECT_EQ(m_host->currentIndex(), 1);
    EXPECT_EQ(m_host->tabStrip()->currentIndex(), 1);
    EXPECT_EQ(m_host->tabStrip()->tabText(1), WebPageHost::kBlankTabText);
    // Only the current page's view is visible; earlier pages are hidden.
    EXPECT_TRUE(m_host->currentView()->isVisible());
    EXPECT_FALSE(m_host->page(0).view->isVisible());
}

TEST_F(PageHostTest, PopUpOpensAsBackgroundTab)
{
    m_host->newPage();
    QWebEngineView* opener = m_host->currentView();
    QSignalSpy loaded(opener, &QWebEngineView::loadFinished);
    // The script calls window.open while the page loads, which must make the host add a second
    // page.
    opener->setHtml(QStringLiteral("<html><head><title>opener</title></head><body>"
                                   "<script>window.open('about:blank', '_blank');</script></body></html>"));
    // Waits up to 15 seconds because the engine runs the script asynchronously.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_host->pageCount() == 2; }, 15000));
    EXPECT_EQ(m_host->tabStrip()->tabText(1), WebPageHost::kBlankTabText);
    // The opener stays current and the new page's view stays hidden, so the pop-up opens behind.
    EXPECT_EQ(m_host->currentView(), opener);
    EXPECT_EQ(m_host->tabStrip()->currentIndex(), 0);
    EXPECT_FALSE(m_host->page(1).view->isVisible());
}

TEST_F(PageHostTest, PopUpIsRefusedWhileAllPagesClose)
{
    m_host->newPage();
    // A page asking for a window during closeAllPages gets none; outside it, it gets one.
    bool refused = false;
    QObject::connect(
        m_host->currentView(), &QObject::destroyed, [&] { refused = m_host->newBackgroundPage() == nullptr; });
    m_host->closeAllPages();
    EXPECT_TRUE(refused);
    EXPECT_EQ(m_host->pageCount(), 0);
    // Once closing is over, a background page can be created again.
    EXPECT_NE(m_host->newBackgroundPage(), nullptr);
}

TEST_F(PageHostTest, ClosingAPageMakesTheOneBeforeItCurrent)
{
    struct Case {
        int pages;
        int current;
        int closed;
        int expectedCurrent;
        QStringList left;
    };
    // After closing tab k, the tab at k−1 becomes current, or the new first tab if k was 0. This
    // holds even when k was not current: with four tabs, tab 3 current and tab 1 closed, tab 0
    // becomes current, not p3.
    const QList<Case> cases = {
        { 5, 2, 2, 1, { "p0", "p1", "p3", "p4" } }, // the third of five
        { 3, 0, 0, 0, { "p1", "p2" } }, // the first: the new first one
        { 4, 3, 1, 0, { "p0", "p2", "p3" } }, // a tab that is not current
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        // Each case starts from an empty host so that indices match page numbers.
        m_host->closeAllPages();
        openPages(c.pages);
        m_host->tabStrip()->setCurrentIndex(c.current);
        ASSERT_EQ(m_host->currentIndex(), c.current);
        m_host->closePage(c.closed);
        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(m_host->currentIndex(), c.expectedCurrent);
        EXPECT_EQ(m_host->tabStrip()->currentIndex(), c.expectedCurrent);
        EXPECT_EQ(m_host->tabStrip()->count(), c.left.size());
        // The newly current page's view must be shown after the switch.
        EXPECT_TRUE(m_host->currentView()->isVisible());
    }
}

TEST_F(PageHostTest, ClosingTheOnlyPageLeavesANewBlankPage)
{
    openPages(1);
    QWebEngineView* old = m_host->currentView();
    // The QPointer clears itself when the old view is destroyed. That may happen only once control
    // returns to the event loop, hence the wait below.
    QPointer<QWebEngineView> watched(old);
    // Closing the last page replaces it with a fresh blank page instead of leaving the host empty.
    m_host->closeCurrentPage();
    EXPECT_EQ(m_host->pageCount(), 1);
    EXPECT_NE(m_host->currentView(), old);
    EXPECT_EQ(m_host->currentIndex(), 0);
    EXPECT_EQ(m_host->tabStrip()->tabText(0), WebPageHost::kBlankTabText);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));
}

TEST_F(PageHostTest, DoubleClickOnATabClosesThatPage)
{
    openPages(3);
    TabStrip* tabs = m_host->tabStrip();
    // Double-clicking tab 1 closes that tab, not the current one, and p0, the tab before it,
    // becomes current.
    QTest::mouseDClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(titles(), QStringList({ "p0", "p2" }));
    EXPECT_EQ(m_host->currentIndex(), 0);
}

TEST_F(PageHostTest, PageThatClosesItselfIsRemoved)
{
    openPages(3);
    // Closing p2 from the page's own side makes p1 current; closing p0 after that, the first tab,
    // makes the new first tab current.
    m_host->pageQuit(m_host->page(2).view);
    EXPECT_EQ(titles(), QStringList({ "p0", "p1" }));
    EXPECT_EQ(m_host->currentIndex(), 1);
    m_host->pageQuit(m_host->page(0).view);
    EXPECT_EQ(titles(), QStringList({ "p1" }));
    EXPECT_EQ(m_host->currentIndex(), 0);
}

TEST_F(PageHostTest, TabShowsProgressAndTitleUntilLoaded)
{
    openPages(2);
    QWebEngineView* view = m_host->page(0).view;
    struct Case {
        int progress;
        int maximum;
        QString tab;
        int percent;
    };
    // The percent is progress × 100 / maximum, so 9 of 20 gives 45. Below 100 the tab shows "N%-"
    // before the title. At 100 or above, or with a zero maximum, the page counts as done and the
    // tab shows the title alone.
    const QList<Case> cases = {
        { 45, 100, "45%-新闻", 45 },
        { 100, 100, "新闻", 100 },
        { 9, 20, "45%-新闻", 45 },
        { 0, 0, "新闻", 100 }, // no maximum counts as done
        { 150, 100, "新闻", 100 },
        { 0, 100, "0%-新闻", 0 },
    };
    m_host->tabStrip()->setCurrentIndex(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        // The title is set first, so these checks show that a later progress change rebuilds the
        // tab text from it.
        m_host->pageTitleChanged(view, QStringLiteral("新闻"));
        m_host->pageProgressChanged(view, c.progress, c.maximum);
        EXPECT_EQ(m_host->tabStrip()->tabText(0), c.tab);
        EXPECT_EQ(m_host->page(0).progress, c.percent);
        EXPECT_EQ(m_host->progressBar()->value(), c.percent);
    }
    // A page that is not current leaves the progress bar alone, and its title change keeps the rule.
    m_host->pageProgressChanged(m_host->page(1).view, 30, 100);
    m_host->pageTitleChanged(m_host->page(1).view, QStringLiteral("后台"));
    EXPECT_EQ(m_host->tabStrip()->tabText(1), QStringLiteral("30%-后台"));
    // The bar still holds 0 from the last case for the current page.
    EXPECT_EQ(m_host->progressBar()->value(), 0);
    m_host->tabStrip()->setCurrentIndex(1);
    // Switching to the page brings its stored 30 into the bar.
    EXPECT_EQ(m_host->progressBar()->value(), 30);
}

TEST_F(PageHostTest, LoadingARealPageEndsWithItsTitleAlone)
{
    m_host->newPage();
    m_host->currentView()->setHtml(QStringLiteral("<html><head><title>完成</title></head><body>x</body></html>"));
    // A real load drives the progress to done, so the tab ends with the bare title and the stored
    // progress is 100.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_host->tabStrip()->tabText(0) == QStringLiteral("完成"); }, 15000));
    EXPECT_EQ(m_host->page(0).progress, 100);
}

TEST_F(PageHostTest, AddressRowLayout)
{
    m_host->resize(600, 300);
    EXPECT_TRUE(m_host->isAddressRowShown());
    // In a 600×300 host, the address row takes the top 26 pixels and the page panel the 248 below
    // it, from y 26 to 274. The tab strip sits from 274 to 298.
    EXPECT_EQ(m_host->pagePanel()->geometry(), QRect(0, 26, 598, 248));
    EXPECT_EQ(m_host->addressCombo()->geometry(), QRect(80, 2, 480, 22));
    EXPECT_EQ(m_host->tabStrip()->geometry(), QRect(2, 274, 474, 24));
    EXPECT_EQ(m_host->progressBar()->geometry(), QRect(514, 278, 80, 16));
    m_host->setAddressRowShown(false);
    // Hiding the row gives its 26 pixels to the panel: 248 + 26 = 274.
    EXPECT_EQ(m_host->pagePanel()->geometry(), QRect(0, 0, 598, 274));
    EXPECT_FALSE(m_host->addressCombo()->isVisible());
}

// Types text into the combo key by key, as a person would: once the drop-down is open it has the keyboard.
void typeInto(AddressCombo* combo, const QString& text)
{
    for (QChar c : text) {
        // Checked on every key, because the drop-down may open partway through the text.
        QWidget* target = combo->view()->isVisible() ? static_cast<QWidget*>(combo->view()) : combo;
        // toLatin1 limits this helper to ASCII text.
        QTest::keyClick(target, c.toLatin1());
    }
}

TEST_F(PageHostTest, TypingFiltersTheListOnTheTextBeforeTheKey)
{
    AddressCombo* combo = m_host->addressCombo();
    combo->setFullList(
        { "https://Foo.example/", "https://bar.example/foo", "ftp://fa.example/", "https://x.example/" });
    combo->setFocus();
    combo->setEditText(QString());
    typeInto(combo, QStringLiteral("f"));
    // Before "f" the text was empty: everything stays.
    EXPECT_EQ(combo->entries().size(), 4);
    typeInto(combo, QStringLiteral("o"));
    // Filtered on "f", case-sensitive: "Foo" does not count.
    EXPECT_EQ(combo->entries(), QStringList({ "https://bar.example/foo", "ftp://fa.example/" }));
    typeInto(combo, QStringLiteral("x"));
    // Filtered on "fo", case-sensitively, only the bar.example entry still contains it.
    EXPECT_EQ(combo->entries(), QStringList({ "https://bar.example/foo" }));
    EXPECT_EQ(combo->currentText(), QStringLiteral("fox"));
    // Clearing the text brings every entry back at the next key.
    combo->setEditText(QString());
    QTest::keyClick(combo, 'z');
    EXPECT_EQ(combo->entries().size(), 4);
    EXPECT_EQ(combo->currentText(), QStringLiteral("z"));
}

TEST_F(PageHostTest, EnterOpensTheTypedAddressArmsAndRecordsIt)
{
    m_host->newPage();
    AddressCombo* combo = m_host->addressCombo();
    combo->setFocus();
    EXPECT_FALSE(combo->isArmed());
    combo->setEditText(QStringLiteral("data:text/html,<title>typed</title>"));
    // Return opens the text and arms the combo. It also records the address in the typed list, in
    // the host's copy and in the combo's entries.
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_TRUE(combo->isArmed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_host->page(0).title == QStringLiteral("typed"); }, 15000));
    EXPECT_EQ(TypedUrls::read(TypedUrls::defaultPath()), QStringList({ "data:text/html,<title>typed</title>" }));
    EXPECT_EQ(m_host->typedUrls(), QStringList({ "data:text/html,<title>typed</title>" }));
    EXPECT_TRUE(combo->entries().contains(QStringLiteral("data:text/html,<title>typed</title>")));
    // Any other key disarms.
    QTest::keyClick(combo, 'a');
    EXPECT_FALSE(combo->isArmed());
}

TEST_F(PageHostTest, ChoosingAnEntryOpensItOnlyWhenArmed)
{
    m_host->newPage();
    AddressCombo* combo = m_host->addressCombo();
    combo->setFullList({ "data:text/html,<title>one</title>", "data:text/html,<title>two</title>" });
    QSignalSpy opened(combo, &AddressCombo::openRequested);
    combo->setCurrentIndex(1);
    // The first activation only arms the combo and opens nothing.
    emit combo->activated(1);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(combo->isArmed());
    // The second activation, while armed, emits openRequested with the entry's text and false.
    emit combo->activated(1);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), QStringLiteral("data:text/html,<title>two</title>"));
    EXPECT_FALSE(opened[0][1].toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_host->page(0).title == QStringLiteral("two"); }, 15000));
    // A chosen entry is not a typed address.
    EXPECT_TRUE(TypedUrls::read(TypedUrls::defaultPath()).isEmpty());
}

TEST_F(PageHostTest, NavigateCutsTheTextAt260Characters)
{
    m_host->newPage();
    // The 400 letters after the prefix make the text longer than kMaxAddressLength, so the page's
    // address must be its first 260 characters.
    const QString longText = QStringLiteral("data:text/plain,") + QString(400, QLatin1Char('a'));
    m_host->navigate(longText);
    // The address appears asynchronously, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_host->page(0).address.isEmpty(); }, 15000));
    EXPECT_EQ(m_host->page(0).address, longText.left(WebPageHost::kMaxAddressLength));
    EXPECT_EQ(m_host->page(0).address.size(), 260);
    // Blank text and a host without pages do nothing.
    m_host->navigate(QStringLiteral("   "));
    m_host->closeAllPages();
    m_host->navigate(QStringLiteral("about:blank"));
    // With no pages, navigate does not create one.
    EXPECT_EQ(m_host->pageCount(), 0);
}

} // namespace
