/*
 * Pins a child widget to one side of its parent. EdgeAlign is owned by the child and filters the
 * child's ParentChange events and its current parent's Resize events. watchParent moves the parent
 * filter when the parent changes, and apply computes the target from the parent's contentsRect and
 * the child's own size. Until setAlign is called no parent is watched, and Anchor::None makes
 * apply do nothing.
 */
#include "edge_align.h"

#include <QEvent>
#include <QWidget>

EdgeAlign::EdgeAlign(QWidget* child)
    : QObject(child)
    , m_child(child)
{
    // Only the child is filtered at first; the parent filter is added by watchParent.
    child->installEventFilter(this);
}

void EdgeAlign::setAlign(Anchor align)
{
    m_align = align;
    watchParent();
    apply();
}

void EdgeAlign::watchParent()
{
    QWidget* parent = m_child->parentWidget();
    // Same parent: the filter is already in place.
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->removeEventFilter(this);
    m_parent = parent;
    if (m_parent)
        m_parent->installEventFilter(this);
}

void EdgeAlign::apply()
{
    if (m_align == Anchor::None || !m_parent)
        return;
    const QRect area = m_parent->contentsRect();
    const QSize own = m_child->size();
    QRect target;
    switch (m_align) {
    case Anchor::Top:
        target = QRect(area.left(), area.top(), area.width(), own.height());
        break;
    case Anchor::Bottom:
        // QRect::bottom is top + height - 1, hence the + 1: with area top 0, height 300 and own
        // height 45, y = 299 + 1 - 45 = 255, so the child's last row is 299.
        target = QRect(area.left(), area.bottom() + 1 - own.height(), area.width(), own.height());
        break;
    case Anchor::Left:
        target = QRect(area.left(), area.top(), own.width(), area.height());
        break;
    case Anchor::Right:
        target = QRect(area.right() + 1 - own.width(), area.top(), own.width(), area.height());
        break;
    case Anchor::Fill:
        target = area;
        break;
    case Anchor::None:
        return;
    }
    // setGeometry is called only when the rectangle actually changes.
    if (m_child->geometry() != target)
        m_child->setGeometry(target);
}

bool EdgeAlign::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_child && event->type() == QEvent::ParentChange) {
        watchParent();
        apply();
    } else if (watched == m_parent && event->type() == QEvent::Resize) {
        apply();
    }
    // The base returns false, so the events still reach the child and parent.
    return QObject::eventFilter(watched, event);
}
