/*
 * Qt item views for a pane's list that pass their input on to a PaneViewHost. Both views share one
 * setup of selection, editing and drag and drop. They then route keys, context menus, drags, drops
 * and focus to the host, which decides what each means. The icon view also switches among the
 * three icon layouts through applyStyle.
 */
#include "filemanager/panes/pane_views.h"

#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>

namespace {
void setUpView(QAbstractItemView* view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Renaming starts on a click on an already selected item or on the edit key, not on a
    // double-click.
    view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    // Drops arrive at the viewport, not at the view widget, so both must accept them.
    view->viewport()->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::CopyAction);
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
}
} // namespace

PaneReportView::PaneReportView(PaneViewHost* host, QWidget* parent)
    : QTableView(parent)
    , m_host(host)
{
    setUpView(this);
    // The header is made clickable below, so a click still emits sectionClicked, but the table
    // never reorders rows itself.
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    // One height for every row, and no row numbers.
    verticalHeader()->hide();
    // With a fixed size, rows are not measured against their contents: each is the font height
    // plus 4 pixels.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
}

void PaneReportView::keyPressEvent(QKeyEvent* event)
{
    // The host goes first; the table's own handling (navigation, editing) runs only when the host
    // did not take the key.
    if (!m_host->paneKeyPress(this, event))
        QTableView::keyPressEvent(event);
}

void PaneReportView::keyReleaseEvent(QKeyEvent* event)
{
    // This is the opposite order to a press: the view is done with the key before the host hears
    // of it.
    QTableView::keyReleaseEvent(event);
    m_host->paneKeyRelease(this, event);
}

void PaneReportView::contextMenuEvent(QContextMenuEvent* event)
{
    m_host->paneContextMenu(this, event->globalPos());
}

void PaneReportView::dragEnterEvent(QDragEnterEvent* event)
{
    // The base handlers are never called, so the host alone accepts or ignores. In Qt, a drag
    // whose enter event is ignored gets no move or drop events. QDragEnterEvent derives from
    // QDragMoveEvent, so it passes here as a QDropEvent.
    m_host->paneDragMove(this, event);
}

void PaneReportView::dragMoveEvent(QDragMoveEvent* event)
{
    m_host->paneDragMove(this, event);
}

void PaneReportView::dropEvent(QDropEvent* event)
{
    m_host->paneDrop(this, event);
}

void PaneReportView::focusInEvent(QFocusEvent* event)
{
    // The base runs first, so the view's own focus handling is done before the host is told.
    QTableView::focusInEvent(event);
    m_host->paneFocusIn();
}

PaneIconView::PaneIconView(PaneViewHost* host, QWidget* parent)
    : QListView(parent)
    , m_host(host)
{
    setUpView(this);
    // Names differ in width, so sizes are not uniform; the batched layout keeps a big folder responsive.
    setLayoutMode(QListView::Batched);
    // In batched mode the view lays items out 2000 at a time, so a large folder shows its first
    // items before the whole layout is done.
    setBatchSize(2000);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
}

void PaneIconView::applyStyle(ViewStyle style)
{
    if (style == ViewStyle::LargeIcons) {
        // setViewMode resets flow and movement (IconMode sets free movement). So the flow is set
        // after it, and Static movement is applied again at the end.
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setIconSize(QSize(32, 32));
        setGridSize(QSize(96, 72));
        setWordWrap(true);
    } else {
        setViewMode(QListView::ListMode);
        setFlow(style == ViewStyle::SmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
        setIconSize(QSize(16, 16));
        // An empty QSize means no grid, so List items take their own widths.
        setGridSize(style == ViewStyle::SmallIcons ? QSize(160, 20) : QSize());
        setWordWrap(false);
    }
    // With wrapping, LeftToRight rows break at the view's width, and the TopToBottom List style
    // wraps into columns.
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
}

void PaneIconView::keyPressEvent(QKeyEvent* event)
{
    if (!m_host->paneKeyPress(this, event))
        QListView::keyPressEvent(event);
}

void PaneIconView::keyReleaseEvent(QKeyEvent* event)
{
    QListView::keyReleaseEvent(event);
    m_host->paneKeyRelease(this, event);
}

void PaneIconView::contextMenuEvent(QContextMenuEvent* event)
{
    m_host->paneContextMenu(this, event->globalPos());
}

void PaneIconView::dragEnterEvent(QDragEnterEvent* event)
{
    m_host->paneDragMove(this, event);
}

void PaneIconView::dragMoveEvent(QDragMoveEvent* event)
{
    m_host->paneDragMove(this, event);
}

void PaneIconView::dropEvent(QDropEvent* event)
{
    m_host->paneDrop(this, event);
}

void PaneIconView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    m_host->paneFocusIn();
}
