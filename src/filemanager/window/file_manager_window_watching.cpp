// FileManagerWindow's folder watching: a watcher on each local list's folder re-reads the list when the
// folder changes on disk.
#include "file_manager_window.h"
#include "panes/folder_watcher.h"
#include "panes/local_pane.h"
#include "util/native_name.h"

#include <QLabel>

void FileManagerWindow::setAutoRefreshFlag(bool on)
{
    // The signal is emitted only on a real change, so restoring an unchanged state emits nothing.
    if (m_autoRefresh == on)
        return;
    m_autoRefresh = on;
    emit autoRefreshChanged(on);
}

void FileManagerWindow::setFolderWatching(bool on)
{
    setAutoRefreshFlag(on);
    // Turning watching on restarts both watchers on their panes' current folders; turning it off
    // only stops them.
    for (int i = 0; i < 2; ++i) {
        if (on)
            restartWatcher(i);
        else
            stopWatcher(i);
    }
}

bool FileManagerWindow::isWatching(int pane) const
{
    const FolderWatcher* watcher = m_watchers[size_t(pane)];
    // A pane whose watcher has not been created yet counts as not watched.
    return watcher && watcher->isWatching();
}

QString FileManagerWindow::watchedFolder(int pane) const
{
    return isWatching(pane) ? m_watchers[size_t(pane)]->folder() : QString();
}

void FileManagerWindow::restartWatcher(int index)
{
    FolderWatcher*& watcher = m_watchers[size_t(index)];
    // The watcher is created and connected only once, so repeated restarts never add duplicate
    // connections.
    if (!watcher) {
        watcher = new FolderWatcher(this);
        connect(watcher, &FolderWatcher::changed, this, [this, index] { paneFolderChanged(index); });
    }
    // Stopping first lets one watcher move to a new folder.
    watcher->stop();
    watcher->start(index == 0 ? m_leftPane->folder() : m_rightPane->folder());
}

void FileManagerWindow::stopWatcher(int index)
{
    if (FolderWatcher* watcher = m_watchers[size_t(index)])
        watcher->stop();
}

void FileManagerWindow::paneFilled(int index)
{
    LocalPane* pane = index == 0 ? m_leftPane : m_rightPane;
    // The status label matching the pane's index shows the folder just listed.
    m_status[size_t(index)]->setText(displayName(pane->folder()));
    // A re-read of the watched folder keeps its watcher; a new folder gets a new one.
    if (m_autoRefresh && watchedFolder(index) != pane->folder())
        restartWatcher(index);
}

void FileManagerWindow::paneFolderChanged(int index)
{
    // Changes reported while auto refresh is off are ignored.
    if (!m_autoRefresh)
        return;
    // With the flag off during the re-read, paneFilled does not restart the watcher, and the same
    // watcher keeps the folder afterwards.
    setAutoRefreshFlag(false);
    (index == 0 ? m_leftPane : m_rightPane)->reread();
    setAutoRefreshFlag(true);
}
