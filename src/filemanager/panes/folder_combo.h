#pragma once
// The editable folder path above a pane's list. Its drop-down holds the desktop, the home folder, the
// ancestors of the current folder and the mounted volumes; typing a path and Enter asks the pane to go there.
#include <QComboBox>
#include <QPointer>
#include <chrono>
#include <functional>

class MountList;
class QTimer;

class FolderCombo : public QComboBox {
    Q_OBJECT
public:
    explicit FolderCombo(QWidget* parent = nullptr);

    // Whether a volume answers; run on a thread of its own, as it may hang on a network mount.
    using VolumeCheck = std::function<bool(const QString& path)>;

    // The list the drop-down's volumes come from (MountList::instance() unless given); the drop-down
    // follows its changes.
    void setMountList(MountList* list);
    // A volume chosen from the drop-down is opened only when check answers yes within timeout; by default
    // statfs with two seconds. A volume that fails or keeps silent is reported like a path that cannot be
    // shown (pathEntered with an empty path).
    void setVolumeCheck(VolumeCheck check, std::chrono::milliseconds timeout);

    // Shows folder (lossless name type) and rebuilds the drop-down around it.
    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    // Puts the current folder's text back (after a path that could not be shown).
    void restoreText();

    // The path text means, relative to the current folder; "~" is the home folder. Empty when text is empty.
    QString resolve(const QString& text) const;

signals:
    // The user typed text and pressed Enter (path is its resolved form) or chose path from the list.
    void pathEntered(const QString& text, const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showPopup() override;

private:
    void rebuild();
    void mountsChanged();
    void addPlace(const QString& path, bool volume = false);
    void openVolume(const QString& text, const QString& path);

    QString m_folder;
    QPointer<MountList> m_mounts;
    bool m_staleMounts = false;
    VolumeCheck m_volumeCheck;
    std::chrono::milliseconds m_volumeTimeout { 2000 };
    QPointer<QTimer> m_volumeWait; // the check of the volume last chosen, while it runs
};
