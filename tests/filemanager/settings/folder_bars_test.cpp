// The quick-folder and history bars, their sub-menus, and the manager dialog, over real files in the data
// folder and real folders.
#include "support/modal_driver.h"
#include "support/test_support.h"

#include "filemanager/settings/folder_bars.h"
#include "filemanager/settings/folder_list_dialog.h"
#include "filemanager/settings/quick_folders.h"
#include "storage/data_folder.h"
#include "storage/ini_file.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// The window's parts the bars work on.
struct Bars {
    // The window parents both combos, so Qt deletes them along with it; the menus are plain
    // members.
    QWidget window;
    QComboBox* quick = new QComboBox(&window);
    QComboBox* history = new QComboBox(&window);
    QMenu quickMenu { QStringLiteral("快捷文件夹[&S]") };
    QMenu historyMenu { QStringLiteral("历史文件夹[&H]") };
    // FolderBars is declared after the combos and menus. Members are built in declaration order,
    // so its pointers refer to objects that already exist.
    FolderBars bars { quick, history, &quickMenu, &historyMenu, dataFolder() };

    Bars()
    {
        // Fixed geometry gives the combos a real size for the tests that show the window.
        quick->setGeometry(0, 0, 400, 22);
        history->setGeometry(0, 30, 400, 22);
    }
};

QString historyFile()
{
    return dataFilePath(FolderHistory::kFileName);
}

QString quickFile()
{
    return dataFilePath(kQuickFoldersFileName);
}

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Reads the folder each item stands for through comboItemFolder. For a non-UTF-8 name this differs
// from the shown text.
QStringList folders(const QComboBox* combo)
{
    QStringList result;
    for (int i = 0; i < combo->count(); ++i)
        result.append(comboItemFolder(combo, i));
    return result;
}

// Each entry pairs the action's object name with its text, so both the numbering and the escaped
// caption are checked.
QStringList entries(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions())
        result.append(action->objectName() + " " + action->text());
    return result;
}

QStringList rowTexts(const QTreeWidget* list, int column = 0)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.append(list->topLevelItem(i)->text(column));
    return texts;
}

// Sets the line edit's text directly and presses Return in it, the way a typed folder arrives.
void typeAndEnter(QComboBox* combo, const QString& text)
{
    combo->lineEdit()->setText(text);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
}
} // namespace

TEST(FolderBars, StartUpFillsBothBarsAndTheirMenusFromTheFiles)
{
    // Count gives 4, so keys 0 to 3 are read. Blank key 1 is dropped, the repeat of /q/one is
    // kept, and key 4 beyond the count is left out.
    writeBytes(
        quickFile(), "[Count]\r\nCount=4\r\n[ShortCut]\r\n0=/q/one\r\n1=\r\n2=/q/a&b\r\n3=/q/one\r\n4=/q/past\r\n");
    // Use counts 1, 0, 7, 1: /h/often leads with 7, /h/rare and /h/tie tie at 1 and keep file
    // order, and /h/never, with no uses, is not shown.
    writeBytes(historyFile(),
        "[Path]\r\n0=/h/rare\r\n1=/h/never\r\n2=/h/often\r\n3=/h/tie\r\n[UseCount]\r\n0=1\r\n1=0\r\n2=7\r\n3=1\r\n");
    Bars b;
    b.bars.loadHistory();
    b.bars.fillAtStart();

    EXPECT_EQ(folders(b.quick), QStringList({ "/q/one", "/q/a&b", "/q/one" }));
    EXPECT_EQ(folders(b.history), QStringList({ "/h/often", "/h/rare", "/h/tie" }));
    EXPECT_EQ(b.history->currentText(), "请选择历史目录");
    EXPECT_EQ(b.quick->lineEdit()->placeholderText(), "请输入路径或选择快捷目录");
    EXPECT_EQ(b.quick->currentText(), ""); // the prompt shows until a folder is chosen
    EXPECT_EQ(b.quick->maxVisibleItems(), 8);
    EXPECT_EQ(b.history->maxVisibleItems(), 8);
    EXPECT_FALSE(b.quick->itemIcon(0).isNull());
    EXPECT_FALSE(b.history->itemIcon(0).isNull());
    // The "&" of a folder name is shown, not taken as a mnemonic.
    EXPECT_EQ(entries(b.quickMenu), QStringList({ "Short0 /q/one", "Short1 /q/a&&b", "Short2 /q/one" }));
    EXPECT_EQ(
        entries(b.historyMenu), QStringList({ "ActHistory0 /h/often", "ActHistory1 /h/rare", "ActHistory2 /h/tie" }));

    // A rebuild frees the old entries before making new ones.
    QPointer<QAction> old = b.bars.quickActions().first();
    b.bars.rebuildQuickMenu();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(b.quickMenu.actions().size(), 3);
}

TEST(FolderBars, WithoutShortDirIniTheQuickComboIsLeftAsItIs)
{
    Bars b;
    // Without a quick file, the hand-added item survives fillAtStart.
    b.quick->addItem("/kept");
    b.bars.loadHistory();
    b.bars.fillAtStart();
    EXPECT_EQ(itemTexts(b.quick), QStringList({ "/kept" }));
    EXPECT_EQ(b.history->count(), 0);
    EXPECT_EQ(b.history->currentText(), "请选择历史目录");
}

TEST(FolderBars, AddingAQuickFolderWritesTheFileAndShowsInTheComboAtOnce)
{
    Bars b;
    b.bars.loadHistory();
    b.bars.fillAtStart();
    // A folder name built from non-UTF-8 bytes, so that its shown text differs from the stored
    // path.
    const QString raw = nameFromBytes("/data/\xb2\xe2\xca\xd4");
    ASSERT_TRUE(b.bars.addQuickFolder("/data/x"));
    // Adding leaves the combo's current text empty, so the prompt stays visible.
    EXPECT_EQ(b.quick->currentText(), "");
    // The same folder may be added twice, and both entries are kept.
    ASSERT_TRUE(b.bars.addQuickFolder("/data/x"));
    ASSERT_TRUE(b.bars.addQuickFolder(raw));
    EXPECT_EQ(folders(b.quick), QStringList({ "/data/x", "/data/x", raw }));
    EXPECT_EQ(b.quick->itemText(2), printableName(raw));
    const IniFile ini(quickFile());
    // The file now counts three entries, and key 1 holds the second /data/x.
    EXPECT_EQ(ini.readInteger("Count", "Count", 0), 3);
    EXPECT_EQ(ini.readString("ShortCut", "1"), "/data/x");
    // The sub-menu follows only at its next rebuild.
    EXPECT_TRUE(b.quickMenu.actions().isEmpty());
    b.bars.rebuildQuickMenu();
    EXPECT_EQ(b.quickMenu.actions().size(), 3);
}

TEST(FolderBars, UsesReachTheBarAtTheNextFillAndTheFileAtSave)
{
    Bars b;
    b.bars.loadHistory();
    b.bars.fillAtStart();
    // Two uses give /w/a a count of 2. The trailing slash of /w/b/ is kept as written.
    b.bars.recordUse("/w/a");
    b.bars.recordUse("/w/a");
    b.bars.recordUse("/w/b/");
    // recordUse alone does not touch the combo; fillHistoryBar brings the uses in.
    EXPECT_EQ(b.history->count(), 0);
    b.bars.fillHistoryBar();
    EXPECT_EQ(folders(b.history), QStringList({ "/w/a", "/w/b/" }));
    EXPECT_EQ(b.history->currentText(), "请选择历史目录");
    // /w/a, with 2 uses, is written first.
    ASSERT_TRUE(b.bars.saveHistory());
    const IniFile ini(historyFile());
    EXPECT_EQ(ini.readString("Path", "0"), "/w/a");
    EXPECT_EQ(ini.readString("UseCount", "0"), "2");
}

TEST(FolderBars, ChoosingAFolderFromABarOrAMenu)
{
    TestDir root;
    // there stays on disk, while gone is removed after loading, to show that a listed item is
    // chosen without a check.
    const QString there = root.createDir("there");
    const QString gone = root.createDir("gone");
    // The folder is made with mkdir from bytes, so its name keeps bytes that are not UTF-8.
    const QByteArray rawBytes = nameToBytes(root.path()) + "/\xb2\xe2";
    ASSERT_EQ(::mkdir(rawBytes.constData(), 0700), 0);
    const QString raw = nameFromBytes(rawBytes);
    writeBytes(quickFile(), QString("[ShortCut]\r\n0=%1\r\n1=%2\r\n").arg(there, gone).toUtf8());
    Bars b;
    b.window.show();
    b.bars.loadHistory();
    b.bars.fillAtStart();
    b.bars.addQuickFolder(raw);
    b.bars.rebuildQuickMenu();
    ASSERT_TRUE(QDir(gone).removeRecursively());
    QSignalSpy bar(&b.bars, &FolderBars::barFolderChosen);
    QSignalSpy menu(&b.bars, &FolderBars::menuFolderChosen);

    // An item chosen from the list goes there, whether it still exists or not (the pane reports that).
    b.quick->activated(1);
    ASSERT_EQ(bar.size(), 1);
    EXPECT_EQ(bar.takeFirst().at(0).toString(), gone);

    // Enter goes only to a typed folder that exists; the combo's own Enter must not pick the stored item.
    const std::vector<std::pair<QString, QString>> typed {
        { root.filePath("missing"), {} }, { gone, {} }, { "there", {} }, // relative: not a place
        { root.filePath("there/../there"), root.filePath("there/../there") },
        { printableName(raw), raw }, // an item's shown text stands for its own bytes
    };
    for (const auto& [text, expected] : typed) {
        SCOPED_TRACE(text.toStdString());
        typeAndEnter(b.quick, text);
        if (expected.isEmpty()) {
            EXPECT_TRUE(bar.isEmpty());
        } else {
            ASSERT_EQ(bar.size(), 1);
            EXPECT_EQ(bar.takeFirst().at(0).toString(), expected);
        }
    }
    // The history combo follows the same rule for a typed folder that exists.
    typeAndEnter(b.history, there);
    ASSERT_EQ(bar.size(), 1);
    EXPECT_EQ(bar.takeFirst().at(0).toString(), there);

    // The third action is the raw folder, and it emits menuFolderChosen, not barFolderChosen.
    b.bars.quickActions().at(2)->trigger();
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu.takeFirst().at(0).toString(), raw);
    EXPECT_TRUE(bar.isEmpty());
}

TEST(FolderListDialog, TheDialogAsItOpens)
{
    writeBytes(quickFile(), "[ShortCut]\r\n0=/q/a\r\n1=\r\n2=/q/c\r\n");
    // MaxCount 3 keeps /h/past at key 3 out, and blank key 1 is dropped. The use count of /h/c is
    // not a number and shows as 0.
    writeBytes(historyFile(),
        "[Count]\r\nMaxCount=3\r\n[Path]\r\n0=/h/a\r\n1=\r\n2=/h/c\r\n3=/h/past\r\n"
        "[UseCount]\r\n0=4\r\n2=many\r\n3=9\r\n");
    FolderListDialog dialog(dataFolder());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "快捷目录管理");
    EXPECT_EQ(dialog.size(), QSize(544, 424));
    EXPECT_EQ(dialog.banner()->geometry(), QRect(0, 0, 544, 70));
    EXPECT_EQ(dialog.banner()->message(),
        "此对话框用来管理“快捷目录”和“历史目录”，选择相关目录内容，然后单击下面的操作按钮。");
    // The tab pages start below the 70-pixel banner and leave 49 pixels at the bottom for the
    // buttons. A 2-pixel side margin makes them 544 - 4 = 540 wide.
    EXPECT_EQ(dialog.pages()->geometry(), QRect(2, 70, 540, 424 - 70 - 49));
    EXPECT_EQ(dialog.pages()->tabText(0), "快捷目录");
    EXPECT_EQ(dialog.pages()->tabText(1), "历史目录");
    EXPECT_EQ(dialog.quickList()->headerItem()->text(0), "路径");
    EXPECT_EQ(dialog.quickList()->columnWidth(0), 300);
    EXPECT_EQ(dialog.historyList()->headerItem()->text(1), "使用次数");
    EXPECT_EQ(dialog.historyList()->columnWidth(1), 80);
    EXPECT_EQ(dialog.quickList()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(dialog.historyList()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(dialog.deleteButton()->text(), "删除&D");
    EXPECT_EQ(dialog.addButton()->text(), "添加...&A");
    EXPECT_EQ(dialog.closeButton()->text(), "关闭 &C");
    // The buttons are 80 by 22, 30 pixels above the bottom edge and 90, 180 and 270 pixels from
    // the right edge.
    const std::vector<std::pair<QPushButton*, int>> buttons { { dialog.deleteButton(), 270 },
        { dialog.addButton(), 180 }, { dialog.closeButton(), 90 } };
    for (const auto& [button, fromRight] : buttons)
        EXPECT_EQ(button->geometry(), QRect(544 - fromRight, 424 - 30, 80, 22)) << button->text().toStdString();
    // The dialog can be resized; the buttons keep to the bottom right.
    dialog.resize(700, 500);
    // 700 - 90 = 610 and 500 - 30 = 470, so the close button keeps its offset from the bottom
    // right.
    EXPECT_EQ(dialog.closeButton()->pos(), QPoint(610, 470));
    EXPECT_EQ(dialog.pages()->size(), QSize(696, 500 - 70 - 49));

    EXPECT_EQ(rowTexts(dialog.quickList()), QStringList({ "/q/a", "/q/c" }));
    EXPECT_EQ(rowTexts(dialog.historyList()), QStringList({ "/h/a", "/h/c" }));
    EXPECT_EQ(rowTexts(dialog.historyList(), 1), QStringList({ "4", "0" }));
}

TEST(FolderListDialog, DeleteAndAddWorkOnTheVisiblePageAndCloseSavesBoth)
{
    TestDir root;
    const QString added = root.createDir("added");
    writeBytes(quickFile(), "[ShortCut]\r\n0=/q/a\r\n1=/q/b\r\n");
    writeBytes(historyFile(),
        "[Count]\r\nShowCount=4\r\n[Path]\r\n0=/h/a\r\n1=/h/b\r\n2=/h/c\r\n"
        "[UseCount]\r\n0=5\r\n1=3\r\n2=2\r\n");
    FolderListDialog dialog(dataFolder());
    dialog.show();
    // Quick page: delete the first row.
    dialog.quickList()->topLevelItem(0)->setSelected(true);
    dialog.deleteButton()->click();
    // History page: delete the last row and one in the middle, then add a folder.
    dialog.pages()->setCurrentIndex(1);
    // Rows /h/c and /h/b are deleted together, which leaves /h/a.
    dialog.historyList()->topLevelItem(2)->setSelected(true);
    dialog.historyList()->topLevelItem(1)->setSelected(true);
    dialog.deleteButton()->click();
    QString title;
    // The file browser gets the new folder selected and is accepted. A folder added by hand starts
    // with one use.
    ModalDriver choose([&](QWidget* modal) {
        auto* browser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(browser, nullptr);
        title = browser->windowTitle();
        browser->selectFile(added);
        static_cast<QDialog*>(browser)->accept();
    });
    dialog.addButton()->click();
    EXPECT_EQ(title, "浏览文件");
    EXPECT_EQ(rowTexts(dialog.quickList()), QStringList({ "/q/b" }));
    EXPECT_EQ(rowTexts(dialog.historyList()), QStringList({ "/h/a", added }));
    EXPECT_EQ(rowTexts(dialog.historyList(), 1), QStringList({ "5", "1" }));

    dialog.closeButton()->click();
    // Only the close button gives Ok and writes both files.
    EXPECT_EQ(dialog.result(), ModalResult::Ok);
    const IniFile history(historyFile());
    // ShowCount from the file is written back. MaxCount, absent from the file, is written as 50.
    EXPECT_EQ(history.readInteger("Count", "ShowCount", 0), 4);
    EXPECT_EQ(history.readInteger("Count", "MaxCount", 0), 50);
    // The history keys are renumbered from 0, with no gap.
    EXPECT_EQ(history.sectionKeys("Path"), QStringList({ "0", "1" }));
    EXPECT_EQ(history.readString("Path", "1"), added);
    EXPECT_EQ(history.readString("UseCount", "1"), "1");
    const IniFile quick(quickFile());
    EXPECT_EQ(quick.readInteger("Count", "Count", 0), 1);
    EXPECT_EQ(quick.sectionKeys("ShortCut"), QStringList({ "0" }));
    EXPECT_EQ(quick.readString("ShortCut", "0"), "/q/b");
}

TEST(FolderListDialog, ClosingAnyOtherWaySavesNothing)
{
    const QByteArray quick = "[ShortCut]\r\n0=/q/a\r\n";
    writeBytes(quickFile(), quick);
    FolderListDialog dialog(dataFolder());
    // Inside exec, all quick rows are deleted and Escape is tried; then close() ends the dialog,
    // which gives Cancel.
    ModalDriver driver([](QWidget* modal) {
        auto* d = qobject_cast<FolderListDialog*>(modal);
        ASSERT_NE(d, nullptr);
        d->quickList()->selectAll();
        d->deleteButton()->click();
        QTest::keyClick(d, Qt::Key_Escape); // no cancel key: still open
        EXPECT_TRUE(d->isVisible());
        d->close();
    });
    EXPECT_EQ(dialog.exec(), ModalResult::Cancel);
    // The quick file keeps its exact bytes, and no history file is made.
    EXPECT_EQ(readBytes(quickFile()), quick);
    EXPECT_FALSE(QFileInfo::exists(historyFile()));
}

TEST(FolderListDialog, AFileThatCannotBeWrittenIsReportedAndTheDialogStays)
{
    // A folder at the file's path makes writing that file fail.
    ASSERT_TRUE(QDir().mkpath(historyFile())); // a folder where the file should be
    FolderListDialog dialog(dataFolder());
    dialog.show();
    QString error;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        error = box->text();
        box->accept();
    });
    dialog.closeButton()->click();
    EXPECT_TRUE(error.contains("History.ini")) << error.toStdString();
    EXPECT_TRUE(dialog.isVisible());
}

TEST(FolderBars, TheManagerThenTheReload)
{
    writeBytes(historyFile(), "[Path]\r\n0=/h/a\r\n1=/h/b\r\n[UseCount]\r\n0=5\r\n1=3\r\n");
    Bars b;
    b.bars.loadHistory();
    b.bars.fillAtStart();
    // The manager sees three rows: /h/a with 5 uses, /h/b with 3 and /h/new with 1, ordered by
    // use.
    b.bars.recordUse("/h/new"); // used since start-up: the manager sees it
    int rowsSeen = 0;
    ModalDriver driver([&](QWidget* modal) {
        auto* d = qobject_cast<FolderListDialog*>(modal);
        ASSERT_NE(d, nullptr);
        rowsSeen = d->historyList()->topLevelItemCount();
        d->pages()->setCurrentIndex(1);
        d->historyList()->topLevelItem(rowsSeen - 1)->setSelected(true);
        d->deleteButton()->click();
        d->pages()->setCurrentIndex(0);
        d->quickList()->clear();
        d->closeButton()->click();
    });
    // manage runs the dialog, and after it closes with Ok the bars reload from the files.
    b.bars.manage(&b.window);
    EXPECT_EQ(rowsSeen, 3);
    // The last row (least used: /h/new) is gone from the file and from the bar; the quick folders are none.
    EXPECT_EQ(folders(b.history), QStringList({ "/h/a", "/h/b" }));
    EXPECT_EQ(entries(b.historyMenu), QStringList({ "ActHistory0 /h/a", "ActHistory1 /h/b" }));
    EXPECT_FALSE(IniFile(historyFile()).content().contains("/h/new"));
    // The quick list cleared in the dialog leaves both the combo and its menu empty.
    EXPECT_EQ(b.quick->count(), 0);
    EXPECT_TRUE(b.quickMenu.actions().isEmpty());
}
