/*
 * Builds the three-page options dialog and moves values between its boxes and FileManagerOptions
 * in both directions. setOptions fills every box. options reads the boxes back over a base that
 * supplies CompareType, which no box shows. runOptionsDialog ties this to the file: it reads the
 * stored options, runs the dialog, writes the boxes' values on OK and then applies them without
 * the start-up part. The start-viewer radio buttons carry ids 0 to 5 in caption order, matching
 * the stored StartViewWindows values.
 */
#include "options_dialog.h"

#include "ui/desktop.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "util/native_name.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Must equal the number of start-viewer captions, because setOptions uses it as the bound for
// valid ids.
constexpr int kStartViewerItems = 6;

// Adding the box to a layout that is installed on a page makes the page its parent.
QCheckBox* addCheck(QVBoxLayout* layout, const QString& caption)
{
    auto* check = new QCheckBox(caption);
    layout->addWidget(check);
    return check;
}

QVBoxLayout* pageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    return layout;
}

QVBoxLayout* groupLayout(QGroupBox* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(6);
    return layout;
}
} // namespace

// The pages are built before setOptions runs, because setOptions touches every box.
OptionsDialog::OptionsDialog(QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("选项"));
    setClientSize(kClientWidth, kClientHeight);

    m_banner = new Banner(this);
    m_banner->resize(kClientWidth, kBannerHeight);
    m_banner->setAlign(Anchor::Top);
    m_banner->setMessage(QStringLiteral("选项设置刻意改变程序启动界面，文件夹显示界面，文件浏览设置等。"));

    m_buttonBar = new ButtonBar(this);
    m_buttonBar->setMode(ButtonBarMode::OkCancel);
    m_buttonBar->setAlign(Anchor::Bottom);

    m_pages = new QTabWidget(this);
    // The tab area fills the space between the banner and the button bar, with a 4 px margin on
    // each side.
    m_pages->setGeometry(
        4, kBannerHeight + 4, kClientWidth - 8, kClientHeight - kBannerHeight - ButtonBar::kHeight - 8);
    m_pages->addTab(buildStartPage(), QStringLiteral("启动"));
    m_pages->addTab(buildFilePage(), QStringLiteral("文件"));
    m_pages->addTab(buildViewPage(), QStringLiteral("浏览"));

    // The defaults give the boxes their starting states, including whether the start-viewer group
    // is enabled.
    setOptions(FileManagerOptions {});
}

QWidget* OptionsDialog::buildStartPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    m_twoPanesCheck = addCheck(layout, QStringLiteral("显示双窗口  "));
    m_viewerCheck = addCheck(layout, QStringLiteral("显示浏览窗口  "));
    m_startViewerGroup = new QGroupBox(QStringLiteral("浏览窗口启动选项 "));
    QVBoxLayout* items = groupLayout(m_startViewerGroup);
    // A QButtonGroup is exclusive by default, so once setOptions picks a start viewer, exactly one
    // is checked.
    m_startViewerButtons = new QButtonGroup(this);
    const QStringList captions { QStringLiteral("自动浏览"), QStringLiteral("文本文件浏览"), QStringLiteral("图片浏览"),
        QStringLiteral("网页浏览"), QStringLiteral("OLE文件浏览"), QStringLiteral("压缩文件浏览") };
    for (int i = 0; i < captions.size(); ++i) {
        auto* item = new QRadioButton(captions[i]);
        items->addWidget(item);
        // Ids follow caption order, so each id equals its StartViewer value.
        m_startViewerButtons->addButton(item, i);
    }
    layout->addWidget(m_startViewerGroup);
    layout->addStretch();
    // Which viewer opens at start means nothing while no viewer is shown at start.
    connect(m_viewerCheck, &QCheckBox::toggled, m_startViewerGroup, &QGroupBox::setEnabled);
    return page;
}

QWidget* OptionsDialog::buildFilePage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    auto* folders = new QGroupBox(QStringLiteral("文件夹选项"));
    QVBoxLayout* folderItems = groupLayout(folders);
    m_autoRefreshCheck = addCheck(folderItems, QStringLiteral("自动刷新"));
    m_gridLinesCheck = addCheck(folderItems, QStringLiteral("显示网格线"));
    m_rowSelectCheck = addCheck(folderItems, QStringLiteral("允许行选"));
    layout->addWidget(folders);
    auto* copying = new QGroupBox(QStringLiteral("复制选项"));
    QVBoxLayout* copyItems = groupLayout(copying);
    m_askCompareCheck = addCheck(copyItems, QStringLiteral("询问更新方式"));
    m_copyAnswerCheck = addCheck(copyItems, QStringLiteral("自动更新前进行选择  "));
    layout->addWidget(copying);
    layout->addStretch();
    return page;
}

QWidget* OptionsDialog::buildViewPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page);
    auto* kinds = new QGroupBox(QStringLiteral("自动浏览选项  "));
    QVBoxLayout* items = groupLayout(kinds);
    m_autoViewTextCheck = addCheck(items, QStringLiteral("文本文件浏览"));
    m_autoViewPictureCheck = addCheck(items, QStringLiteral("图片浏览"));
    m_autoViewWebCheck = addCheck(items, QStringLiteral("网页文件浏览"));
    m_autoViewDocumentCheck = addCheck(items, QStringLiteral("OLE文件浏览"));
    m_autoViewZipCheck = addCheck(items, QStringLiteral("压缩文件浏览"));
    layout->addWidget(kinds);
    layout->addStretch();
    return page;
}

void OptionsDialog::setOptions(const FileManagerOptions& o)
{
    m_twoPanesCheck->setChecked(o.showTwoWindows);
    m_viewerCheck->setChecked(o.showViewWindows);
    // The enabled state is set directly because setChecked emits no toggled signal when the state
    // does not change.
    m_startViewerGroup->setEnabled(o.showViewWindows);
    const bool inRange = o.startViewWindows >= 0 && o.startViewWindows < kStartViewerItems;
    // A stored value out of range, such as 7 or -1, selects item 0 (Auto).
    m_startViewerButtons->button(inRange ? o.startViewWindows : 0)->setChecked(true);
    m_autoRefreshCheck->setChecked(o.fileAutoRefresh);
    m_gridLinesCheck->setChecked(o.showGridLine);
    m_rowSelectCheck->setChecked(o.canRowSelect);
    // The box asks for the update kind, so it shows the inverse of defaultCompare.
    m_askCompareCheck->setChecked(!o.defaultCompare);
    m_copyAnswerCheck->setChecked(o.copyAnswer);
    m_autoViewTextCheck->setChecked(o.autoView.text);
    m_autoViewPictureCheck->setChecked(o.autoView.picture);
    m_autoViewWebCheck->setChecked(o.autoView.webPage);
    m_autoViewDocumentCheck->setChecked(o.autoView.document);
    m_autoViewZipCheck->setChecked(o.autoView.zipArchive);
}

FileManagerOptions OptionsDialog::options(const FileManagerOptions& base) const
{
    // Starting from base keeps CompareType, which no box edits.
    FileManagerOptions o = base;
    o.showTwoWindows = m_twoPanesCheck->isChecked();
    o.showViewWindows = m_viewerCheck->isChecked();
    // checkedId is -1 when no button is checked, and that maps to 0.
    o.startViewWindows = std::max(0, m_startViewerButtons->checkedId());
    o.fileAutoRefresh = m_autoRefreshCheck->isChecked();
    o.showGridLine = m_gridLinesCheck->isChecked();
    o.canRowSelect = m_rowSelectCheck->isChecked();
    o.defaultCompare = !m_askCompareCheck->isChecked();
    o.copyAnswer = m_copyAnswerCheck->isChecked();
    o.autoView.text = m_autoViewTextCheck->isChecked();
    o.autoView.picture = m_autoViewPictureCheck->isChecked();
    o.autoView.webPage = m_autoViewWebCheck->isChecked();
    o.autoView.document = m_autoViewDocumentCheck->isChecked();
    o.autoView.zipArchive = m_autoViewZipCheck->isChecked();
    return o;
}

bool runOptionsDialog(OptionsTarget& window, QWidget* parent, const QString& path)
{
    OptionsDialog dialog(parent);
    // Without a stored file, the dialog keeps the default boxes set by its constructor.
    const std::optional<FileManagerOptions> stored = readOptions(path);
    if (stored)
        dialog.setOptions(*stored);
    // Cancel or the close box returns false with nothing written.
    if (dialog.exec() != ModalResult::Ok)
        return false;
    QString error;
    // The base only fills CompareType, which writeDialogOptions does not write, so this call
    // leaves the file's CompareType alone.
    if (!writeDialogOptions(path, dialog.options(stored.value_or(FileManagerOptions {})), &error)) {
        ShowErrorBox(QStringLiteral("无法保存选项文件 %1：%2").arg(printableName(path), error));
        return false;
    }
    // applyOptions rereads what was just written. Passing startUp false leaves the panes and the
    // viewer dock as they are.
    applyOptions(window, false, path);
    return true;
}
