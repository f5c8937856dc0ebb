#include "filemanager/panes/folder_watcher.h"

#include "util/native_name.h"

FolderWatcher::FolderWatcher(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    m_longest.setSingleShot(true);
    m_longest.setInterval(kLongestWaitMs);
    connect(&m_quiet, &QTimer::timeout, this, &FolderWatcher::fire);
    connect(&m_longest, &QTimer::timeout, this, &FolderWatcher::fire);
}

bool FolderWatcher::start(const QString& folder)
{
    stop();
    // QFileSystemWatcher takes paths as text and hands them to the system as UTF-8: a folder whose path
    // is not UTF-8 would be a different folder to it, so such a folder is not watched.
    if (hasRawBytes(folder))
        return false;
    m_watcher = new QFileSystemWatcher(this);
    if (!m_watcher->addPath(folder)) {
        delete m_watcher;
        m_watcher = nullptr;
        return false;
    }
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatcher::noteChange);
    m_folder = folder;
    return true;
}

void FolderWatcher::stop()
{
    m_quiet.stop();
    m_longest.stop();
    m_folder.clear();
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

void FolderWatcher::noteChange()
{
    m_quiet.start();
    if (!m_longest.isActive())
        m_longest.start();
}

void FolderWatcher::fire()
{
    m_quiet.stop();
    m_longest.stop();
    if (!m_folder.isEmpty())
        emit changed(m_folder);
}
