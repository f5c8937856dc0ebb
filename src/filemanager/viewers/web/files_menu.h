#pragma once
// FilesMenu: fills a menu with the files of a folder, its sub-folders as sub-menus (the web viewer's
// favourites). Each file gets the command id 0x8000 plus a running count, in the order the folder lists its
// entries; the id leads back to the entry and its full path.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QAction;
class QMenu;

class FilesMenu : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstId = 0x8000;
    static constexpr int kMaxNameLength = 128;

    struct Entry {
        bool isFolder = false;
        int parent = -1; // index of the folder's entry; -1 for entries of the root folder
        QString name;
        int id = 0; // files only
        QMenu* menu = nullptr; // folders only: the sub-menu
    };

    explicit FilesMenu(QObject* parent = nullptr);
    ~FilesMenu() override;

    // Removes what the last build added to its menu, then appends the entries of folder to menu. Hidden
    // entries (names starting with "."), links, special files and names longer than 128 characters are left
    // out. False when folder cannot be read (the menu then gets nothing).
    bool build(QMenu* menu, const QString& folder);

    const QList<Entry>& entries() const { return m_entries; }
    // The entry of a file's command id; nothing for an unknown id.
    std::optional<Entry> find(int id) const;
    // The full path of a file's command id; empty for an unknown id.
    QString fullPath(int id) const;
    QString rootFolder() const { return m_root; }

signals:
    // A file's item was chosen, with its command id.
    void fileTriggered(int id);

private:
    bool fill(const QString& folder, int parent, QMenu* menu, int depth);
    void clear();

    QList<Entry> m_entries;
    QList<QPointer<QAction>> m_added;
    int m_counter = 0;
    QString m_root;
};
