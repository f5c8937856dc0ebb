#pragma once
// The editable folder path above a pane's list. Its drop-down holds the desktop, the home folder, the
// ancestors of the current folder and the mounted volumes; typing a path and Enter asks the pane to go there.
#include <QComboBox>

class FolderCombo : public QComboBox {
    Q_OBJECT
public:
    explicit FolderCombo(QWidget* parent = nullptr);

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

private:
    void addPlace(const QString& path);

    QString m_folder;
};

// The mounted volumes worth offering: real file systems on devices, not snaps or pseudo file systems.
QStringList mountedVolumePaths();
