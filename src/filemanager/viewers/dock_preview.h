#pragma once
// The preview dock at the bottom of brindle's window: one Qt dock widget that holds the viewer opened in
// it, the view actions (one radio group), their menus, the dispatch of the selected file to a viewer by
// its kind, and the docking of viewers that are closed, minimised or shown full screen.
//
// Viewers float as ordinary windows; docking one moves it into the dock widget. The user drags a docked
// viewer out by the grip along the dock's left edge, and drags a floating viewer in by its title bar; a drop
// on the dock is taken only while nothing is docked. The web and document viewers
// load the web engine only when a file is sent to them or they are opened by their own action: auto view
// docks the web viewer as an empty frame until a web page is shown.
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class BrowserWindow;
class PictureViewer;
class QAction;
class QActionGroup;
class QDockWidget;
class QMainWindow;
class QMenu;
class QRubberBand;
class QTimer;
class QToolButton;
class QWidget;
class TextViewer;
class ZipViewer;

class PreviewDock : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartDockHeight = 250;

    // Creates the dock in the window's bottom area (hidden until a viewer opens) and the viewers, hidden,
    // in the order picture, text, web, document, zip.
    explicit PreviewDock(QMainWindow* window);
    ~PreviewDock() override;

    QDockWidget* dockWidget() const { return m_dock; }
    PictureViewer* pictureViewer() const { return m_picture; }
    TextViewer* textViewer() const { return m_text; }
    ZipViewer* zipViewer() const { return m_zip; }
    BrowserWindow* webViewer() const { return m_web; }
    BrowserWindow* documentViewer() const { return m_document; }
    // The viewer window of an id; null for unknown ids.
    QWidget* viewer(int id) const;

    QAction* autoAction() const { return m_autoAction; } // "自动浏览[&A]", F7
    QAction* viewerAction(int id) const;
    QAction* toggleAction() const { return m_toggleAction; } // "开关浏览窗[&C]", tool bar "浏览窗"
    QAction* fullScreenAction() const { return m_fullScreenAction; } // "开关全屏浏览[&F]"
    // The 查看 ▸ "浏览窗口[&V]" sub-menu.
    QMenu* viewerMenu() const { return m_viewerMenu; }
    // The tool bar's "浏览窗" button: the toggle, with the viewers and full screen on its drop-down.
    QToolButton* createToolButton(QWidget* parent) const;
    // That button's drop-down: auto view, the viewers, full screen.
    QMenu* dropDownMenu() const { return m_dropDown; }

    // 0 for none, else the viewer last opened in the dock.
    int dockedViewerId() const { return m_dockedId; }
    // The height the dock takes when a viewer is docked.
    int dockHeight() const { return m_dockHeight; }
    // The dock's height now: 0 while collapsed.
    int currentHeight() const;
    bool isDocked(int id) const;

    int autoViewKinds() const { return m_autoViewKinds; }
    void setAutoViewKinds(int kinds) { m_autoViewKinds = kinds; }

    // Opens a viewer in the dock, checking its action; openAutoView opens auto view. loadNow makes the web
    // and document viewers load the web engine at once (as the user's choice of the viewer does); without
    // it they wait for a file.
    void openViewer(int id, bool loadNow = true);
    void openAutoView();
    // Collapses an open dock, or opens the checked view again (auto view when none is checked).
    void toggle();
    // Collapses the dock, whether open or not: the toggle's first half (the options' "no viewer at start").
    void closeDock();
    // Floats and maximises the docked viewer; the dock collapses as it leaves.
    void showFullScreen();
    // Sends the focused file of a list to its viewer, as the view actions and auto-view kinds say.
    void dispatch(const QString& path);
    // Lets the document viewer give up a file it holds open, before a file operation may need it. The
    // window calls it before copies between local panes, a double click, the start of a rename; closing
    // the dock too.
    void releaseFile();

    // A viewer asked to be docked again instead of being minimised (unknown ids are ignored).
    void redock(int id);
    // A viewer window was closed.
    void viewerClosed(int id);

    // Dragging a viewer into or out of the dock, in screen coordinates: the dock's grip and the title-bar
    // moves of a floating viewer both come through these. While a drag is over the dock and the dock takes
    // it, the outline shows the drop preview; elsewhere, for a viewer leaving the dock, the window it will
    // float as. A drop on the dock docks the viewer; a docked viewer dropped anywhere else floats at the
    // outline. A web or document viewer whose parent changed by the drag reattaches.
    void beginDrag(QWidget* viewer, const QPoint& globalPos);
    void dragTo(const QPoint& globalPos);
    void endDrag(const QPoint& globalPos);
    bool isDragging() const { return m_drag.viewer != nullptr; }
    // A drop at globalPos would dock: the point is on the dock (10 pixels around it count, so a collapsed
    // dock can be hit) and no viewer is docked.
    bool acceptsDrop(const QPoint& globalPos) const;
    // The drop preview: the dock's width, 200 high, from the dock's top-left corner (screen coordinates).
    QRect dropPreviewRect() const;
    // The outline drawn during a drag (hidden otherwise).
    QRubberBand* dragOutline() const { return m_outline; }
    // The grip along the dock's left edge by which a docked viewer is dragged out.
    QWidget* dockGrip() const { return m_grip; }

signals:
    // Emitted by releaseFile: a viewer holding a file open lets it go (the document viewer listens).
    void fileReleaseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* makeViewAction(const QString& caption, int id);
    void onViewAction(QAction* action);
    void check(QAction* action);
    void dock(QWidget* viewer);
    void dockAlone(int id);
    void reattach(int id);
    void floatViewer(QWidget* viewer, bool visible);
    void showInViewer(int id, const QString& path);
    void openDock();
    void collapse();
    void collapseIfEmpty();
    void applyHeight(int height);
    // The dock's place in screen coordinates, also while it is collapsed (then 0 high).
    QRect dockRect() const;
    QRect leavingRect(const QPoint& globalPos) const;
    void followWindowManagerMove();

    QMainWindow* m_window;
    QDockWidget* m_dock;
    QWidget* m_content;
    QWidget* m_grip;
    QRubberBand* m_outline;
    QTimer* m_moveWatch; // polls the pointer while a floating viewer is moved by its title bar
    struct Drag {
        QPointer<QWidget> viewer;
        QPointer<QWidget> startParent; // the parent the viewer had when the drag began
        bool byWindowManager = false; // the window itself moves; no outline of it is drawn
    } m_drag;
    PictureViewer* m_picture;
    TextViewer* m_text;
    BrowserWindow* m_web;
    BrowserWindow* m_document;
    ZipViewer* m_zip;
    QActionGroup* m_group;
    QAction* m_autoAction;
    QList<QAction*> m_viewerActions; // by id - 1
    QAction* m_toggleAction;
    QAction* m_fullScreenAction;
    QPointer<QAction> m_checked;
    QMenu* m_viewerMenu;
    QMenu* m_dropDown;
    int m_dockedId = 0;
    int m_dockHeight = kStartDockHeight;
    int m_autoViewKinds;
};
