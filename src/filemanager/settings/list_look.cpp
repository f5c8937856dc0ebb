#include "list_look.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

namespace {
// The standard delegate (editing in place included) with the two options added to its painting.
class ListLookDelegate : public QStyledItemDelegate {
public:
    ListLookDelegate(bool gridLines, bool rowSelect, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_gridLines(gridLines)
        , m_rowSelect(rowSelect)
    {
    }

    bool gridLines() const { return m_gridLines; }
    bool rowSelect() const { return m_rowSelect; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        if (!m_rowSelect && index.column() > 0)
            cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, cell, index);
        if (m_gridLines) {
            painter->save();
            painter->setPen(gridLineColour(qobject_cast<const QAbstractItemView*>(option.widget)));
            const QRect r = option.rect;
            painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
            painter->restore();
        }
    }

private:
    bool m_gridLines;
    bool m_rowSelect;
};

const ListLookDelegate* lookOf(const QAbstractItemView* view)
{
    return dynamic_cast<const ListLookDelegate*>(view->itemDelegate());
}
} // namespace

void applyListLook(QAbstractItemView* view, bool gridLines, bool rowSelect)
{
    // Detail lists only: a tree (the FTP list) or a table (the local panes' report view).
    auto* tree = qobject_cast<QTreeView*>(view);
    if (!tree && !qobject_cast<QTableView*>(view))
        return;
    QAbstractItemDelegate* old = view->itemDelegate();
    view->setItemDelegate(new ListLookDelegate(gridLines, rowSelect, view));
    // The view's own default delegate is its child; one set earlier by us is too.
    if (old && old->parent() == view)
        old->deleteLater();
    // A row selected across all columns also paints the space right of the last column.
    if (tree)
        tree->setAllColumnsShowFocus(rowSelect);
    view->viewport()->update();
}

bool showsGridLines(const QAbstractItemView* view)
{
    const ListLookDelegate* look = lookOf(view);
    return look && look->gridLines();
}

bool highlightsWholeRows(const QAbstractItemView* view)
{
    const ListLookDelegate* look = lookOf(view);
    return !look || look->rowSelect();
}

QColor gridLineColour(const QAbstractItemView* view)
{
    return view ? view->palette().color(QPalette::Midlight) : QColor(Qt::lightGray);
}
