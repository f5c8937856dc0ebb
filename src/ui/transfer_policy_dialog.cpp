#include "transfer_policy_dialog.h"

#include "banner.h"
#include "button_bar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

TdiaFFtptrans::TdiaFFtptrans(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("FTP文件传输"));
    setClientSize(kClientWidth, kClientHeight);

    assian = new TnqAssian(this);
    assian->resize(kClientWidth, kBannerHeight);
    assian->setAlign(TnqAlign::alTop);

    bottom = new Tnqdiabottom(this);
    bottom->setMode(NQ_DBM_OK);
    bottom->setAlign(TnqAlign::alBottom);

    rbgftptrans = new QGroupBox(QStringLiteral("文件传输方式"), this);
    rbgftptrans->setGeometry(10, 92, kClientWidth - 20, 128);
    policyButtons = new QButtonGroup(this);
    const QStringList items { QStringLiteral("直接覆盖！"), QStringLiteral("已存在文件重命名。"),
        QStringLiteral("新传输文件重命名。") };
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], rbgftptrans);
        item->setGeometry(14, 26 + 32 * i, rbgftptrans->width() - 24, 20);
        policyButtons->addButton(item, i);
    }
    policyButtons->button(0)->setChecked(true);

    chkTransDefault = new QCheckBox(QStringLiteral("此次传输均采用此方式。"), this);
    chkTransDefault->setGeometry(14, 236, kClientWidth - 24, 20);
    chkTransDefault->setChecked(true);
}

int TdiaFFtptrans::policy() const
{
    return std::max(0, policyButtons->checkedId());
}

void TdiaFFtptrans::setPolicy(int value)
{
    if (QAbstractButton* item = policyButtons->button(value))
        item->setChecked(true);
}

bool TdiaFFtptrans::applyToAll() const
{
    return chkTransDefault->isChecked();
}

TransferPolicyAnswer AskTransferPolicy(const QString& prompt, QWidget* parent)
{
    TdiaFFtptrans dialog(parent);
    dialog.assian->setSaid(prompt);
    if (dialog.exec() != mrOk)
        return {};
    return { dialog.policy(), dialog.applyToAll() };
}
