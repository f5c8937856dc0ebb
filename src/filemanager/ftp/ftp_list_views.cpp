// FtpListView's keys and focus, its view styles (the detail columns, or an icon view laid over them that
// shows the same items and selection) and the selection commands.
#include "ftp_list_view.h"

#include <QDropEvent>
#include <QKeyEvent>

// Only unmodified Delete and F5 are claimed; true means the key was handled and no default
// handling should follow.
bool FtpListView::listKey(QKeyEvent* event)
{
    if (event->modifiers() != Qt::NoModifier)
        return false;
    if (event->key() == Qt::Key_Delete) {
        // While an edit is open, Delete still counts as handled but deletes nothing.
        if (!isEditing())
            deleteSelected();
        return true;
    }
    if (event->key() == Qt::Key_F5) {
        listFolder();
        return true;
    }
    return false;
}

void FtpListView::keyPressEvent(QKeyEvent* event)
{
    // Keys listKey claims are accepted and kept from QTreeWidget; every other key gets the tree's
    // default handling.
    if (listKey(event)) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Key presses on the icon view come here, so both views share the same Delete and F5 handling.
bool FtpListView::paneKeyPress(QAbstractItemView*, QKeyEvent* event)
{
    return listKey(event);
}

void FtpListView::paneDragMove(QAbstractItemView*, QDropEvent* event)
{
    // Drags over the icon view are refused, and so are drops on it below.
    event->ignore();
}

void FtpListView::paneDrop(QAbstractItemView*, QDropEvent* event)
{
    event->ignore();
}

void FtpListView::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    // Emitted after the base handling, so the view already has focus when listeners react.
    emit entered();
}

void FtpListView::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    // The icon view is kept covering the whole tree, so in icon styles it hides the columns
    // beneath it.
    m_iconView->setGeometry(rect());
}

// ---- views and selection ----

bool FtpListView::isUpItem(const QTreeWidgetItem* item)
{
    // The parent-folder entry is known by the text ".." in NameRole; a null item is never it.
    return item && item->data(0, NameRole).toString() == u"..";
}

bool FtpListView::isEditing() const
{
    // An edit open in either view counts, since only one of them is shown.
    return state() == QAbstractItemView::EditingState || m_iconView->isEditing();
}

QAbstractItemView* FtpListView::shownView()
{
    // The Report style shows the tree itself; any other style shows the icon view laid over it.
    return m_style == ViewStyle::Report ? static_cast<QAbstractItemView*>(this) : m_iconView;
}

void FtpListView::setViewStyle(ViewStyle style)
{
    // Focus is read before m_style changes, because shownView() depends on it; the newly shown
    // view then takes the focus over.
    const bool hadFocus = shownView()->hasFocus();
    m_style = style;
    if (style == ViewStyle::Report) {
        m_iconView->hide();
        setFocusProxy(nullptr);
    } else {
        m_iconView->applyStyle(style);
        m_iconView->setGeometry(rect());
        m_iconView->show();
        m_iconView->raise();
        // With the proxy, focus given to the list goes to the icon view; Report removes it so the
        // tree takes focus itself.
        setFocusProxy(m_iconView);
    }
    if (hadFocus)
        shownView()->setFocus();
}

void FtpListView::startRename()
{
    QTreeWidgetItem* item = currentItem();
    // Renaming needs Folder mode, no busy state and a current item other than "..".
    if (m_busy || m_mode != Mode::Folder || !item || isUpItem(item))
        return;
    // The editor opens in whichever view is shown, on the same model index.
    shownView()->edit(indexFromItem(item));
}

void FtpListView::invertSelection()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        // Items that cannot be selected keep their state; all others flip.
        if (item->flags() & Qt::ItemIsSelectable)
            item->setSelected(!item->isSelected());
    }
}
