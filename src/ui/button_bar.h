#pragma once
// Tnqdiabottom: the bar across the bottom of every designed dialog, the maker's name on an etched line and a
// fixed set of buttons chosen by the mode.
#include "edge_align.h"
#include "modal_result.h"

#include <QList>
#include <QWidget>

class QPushButton;

enum TnqDiaBottomMode : int {
    NQ_DBM_CLOSE = 0,
    NQ_DBM_OK = 1,
    NQ_DBM_OKCANCEL = 2,
    NQ_DBM_YSENO = 3,
    NQ_DBM_WIZARD = 4,
    NQ_DBM_WIAZRDFREE = 5,
    NQ_DBM_HIDE = 6,
};

class Tnqdiabottom : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 45;

    explicit Tnqdiabottom(QWidget* parent = nullptr);

    TnqDiaBottomMode Mode() const { return m_mode; }
    // Replaces every button with those of the mode, in the mode's creation order, and lays them out.
    void setMode(TnqDiaBottomMode mode);

    // The buttons in creation order; the first is the rightmost.
    const QList<QPushButton*>& buttons() const { return m_buttons; }
    // The modal result a button of this bar gives, mrNone for any other widget.
    static int modalResultOf(const QPushButton* button);

    TnqAlign align() const { return m_align->align(); }
    void setAlign(TnqAlign align) { m_align->setAlign(align); }

signals:
    // A button was pressed; afterwards the dialog holding the bar ends with the result.
    void buttonClicked(int modalResult);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addButton(const QString& caption, ModalResult result);
    void layOut();
    void onButton(int result);

    TnqDiaBottomMode m_mode = NQ_DBM_CLOSE;
    QList<QPushButton*> m_buttons;
    EdgeAlign* m_align;
};
