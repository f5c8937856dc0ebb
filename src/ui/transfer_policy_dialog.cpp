/*
 * Builds the dialog that asks how an FTP transfer treats a file already at the target. Three
 * exclusive radio buttons sit in a QButtonGroup whose ids are the policy values, next to an
 * apply-to-all box that starts checked. AskTransferPolicy runs the dialog modally and reads both
 * choices back only when it closes with OK.
 */
#include "transfer_policy_dialog.h"

#include "banner.h"
#include "button_bar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

TransferPolicyDialog::TransferPolicyDialog(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("FTP文件传输"));
    setClientSize(kClientWidth, kClientHeight);

    m_banner = new Banner(this);
    m_banner->resize(kClientWidth, kBannerHeight);
    m_banner->setAlign(Anchor::Top);

    m_buttonBar = new ButtonBar(this);
    m_buttonBar->setMode(ButtonBarMode::Ok);
    m_buttonBar->setAlign(Anchor::Bottom);

    m_policyGroup = new QGroupBox(QStringLiteral("文件传输方式"), this);
    m_policyGroup->setGeometry(10, 92, kClientWidth - 20, 128);
    m_policyButtons = new QButtonGroup(this);
    const QStringList items { QStringLiteral("直接覆盖！"), QStringLiteral("已存在文件重命名。"),
        QStringLiteral("新传输文件重命名。") };
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], m_policyGroup);
        item->setGeometry(14, 26 + 32 * i, m_policyGroup->width() - 24, 20);
        // Each button's id is its list index, so checkedId is directly the policy 0..2.
        m_policyButtons->addButton(item, i);
    }
    m_policyButtons->button(0)->setChecked(true);

    m_applyToAllCheck = new QCheckBox(QStringLiteral("此次传输均采用此方式。"), this);
    m_applyToAllCheck->setGeometry(14, 236, kClientWidth - 24, 20);
    m_applyToAllCheck->setChecked(true);
}

int TransferPolicyDialog::policy() const
{
    // checkedId gives -1 when no button is checked, which is reported as policy 0.
    return std::max(0, m_policyButtons->checkedId());
}

void TransferPolicyDialog::setPolicy(int value)
{
    // button() gives null for any id outside 0..2, so such values leave the selection unchanged.
    if (QAbstractButton* item = m_policyButtons->button(value))
        item->setChecked(true);
}

bool TransferPolicyDialog::applyToAll() const
{
    return m_applyToAllCheck->isChecked();
}

TransferPolicyAnswer AskTransferPolicy(const QString& prompt, QWidget* parent)
{
    TransferPolicyDialog dialog(parent);
    dialog.m_banner->setMessage(prompt);
    // Any close other than OK returns the default answer, policy 0 and applyToAll false.
    if (dialog.exec() != ModalResult::Ok)
        return {};
    return { dialog.policy(), dialog.applyToAll() };
}
