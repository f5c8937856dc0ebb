#pragma once
// TransferPolicyDialog and AskTransferPolicy: which conflict policy an FTP transfer applies to a file that already
// exists at the target (0 overwrite, 1 rename the existing file, 2 transfer under a stamped name).
#include "modal_dialog.h"

#include <QString>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class Banner;
class ButtonBar;

class TransferPolicyDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 243;
    static constexpr int kClientHeight = 332;
    static constexpr int kBannerHeight = 80;

    explicit TransferPolicyDialog(QWidget* parent = nullptr);

    // The index of the selected policy item.
    int policy() const;
    void setPolicy(int policy);
    bool applyToAll() const;

    Banner* m_banner;
    ButtonBar* m_buttonBar;
    QGroupBox* m_policyGroup;
    QButtonGroup* m_policyButtons;
    QCheckBox* m_applyToAllCheck;
};

struct TransferPolicyAnswer {
    int policy = 0;
    bool applyToAll = false;
    bool operator==(const TransferPolicyAnswer&) const = default;
};

// Asks with the prompt in the banner. Closed with OK: the chosen policy and the apply-to-all box; closed any
// other way: policy 0 (overwrite) and apply-to-all false. GUI thread only.
TransferPolicyAnswer AskTransferPolicy(const QString& prompt, QWidget* parent = nullptr);
