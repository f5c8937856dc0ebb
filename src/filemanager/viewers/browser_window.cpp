/*
 * Implements the frame that stands in for a web or document viewer from the web module.
 * ensureViewer creates the real viewer lazily through BrowserModule::factory, and a failure is
 * kept and shown as a label instead. Calls that only act on an existing viewer do nothing while
 * m_viewer is null. setCompactMode also stores its value for a viewer made later. Closing parks
 * the frame at a fixed floating rectangle and emits closed, while minimising is undone and turned
 * into redockRequested.
 */
#include "browser_window.h"

#include "browser_module.h"
#include "view_dispatch.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

BrowserWindow::BrowserWindow(Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    if (kind == Kind::Web) {
        setWindowTitle(QStringLiteral("简易浏览器"));
        resize(800, 430);
    } else {
        setWindowTitle(QStringLiteral("office 文件浏览"));
        resize(696, 480);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An empty frame looks like an empty page until the viewer is made.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

BrowserWindow::~BrowserWindow() = default; // the viewer ends with its widget, a child of this window

int BrowserWindow::viewerId() const
{
    return m_kind == Kind::Web ? ViewerIds::Web : ViewerIds::Document;
}

bool BrowserWindow::ensureViewer()
{
    if (m_viewer)
        return true;
    // Once a failure is stored, later calls return false at once without asking the module again,
    // so the message label is added only once.
    if (!m_failure.isEmpty())
        return false; // tried once; the message stays
    QString error;
    const BrowserViewerFactory makeViewer
        = BrowserModule::factory(m_kind == Kind::Web ? kCreateWebViewerSymbol : kCreateDocumentViewerSymbol, &error);
    BrowserViewer* made = makeViewer ? makeViewer(this) : nullptr;
    if (!made) {
        // An empty error means the factory was found but returned null, so a fixed message stands
        // in.
        m_failure = error.isEmpty() ? QStringLiteral("the web module could not create the viewer") : error;
        m_failurePage = new QLabel(this);
        m_failurePage->setObjectName(QStringLiteral("browserFailure"));
        m_failurePage->setAlignment(Qt::AlignCenter);
        m_failurePage->setWordWrap(true);
        m_failurePage->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_failurePage->setText(
            QStringLiteral("无法载入网页组件 (libbrindle_web.so)，不能显示此窗口的内容。\n\n%1\n\n"
                           "请确认 brindle 安装完整，并已安装 Qt WebEngine (libqt6webenginewidgets6)。")
                .arg(m_failure));
        layout()->addWidget(m_failurePage);
        m_failurePage->show();
        return false;
    }
    m_viewer = made;
    m_viewerWidget = made->widget();
    layout()->addWidget(m_viewerWidget);
    m_viewerWidget->show();
    // A mode set before the viewer existed is applied now. If none was set, the viewer keeps its
    // own default.
    if (m_compact)
        m_viewer->setCompactMode(*m_compact);
    return true;
}

void BrowserWindow::showFile(const QString& path)
{
    if (ensureViewer())
        m_viewer->showFile(path);
}

void BrowserWindow::reattach()
{
    if (m_viewer)
        m_viewer->reattach();
}

void BrowserWindow::closeAllPages()
{
    if (m_viewer)
        m_viewer->closeAllPages();
}

void BrowserWindow::releaseFile()
{
    if (m_viewer)
        m_viewer->releaseFile();
}

void BrowserWindow::setCompactMode(bool on)
{
    m_compact = on;
    if (m_viewer)
        m_viewer->setCompactMode(on);
}

void BrowserWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_kind == Kind::Web)
        closeAllPages();
    else
        releaseFile();
    // This is the same rectangle PreviewDock uses for floating viewers, (10,10)-(400,300).
    setGeometry(10, 10, 390, 290);
    // PreviewDock::viewerClosed answers this by clearing its docked id and checking the toggle
    // action.
    emit closed(viewerId());
    // The web viewer is left with one blank page, as after any other close of its pages.
    if (m_kind == Kind::Web)
        reattach();
}

void BrowserWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimising is taken back: the window goes back into the dock instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        emit redockRequested(viewerId());
    }
}
