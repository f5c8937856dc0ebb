// Sort orders and texts of the pane's items, without a window.
#include "filemanager/panes/pane_item.h"
#include "util/native_name.h"

#include <gtest/gtest.h>

namespace {
PaneItem file(const QString& name, qint64 size = 0, qint64 modified = 0)
{
    PaneItem item;
    item.name = name;
    item.size = size;
    item.modified = modified;
    return item;
}

PaneItem folder(const QString& name, qint64 modified = 0)
{
    PaneItem item = file(name, 0, modified);
    item.folder = true;
    return item;
}

QStringList namesOf(const PaneItems& items)
{
    QStringList names;
    for (const PaneItem& item : items)
        names.append(item.name);
    return names;
}
} // namespace

TEST(PaneItem, SizeTextsAreWholeKilobytesRoundedUp)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = { { 0, "0 KB" }, { 1, "1 KB" }, { 1024, "1 KB" }, { 1025, "2 KB" }, { 1048576, "1,024 KB" },
        { 5368709120LL, "5,242,880 KB" } };
    for (const auto& c : cases)
        EXPECT_EQ(sizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(PaneItem, SortedModeIsFoldersFirstThenNaturalOrder)
{
    PaneItems items { file("a10.txt"), file("A2.txt"), folder("zeta"), file("a2.txt"), folder("Beta"), file("a1b"),
        file("file007"), file("file7"), file(".hidden"), folder("alpha10"), folder("alpha9") };
    TypeNamer types;
    sortPaneItems(items, PaneSort {}, types);
    // Case and leading zeros do not order names; the raw names break the tie the same way every time.
    EXPECT_EQ(namesOf(items),
        QStringList({ "alpha9", "alpha10", "Beta", "zeta", ".hidden", "a1b", "A2.txt", "a2.txt", "a10.txt", "file007",
            "file7" }));
}

TEST(PaneItem, ColumnOrdersAndTheirReverse)
{
    const PaneItems start { file("b.txt", 3000, 300), folder("dir", 100), file("a.txt", 2000000, 200),
        file("C.txt", 100, 400), folder("Dir2", 500) };
    const struct {
        int column;
        QStringList order;
    } cases[] = {
        // names by character codes, case-sensitive, folders first
        { 1, { "Dir2", "dir", "C.txt", "a.txt", "b.txt" } },
        // sizes by their number: "1,954 KB" is bigger than "3 KB" whatever its text says
        { 2, { "Dir2", "dir", "C.txt", "b.txt", "a.txt" } },
        { -2, { "a.txt", "b.txt", "C.txt", "dir", "Dir2" } },
        { 4, { "dir", "Dir2", "a.txt", "b.txt", "C.txt" } },
        { -4, { "C.txt", "b.txt", "a.txt", "Dir2", "dir" } },
    };
    for (const auto& c : cases) {
        PaneItems items = start;
        TypeNamer types;
        sortPaneItems(items, PaneSort { false, c.column }, types);
        EXPECT_EQ(namesOf(items), c.order) << "column " << c.column;
    }
}

TEST(PaneItem, TypeColumnGroupsByTypeText)
{
    PaneItems items { file("b.txt"), folder("d"), file("a.png"), file("c.txt") };
    TypeNamer types;
    sortPaneItems(items, PaneSort { false, 3 }, types);
    QStringList typeTexts;
    for (const PaneItem& item : items)
        typeTexts.append(types.typeOf(item));
    QStringList sortedTexts = typeTexts;
    std::sort(sortedTexts.begin(), sortedTexts.end());
    EXPECT_EQ(typeTexts, sortedTexts);
    EXPECT_EQ(types.typeOf(folder("d")), QStringLiteral("文件夹"));
    // The two text files are next to each other, in name order.
    EXPECT_EQ(namesOf(items).indexOf("c.txt"), namesOf(items).indexOf("b.txt") + 1);
}
