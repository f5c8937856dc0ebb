/*
 * Puts a fixed, text-only tool bar of four archive commands over a ZipListView, and each command
 * calls a slot on the list. The list reports when it is busy through busyChanged, and all four
 * commands stay disabled for as long as it is busy. showFile passes the path straight to the list.
 * Closing and minimising are turned into signals that carry kViewerId, so whoever owns the window
 * decides what happens to it next.
 */
#include "zip_viewer.h"

#include "zip_list_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QTimer>
#include <QToolBar>

ZipViewer::ZipViewer(QWidget* parent)
    : QMainWindow(parent)
    , m_list(new ZipListView(this))
    , m_extract(new QAction(QStringLiteral("解压缩(&E)"), this))
    , m_open(new QAction(QStringLiteral("打开(&O)"), this))
    , m_add(new QAction(QStringLiteral("添加(&A)"), this))
    , m_delete(new QAction(QStringLiteral("删除(&D)"), this))
{
    setWindowTitle(QStringLiteral("压缩文件浏览"));
    resize(870, 500);
    auto* tools = addToolBar(QStringLiteral("压缩文件"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(m_extract);
    tools->addSeparator();
    tools->addAction(m_open);
    tools->addSeparator();
    tools->addAction(m_add);
    tools->addAction(m_delete);
    setCentralWidget(m_list);
    connect(m_extract, &QAction::triggered, m_list, &ZipListView::extractCommand);
    connect(m_open, &QAction::triggered, m_list, &ZipListView::openArchiveDialog);
    connect(m_add, &QAction::triggered, m_list, &ZipListView::addFilesDialog);
    connect(m_delete, &QAction::triggered, m_list, &ZipListView::deleteEntries);
    // One archive operation at a time: the commands wait while one runs.
    connect(m_list, &ZipListView::busyChanged, this, [this](bool busy) {
        for (QAction* action : { m_extract, m_open, m_add, m_delete })
            action->setEnabled(!busy);
    });
}

void ZipViewer::showFile(const QString& path)
{
    m_list->listArchive(path);
}

void ZipViewer::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The geometry is set after the close is accepted, so the hidden window keeps a small 390 by
    // 290 rectangle at (10,10) rather than its last size and place, and it is already in that
    // state when closed is emitted.
    setGeometry(10, 10, 390, 290);
    emit closed(kViewerId);
}

void ZipViewer::changeEvent(QEvent* event)
{
    // The base class runs first, so the normal handling of the change happens before the minimise
    // is undone.
    QMainWindow::changeEvent(event);
    // Only a change that leaves the window minimised is acted on. Clearing the flag raises another
    // WindowStateChange, but that one lacks Minimized and falls through.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimising is taken back: the window goes back into the dock instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        emit redockRequested(kViewerId);
    }
}
