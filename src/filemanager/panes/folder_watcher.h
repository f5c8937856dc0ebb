#pragma once
// Watches one folder (not its sub-folders) for entries that appear, go or are renamed, and says so once
// per burst: changes are gathered for ~200 ms after the last one, and at most ~1 s under constant change.
// Each pane has its own watcher; stopping one never touches another.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    explicit FolderWatcher(QObject* parent = nullptr);

    // Watches folder instead of whatever was watched; false (and watching nothing) when it cannot be
    // watched, so the pane is simply not refreshed by itself.
    bool start(const QString& folder);
    // Stops watching; a stopped watcher says nothing more. Stopping twice does nothing.
    void stop();
    bool isWatching() const { return !m_folder.isEmpty(); }
    QString folder() const { return m_folder; }

    static constexpr int kQuietMs = 200;
    static constexpr int kLongestWaitMs = 1000;

signals:
    void changed(const QString& folder);

private:
    void noteChange();
    void fire();

    QFileSystemWatcher* m_watcher = nullptr;
    QString m_folder;
    QTimer m_quiet;
    QTimer m_longest;
};
