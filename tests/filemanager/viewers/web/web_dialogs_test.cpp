// The web viewer's small dialogs and settings: managing favourites on disk, the Internet options, the page
// properties.
#include "filemanager/viewers/web/favourites.h"
#include "filemanager/viewers/web/favourites_dialog.h"
#include "filemanager/viewers/web/internet_options_dialog.h"
#include "filemanager/viewers/web/page_properties_dialog.h"
#include "filemanager/viewers/web/web_settings.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/file_urls.h"
#include "util/native_name.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The same listing as in the favourites tests: every entry, hidden ones too, sorted by name.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Searches the whole tree, subfolders included, for an exact text match. It returns the first hit
// or null, so tests can assert presence with ASSERT_NE.
QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

TEST(FavouritesDialog, ListsShortcutsAndRenamesThemSafely)
{
    TestDir dir;
    const QString folder = dir.createDir(QStringLiteral("Favorites"));
    writeFavourite(folder, QStringLiteral("旧名"), QStringLiteral("https://a.example/"));
    writeFavourite(folder, QStringLiteral("其他"), QStringLiteral("https://b.example/"));
    // Writing into a subfolder path creates that folder, which gives the dialog a folder row with
    // a shortcut inside it.
    writeFavourite(folder + QStringLiteral("/工具"), QStringLiteral("里面"), QStringLiteral("https://c.example/"));
    FavouritesDialog dialog(folder);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("管理收藏夹"));
    // Rows show shortcut names without ".url", which is why the lookup uses the bare title.
    QTreeWidgetItem* old = itemNamed(dialog.tree(), QStringLiteral("旧名"));
    ASSERT_NE(old, nullptr);
    ASSERT_NE(itemNamed(dialog.tree(), QStringLiteral("里面")), nullptr);

    // Renamed by editing the row: ".url" is kept and the shortcut keeps its address.
    old->setText(0, QStringLiteral("新名"));
    EXPECT_EQ(namesIn(folder), QStringList({ "其他.url", "工具", "新名.url" }));
    EXPECT_EQ(favouriteAddress(folder + QStringLiteral("/新名.url")), QStringLiteral("https://a.example/"));

    // A name that would leave the folder is made safe, and a name already taken is refused.
    ASSERT_TRUE(dialog.renameItem(itemNamed(dialog.tree(), QStringLiteral("新名")), QStringLiteral("../escape")));
    EXPECT_EQ(namesIn(folder), QStringList({ "_._escape.url", "其他.url", "工具" }));
    EXPECT_EQ(namesIn(dir.path()), QStringList({ "Favorites" }));
    // The refusal opens a modal message box, and the driver closes it so the test does not block.
    ModalDriver driver([](QWidget* box) { qobject_cast<QDialog*>(box)->done(1); }); // the refusal's message
    // The rename to a taken name fails, and both files keep their own addresses, so nothing was
    // overwritten.
    EXPECT_FALSE(dialog.renameItem(itemNamed(dialog.tree(), QStringLiteral("其他")), QStringLiteral("_._escape")));
    EXPECT_EQ(favouriteAddress(folder + QStringLiteral("/_._escape.url")), QStringLiteral("https://a.example/"));
    EXPECT_EQ(favouriteAddress(folder + QStringLiteral("/其他.url")), QStringLiteral("https://b.example/"));
}

TEST(FavouritesDialog, DeletesToTheTrash)
{
    TestDir dir;
    // XDG_DATA_HOME points the trash into the test folder, so deleted items land under
    // data/Trash/files.
    const ScopedEnv dataHome("XDG_DATA_HOME", nameToBytes(dir.filePath(QStringLiteral("data"))));
    const QString folder = dir.createDir(QStringLiteral("Favorites"));
    writeFavourite(folder, QStringLiteral("留下"), QStringLiteral("https://a.example/"));
    writeFavourite(folder, QStringLiteral("删掉"), QStringLiteral("https://b.example/"));
    writeFavourite(folder + QStringLiteral("/目录"), QStringLiteral("里面"), QStringLiteral("https://c.example/"));
    FavouritesDialog dialog(folder);
    itemNamed(dialog.tree(), QStringLiteral("删掉"))->setSelected(true);
    // A folder and a shortcut inside it, both chosen: the folder goes once, with what it holds.
    itemNamed(dialog.tree(), QStringLiteral("目录"))->setSelected(true);
    itemNamed(dialog.tree(), QStringLiteral("里面"))->setSelected(true);
    dialog.deleteSelected();
    EXPECT_EQ(namesIn(folder), QStringList({ "留下.url" }));
    // The folder reaches the trash as one entry holding its shortcut; the shortcut is not trashed
    // on its own.
    EXPECT_EQ(namesIn(dir.filePath(QStringLiteral("data/Trash/files"))), QStringList({ "删掉.url", "目录" }));
    EXPECT_EQ(dialog.tree()->topLevelItemCount(), 1);
}

TEST(WebSettings, DefaultsAndRoundTrip)
{
    // With nothing saved yet, load gives the built-in defaults.
    const WebSettings defaults = WebSettings::load();
    EXPECT_EQ(defaults.homePage, QStringLiteral("qrc:/web/start_page.html"));
    EXPECT_EQ(defaults.contactAddress, QStringLiteral("https://www.example.org/"));

    InternetOptionsDialog dialog(defaults, QStringLiteral("https://current.example/"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Internet选项"));
    dialog.homePageEdit()->setText(QStringLiteral("https://home.example/"));
    dialog.contactEdit()->setText(QStringLiteral("  "));
    const WebSettings edited = dialog.settings();
    EXPECT_EQ(edited.homePage, QStringLiteral("https://home.example/"));
    EXPECT_EQ(edited.contactAddress, defaults.contactAddress); // blank falls back to the default
    // save must succeed, and a fresh load must then see the new home page.
    ASSERT_TRUE(edited.save());
    EXPECT_EQ(WebSettings::load().homePage, QStringLiteral("https://home.example/"));

    int history = 0;
    int cache = 0;
    QObject::connect(&dialog, &InternetOptionsDialog::clearHistoryRequested, [&] { ++history; });
    QObject::connect(&dialog, &InternetOptionsDialog::clearCacheRequested, [&] { ++cache; });
    dialog.clearHistoryButton()->click();
    dialog.clearCacheButton()->click();
    // Each click emits its request signal exactly once.
    EXPECT_EQ(history, 1);
    EXPECT_EQ(cache, 1);
}

TEST(PageProperties, SizeIsKnownForLocalFilesOnly)
{
    TestDir dir;
    const QString file = dir.createFile(QStringLiteral("页.html"), QByteArray(1234, 'x'));
    // A local file's size is shown with a thousands separator and a unit: 1234 bytes become "1,234
    // 字节".
    EXPECT_EQ(pageSizeText(localFileUrl(file).toString()), QStringLiteral("1,234 字节"));
    // Anything other than an existing regular local file gives the unknown text: a web address, a
    // folder or a missing file.
    EXPECT_EQ(pageSizeText(QStringLiteral("https://x.example/")), QStringLiteral("未知"));
    EXPECT_EQ(pageSizeText(localFileUrl(dir.path()).toString()), QStringLiteral("未知")); // a folder
    EXPECT_EQ(pageSizeText(localFileUrl(dir.filePath(QStringLiteral("missing"))).toString()), QStringLiteral("未知"));
    PagePropertiesDialog dialog(QStringLiteral("标题"), localFileUrl(file).toString());
    // The dialog shows the same size text for the address it was given.
    EXPECT_EQ(dialog.sizeText(), QStringLiteral("1,234 字节"));
}

} // namespace
