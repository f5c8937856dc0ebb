#include "dock_preview.h"

#include "browser_window.h"
#include "picture_viewer.h"
#include "text_viewer.h"
#include "view_dispatch.h"
#include "zip_viewer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

#ifdef BRINDLE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

// Where a viewer that leaves the dock floats: the screen rectangle (10,10)-(400,300).
const QRect kFloatingRect(10, 10, 390, 290);
// The dock's height at start, before a viewer is opened in it.
constexpr int kDesignHeight = 88;
constexpr int kViewerIds[]
    = { ViewerIds::Picture, ViewerIds::Text, ViewerIds::Web, ViewerIds::Document, ViewerIds::Zip };

// The drop preview's height, whatever the dock's.
constexpr int kDropPreviewHeight = 200;
// How far around the dock a drop still counts as on it; a collapsed dock is otherwise 0 pixels high.
constexpr int kDropMargin = 10;

// The left mouse button is held now. During a window manager's move of a window the program sees no mouse
// events at all, so on X the pointer's state is asked of the server itself.
bool primaryButtonHeld()
{
#ifdef BRINDLE_HAVE_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr; // none on the offscreen platform
    if (connection && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_pointer_reply_t* reply
            = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
        const bool held = reply && (reply->mask & XCB_BUTTON_MASK_1);
        std::free(reply);
        return held;
    }
#endif
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

// The grip along the dock's left edge: pressing it and moving the mouse drags the docked viewer out.
class DockGrip : public QWidget {
public:
    explicit DockGrip(PreviewDock* dock, QWidget* parent)
        : QWidget(parent)
        , m_dock(dock)
    {
        setObjectName(QStringLiteral("dockGrip"));
        setFixedWidth(9);
        setCursor(Qt::SizeAllCursor);
    }

    // The docked viewer, which the grip drags (null while nothing is docked).
    std::function<QWidget*()> dockedViewer;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Two raised lines, the look of a grab handle.
        QPainter painter(this);
        for (int x : { 2, 5 }) {
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(x, 2, x, height() - 3);
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawLine(x + 1, 2, x + 1, height() - 3);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->globalPosition().toPoint();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !m_pressedAt)
            return;
        const QPoint at = event->globalPosition().toPoint();
        if (!m_dock->isDragging()) {
            // A click that slips a pixel is not a drag.
            if ((at - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
                return;
            QWidget* viewer = dockedViewer();
            if (!viewer)
                return;
            m_dock->beginDrag(viewer, *m_pressedAt);
        }
        m_dock->dragTo(at);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_pressedAt.reset();
        if (m_dock->isDragging())
            m_dock->endDrag(event->globalPosition().toPoint());
    }

private:
    PreviewDock* m_dock;
    std::optional<QPoint> m_pressedAt;
};

} // namespace

PreviewDock::PreviewDock(QMainWindow* window)
    : QObject(window)
    , m_window(window)
    , m_dock(new QDockWidget(window))
    , m_content(new QWidget)
    , m_grip(nullptr)
    , m_outline(new QRubberBand(QRubberBand::Rectangle))
    , m_moveWatch(new QTimer(this))
    , m_picture(new PictureViewer)
    , m_text(new TextViewer)
    , m_web(new BrowserWindow(BrowserWindow::Kind::Web))
    , m_document(new BrowserWindow(BrowserWindow::Kind::Document))
    , m_zip(new ZipViewer)
    , m_group(new QActionGroup(this))
    , m_autoViewKinds(kDefaultAutoViewKinds)
{
    m_dock->setObjectName(QStringLiteral("pnlView"));
    m_dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_dock->setTitleBarWidget(new QWidget(m_dock)); // no title bar: the viewer's own tool bar is on top
    auto* layout = new QHBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* grip = new DockGrip(this, m_content);
    grip->dockedViewer = [this]() -> QWidget* {
        for (int id : kViewerIds) {
            if (isDocked(id))
                return viewer(id);
        }
        return nullptr;
    };
    m_grip = grip;
    layout->addWidget(grip);
    m_dock->setWidget(m_content);
    m_outline->setObjectName(QStringLiteral("dockDragOutline"));
    m_moveWatch->setInterval(30);
    connect(m_moveWatch, &QTimer::timeout, this, &PreviewDock::followWindowManagerMove);
    window->addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    applyHeight(kDesignHeight);

    for (int id : kViewerIds)
        floatViewer(viewer(id), false);
    connect(m_picture, &PictureViewer::closed, this, &PreviewDock::viewerClosed);
    connect(m_picture, &PictureViewer::redockRequested, this, &PreviewDock::redock);
    connect(m_text, &TextViewer::closed, this, &PreviewDock::viewerClosed);
    connect(m_text, &TextViewer::redockRequested, this, &PreviewDock::redock);
    connect(m_zip, &ZipViewer::closed, this, &PreviewDock::viewerClosed);
    connect(m_zip, &ZipViewer::redockRequested, this, &PreviewDock::redock);
    for (BrowserWindow* browser : { m_web, m_document }) {
        connect(browser, &BrowserWindow::closed, this, &PreviewDock::viewerClosed);
        connect(browser, &BrowserWindow::redockRequested, this, &PreviewDock::redock);
    }
    connect(this, &PreviewDock::fileReleaseRequested, m_document, &BrowserWindow::releaseFile);

    m_group->setExclusive(true);
    m_autoAction = makeViewAction(QStringLiteral("自动浏览[&A]"), 0);
    m_autoAction->setShortcut(Qt::Key_F7);
    m_viewerActions = {
        makeViewAction(QStringLiteral("图片浏览[&P]"), ViewerIds::Picture),
        makeViewAction(QStringLiteral("文本浏览[&T]"), ViewerIds::Text),
        makeViewAction(QStringLiteral("网页浏览[&W]"), ViewerIds::Web),
        makeViewAction(QStringLiteral("Ole文件浏览[&O]"), ViewerIds::Document),
        makeViewAction(QStringLiteral("压缩文件浏览[&Z]"), ViewerIds::Zip),
    };
    m_toggleAction = makeViewAction(QStringLiteral("开关浏览窗[&C]"), -1);
    m_toggleAction->setIconText(QStringLiteral("浏览窗"));
    m_fullScreenAction = new QAction(QStringLiteral("开关全屏浏览[&F]"), this);
    connect(m_fullScreenAction, &QAction::triggered, this, &PreviewDock::showFullScreen);
    check(m_autoAction);
    window->addActions(m_group->actions());
    window->addAction(m_fullScreenAction);

    m_viewerMenu = new QMenu(QStringLiteral("浏览窗口[&V]"), window);
    m_viewerMenu->addAction(m_autoAction);
    m_viewerMenu->addSeparator();
    for (int id : { ViewerIds::Text, ViewerIds::Picture, ViewerIds::Web, ViewerIds::Document, ViewerIds::Zip })
        m_viewerMenu->addAction(viewerAction(id));
    m_viewerMenu->addSeparator();
    m_viewerMenu->addAction(m_toggleAction);

    m_dropDown = new QMenu(window);
    m_dropDown->addAction(m_autoAction);
    m_dropDown->addSeparator();
    for (int id : { ViewerIds::Picture, ViewerIds::Text, ViewerIds::Web, ViewerIds::Document, ViewerIds::Zip })
        m_dropDown->addAction(viewerAction(id));
    m_dropDown->addSeparator();
    m_dropDown->addAction(m_fullScreenAction);

    window->installEventFilter(this);
    m_dock->installEventFilter(this);
    // A floating viewer moved by its title bar may be dropped on the dock.
    for (int id : kViewerIds)
        viewer(id)->installEventFilter(this);
}

PreviewDock::~PreviewDock()
{
    delete m_outline; // a window of its own, so that it can be drawn outside the main window
    // Floating viewers have no parent: they end with the dock.
    for (int id : kViewerIds) {
        if (!viewer(id)->parentWidget())
            delete viewer(id);
    }
}

QAction* PreviewDock::makeViewAction(const QString& caption, int id)
{
    auto* action = new QAction(caption, this);
    action->setCheckable(true);
    action->setData(id);
    m_group->addAction(action);
    connect(action, &QAction::triggered, this, [this, action] { onViewAction(action); });
    return action;
}

QWidget* PreviewDock::viewer(int id) const
{
    switch (id) {
    case ViewerIds::Picture:
        return m_picture;
    case ViewerIds::Text:
        return m_text;
    case ViewerIds::Web:
        return m_web;
    case ViewerIds::Document:
        return m_document;
    case ViewerIds::Zip:
        return m_zip;
    default:
        return nullptr;
    }
}

QAction* PreviewDock::viewerAction(int id) const
{
    return id >= 1 && id <= m_viewerActions.size() ? m_viewerActions.at(id - 1) : nullptr;
}

QToolButton* PreviewDock::createToolButton(QWidget* parent) const
{
    auto* button = new QToolButton(parent);
    button->setDefaultAction(m_toggleAction);
    button->setMenu(m_dropDown);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

int PreviewDock::currentHeight() const
{
    return m_dock->isHidden() ? 0 : m_dock->height();
}

bool PreviewDock::isDocked(int id) const
{
    QWidget* v = viewer(id);
    return v && v->parentWidget() == m_content;
}

void PreviewDock::onViewAction(QAction* action)
{
    if (action == m_autoAction)
        openAutoView();
    else if (action == m_toggleAction)
        toggle();
    else
        openViewer(action->data().toInt());
}

void PreviewDock::check(QAction* action)
{
    action->setChecked(true);
    m_checked = action;
}

void PreviewDock::openViewer(int id, bool loadNow)
{
    QWidget* target = viewer(id);
    if (!target)
        return;
    check(viewerAction(id));
    dockAlone(id);
    if (loadNow && id == ViewerIds::Web)
        m_web->ensureViewer();
    else if (loadNow && id == ViewerIds::Document)
        m_document->ensureViewer();
    reattach(id);
}

void PreviewDock::openAutoView()
{
    // The web viewer stands in the dock; it stays an empty frame until a web page is sent to it.
    check(m_autoAction);
    dockAlone(ViewerIds::Web);
    reattach(ViewerIds::Web);
}

void PreviewDock::dockAlone(int id)
{
    for (int other : kViewerIds) {
        if (other != id)
            viewer(other)->hide();
    }
    // Docked before the others leave, so the dock never empties on the way.
    dock(viewer(id));
    m_dockedId = id;
    for (int other : kViewerIds) {
        if (other != id)
            floatViewer(viewer(other), false);
    }
    openDock();
}

void PreviewDock::reattach(int id)
{
    if (id == ViewerIds::Web)
        m_web->reattach();
    else if (id == ViewerIds::Document)
        m_document->reattach();
}

void PreviewDock::toggle()
{
    // The action's own trigger has checked it already: m_checked still names the view that was chosen.
    QAction* chosen = m_checked;
    if (currentHeight() > 0) {
        closeDock();
        return;
    }
    const QList<QAction*> order { m_autoAction, viewerAction(ViewerIds::Text), viewerAction(ViewerIds::Picture),
        viewerAction(ViewerIds::Document), viewerAction(ViewerIds::Web), viewerAction(ViewerIds::Zip) };
    if (chosen && chosen != m_autoAction && order.contains(chosen) && viewer(chosen->data().toInt()))
        openViewer(chosen->data().toInt());
    else
        openAutoView();
}

void PreviewDock::closeDock()
{
    releaseFile();
    collapse();
    m_dockedId = ViewerIds::None;
    check(m_toggleAction);
}

void PreviewDock::showFullScreen()
{
    QWidget* target = viewer(m_dockedId);
    if (!target)
        return;
    // The web and document viewers start afresh in their new window (for the web viewer, reattaching
    // closes its pages and opens the address it showed in one new page).
    floatViewer(target, false);
    target->showMaximized();
    reattach(m_dockedId);
    collapseIfEmpty();
}

void PreviewDock::dispatch(const QString& path)
{
    if (path.isEmpty())
        return;
    const int id = viewerForKind(FileKindOf(path));
    QWidget* target = viewer(id);
    if (!target)
        return; // media and other files
    if (m_autoAction->isChecked() && (m_autoViewKinds & autoViewBit(id))) {
        if (target->isVisible()) {
            showInViewer(id, path);
            return;
        }
        for (int other : kViewerIds) {
            if (other != id)
                viewer(other)->hide();
        }
        dock(target);
        openDock();
        if (id == ViewerIds::Web)
            m_web->setCompactMode(true);
        reattach(id);
        showInViewer(id, path);
        for (int other : kViewerIds) {
            if (other != id)
                floatViewer(viewer(other), false);
        }
        m_dockedId = id;
        return;
    }
    if (viewerAction(id)->isChecked() && target->isVisible())
        showInViewer(id, path);
}

void PreviewDock::releaseFile()
{
    emit fileReleaseRequested();
}

void PreviewDock::redock(int id)
{
    QWidget* target = viewer(id);
    if (!target)
        return;
    for (int other : kViewerIds) {
        if (other != id && isDocked(other))
            floatViewer(viewer(other), false);
    }
    dock(target);
    openDock();
    reattach(id);
}

void PreviewDock::viewerClosed(int)
{
    m_dockedId = ViewerIds::None;
    check(m_toggleAction);
}

void PreviewDock::showInViewer(int id, const QString& path)
{
    switch (id) {
    case ViewerIds::Picture:
        m_picture->ShowFile(path);
        break;
    case ViewerIds::Text:
        m_text->showFile(path);
        break;
    case ViewerIds::Web:
        m_web->showFile(path);
        break;
    case ViewerIds::Document:
        m_document->showFile(path);
        break;
    case ViewerIds::Zip:
        m_zip->showFile(path);
        break;
    default:
        break;
    }
}

void PreviewDock::dock(QWidget* viewer)
{
    if (viewer->parentWidget() != m_content) {
        viewer->setWindowState(Qt::WindowNoState); // a viewer shown full screen comes back at its size
        viewer->setParent(m_content, Qt::Widget);
        static_cast<QBoxLayout*>(m_content->layout())->addWidget(viewer, 1);
    }
    viewer->show();
}

void PreviewDock::floatViewer(QWidget* viewer, bool visible)
{
    if (viewer->parentWidget()) {
        // The main window would go on naming a widget of the viewer as its focus after the viewer left,
        // and the web viewer destroys its browsers on the way: the focus is taken back first.
        QWidget* focus = m_window->focusWidget();
        if (focus && viewer->isAncestorOf(focus))
            focus->clearFocus();
        m_content->layout()->removeWidget(viewer);
        viewer->setParent(nullptr, Qt::Window);
    }
    viewer->setGeometry(kFloatingRect);
    viewer->setVisible(visible);
}

void PreviewDock::openDock()
{
    m_dock->show();
    applyHeight(m_dockHeight);
}

void PreviewDock::collapse()
{
    m_dock->hide();
}

void PreviewDock::collapseIfEmpty()
{
    for (int id : kViewerIds) {
        if (isDocked(id))
            return;
    }
    collapse();
}

void PreviewDock::applyHeight(int height)
{
    m_window->resizeDocks({ m_dock }, { height }, Qt::Vertical);
}

QRect PreviewDock::dockRect() const
{
    if (!m_dock->isHidden())
        return QRect(m_dock->mapToGlobal(QPoint(0, 0)), m_dock->size());
    // Collapsed: a line along the bottom of the window's central area, where the dock opens.
    const QWidget* central = m_window->centralWidget();
    const int top = central ? central->geometry().bottom() + 1 : m_window->height();
    return QRect(m_window->mapToGlobal(QPoint(0, top)), QSize(m_window->width(), 0));
}

bool PreviewDock::acceptsDrop(const QPoint& globalPos) const
{
    for (int id : kViewerIds) {
        if (isDocked(id))
            return false;
    }
    return dockRect().adjusted(-kDropMargin, -kDropMargin, kDropMargin, kDropMargin).contains(globalPos);
}

QRect PreviewDock::dropPreviewRect() const
{
    const QRect dock = dockRect();
    return QRect(dock.topLeft(), QSize(dock.width(), kDropPreviewHeight));
}

QRect PreviewDock::leavingRect(const QPoint& globalPos) const
{
    // The floating window, held a little inside its top-left corner.
    return QRect(globalPos - QPoint(kDropMargin, kDropMargin), kFloatingRect.size());
}

void PreviewDock::beginDrag(QWidget* viewer, const QPoint& globalPos)
{
    if (!viewer || isDragging())
        return;
    m_drag = Drag { viewer, viewer->parentWidget(), false };
    dragTo(globalPos);
}

void PreviewDock::dragTo(const QPoint& globalPos)
{
    if (!isDragging())
        return;
    if (acceptsDrop(globalPos))
        m_outline->setGeometry(dropPreviewRect());
    else if (!m_drag.byWindowManager)
        m_outline->setGeometry(leavingRect(globalPos));
    else {
        m_outline->hide();
        return;
    }
    m_outline->show();
    m_outline->raise();
}

void PreviewDock::endDrag(const QPoint& globalPos)
{
    const Drag drag = m_drag;
    m_drag = Drag {};
    m_outline->hide();
    QWidget* target = drag.viewer;
    if (!target)
        return;
    if (acceptsDrop(globalPos)) {
        dock(target);
        openDock();
    } else if (!drag.byWindowManager && target->parentWidget()) {
        floatViewer(target, true);
        target->setGeometry(leavingRect(globalPos));
        collapseIfEmpty();
    }
    if (target->parentWidget() != drag.startParent) {
        for (int id : kViewerIds) {
            if (viewer(id) == target)
                reattach(id);
        }
    }
}

void PreviewDock::followWindowManagerMove()
{
    if (primaryButtonHeld()) {
        dragTo(QCursor::pos());
        return;
    }
    m_moveWatch->stop();
    endDrag(QCursor::pos());
}

bool PreviewDock::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move && !isDragging()) {
        auto* moved = qobject_cast<QWidget*>(watched);
        // The window manager moves a floating viewer while the user holds its title bar.
        if (moved && moved != m_window && moved->isWindow() && moved->isVisible() && primaryButtonHeld()) {
            beginDrag(moved, QCursor::pos());
            m_drag.byWindowManager = true;
            dragTo(QCursor::pos());
            m_moveWatch->start();
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize) {
        if (watched == m_window && currentHeight() > m_window->height() - 200) {
            applyHeight(m_window->height() / 2);
        } else if (watched == m_dock && !m_dock->isHidden() && m_dock->height() > 0
            && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            // Only the user's drag of the splitter above the dock sets the height to come back to.
            m_dockHeight = m_dock->height();
        }
    }
    return QObject::eventFilter(watched, event);
}
