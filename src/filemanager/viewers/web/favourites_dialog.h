#pragma once
// "管理收藏夹": the favourites folder as a tree (folders and their shortcuts), where the user renames a
// shortcut (in place; ".url" is kept) or deletes shortcuts and folders (to the trash).
#include "ui/modal_dialog.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class FavouritesDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit FavouritesDialog(const QString& folder, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* deleteButton() const { return m_delete; }

    // Renames the entry of item to name (made safe as a favourite's name; folders keep the name as it is
    // made safe, without ".url"). False, showing why, when the new name is taken or the rename fails.
    bool renameItem(QTreeWidgetItem* item, const QString& name);
    // Moves the selected entries to the trash.
    void deleteSelected();
    // Lists the folder again.
    void refresh();

    // The full path an item stands for.
    static QString pathOf(const QTreeWidgetItem* item);

private:
    void fill(const QString& folder, QTreeWidgetItem* parent);
    void itemEdited(QTreeWidgetItem* item, int column);

    QString m_folder;
    QTreeWidget* m_tree;
    QPushButton* m_rename;
    QPushButton* m_delete;
    bool m_filling = false;
};
