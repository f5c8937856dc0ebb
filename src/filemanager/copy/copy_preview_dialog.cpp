/*
 * Lists an auto update's plan as one row per item, each row carrying the indices of its folder
 * record and item so that markUnselectedAsSkipped can find the item again after the user changes
 * the selection. fillFromPlan must run on the plan that is later marked. The static text helpers
 * format the time, size and direction columns, and layOut places the list, buttons and check box
 * again on every resize.
 */
#include "copy_preview_dialog.h"

#include "ui/banner.h"
#include "ui/button_bar.h"
#include "util/file_time.h"
#include "util/native_name.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace {
// Each row keeps where its item is in the plan.
constexpr int kEntryRole = Qt::UserRole;
// Both roles are stored on column 0 of each row.
constexpr int kItemRole = Qt::UserRole + 1;
} // namespace

CopyPreviewDialog::CopyPreviewDialog(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("复制浏览"));
    setSizeGripEnabled(true);
    setMinimumSize(400, 240);

    m_banner = new Banner(this);
    m_banner->resize(kDesignWidth, kBannerHeight);
    m_banner->setAlign(Anchor::Top);
    m_banner->setMessage(
        QStringLiteral("请选择你要复制的文件.文件大小相同和修改日期相同的文件已被过滤,不在此列表中. "));

    m_buttonBar = new ButtonBar(this);
    m_buttonBar->setMode(ButtonBarMode::OkCancel);
    m_buttonBar->setAlign(Anchor::Bottom);

    m_copyList = new QTreeWidget(this);
    m_copyList->setRootIsDecorated(false);
    m_copyList->setUniformRowHeights(true);
    m_copyList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_copyList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_copyList->setAllColumnsShowFocus(true);
    m_copyList->setHeaderLabels({ QStringLiteral("文件名"), QStringLiteral("修改日期"), QStringLiteral("大小"),
        QStringLiteral("复制方向"), QStringLiteral("原路经"), QStringLiteral("复制路径") });
    // One design width per Column value, in enum order.
    const int widths[] = { 150, 110, 60, 60, 150, 150 };
    for (int column = 0; column < 6; ++column)
        m_copyList->setColumnWidth(column, widths[column]);
    // The header alignments match those fillFromPlan gives each row.
    m_copyList->headerItem()->setTextAlignment(TimeColumn, Qt::AlignRight | Qt::AlignVCenter);
    m_copyList->headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    m_copyList->headerItem()->setTextAlignment(DirectionColumn, Qt::AlignCenter);

    m_selectAllButton = new QPushButton(QStringLiteral("全选 (&A)"), this);
    m_invertButton = new QPushButton(QStringLiteral("反选 (&C)"), this);
    connect(m_selectAllButton, &QPushButton::clicked, this, &CopyPreviewDialog::selectAll);
    connect(m_invertButton, &QPushButton::clicked, this, &CopyPreviewDialog::invertSelection);
    m_dontAskCheck = new QCheckBox(QStringLiteral("以后不再询问"), this);

    // layOut runs here as well as in resizeEvent, placing the children for the design size at
    // once.
    resize(kDesignWidth, kDesignHeight);
    layOut();
}

QString CopyPreviewDialog::sizeText(const CopyItem& item)
{
    if (item.State == CopyState::CopyFolder)
        return QStringLiteral("-");
    // Integer division truncates: 1024 gives "1024B", while 1025 and 2047 both give "1KB".
    if (item.Size <= 1024)
        return QString::number(item.Size) + QLatin1Char('B');
    return QString::number(item.Size / 1024) + QStringLiteral("KB");
}

QString CopyPreviewDialog::timeText(FileTime time)
{
    QDateTime local;
    // A conversion that fails also yields the empty text.
    if ((time >> 32) == 0 || !FileTimeToLocalDateTime(time, local))
        return {};
    const QDate d = local.date();
    const QTime t = local.time();
    // No zero padding, so five past nine shows as "9:5".
    return QStringLiteral("%1/%2/%3  %4:%5").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
}

QString CopyPreviewDialog::directionText(quint8 direction)
{
    // Every nonzero direction counts as leftward.
    return direction == 0 ? QStringLiteral("向右") : QStringLiteral("向左");
}

void CopyPreviewDialog::fillFromPlan(const CopyPlan& plan)
{
    m_copyList->clear();
    QList<QTreeWidgetItem*> rows;
    // Rows are collected first and added to the tree in one call.
    for (std::size_t e = 0; e < plan.size(); ++e) {
        const CopyFolderPair& entry = plan[e];
        for (std::size_t i = 0; i < entry.Items.size(); ++i) {
            const CopyItem& item = entry.Items[i];
            auto* row = new QTreeWidgetItem;
            row->setText(NameColumn, displayName(item.Name));
            row->setText(TimeColumn, timeText(item.Time));
            row->setText(SizeColumn, sizeText(item));
            row->setText(DirectionColumn, directionText(entry.Direction));
            row->setText(SourceColumn, displayName(entry.SourceDir));
            row->setText(TargetColumn, displayName(entry.DestDir));
            row->setTextAlignment(TimeColumn, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(DirectionColumn, Qt::AlignCenter);
            // The folder record's index e and the item's index i let markUnselectedAsSkipped reach
            // the item in the plan.
            row->setData(0, kEntryRole, static_cast<qulonglong>(e));
            row->setData(0, kItemRole, static_cast<qulonglong>(i));
            rows.append(row);
        }
    }
    m_copyList->addTopLevelItems(rows);
    // The design widths, widened where this font's dates or sizes would be cut.
    for (const int column : { TimeColumn, SizeColumn, DirectionColumn }) {
        const int designed = m_copyList->columnWidth(column);
        m_copyList->resizeColumnToContents(column);
        m_copyList->setColumnWidth(column, std::max(designed, m_copyList->columnWidth(column)));
    }
    // With every row selected, confirming without changes copies the whole plan.
    selectAll();
}

void CopyPreviewDialog::setCopyAnswer(bool copyAnswer)
{
    // The check box shows the inverse of copyAnswer.
    m_dontAskCheck->setChecked(!copyAnswer);
}

bool CopyPreviewDialog::copyAnswer() const
{
    return !m_dontAskCheck->isChecked();
}

void CopyPreviewDialog::markUnselectedAsSkipped(CopyPlan& plan) const
{
    for (int r = 0; r < m_copyList->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* row = m_copyList->topLevelItem(r);
        if (row->isSelected())
            continue;
        const auto e = row->data(0, kEntryRole).toULongLong();
        const auto i = row->data(0, kItemRole).toULongLong();
        // Indices outside the given plan are ignored instead of indexing past its end.
        if (e < plan.size() && i < plan[e].Items.size())
            plan[e].Items[i].State = CopyState::Skip;
    }
}

void CopyPreviewDialog::selectAll()
{
    m_copyList->selectAll();
}

void CopyPreviewDialog::invertSelection()
{
    for (int r = 0; r < m_copyList->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = m_copyList->topLevelItem(r);
        // Each row flips on its own, so a partial selection becomes its complement.
        row->setSelected(!row->isSelected());
    }
}

void CopyPreviewDialog::resizeEvent(QResizeEvent* event)
{
    ModalDialog::resizeEvent(event);
    layOut();
}

void CopyPreviewDialog::layOut()
{
    const int w = width();
    const int h = height();
    const int bar = ButtonBar::kHeight;
    // The list fills the space between the banner and the controls above the button bar; its
    // height never goes below 0.
    m_copyList->setGeometry(2, kBannerHeight + 2, w - 4, std::max(0, h - kBannerHeight - bar - 30));
    m_selectAllButton->setGeometry(10, h - bar - 25, 80, 22);
    m_invertButton->setGeometry(100, h - bar - 25, 80, 22);
    // The check box keeps a fixed 130-pixel offset from the right edge, while the two buttons stay
    // at the left.
    m_dontAskCheck->setGeometry(w - 130, h - bar - 23, 120, 20);
}
