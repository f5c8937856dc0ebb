// BROPTION.INI, the options dialog, and what applying the options does to the window.
#include "support/modal_driver.h"
#include "support/test_support.h"

#include "filemanager/settings/options.h"
#include "filemanager/settings/options_dialog.h"
#include "storage/ini_file.h"
#include "ui/banner.h"
#include "ui/button_bar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The window as applying sees it: each call, in order.
class RecordingWindow : public OptionsTarget {
public:
    // Each override appends one line in call order. Bools print as 1 or 0, so an expected "look 0
    // 1" means no grid lines and whole-row selection.
    void showBothPanes(bool both) override { calls.append(QString("panes %1").arg(both)); }
    // The viewer is printed as its integer, the same number StartViewWindows holds, as the
    // picture-viewer case shows with 2.
    void openStartViewer(StartViewer viewer) override { calls.append(QString("viewer %1").arg(int(viewer))); }
    void collapseViewerDock() override { calls.append("collapse dock"); }
    void setAutoRefresh(bool on) override { calls.append(QString("refresh %1").arg(on)); }
    void setListLook(bool gridLines, bool rowSelect) override
    {
        calls.append(QString("look %1 %2").arg(gridLines).arg(rowSelect));
    }
    // Prints the answer, the default-compare flag and the flags, so "copy 1 0 1" is what an empty
    // or missing file gives.
    void setCopySettings(bool copyAnswer, bool defaultCompare, int compareFlags) override
    {
        calls.append(QString("copy %1 %2 %3").arg(copyAnswer).arg(defaultCompare).arg(compareFlags));
    }
    void setAutoViewKinds(const AutoViewKinds& k) override
    {
        // Five digits for text, picture, web page, document and zip archive; the defaults read
        // 11101, with only document viewing off.
        calls.append(
            QString("kinds %1%2%3%4%5").arg(k.text).arg(k.picture).arg(k.webPage).arg(k.document).arg(k.zipArchive));
    }
    QStringList calls;
};

// A click on the box's own mark, as a person clicks it.
void clickBox(QCheckBox* box)
{
    // Six pixels in from the left and halfway down lands on the indicator rather than the caption.
    // A real click also emits clicked, which setChecked does not.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

QPushButton* barButton(OptionsDialog* dialog, const char* caption)
{
    // Finds the OK or Cancel button on the dialog's bar by its caption.
    return childWithText<QPushButton>(dialog->buttonBar(), caption);
}
} // namespace

TEST(OptionsFile, ReadsEveryKeyWithItsDefault)
{
    const QString path = optionsFilePath();
    // A missing file gives no value, unlike an empty file, which reads as every default.
    EXPECT_FALSE(readOptions(path).has_value());

    // Each expected value starts from the defaults and changes only what its file sets.
    FileManagerOptions onlyFile;
    onlyFile.compareType = 6;
    onlyFile.defaultCompare = true;
    FileManagerOptions oddCase;
    oddCase.showViewWindows = false;
    oddCase.showGridLine = true;
    oddCase.autoView.zipArchive = false;
    FileManagerOptions everything;
    // The members follow the order of the last case's keys: both window flags off,
    // StartViewWindows 9 kept as read, auto refresh off, ShowGridLine=2 read as true, row select
    // and copy answer off, DefaultCompare=-1 read as true, CompareType 15, then only document
    // viewing on.
    everything = { false, false, 9, false, true, false, false, true, 15, { false, false, false, true, false } };
    struct Case {
        const char* name;
        QByteArray file;
        FileManagerOptions expected;
    };
    const std::vector<Case> cases {
        { "an empty file: every default", "", {} },
        // What the compare dialog writes on a first start: every other option keeps its default.
        { "only the File section", "[File]\r\nCompareType=6\r\nDefaultCompare=1\r\n", onlyFile },
        { "the keys as the dialog writes them",
            "[Start]\r\nShowviewWindows=0\r\n[File]\r\nShowgridLine=1\r\n[View]\r\nAutoviewSelZip=0\r\n", oddCase },
        { "values that are not numbers read as defaults",
            "[Start]\r\nShowTwoWindows=yes\r\nStartViewWindows=two\r\n[File]\r\nCompareType=\r\n", {} },
        { "every key; any nonzero number is true",
            "[Start]\r\nShowTwoWindows=0\r\nShowViewWindows=0\r\nStartViewWindows=9\r\n"
            "[File]\r\nFileAutoRefresh=0\r\nShowGridLine=2\r\nCanRowSelect=0\r\nCopyAnswer=0\r\nDefaultCompare=-1\r\n"
            "CompareType=15\r\n[View]\r\nAutoViewSelTxt=0\r\nAutoViewSelPic=0\r\nAutoViewSelHtml=0\r\n"
            "AutoViewSelOle=1\r\nAutoViewSelZip=0\r\n",
            everything },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.file);
        // The whole struct is compared, so any key read with the wrong default or the wrong letter
        // case fails the case.
        EXPECT_EQ(readOptions(path), std::optional<FileManagerOptions>(c.expected));
    }
}

TEST(OptionsFile, TheWindowsOwnWrites)
{
    const QString path = optionsFilePath();
    // The copy preview's answer is stored only in a file that exists.
    EXPECT_TRUE(writeCopyAnswer(path, false));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The compare default creates it.
    ASSERT_TRUE(writeCompareDefault(path, 3, true));
    ASSERT_TRUE(writeCopyAnswer(path, false));
    const std::optional<FileManagerOptions> read = readOptions(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->compareType, 3);
    EXPECT_TRUE(read->defaultCompare);
    EXPECT_FALSE(read->copyAnswer);
    // Keys never written read as their defaults, here auto refresh on.
    EXPECT_TRUE(read->fileAutoRefresh);
}

TEST(OptionsDialog, TheDialogAsItOpens)
{
    OptionsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "选项");
    // The dialog has a fixed size. The banner takes the top 60 pixels and the button bar the
    // bottom 45, and the tab pages end 5 pixels above the bar.
    EXPECT_EQ(dialog.size(), QSize(265, 376));
    EXPECT_EQ(dialog.banner()->geometry(), QRect(0, 0, 265, 60));
    EXPECT_EQ(dialog.banner()->message(), "选项设置刻意改变程序启动界面，文件夹显示界面，文件浏览设置等。");
    EXPECT_EQ(dialog.buttonBar()->Mode(), ButtonBarMode::OkCancel);
    EXPECT_EQ(dialog.buttonBar()->geometry(), QRect(0, 376 - 45, 265, 45));
    EXPECT_EQ(dialog.pages()->geometry().bottom(), 376 - 45 - 5);
    QStringList tabs;
    for (int i = 0; i < dialog.pages()->count(); ++i)
        tabs.append(dialog.pages()->tabText(i));
    EXPECT_EQ(tabs, QStringList({ "启动", "文件", "浏览" }));

    // Every caption, and the design states (the defaults).
    const std::vector<std::pair<QCheckBox*, std::pair<QString, bool>>> boxes {
        { dialog.twoPanesCheck(), { "显示双窗口  ", true } },
        { dialog.viewerCheck(), { "显示浏览窗口  ", true } },
        { dialog.autoRefreshCheck(), { "自动刷新", true } },
        { dialog.gridLinesCheck(), { "显示网格线", false } },
        { dialog.rowSelectCheck(), { "允许行选", true } },
        { dialog.askCompareCheck(), { "询问更新方式", true } },
        { dialog.copyAnswerCheck(), { "自动更新前进行选择  ", true } },
        { dialog.autoViewTextCheck(), { "文本文件浏览", true } },
        { dialog.autoViewPictureCheck(), { "图片浏览", true } },
        { dialog.autoViewWebCheck(), { "网页文件浏览", true } },
        { dialog.autoViewDocumentCheck(), { "OLE文件浏览", false } },
        { dialog.autoViewZipCheck(), { "压缩文件浏览", true } },
    };
    for (const auto& [box, expected] : boxes) {
        // Some captions end in spaces, and the comparison keeps them.
        EXPECT_EQ(box->text(), expected.first);
        EXPECT_EQ(box->isChecked(), expected.second) << expected.first.toStdString();
    }
    EXPECT_EQ(dialog.startViewerGroup()->title(), "浏览窗口启动选项 ");
    QStringList items;
    for (QAbstractButton* item : dialog.startViewerButtons()->buttons())
        items.append(item->text());
    EXPECT_EQ(
        items, QStringList({ "自动浏览", "文本文件浏览", "图片浏览", "网页浏览", "OLE文件浏览", "压缩文件浏览" }));
    // The start-viewer items carry ids 0 to 5 in the order listed, and the first is checked by
    // default.
    EXPECT_EQ(dialog.startViewerButtons()->checkedId(), 0);
    QStringList groups;
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>())
        groups.append(group->title());
    groups.sort();
    EXPECT_EQ(groups, QStringList({ "复制选项", "文件夹选项", "浏览窗口启动选项 ", "自动浏览选项  " }));
    // The design states and the struct's defaults agree, so an untouched dialog reports the
    // default options.
    EXPECT_EQ(dialog.options(), FileManagerOptions {});
}

TEST(OptionsDialog, BoxesFollowTheStoredOptions)
{
    OptionsDialog dialog;
    dialog.show();
    // The start-viewer items: out of range selects the first.
    for (const auto& [stored, shown] : std::vector<std::pair<int, int>> { { 9, 0 }, { -1, 0 }, { 5, 5 }, { 3, 3 } }) {
        FileManagerOptions options;
        options.startViewWindows = stored;
        dialog.setOptions(options);
        EXPECT_EQ(dialog.startViewerButtons()->checkedId(), shown) << stored;
    }
    // DefaultCompare is shown inverted.
    FileManagerOptions compareByDefault;
    compareByDefault.defaultCompare = true;
    dialog.setOptions(compareByDefault);
    // The box asks about comparing, so DefaultCompare true leaves it unchecked, and checking it
    // turns DefaultCompare off.
    EXPECT_FALSE(dialog.askCompareCheck()->isChecked());
    // The compare box sits on the second tab; switching to it makes it visible so the mouse click
    // reaches it.
    dialog.pages()->setCurrentIndex(1);
    clickBox(dialog.askCompareCheck());
    EXPECT_FALSE(dialog.options().defaultCompare);

    // No viewer at start: which one means nothing, and the items are disabled while so.
    dialog.pages()->setCurrentIndex(0);
    clickBox(dialog.viewerCheck());
    EXPECT_FALSE(dialog.startViewerGroup()->isEnabled());
    // Checking again enables the group at once, without reloading the options.
    clickBox(dialog.viewerCheck());
    EXPECT_TRUE(dialog.startViewerGroup()->isEnabled());
    FileManagerOptions noViewer;
    noViewer.showViewWindows = false;
    // setOptions also sets the group's enabled state, not only a click.
    dialog.setOptions(noViewer);
    EXPECT_FALSE(dialog.startViewerGroup()->isEnabled());
}

TEST(OptionsDialog, OkWritesEveryKeyAndAppliesWithoutTheStartUpPart)
{
    const QString path = optionsFilePath();
    RecordingWindow window;
    bool opened = false;
    // The driver runs this handler on the dialog once it opens modally, before runOptionsDialog
    // returns.
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<OptionsDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        opened = dialog->options() == FileManagerOptions {}; // no file: the design states
        // Each change here maps to one key checked below: ask off gives DefaultCompare=1, viewer
        // off gives ShowViewWindows=0, grid lines give 1, zip viewing gives 0, and item 4 gives
        // StartViewWindows=4.
        dialog->askCompareCheck()->setChecked(false);
        dialog->viewerCheck()->setChecked(false);
        dialog->gridLinesCheck()->setChecked(true);
        dialog->autoViewZipCheck()->setChecked(false);
        dialog->startViewerButtons()->button(4)->setChecked(true);
        barButton(dialog, "确定")->click();
    });
    EXPECT_TRUE(runOptionsDialog(window, nullptr, path));
    EXPECT_TRUE(opened);

    const IniFile ini(path);
    // With no file, the keys are written in the dialog's own letter case, such as ShowviewWindows
    // and AutoviewSelZip.
    const std::vector<std::pair<QString, QStringList>> keys {
        { "Start", { "ShowTwoWindows", "ShowviewWindows", "StartViewWindows" } },
        { "File", { "FileAutoRefresh", "ShowgridLine", "CanRowSelect", "DefaultCompare", "CopyAnswer" } },
        { "View", { "AutoViewSelTxt", "AutoViewSelPic", "AutoViewSelHtml", "AutoViewSelOle", "AutoviewSelZip" } },
    };
    for (const auto& [section, names] : keys) {
        QStringList written = ini.sectionKeys(section);
        written.sort();
        QStringList expected = names;
        expected.sort();
        EXPECT_EQ(written, expected) << section.toStdString();
    }
    // Lookups ignore letter case, so ShowViewWindows below finds the ShowviewWindows key that was
    // written.
    EXPECT_EQ(ini.readString("File", "DefaultCompare"), "1");
    EXPECT_EQ(ini.readString("Start", "ShowViewWindows"), "0");
    EXPECT_EQ(ini.readString("Start", "StartViewWindows"), "4");
    EXPECT_EQ(ini.readString("File", "ShowGridLine"), "1");
    // Applying passes "copy 1 1 1": answer on, DefaultCompare on and the same flags an empty file
    // gives. "kinds 11100" has zip viewing now off.
    EXPECT_EQ(ini.readString("View", "AutoViewSelZip"), "0");
    // Watching starts at once; the layout and the viewer wait for the next start.
    EXPECT_EQ(window.calls, QStringList({ "refresh 1", "look 1 1", "copy 1 1 1", "kinds 11100" }));
}

TEST(OptionsDialog, OpensWithTheFileAndCancelWritesNothing)
{
    const QString path = optionsFilePath();
    // A stored start viewer of 9, and a CompareType the dialog has no box for.
    const QByteArray file = "[Start]\r\nShowViewWindows=0\r\nStartViewWindows=9\r\n[File]\r\nDefaultCompare=1\r\n"
                            "CompareType=6\r\n";
    writeBytes(path, file);
    RecordingWindow window;
    FileManagerOptions shown;
    ModalDriver cancel([&](QWidget* modal) {
        auto* dialog = qobject_cast<OptionsDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->options();
        dialog->twoPanesCheck()->setChecked(false);
        barButton(dialog, "取消")->click();
    });
    // Cancel returns false even though a box was unchecked.
    EXPECT_FALSE(runOptionsDialog(window, nullptr, path));
    EXPECT_FALSE(shown.showViewWindows);
    // The out-of-range 9 is shown as the first item, and options() reports that shown 0.
    EXPECT_EQ(shown.startViewWindows, 0);
    EXPECT_TRUE(shown.defaultCompare);
    EXPECT_EQ(readBytes(path), file);
    EXPECT_TRUE(window.calls.isEmpty());

    // OK keeps CompareType, which the dialog does not show, and the keys' own letter case.
    ModalDriver ok([&](QWidget* modal) { barButton(qobject_cast<OptionsDialog*>(modal), "确定")->click(); });
    EXPECT_TRUE(runOptionsDialog(window, nullptr, path));
    const IniFile ini(path);
    // Rewriting merges into the existing file: CompareType stays 6, and ShowViewWindows keeps its
    // letter case instead of becoming the dialog's ShowviewWindows.
    EXPECT_EQ(ini.readInteger("File", "CompareType", 0), 6);
    EXPECT_TRUE(ini.sectionKeys("Start").contains("ShowViewWindows"));
    EXPECT_FALSE(ini.sectionKeys("Start").contains("ShowviewWindows"));
    EXPECT_EQ(window.calls.last(), "kinds 11101");
    // CompareType 6 fits within the three flag bits and reaches the window unchanged.
    EXPECT_TRUE(window.calls.contains("copy 1 1 6"));
}

TEST(OptionsDialog, AFileThatCannotBeWrittenIsReportedAndNotApplied)
{
    const QString path = optionsFilePath();
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    RecordingWindow window;
    QString error;
    // Two handlers, taken in the order the modals open: first the options dialog, then the message
    // box that reports the failed write.
    ModalDriver driver({ [](QWidget* modal) { barButton(qobject_cast<OptionsDialog*>(modal), "确定")->click(); },
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            error = box->text();
            box->accept();
        } });
    EXPECT_FALSE(runOptionsDialog(window, nullptr, path));
    EXPECT_TRUE(error.contains("BROPTION.INI")) << error.toStdString();
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST(ApplyOptions, WhatEachFileDoesToTheWindow)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        bool startUp;
        QStringList calls;
    };
    // What follows the start-up part when the file sets none of these keys: watching on, no grid
    // lines with row select, the default copy settings and the default kinds.
    const QStringList defaultsAfterLayout { "refresh 1", "look 0 1", "copy 1 0 1", "kinds 11101" };
    // With no file, the window gets only the kinds and then the copy settings, whether or not it
    // is start-up. Any file adds refresh and look and puts copy before kinds. At start-up only
    // StartViewWindows 0 to 4 open a viewer: 9 and 5 give no viewer call, and ShowViewWindows=0
    // collapses the dock instead.
    const std::vector<Case> cases {
        // First start: the panes keep their design layout, no viewer, no watching.
        { "no file", std::nullopt, true, { "kinds 11101", "copy 1 0 1" } },
        { "no file, after the dialog", std::nullopt, false, { "kinds 11101", "copy 1 0 1" } },
        { "only the compare dialog's keys: every other option its default",
            "[File]\r\nCompareType=2\r\nDefaultCompare=1\r\n", true,
            { "panes 1", "viewer 0", "refresh 1", "look 0 1", "copy 1 1 2", "kinds 11101" } },
        { "a start viewer out of range opens none", "[Start]\r\nStartViewWindows=9\r\n", true,
            QStringList { "panes 1" } + defaultsAfterLayout },
        { "the zip viewer is not opened at start", "[Start]\r\nStartViewWindows=5\r\n", true,
            QStringList { "panes 1" } + defaultsAfterLayout },
        { "the picture viewer", "[Start]\r\nStartViewWindows=2\r\n", true,
            QStringList { "panes 1", "viewer 2" } + defaultsAfterLayout },
        { "no viewer window: the dock collapses", "[Start]\r\nShowViewWindows=0\r\nShowTwoWindows=0\r\n", true,
            QStringList { "panes 0", "collapse dock" } + defaultsAfterLayout },
        { "without the start-up part", "[Start]\r\nShowTwoWindows=0\r\n[File]\r\nFileAutoRefresh=0\r\n", false,
            { "refresh 0", "look 0 1", "copy 1 0 1", "kinds 11101" } },
        { "compare flags keep their low three bits", "[File]\r\nCompareType=13\r\nCopyAnswer=0\r\nShowGridLine=1\r\n",
            false, { "refresh 1", "look 1 1", "copy 0 0 5", "kinds 11101" } },
    };
    const QString path = optionsFilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, so the no-file cases really read none and no earlier
        // write carries over.
        QFile::remove(path);
        if (c.file)
            writeBytes(path, *c.file);
        RecordingWindow window;
        // applyOptions reads the file itself; startUp decides whether the panes and the viewer are
        // set up too.
        applyOptions(window, c.startUp, path);
        // In the last case, CompareType 13 (binary 1101) keeps its low three bits, 101, and
        // reaches the window as 5, beside CopyAnswer=0 and ShowGridLine=1 as read.
        EXPECT_EQ(window.calls, c.calls);
    }
}
