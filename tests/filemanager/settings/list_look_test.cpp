// Grid lines and whole-row highlighting of a detail list, as painted.
#include "filemanager/settings/list_look.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// The style shades its highlight a little; a cell counts as highlighted when its colour is near it.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 16 && std::abs(qGreen(a) - qGreen(b)) < 16
        && std::abs(qBlue(a) - qBlue(b)) < 16;
}

struct DetailList {
    QStandardItemModel model { 3, 2 };
    QTreeView view;

    DetailList()
    {
        for (int row = 0; row < 3; ++row) {
            model.setItem(row, 0, new QStandardItem(QString("f%1").arg(row)));
            model.setItem(row, 1, new QStandardItem("1 KB"));
        }
        view.setModel(&model);
        view.setRootIsDecorated(false);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setColumnWidth(0, 120);
        view.setColumnWidth(1, 120);
        view.resize(300, 150);
        view.show();
        view.selectionModel()->select(
            model.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // A pixel of a cell away from its text: near its right edge, half-way down or on its bottom line.
    QRgb cellPixel(int row, int column, bool bottomLine = false)
    {
        QApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        const QRect r = view.visualRect(model.index(row, column));
        return image.pixel(r.right() - 6, bottomLine ? r.bottom() : r.center().y());
    }
};
} // namespace

TEST(ListLook, RowHighlightAndGridLinesAsPainted)
{
    DetailList list;
    const QRgb highlight = list.view.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const QRgb grid = gridLineColour(&list.view).rgb();
    list.view.setFocus();

    applyListLook(&list.view, false, true);
    EXPECT_TRUE(near(list.cellPixel(0, 1), highlight));
    EXPECT_NE(list.cellPixel(1, 0, true), grid);

    // Without whole-row selection only the name shows selected, but the row stays selected for the commands.
    applyListLook(&list.view, true, false);
    EXPECT_TRUE(near(list.cellPixel(0, 0), highlight));
    EXPECT_FALSE(near(list.cellPixel(0, 1), highlight));
    EXPECT_EQ(list.view.selectionModel()->selectedRows(0).size(), 1);
    EXPECT_EQ(list.cellPixel(1, 0, true), grid);
    EXPECT_EQ(list.cellPixel(1, 1, true), grid);
    EXPECT_TRUE(showsGridLines(&list.view));
    EXPECT_FALSE(highlightsWholeRows(&list.view));

    // Renaming in place still gets its editor.
    list.view.edit(list.model.index(1, 0));
    QApplication::processEvents();
    EXPECT_NE(list.view.viewport()->findChild<QLineEdit*>(), nullptr);
}

TEST(ListLook, IconAndListViewsKeepTheirLook)
{
    QListView icons;
    QAbstractItemDelegate* own = icons.itemDelegate();
    applyListLook(&icons, true, false);
    EXPECT_EQ(icons.itemDelegate(), own);
    EXPECT_FALSE(showsGridLines(&icons));
}
