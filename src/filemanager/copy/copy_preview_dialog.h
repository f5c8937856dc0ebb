#pragma once
// The preview of an auto update: one row per planned copy, all selected at first. The rows the user leaves
// unselected are skipped; the box "以后不再询问" turns the preview off for later updates.
#include "engine/copy_engine.h"
#include "ui/modal_dialog.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;
class Banner;
class ButtonBar;

class CopyPreviewDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 739;
    static constexpr int kDesignHeight = 375;
    static constexpr int kBannerHeight = 60;

    enum Column { NameColumn, TimeColumn, SizeColumn, DirectionColumn, SourceColumn, TargetColumn };

    explicit CopyPreviewDialog(QWidget* parent = nullptr);

    // One row per item record, folder records in plan order and items in list order; then every row is
    // selected.
    void fillFromPlan(const CopyPlan& plan);
    // Checks "以后不再询问" when copyAnswer is false.
    void setCopyAnswer(bool copyAnswer);
    // The negation of "以后不再询问".
    bool copyAnswer() const;
    // Sets State 5 (skipped) on every item of plan whose row is not selected. plan is the one filled from.
    void markUnselectedAsSkipped(CopyPlan& plan) const;

    void selectAll();
    void invertSelection();

    // The size column's text: "-" for a folder copied whole; up to 1024 bytes the size and "B", above it the
    // size divided by 1024 and "KB".
    static QString sizeText(const CopyItem& item);
    // "向右" for direction 0, "向左" otherwise.
    static QString directionText(quint8 direction);
    // The time column's text: "year/month/day  hour:minute" in the machine's local time, numbers without
    // leading zeros, as the lists show times; empty for a time whose high half is 0.
    static QString timeText(FileTime time);

    Banner* banner() const { return m_banner; }
    QTreeWidget* copyList() const { return m_copyList; }
    QPushButton* selectAllButton() const { return m_selectAllButton; }
    QPushButton* invertButton() const { return m_invertButton; }
    QCheckBox* dontAskCheck() const { return m_dontAskCheck; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    Banner* m_banner;
    ButtonBar* m_buttonBar;
    QTreeWidget* m_copyList;
    QPushButton* m_selectAllButton;
    QPushButton* m_invertButton;
    QCheckBox* m_dontAskCheck;
};
