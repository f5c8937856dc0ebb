#pragma once
// ButtonBar: the bar across the bottom of every designed dialog, the maker's name on an etched line and a
// fixed set of buttons chosen by the mode.
#include "edge_align.h"
#include "modal_result.h"

#include <QList>
#include <QWidget>

class QPushButton;

enum class ButtonBarMode : int {
    Close = 0,
    Ok = 1,
    OkCancel = 2,
    YesNo = 3,
    Wizard = 4,
    WizardFree = 5,
    Hidden = 6,
};

class ButtonBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 45;

    explicit ButtonBar(QWidget* parent = nullptr);

    ButtonBarMode Mode() const { return m_mode; }
    // Replaces every button with those of the mode, in the mode's creation order, and lays them out.
    void setMode(ButtonBarMode mode);

    // The buttons in creation order; the first is the rightmost.
    const QList<QPushButton*>& buttons() const { return m_buttons; }
    // The modal result a button of this bar gives, ModalResult::None for any other widget.
    static int modalResultOf(const QPushButton* button);

    Anchor align() const { return m_align->align(); }
    void setAlign(Anchor align) { m_align->setAlign(align); }

signals:
    // A button was pressed; afterwards the dialog holding the bar ends with the result.
    void buttonClicked(int modalResult);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addButton(const QString& caption, int result);
    void layOut();
    void onButton(int result);

    ButtonBarMode m_mode = ButtonBarMode::Close;
    QList<QPushButton*> m_buttons;
    EdgeAlign* m_align;
};
