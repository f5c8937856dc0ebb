#pragma once
// TabStrip: a tab strip with tabs 80 pixels wide, texts drawn top-left, and an event for a double click
// on a tab (the web viewer closes that page).
#include <QTabBar>

class TabStrip : public QTabBar {
    Q_OBJECT
public:
    static constexpr int kTabWidth = 80;

    explicit TabStrip(QWidget* parent = nullptr);

signals:
    // A left double click on a tab, with that tab's index in the whole strip; never for a miss.
    void tabDoubleClicked(int index);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
