#pragma once
// WebViewer: the preview dock's small tabbed browser ("简易浏览器"). Along the top the tool bar (back,
// forward, stop, refresh, new page), the address edit ("地址:", Enter opens its text in the current page)
// and the menus "高级[&M]" and "收藏夹[&V]"; the page host below them. Compact mode (on at creation, F11
// toggles it) hides the page host's own address row; the address edit stays.
#include "browser_viewer.h"
#include "web_settings.h"

#include <QPrinter>
#include <QString>
#include <QWidget>
#include <memory>

class FilesMenu;
class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QToolBar;
class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
class WebPageHost;

class WebViewer : public QWidget, public BrowserViewer {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 430;

    explicit WebViewer(QWidget* parent = nullptr);
    ~WebViewer() override;

    QWidget* widget() override { return this; }
    // Opens a local file (a full path, its own bytes) or an address in the current page.
    void showFile(const QString& path) override;
    // Sets compact mode: the address row is hidden while it is on.
    void setCompactMode(bool on) override;
    bool isCompactMode() const { return m_compact; }
    // Closes every page and opens one new page at the address the current page had.
    void reattach() override;
    // Closes every page without opening a new one.
    void closeAllPages() override;

    WebPageHost* pageHost() const { return m_host; }
    QWebEngineProfile* profile() const { return m_profile; }
    QMenu* advancedMenu() const { return m_advancedMenu; }
    QMenu* favouritesMenu() const { return m_favouritesMenu; }
    QToolBar* toolBar() const { return m_toolBar; }
    // The address edit of the top bar; it shows the address of each page made current.
    QLineEdit* addressEdit() const { return m_addressEdit; }
    FilesMenu* favouriteFiles() const { return m_favouriteFiles; }
    const WebSettings& settings() const { return m_settings; }

    // Saves the current page as a favourite; returns the file written (empty when the page has no title or
    // the file could not be written, which is then shown).
    QString addFavourite();
    // Fills the favourites menu from the favourites folder (done each time the menu opens).
    void rebuildFavouritesMenu();

    QAction* closePageAction() const { return m_closePage; }
    QAction* closeAllAction() const { return m_closeAll; }
    QAction* addFavouriteAction() const { return m_addFavourite; }
    QAction* manageFavouritesAction() const { return m_manageFavourites; }
    QAction* propertiesAction() const { return m_properties; }
    QAction* saveAsAction() const { return m_saveAs; }
    QAction* pageSetupAction() const { return m_pageSetup; }
    QAction* printAction() const { return m_print; }
    QAction* printPreviewAction() const { return m_printPreview; }
    QAction* selectAllAction() const { return m_selectAll; }
    QAction* copyAction() const { return m_copy; }
    QAction* internetOptionsAction() const { return m_internetOptions; }
    QAction* contactAction() const { return m_contact; }
    QAction* aboutAction() const { return m_about; }
    QAction* backAction() const { return m_back; }
    QAction* forwardAction() const { return m_forward; }
    QAction* stopAction() const { return m_stop; }
    QAction* refreshAction() const { return m_refresh; }
    QAction* newPageAction() const { return m_newPage; }
    QAction* fullScreenAction() const { return m_fullScreen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createMenus();
    // The current page's view when it has an address; the page commands act only then.
    QWebEngineView* addressedView() const;
    void openNewBlankPage();
    void showAddress(const QString& address);
    void showProperties();
    void saveAs();
    QPrinter* printer();
    void pageSetup();
    void print();
    void printPreview();
    void manageFavourites();
    void internetOptions();
    void openFavourite(int id);
    void downloadRequested(QWebEngineDownloadRequest* download);
    void clearHistory();

    WebSettings m_settings;
    QWebEngineProfile* m_profile;
    WebPageHost* m_host;
    QToolBar* m_toolBar;
    QMenuBar* m_menuBar;
    QLineEdit* m_addressEdit;
    QMenu* m_advancedMenu = nullptr;
    QMenu* m_favouritesMenu = nullptr;
    FilesMenu* m_favouriteFiles;
    std::unique_ptr<QPrinter> m_printer;
    bool m_compact = false;

    QAction* m_closePage = nullptr;
    QAction* m_closeAll = nullptr;
    QAction* m_addFavourite = nullptr;
    QAction* m_manageFavourites = nullptr;
    QAction* m_properties = nullptr;
    QAction* m_saveAs = nullptr;
    QAction* m_pageSetup = nullptr;
    QAction* m_print = nullptr;
    QAction* m_printPreview = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_internetOptions = nullptr;
    QAction* m_contact = nullptr;
    QAction* m_about = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_newPage = nullptr;
    QAction* m_fullScreen = nullptr;
};
