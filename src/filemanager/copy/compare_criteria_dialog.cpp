/*
 * Builds the update criteria dialog at fixed pixel positions under its banner, and turns its
 * checked boxes into a compare flags bitmask.
 */
#include "compare_criteria_dialog.h"

#include "engine/copy_engine.h"
#include "ui/banner.h"
#include "ui/button_bar.h"

#include <QCheckBox>
#include <QGroupBox>

CompareCriteriaDialog::CompareCriteriaDialog(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("选择更新方式"));
    setClientSize(kClientWidth, kClientHeight);

    m_banner = new Banner(this);
    m_banner->resize(kClientWidth, kBannerHeight);
    m_banner->setAlign(Anchor::Top);
    m_banner->setMessage(
        QStringLiteral("请选择需要复制的条件！你可以在菜单“查看”-“选项”中设置“文件”-“询问更新方式”来显示此对话框。"));

    m_buttonBar = new ButtonBar(this);
    m_buttonBar->setMode(ButtonBarMode::Ok);
    m_buttonBar->setAlign(Anchor::Bottom);

    m_criteriaGroup = new QGroupBox(QStringLiteral("更新方式"), this);
    m_criteriaGroup->setGeometry(12, kBannerHeight + 12, kClientWidth - 24, 124);
    // Places the boxes 32 pixels apart inside the group: row 0 at y 26, row 1 at 58 and row 2 at
    // 90, each as wide as the group less 28.
    const auto addCheck = [this](const QString& caption, int row) {
        auto* check = new QCheckBox(caption, m_criteriaGroup);
        check->setGeometry(16, 26 + 32 * row, m_criteriaGroup->width() - 28, 20);
        return check;
    };
    m_newerCheck = addCheck(QStringLiteral("修改日期新则进行复制"), 0);
    m_sizeCheck = addCheck(QStringLiteral("文件大小不一致则进行复制"), 1);
    m_attributesCheck = addCheck(QStringLiteral("文件属性不一致则进行复制"), 2);
    // Only the newer box starts checked, so an untouched dialog gives CompareFlag::Newer alone.
    m_newerCheck->setChecked(true);

    m_saveDefaultCheck = new QCheckBox(QStringLiteral("保存为默认方式，不再询问。"), this);
    m_saveDefaultCheck->setGeometry(20, kBannerHeight + 148, kClientWidth - 32, 20);
}

// ORs in one flag per checked box. With newer and size checked the result is Newer | SizeDiffers;
// with no box checked it is 0.
int CompareCriteriaDialog::compareFlags() const
{
    int flags = 0;
    if (m_newerCheck->isChecked())
        flags |= CompareFlag::Newer;
    if (m_sizeCheck->isChecked())
        flags |= CompareFlag::SizeDiffers;
    if (m_attributesCheck->isChecked())
        flags |= CompareFlag::AttributesDiffer;
    return flags;
}

bool CompareCriteriaDialog::saveAsDefault() const
{
    return m_saveDefaultCheck->isChecked();
}
