#pragma once
// Keeps a child widget on one edge of its parent, across the parent's resizes (the banner along the top,
// the button bar along the bottom).
#include <QObject>
#include <QPointer>

class QWidget;

enum class Anchor { None, Top, Bottom, Left, Right, Fill };

class EdgeAlign : public QObject {
    Q_OBJECT
public:
    explicit EdgeAlign(QWidget* child);

    Anchor align() const { return m_align; }
    // Places the child now and after every resize of its parent; Anchor::None leaves it where it is.
    void setAlign(Anchor align);
    // Places the child again (after a parent change or a change of the child's own size).
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchParent();

    QWidget* m_child;
    QPointer<QWidget> m_parent;
    Anchor m_align = Anchor::None;
};
