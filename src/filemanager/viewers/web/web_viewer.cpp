/*
 * Builds the small browser window: a top bar (tool bar, address edit, menus) over a WebPageHost
 * that owns the tabbed pages, all made in a private profile. The constructor creates the actions
 * before the menus and the bar, which place them. It then opens one page at the home page and
 * turns compact mode on. Page commands such as save, print, copy and properties go through
 * addressedView, so they do nothing until the current page has an address. The destructor deletes
 * the host before the profile.
 */
#include "web_viewer.h"

#include "favourites.h"
#include "favourites_dialog.h"
#include "files_menu.h"
#include "internet_options_dialog.h"
#include "page_properties_dialog.h"
#include "typed_urls.h"
#include "ui/file_urls.h"
#include "ui/framed_dialog.h"
#include "web_page_host.h"

#include <QAction>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {
// Pixel size rather than point size keeps menu text 12 pixels high on any screen density.
QFont menuFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}
} // namespace

WebViewer::WebViewer(QWidget* parent)
    : QWidget(parent)
    , m_settings(WebSettings::load())
    // A profile of our own that keeps nothing on disk: the viewer previews pages, it stores no one's data.
    , m_profile(new QWebEngineProfile)
    , m_host(new WebPageHost(m_profile, TypedUrls::defaultPath(), this))
    , m_toolBar(new QToolBar(this))
    , m_menuBar(new QMenuBar(this))
    , m_addressEdit(new QLineEdit(this))
    , m_favouriteFiles(new FilesMenu(this))
{
    setWindowTitle(QStringLiteral("简易浏览器"));
    resize(kWidth, kHeight);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Every download from any page arrives here, including the files that 另存为 writes through
    // page()->save.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &WebViewer::downloadRequested);

    // Actions come first, because createMenus and the tool bar below both add actions that must
    // already exist.
    createActions();
    createMenus();

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->addActions({ m_back, m_forward, m_stop, m_refresh });
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_newPage);
    barLayout->addWidget(m_toolBar);
    // The address panel: in compact mode the only place an address can be typed.
    auto* addressLabel = new QLabel(QStringLiteral("地址:"), bar);
    addressLabel->setBuddy(m_addressEdit);
    m_addressEdit->setObjectName(QStringLiteral("edtUrl"));
    m_addressEdit->installEventFilter(this);
    barLayout->addSpacing(4);
    barLayout->addWidget(addressLabel);
    barLayout->addSpacing(2);
    // Stretch 1 gives the edit all the width left over by the tool bar and the menu bar.
    barLayout->addWidget(m_addressEdit, 1);
    barLayout->addWidget(m_menuBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_host, 1);

    // Set before the first page is made, so the host's address list starts with the saved contact
    // address.
    m_host->setContactAddress(m_settings.contactAddress);
    // Each page made current, by tab or by newPage, replaces the edit's text with its address,
    // even while the user is typing.
    connect(m_host, &WebPageHost::currentPageChanged, this,
        [this](int index) { showAddress(m_host->page(index).address); });
    // A link followed or a file shown in the current page shows its address too, unless the user is typing.
    connect(m_host, &WebPageHost::currentAddressChanged, this, [this](const QString& address) {
        // isModified stays true from the first keystroke until eventFilter clears it on Enter or
        // setText resets it.
        if (!(m_addressEdit->hasFocus() && m_addressEdit->isModified()))
            showAddress(address);
    });
    // The page must exist before navigate, which does nothing without a current page.
    // setCompactMode(true) is not skipped because m_compact starts false.
    m_host->newPage();
    m_host->navigate(m_settings.homePage);
    setCompactMode(true);
}

WebViewer::~WebViewer()
{
    // Every page must be gone before the profile they were made in.
    delete m_host;
    m_host = nullptr;
    delete m_profile;
}

void WebViewer::showAddress(const QString& address)
{
    m_addressEdit->setText(address);
    m_addressEdit->setCursorPosition(0); // a long address shows its start
}

bool WebViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The address is opened when Enter is let go, so the key's press has finished in the edit first.
    if (watched == m_addressEdit && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter with no pages left, for example after closeAllPages, makes one first so
            // navigate has a target.
            if (m_host->pageCount() == 0)
                m_host->newPage();
            m_addressEdit->setModified(false); // typed and sent: the page's own address may replace it now
            m_host->navigate(m_addressEdit->text());
            // Only Return and Enter releases are consumed; every other event goes on to the edit.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WebViewer::createActions()
{
    // make connects triggered to either a member-function pointer or a lambda. With a lambda, this
    // is the context object, so the connection ends with the viewer.
    auto make = [this](const QString& caption, auto slot) {
        auto* action = new QAction(caption, this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_closePage = make(QStringLiteral("关闭当前页[&C]"), [this] { m_host->closeCurrentPage(); });
    // Unlike the public closeAllPages, this command leaves one blank page open.
    m_closeAll = make(QStringLiteral("关闭所有页[&E]"), [this] {
        m_host->closeAllPages();
        m_host->newPage();
    });
    m_addFavourite = make(QStringLiteral("添加到收藏夹[&A]"), [this] { addFavourite(); });
    m_manageFavourites = make(QStringLiteral("管理收藏夹...[&O]"), &WebViewer::manageFavourites);
    m_properties = make(QStringLiteral("属性...[&R]"), &WebViewer::showProperties);
    m_saveAs = make(QStringLiteral("另存为...[&S]"), &WebViewer::saveAs);
    m_pageSetup = make(QStringLiteral("页面设置...[&U]"), &WebViewer::pageSetup);
    m_print = make(QStringLiteral("打印[&P]"), &WebViewer::print);
    m_printPreview = make(QStringLiteral("打印预览...[&V]"), &WebViewer::printPreview);
    m_selectAll = make(QStringLiteral("全选[&A]"), [this] {
        if (QWebEngineView* view = addressedView())
            view->page()->triggerAction(QWebEnginePage::SelectAll);
    });
    m_copy = make(QStringLiteral("复制[&C]"), [this] {
        if (QWebEngineView* view = addressedView())
            view->page()->triggerAction(QWebEnginePage::Copy);
    });
    m_internetOptions = make(QStringLiteral("Internet选项...[&I]"), &WebViewer::internetOptions);
    // fromUserInput reads the saved text, so an address without a scheme still opens. Each use
    // adds a new current page.
    m_contact = make(QStringLiteral("联系我们[&T]"),
        [this] { m_host->openInNewPage(QUrl::fromUserInput(m_settings.contactAddress)); });
    m_about = new QAction(QStringLiteral("关于...[&H]"), this);
    m_about->setEnabled(false);

    const QStyle* look = style();
    // currentIndex() >= 0 means there is a current view, so back() is never called on null.
    m_back = make(QStringLiteral("后退[&B]"), [this] {
        if (m_host->currentIndex() >= 0)
            m_host->currentView()->back();
    });
    m_back->setIcon(look->standardIcon(QStyle::SP_ArrowBack));
    m_forward = make(QStringLiteral("前进[&F]"), [this] {
        if (m_host->currentIndex() >= 0)
            m_host->currentView()->forward();
    });
    m_forward->setIcon(look->standardIcon(QStyle::SP_ArrowForward));
    m_stop = make(QStringLiteral("停止[&S]"), [this] {
        if (m_host->currentView())
            m_host->currentView()->stop();
    });
    m_stop->setIcon(look->standardIcon(QStyle::SP_BrowserStop));
    m_refresh = make(QStringLiteral("刷新[&R]"), [this] {
        if (m_host->currentView())
            m_host->currentView()->reload();
    });
    m_refresh->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    m_newPage = make(QStringLiteral("新建页面[&N]"), &WebViewer::openNewBlankPage);
    m_newPage->setIcon(look->standardIcon(QStyle::SP_FileIcon));

    m_fullScreen = new QAction(QStringLiteral("全屏[&F]"), this);
    m_fullScreen->setCheckable(true);
    // WidgetWithChildrenShortcut lets F11 work while focus is anywhere inside the viewer,
    // including the page and the address edit.
    m_fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    m_fullScreen->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action toggles compact mode. setCompactMode then sets the action's check state to match.
    connect(m_fullScreen, &QAction::triggered, this, [this] { setCompactMode(!m_compact); });
    // The action is in no menu or tool bar, so adding it to the viewer is what lets its shortcut
    // fire.
    addAction(m_fullScreen);
}

void WebViewer::createMenus()
{
    m_menuBar->setFont(menuFont());
    m_advancedMenu = m_menuBar->addMenu(QStringLiteral("高级[&M]"));
    m_advancedMenu->setFont(menuFont());
    m_advancedMenu->addActions({ m_closePage, m_closeAll });
    m_advancedMenu->addSeparator();
    m_advancedMenu->addActions({ m_addFavourite, m_manageFavourites });
    m_advancedMenu->addSeparator();
    m_advancedMenu->addActions({ m_properties, m_saveAs, m_pageSetup, m_print, m_printPreview });
    m_advancedMenu->addSeparator();
    m_advancedMenu->addActions({ m_selectAll, m_copy });
    m_advancedMenu->addSeparator();
    m_advancedMenu->addAction(m_internetOptions);
    m_advancedMenu->addSeparator();
    m_advancedMenu->addActions({ m_contact, m_about });

    m_favouritesMenu = m_menuBar->addMenu(QStringLiteral("收藏夹[&V]"));
    m_favouritesMenu->setFont(menuFont());
    connect(m_favouritesMenu, &QMenu::aboutToShow, this, &WebViewer::rebuildFavouritesMenu);
    // FilesMenu reports a chosen entry by id; openFavourite asks it for the file behind that id.
    connect(m_favouriteFiles, &FilesMenu::fileTriggered, this, &WebViewer::openFavourite);
}

void WebViewer::showFile(const QString& path)
{
    // A page is made only when none exist, so a shown file replaces the current page rather than
    // opening a tab.
    if (m_host->pageCount() == 0)
        m_host->newPage();
    // A full path goes in as a file URL, bypassing the 260-character cut that navigate applies to
    // typed text.
    if (path.startsWith(QLatin1Char('/')))
        m_host->navigateTo(localFileUrl(path));
    else
        m_host->navigate(path);
}

void WebViewer::setCompactMode(bool on)
{
    // An equal state returns at once, so the action and the host are touched only on a real
    // change.
    if (m_compact == on)
        return;
    m_compact = on;
    m_fullScreen->setChecked(on);
    m_host->setAddressRowShown(!on);
}

void WebViewer::reattach()
{
    // The address is read before closeAllPages empties the page list. A page with no address
    // reopens blank.
    const int index = m_host->currentIndex();
    const QString address = index >= 0 ? m_host->page(index).address : QString();
    m_host->closeAllPages();
    m_host->newPage();
    // QUrl(address) takes the stored text as it is, without reading it as user input.
    if (!address.isEmpty())
        m_host->navigateTo(QUrl(address));
}

void WebViewer::closeAllPages()
{
    m_host->closeAllPages();
}

void WebViewer::openNewBlankPage()
{
    m_host->newPage();
}

QWebEngineView* WebViewer::addressedView() const
{
    const int index = m_host->currentIndex();
    // A current page with an empty address yields null, just as having no page at all does.
    if (index < 0 || m_host->page(index).address.isEmpty())
        return nullptr;
    return m_host->currentView();
}

QString WebViewer::addFavourite()
{
    const int index = m_host->currentIndex();
    // A title of only spaces counts as none, so such a page is not saved and the empty return
    // signals that nothing was written.
    if (index < 0 || m_host->page(index).title.trimmed().isEmpty())
        return {};
    const WebPage& page = m_host->page(index);
    QString error;
    const QString path = writeFavourite(favouritesFolder(), page.title, page.address, &error);
    // writeFavourite signals failure with an empty path and fills error, which the box shows.
    if (path.isEmpty())
        ShowOkBox(QStringLiteral("添加到收藏夹失败：%1").arg(error));
    return path;
}

void WebViewer::rebuildFavouritesMenu()
{
    // clear() removes the fixed actions too, so they are added again before the files on each
    // opening.
    m_favouritesMenu->clear();
    m_favouritesMenu->addAction(m_addFavourite);
    m_favouritesMenu->addAction(m_manageFavourites);
    m_favouritesMenu->addSeparator();
    m_favouriteFiles->build(m_favouritesMenu, favouritesFolder());
}

void WebViewer::openFavourite(int id)
{
    const QString address = favouriteAddress(m_favouriteFiles->fullPath(id));
    // An entry whose file yields no address is ignored.
    if (address.isEmpty())
        return;
    // With no current page one is made as the target; otherwise the favourite replaces the current
    // page's content.
    if (m_host->currentIndex() < 0)
        m_host->newPage();
    m_host->navigateTo(QUrl(address));
}

void WebViewer::showProperties()
{
    QWebEngineView* view = addressedView();
    if (!view)
        return;
    // addressedView returned non-null, so currentIndex() is a valid index here.
    const WebPage& page = m_host->page(m_host->currentIndex());
    PagePropertiesDialog dialog(page.title, page.address, this);
    dialog.exec();
}

void WebViewer::saveAs()
{
    QWebEngineView* view = addressedView();
    if (!view)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), QString(),
        QStringLiteral("网页，全部 (*.htm *.html);;Web 档案，单一文件 (*.mht *.mhtml)"));
    if (path.isEmpty())
        return;
    // The extension alone picks the format, in any case. "a.MHT" saves a single MIME HTML archive,
    // while "a.htm" saves the page with its resources.
    const bool archive = path.endsWith(QStringLiteral(".mht"), Qt::CaseInsensitive)
        || path.endsWith(QStringLiteral(".mhtml"), Qt::CaseInsensitive);
    // The save comes back through downloadRequested as a save-page download, which is accepted
    // with this path.
    view->page()->save(path,
        archive ? QWebEngineDownloadRequest::MimeHtmlSaveFormat : QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
}

void WebViewer::downloadRequested(QWebEngineDownloadRequest* download)
{
    // A page saved by 另存为 already has its file; anything else a page offers is saved where the user says.
    if (download->isSavePageDownload()) {
        download->accept();
        return;
    }
    // The dialog starts at the folder and name the engine proposes.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"),
        download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName());
    if (path.isEmpty()) {
        // Cancelling the dialog cancels the download, so nothing is written.
        download->cancel();
        return;
    }
    // The chosen path is split at its last slash. "/home/me/a.zip" gives the folder "/home/me" and
    // the name "a.zip".
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    download->setDownloadDirectory(path.left(slash));
    download->setDownloadFileName(path.mid(slash + 1));
    download->accept();
}

QPrinter* WebViewer::printer()
{
    // Made on first use: setting up a printer asks the print system, which a viewer that never prints skips.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

void WebViewer::pageSetup()
{
    if (!addressedView())
        return;
    QPageSetupDialog dialog(printer(), this);
    dialog.exec();
}

void WebViewer::print()
{
    QWebEngineView* view = addressedView();
    if (!view)
        return;
    QPrintDialog dialog(printer(), this);
    // Printing starts only on acceptance. The printer keeps the choices made here and in page
    // setup for later prints.
    if (dialog.exec() != QDialog::Accepted)
        return;
    view->print(printer());
}

void WebViewer::printPreview()
{
    QWebEngineView* view = addressedView();
    if (!view)
        return;
    QPrintPreviewDialog dialog(printer(), this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [view](QPrinter* printer) {
        // The preview wants the pages drawn before the call returns; the engine prints in the background.
        QEventLoop loop;
        // Connected before print() so that an early printFinished is not missed.
        connect(view, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
        view->print(printer);
        // The nested loop keeps events flowing until the engine reports printFinished, and only
        // then does paintRequested return.
        loop.exec();
    });
    dialog.exec();
}

void WebViewer::manageFavourites()
{
    FavouritesDialog dialog(favouritesFolder(), this);
    dialog.exec();
}

void WebViewer::internetOptions()
{
    const int index = m_host->currentIndex();
    // The dialog gets the settings and the current page's address, which is empty when there is no
    // page.
    InternetOptionsDialog dialog(m_settings, index >= 0 ? m_host->page(index).address : QString(), this);
    // Clearing history or cache takes effect at once while the dialog is open, and stays done even
    // if the dialog is cancelled.
    connect(&dialog, &InternetOptionsDialog::clearHistoryRequested, this, &WebViewer::clearHistory);
    connect(&dialog, &InternetOptionsDialog::clearCacheRequested, this, [this] { m_profile->clearHttpCache(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Accepted settings take effect even when saving fails; the contact address reaches the host
    // either way.
    m_settings = dialog.settings();
    QString error;
    if (!m_settings.save(&error))
        ShowOkBox(QStringLiteral("保存设置失败：%1").arg(error));
    m_host->setContactAddress(m_settings.contactAddress);
}

void WebViewer::clearHistory()
{
    // Empties the typed-address list, the profile's visited-link marks and every open page's back
    // and forward list.
    m_host->clearTypedUrls();
    m_profile->clearAllVisitedLinks();
    for (int i = 0; i < m_host->pageCount(); ++i)
        m_host->page(i).view->history()->clear();
}
