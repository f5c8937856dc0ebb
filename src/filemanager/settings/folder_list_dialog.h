#pragma once
// The manager of the quick folders and the folder history: two lists, one per file, whose rows the user
// deletes or adds; "关闭 &C" writes both files, any other way of closing writes nothing.
#include "ui/modal_dialog.h"

#include <QString>

class QPushButton;
class QTabWidget;
class QTreeWidget;
class Banner;

class FolderListDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 544;
    static constexpr int kHeight = 424;
    static constexpr int kBannerHeight = 70;

    // Works on ShortDir.ini and History.ini in dataFolder.
    explicit FolderListDialog(const QString& dataFolder, QWidget* parent = nullptr);

    Banner* banner() const { return m_banner; }
    QTabWidget* pages() const { return m_pages; }
    QTreeWidget* quickList() const { return m_quickList; }
    QTreeWidget* historyList() const { return m_historyList; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* closeButton() const { return m_closeButton; }

    // The folder each row of a list stands for, in row order.
    static QStringList rowPaths(const QTreeWidget* list);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fillLists();
    QTreeWidget* visibleList() const;
    void deleteSelectedRows();
    void addFolder();
    void saveAndClose();
    void layOut();

    QString m_quickPath;
    QString m_historyPath;
    int m_showCount;
    int m_maxCount;
    bool m_filled = false;
    Banner* m_banner;
    QTabWidget* m_pages;
    QTreeWidget* m_quickList;
    QTreeWidget* m_historyList;
    QPushButton* m_deleteButton;
    QPushButton* m_addButton;
    QPushButton* m_closeButton;
};
