#pragma once
// The question an auto update asks before it compares: which differences make a file worth copying, and
// whether to keep that choice and stop asking. Its boxes always open in the same state, whatever is stored.
#include "ui/modal_dialog.h"

class QCheckBox;
class QGroupBox;
class Banner;
class ButtonBar;

class CompareCriteriaDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 289;
    static constexpr int kClientHeight = 292;
    static constexpr int kBannerHeight = 60;

    explicit CompareCriteriaDialog(QWidget* parent = nullptr);

    // The compare flags of the three boxes: 1 newer, 2 size, 4 attributes.
    int compareFlags() const;
    bool saveAsDefault() const;

    Banner* banner() const { return m_banner; }
    QCheckBox* newerCheck() const { return m_newerCheck; }
    QCheckBox* sizeCheck() const { return m_sizeCheck; }
    QCheckBox* attributesCheck() const { return m_attributesCheck; }
    QCheckBox* saveDefaultCheck() const { return m_saveDefaultCheck; }

private:
    Banner* m_banner;
    ButtonBar* m_buttonBar;
    QGroupBox* m_criteriaGroup;
    QCheckBox* m_newerCheck;
    QCheckBox* m_sizeCheck;
    QCheckBox* m_attributesCheck;
    QCheckBox* m_saveDefaultCheck;
};
