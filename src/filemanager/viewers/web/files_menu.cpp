/*
 * Fills a caller's menu with a folder's tree: a sub-menu for each folder and an action for each
 * file, where each file action emits fileTriggered with its own id. Each folder and file is
 * recorded in m_entries with the index of its parent folder, so fullPath can rebuild a file's path
 * from its id. build calls clear first, which takes out only what an earlier build added.
 */
#include "files_menu.h"

#include "platform/dir_listing.h"
#include "util/native_name.h"

#include <QAction>
#include <QMenu>

namespace {
// Deep enough for any favourites tree; stops a folder mounted inside itself.
constexpr int kMaxDepth = 32;
} // namespace

FilesMenu::FilesMenu(QObject* parent)
    : QObject(parent)
{
}

FilesMenu::~FilesMenu()
{
    clear();
}

void FilesMenu::clear()
{
    // QPointer turns actions already gone with their menu into null, and deleting null does
    // nothing; file actions in sub-menus go with their sub-menu.
    for (const QPointer<QAction>& action : std::as_const(m_added))
        delete action.data();
    m_added.clear();
    for (const Entry& entry : std::as_const(m_entries))
        delete entry.menu;
    m_entries.clear();
    m_counter = 0;
    m_root.clear();
}

bool FilesMenu::build(QMenu* menu, const QString& folder)
{
    clear();
    if (folder.isEmpty())
        return false;
    // Only a failed listing of the top folder fails the build; a sub-folder that cannot be listed
    // stays an empty sub-menu.
    if (!fill(folder, -1, menu, 0))
        return false;
    m_root = folder;
    return true;
}

bool FilesMenu::fill(const QString& folder, int parent, QMenu* menu, int depth)
{
    QList<DirEntry> listed;
    if (!listDirectory(folder, [&](DirEntry& entry) { listed.append(entry); }))
        return false;
    for (const DirEntry& item : std::as_const(listed)) {
        if (item.name.startsWith(QLatin1Char('.')) || item.name.size() > kMaxNameLength)
            continue;
        if (item.kind == EntryKind::Folder) {
            if (depth + 1 >= kMaxDepth)
                continue;
            auto* sub = new QMenu(displayName(item.name));
            const int index = int(m_entries.size());
            m_entries.append({ true, parent, item.name, 0, sub });
            // Deleting the sub-menu in clear() takes its item out of the parent menu.
            menu->addMenu(sub);
            fill(folder + QLatin1Char('/') + item.name, index, sub, depth + 1);
        } else if (item.kind == EntryKind::File) {
            // Ids start at kFirstId + 1 and count up across the whole tree, starting over after
            // clear.
            const int id = kFirstId + ++m_counter;
            m_entries.append({ false, parent, item.name, id, nullptr });
            QAction* action = menu->addAction(displayName(item.name));
            action->setData(id);
            connect(action, &QAction::triggered, this, [this, id] { emit fileTriggered(id); });
            if (parent < 0)
                m_added.append(action);
        }
    }
    return true;
}

std::optional<FilesMenu::Entry> FilesMenu::find(int id) const
{
    for (const Entry& entry : m_entries) {
        if (!entry.isFolder && entry.id == id)
            return entry;
    }
    return std::nullopt;
}

QString FilesMenu::fullPath(int id) const
{
    int index = -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].isFolder && m_entries[i].id == id)
            index = i;
    }
    if (index < 0)
        return {};
    QString path;
    // Walks up the parent indexes to the top (-1): file a.url in folder News under root R gives
    // R/News/a.url, by the names on disk, not the shown ones.
    for (; index >= 0; index = m_entries[index].parent)
        path.prepend(QLatin1Char('/') + m_entries[index].name);
    return m_root + path;
}
