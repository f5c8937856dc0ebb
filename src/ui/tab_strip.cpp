/*
 * TabStrip fixes every tab at 80 pixels wide. It paints each tab's shape through the style, then
 * draws the tab's text itself, elided to fit. It also re-emits a left double click on a tab as
 * tabDoubleClicked.
 */
#include "tab_strip.h"

#include "dialog_font.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

TabStrip::TabStrip(QWidget* parent)
    : QTabBar(parent)
{
    setFont(dialogFont());
    setDrawBase(true);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
}

QSize TabStrip::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    // Only the width is fixed; the height stays QTabBar's.
    size.setWidth(kTabWidth);
    return size;
}

void TabStrip::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const QFontMetrics metrics(font());
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        // Skips tabs scrolled outside the bar.
        if (!option.rect.intersects(rect()))
            continue;
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        // The text sits 2 pixels below the tab's top, left-aligned after the shape's slant.
        const QRect textArea = option.rect.adjusted(6, 2, -4, 0);
        // Disabled tabs take the Disabled group's text colour.
        painter.setPen(palette().color(isTabEnabled(i) ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
            metrics.elidedText(tabText(i), Qt::ElideRight, textArea.width()));
    }
}

void TabStrip::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler runs first, so QTabBar's own double-click handling still happens.
    QTabBar::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int index = tabAt(event->position().toPoint());
    if (index >= 0)
        emit tabDoubleClicked(index);
}
