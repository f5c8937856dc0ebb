// Favourites on disk: the file name made from a title, the shortcut file, the menu built from the folder,
// and the typed-address list.
#include "filemanager/viewers/web/favourites.h"
#include "filemanager/viewers/web/files_menu.h"
#include "filemanager/viewers/web/typed_urls.h"
#include "filemanager/viewers/zip_fixture.h"
#include "storage/ini_file.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QDir>
#include <QMenu>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Lists every entry of the folder, hidden ones included and "." and ".." left out, sorted by name.
// Tests can then compare a folder's whole content with one list and see stray dot-named or extra
// files.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Each pair is a title and the file name expected from it. Blanks at the ends are trimmed. Path
// separators, reserved characters and control characters become underscores, and a leading dot
// becomes an underscore. A blank title gives an empty name.
TEST(FavouriteName, TitleBecomesASafeNameOfAtMost24Bytes)
{
    // The stem is cut to 24 bytes without splitting a character. For example, "a" plus twelve
    // two-byte characters gives 1 + 11×2 = 23 bytes, and the twelfth character would make 25, so
    // it is dropped whole.
    const QList<QPair<QString, QString>> cases = {
        { "Example Page", "Example Page.url" },
        { "  padded  ", "padded.url" },
        { "a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.url" },
        { "line\nbreak\ttab", "line_break_tab.url" },
        { ".", "_.url" },
        { "..", "_..url" },
        { ".hidden", "_hidden.url" },
        { "../../etc/passwd", "_._.._etc_passwd.url" },
        { "一二三四五六七八九十一二三", "一二三四五六七八九十一二.url" }, // 26 bytes of GBK: cut to 24
        { "a一二三四五六七八九十一二", "a一二三四五六七八九十一.url" }, // never half a character
        { "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx.url" },
        { "", "" },
        { "   ", "" },
    };
    for (const auto& [title, name] : cases) {
        // Tags each failure with its title, since all cases run inside one test.
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(favouriteFileName(title), name);
    }
}

TEST(FavouriteFile, WritesBothKeysAsAnIniFile)
{
    TestDir dir;
    // The Favorites folder is only a path here and is not created beforehand, so the write itself
    // must create it for the path check to pass.
    const QString folder = dir.filePath(QStringLiteral("Favorites"));
    QString error;
    const QString path
        = writeFavourite(folder, QStringLiteral("新闻 首页"), QStringLiteral("https://news.example/"), &error);
    ASSERT_EQ(path, folder + QStringLiteral("/新闻 首页.url")) << error.toStdString();
    const QByteArray bytes = readBytes(path);
    // Both sections must carry the same address, each line ending in CR LF.
    EXPECT_TRUE(bytes.contains("[DEFAULT]\r\nBASEURL=https://news.example/\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("[InternetShortcut]\r\nURL=https://news.example/\r\n")) << bytes.constData();
    EXPECT_EQ(favouriteAddress(path), QStringLiteral("https://news.example/"));
    // The same title again updates the file rather than adding one.
    writeFavourite(folder, QStringLiteral("新闻 首页"), QStringLiteral("https://news.example/2"));
    // Comparing the whole folder listing catches any extra file the second write might have added
    // next to the first.
    EXPECT_EQ(namesIn(folder), QStringList({ "新闻 首页.url" }));
    EXPECT_EQ(favouriteAddress(path), QStringLiteral("https://news.example/2"));
}

TEST(FavouriteFile, UnsafeTitlesStayInsideTheFolder)
{
    TestDir dir;
    const QString folder = dir.createDir(QStringLiteral("deep/Favorites"));
    // Taken as paths, these titles would point above the folder, at the folder itself, at an
    // absolute location or into subfolders. Each must instead become a plain name inside the
    // folder.
    for (const QString title : { "../../escaped", "..", ".", "/abs/path", "sub/dir/name" }) {
        SCOPED_TRACE(title.toStdString());
        const QString path = writeFavourite(folder, title, QStringLiteral("https://x.example/"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
    }
    // Five titles give five files, so no two sanitised names collide.
    EXPECT_EQ(namesIn(folder).size(), 5);
    // Neither the parent nor the test root gains an entry, so nothing was written upward.
    EXPECT_EQ(namesIn(dir.filePath(QStringLiteral("deep"))), QStringList({ "Favorites" }));
    EXPECT_EQ(namesIn(dir.path()), QStringList({ "deep" }));
    // No name starts with a dot, so the favourites menu lists them all.
    for (const QString& name : namesIn(folder))
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

TEST(FavouriteFile, BlankTitleWritesNothing)
{
    TestDir dir;
    QString error;
    EXPECT_TRUE(
        writeFavourite(dir.path(), QStringLiteral(" "), QStringLiteral("https://x.example/"), &error).isEmpty());
    // An empty return path alone signals failure, and the error text must also be set so a caller
    // can say why.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(namesIn(dir.path()).isEmpty());
}

// Collects the texts of the menu's direct actions in menu order. A submenu shows up only as its
// own action, not as its contents.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

TEST(FilesMenu, FoldersBecomeSubMenusAndFilesGetRunningIds)
{
    TestDir dir;
    dir.createFile(QStringLiteral("Sub/one.url"), "[InternetShortcut]\r\nURL=https://one.example/\r\n");
    dir.createFile(QStringLiteral("Sub/two.url"));
    // A dot-named file at the top level must be skipped.
    dir.createFile(QStringLiteral(".hidden.url"));
    // A 129-character name must be left out too, since Sub ends up with only the two .url files.
    dir.createFile(QStringLiteral("Sub/") + QString(129, QLatin1Char('n')));
    // A symbolic link to a directory must not become a submenu.
    ASSERT_EQ(::symlink("/etc", nameToBytes(dir.filePath(QStringLiteral("link"))).constData()), 0);

    QMenu menu;
    menu.addAction(QStringLiteral("fixed"));
    FilesMenu files;
    ASSERT_TRUE(files.build(&menu, dir.path()));
    // The two actions are the menu's own "fixed" item and the Sub submenu.
    ASSERT_EQ(menu.actions().size(), 2);
    QMenu* sub = menu.actions().at(1)->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), QStringLiteral("Sub"));
    QStringList subTexts = actionTexts(sub);
    // Sorted before comparing, because the order within a folder is not what is checked here.
    subTexts.sort();
    EXPECT_EQ(subTexts, QStringList({ "one.url", "two.url" }));
    QList<int> ids;
    for (const QAction* action : sub->actions())
        ids.append(action->data().toInt());
    std::sort(ids.begin(), ids.end());
    // The two files get consecutive ids starting at 0x8001.
    EXPECT_EQ(ids, QList<int>({ 0x8001, 0x8002 }));
    for (int id : ids) {
        const QString path = files.fullPath(id);
        // fullPath must rebuild each file's real location from its id, subfolder included.
        EXPECT_EQ(path, dir.filePath(QStringLiteral("Sub/") + files.find(id)->name));
    }
    // The id after the last one is unknown: find gives no value and fullPath gives an empty
    // string.
    EXPECT_FALSE(files.find(0x8003).has_value());
    EXPECT_TRUE(files.fullPath(0x8003).isEmpty());

    // A second build replaces the first one's items and keeps the menu's own.
    dir.createFile(QStringLiteral("top.url"));
    ASSERT_TRUE(files.build(&menu, dir.path()));
    // Three actions, "fixed", Sub and top.url, show that the first build's items were removed
    // rather than doubled.
    EXPECT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("fixed"));
    EXPECT_EQ(files.entries().size(), 4);
}

TEST(FilesMenu, ChosenItemLeadsToTheFileByItsOwnBytes)
{
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    // The name is written as raw bytes, not through a QString. The menu must show it as readable
    // text while fullPath still gives back exactly those bytes.
    ASSERT_TRUE(writeRaw(
        nameToBytes(dir.path()) + "/\xb2\xe2\xca\xd4.url", "[InternetShortcut]\r\nURL=https://raw.example/\r\n"));
    QMenu menu;
    FilesMenu files;
    ASSERT_TRUE(files.build(&menu, dir.path()));
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("测试.url"));
    int chosen = 0;
    // The signal carries the item's id, so capturing it shows which id a click leads to.
    QObject::connect(&files, &FilesMenu::fileTriggered, [&](int id) { chosen = id; });
    menu.actions().at(0)->trigger();
    ASSERT_EQ(chosen, 0x8001);
    // Comparing bytes rather than QStrings proves the path reaches the very file on disk, and
    // reading its address confirms the file can be used.
    EXPECT_EQ(nameToBytes(files.fullPath(chosen)), nameToBytes(dir.path()) + "/\xb2\xe2\xca\xd4.url");
    EXPECT_EQ(favouriteAddress(files.fullPath(chosen)), QStringLiteral("https://raw.example/"));
}

TEST(FilesMenu, UnreadableFolderFails)
{
    TestDir dir;
    QMenu menu;
    FilesMenu files;
    EXPECT_FALSE(files.build(&menu, dir.filePath(QStringLiteral("missing"))));
    // An empty path fails as well, and neither failure adds anything to the menu.
    EXPECT_FALSE(files.build(&menu, QString()));
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST(TypedUrlsFile, NewestFirstWithoutRepeatsAtMost100)
{
    TestDir dir;
    const QString path = dir.filePath(QStringLiteral("TypedUrls.txt"));
    EXPECT_TRUE(TypedUrls::read(path).isEmpty());
    // An empty optional means success; a value would hold the reason for a failure.
    EXPECT_FALSE(TypedUrls::add(path, QStringLiteral("a.example")).has_value());
    TypedUrls::add(path, QStringLiteral("网址.example"));
    // Adding an address already in the list moves it to the front instead of keeping two copies.
    TypedUrls::add(path, QStringLiteral("a.example"));
    EXPECT_EQ(TypedUrls::read(path), QStringList({ "a.example", "网址.example" }));
    // GBK on disk, one a line.
    EXPECT_EQ(readBytes(path), QByteArray("a.example\n\xcd\xf8\xd6\xb7.example\n"));
    // 120 more distinct addresses bring the total to 122. Only the newest 100 stay, u119 down to
    // u20, so u0 to u19 and the two earlier addresses are dropped.
    for (int i = 0; i < 120; ++i)
        TypedUrls::add(path, QStringLiteral("u%1").arg(i));
    const QStringList list = TypedUrls::read(path);
    EXPECT_EQ(list.size(), 100);
    EXPECT_EQ(list.first(), QStringLiteral("u119"));
    EXPECT_EQ(list.last(), QStringLiteral("u20"));
    // No temporary left behind (the lock file of the data files stays).
    EXPECT_EQ(namesIn(dir.path()).filter(QStringLiteral("Typed")), QStringList({ "TypedUrls.txt" }));
    TypedUrls::clear(path);
    EXPECT_TRUE(TypedUrls::read(path).isEmpty());
}

TEST(TypedUrlsFile, UnwritableFolderReportsWhy)
{
    // The folder under /proc cannot be created, so add must fail and return a non-empty reason.
    const auto result = TypedUrls::add(QStringLiteral("/proc/no/such/TypedUrls.txt"), QStringLiteral("a.example"));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->isEmpty());
}

} // namespace
