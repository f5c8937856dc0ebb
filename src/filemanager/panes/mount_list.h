#pragma once
// The mounted volumes the folder combos offer, read from the mount table on a thread of its own and kept
// until the table changes. Reading the table never touches the mounts, so a network mount that stopped
// answering cannot hold up the window.
#include <QObject>
#include <QStringList>
#include <chrono>
#include <thread>

class MountList : public QObject {
    Q_OBJECT
public:
    // The process's list, read from /proc/self/mountinfo; made on first use on the window thread, and gone
    // with the application object.
    static MountList* instance();

    // Reads tablePath (mountinfo format) now and again whenever the kernel flags it changed, and at least
    // every rescan, which is what notices changes of a table that is a plain file.
    MountList(const QString& tablePath, std::chrono::milliseconds rescan, QObject* parent = nullptr);
    ~MountList() override;

    // The mount points of real file systems on devices (not snaps or pseudo file systems), in table order;
    // empty until the first reading has arrived.
    QStringList volumes() const { return m_volumes; }

signals:
    // The volumes differ from those before (also after the first reading).
    void changed();

private:
    void watch(); // the list's own thread
    void publish(const QStringList& volumes);

    const QString m_tablePath;
    const std::chrono::milliseconds m_rescan;
    int m_stopFd = -1;
    QStringList m_volumes;
    std::thread m_thread;
};

// The volumes of a mount table's text (mountinfo format; octal escapes in paths are decoded).
QStringList volumesOfMountTable(const QByteArray& table);
