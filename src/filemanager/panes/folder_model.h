#pragma once
// The items of one local folder for the pane's views. Listing runs on a worker (FolderLister); a
// navigation replaces the items, a re-read is merged by raw name into minimal removes, changes and
// inserts, so selection, current item and views survive it.
#include "filemanager/panes/folder_lister.h"
#include "filemanager/panes/pane_item.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QSet>

class FolderModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, NameRole, FolderRole };

    explicit FolderModel(QObject* parent = nullptr);

    // Shows folder (lossless name type, no trailing "/" except "/"): the items go, a listing starts.
    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    // Enumerates the current folder again; the result is merged into the items.
    void reread();
    bool isListing() const { return m_pending != 0; }

    const PaneItems& items() const { return *m_store; }
    const PaneItem& item(int row) const { return (*m_store)[size_t(row)]; }
    QString pathOf(int row) const;
    int rowOfName(const QString& name) const; // by raw name; -1 when absent
    int rowOfDisplayName(const QString& shown) const;

    PaneSort sortState() const { return m_sort; }
    // A click on the header of column (0-based): sorted mode ends; the same column again reverses.
    void clickColumn(int column);

    // Items drawn ghosted until the next call or the next listing.
    void setCutNames(const QSet<QString>& names);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // Renames the item at row to newName (what the user typed); false when it could not be done.
    bool renameItem(int row, const QString& newName);

signals:
    void listFilled(); // the end of every successful enumeration
    void listFailed();
    void aboutToMerge(); // around a re-read's changes, so views can keep their place
    void merged();
    void renameFailed(const QString& newName);
    void renamed(const QString& newName);

private:
    void startListing();
    void takeListing(PaneItems&& items, bool final, const MergePlan* plan);
    void merge(PaneItems&& fresh);
    void applyPlan(PaneItems&& fresh, const MergePlan& plan);
    void detach(); // before changing items the worker may still be reading
    void sortItems();
    QIcon iconOf(const PaneItem& item) const;

    FolderLister m_lister;
    QString m_folder;
    // Shared with the worker while it plans a merge; copied before a change only if still shared then.
    std::shared_ptr<PaneItems> m_store = std::make_shared<PaneItems>();
    PaneSort m_sort;
    PaneSort m_listedSort; // the order the running listing sorts in
    quint64 m_pending = 0; // the running listing's request, 0 when none
    quint64 m_version = 0; // counts changes of the items; a merge plan fits only the version it was made for
    quint64 m_listedVersion = 0;
    bool m_emptyBeforeListing = false; // the running listing fills an empty list (a navigation)
    QSet<QString> m_cut;
    mutable TypeNamer m_types;
    mutable QHash<QString, QIcon> m_icons; // by extension
};
