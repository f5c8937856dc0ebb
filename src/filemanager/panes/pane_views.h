#pragma once
// The two views of a pane's list: the report view (detail columns) and the icon view (large icons, small
// icons, list). The report view is a table: it keeps no structure per row, so 100,000 rows are laid out
// in a few milliseconds where a tree view walks every row. Keys, the context menu and drops are the pane's business;
// the views pass them on.
#include <QListView>
#include <QTableView>

class QDropEvent;

enum class ViewStyle { LargeIcons, SmallIcons, List, Report };

// What a view asks of its pane.
class PaneViewHost {
public:
    virtual ~PaneViewHost() = default;
    // True when the pane handled the key.
    virtual bool paneKeyPress(QAbstractItemView* view, QKeyEvent* event) = 0;
    // A key let go in the view, after the view's own handling.
    virtual void paneKeyRelease(QAbstractItemView*, QKeyEvent*) { }
    virtual void paneContextMenu(QAbstractItemView* view, const QPoint& globalPos) = 0;
    // A drag over the view: sets the proposed action, accepts or ignores.
    virtual void paneDragMove(QAbstractItemView* view, QDropEvent* event) = 0;
    virtual void paneDrop(QAbstractItemView* view, QDropEvent* event) = 0;
    virtual void paneFocusIn() = 0;
};

class PaneReportView : public QTableView {
    Q_OBJECT
public:
    PaneReportView(PaneViewHost* host, QWidget* parent);
    QHeaderView* header() const { return horizontalHeader(); }
    bool isEditing() const { return state() == EditingState; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    PaneViewHost* m_host;
};

class PaneIconView : public QListView {
    Q_OBJECT
public:
    PaneIconView(PaneViewHost* host, QWidget* parent);
    bool isEditing() const { return state() == EditingState; }
    // Lays the items out for one of the icon styles (large icons, small icons, list); Report is not one.
    void applyStyle(ViewStyle style);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    PaneViewHost* m_host;
};
