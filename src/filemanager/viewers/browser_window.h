#pragma once
// The web viewer window ("简易浏览器", id 3) and the document viewer window ("office 文件浏览", id 4) of the
// preview dock. Each is a light frame: the real viewer lives in the web module and is created inside the
// frame the first time it is needed (a file shown in it, or the frame opened by its own action), so brindle
// does not load the web engine until then. A module that cannot be loaded leaves a message in the frame.
//
// Like the other viewers, closing the window floats and hides it and says so; minimising it asks to be
// docked again. The web viewer closes its pages before it closes and opens a blank one after; the document
// viewer lets go of its file.
#include "browser_viewer.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

class BrowserWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Web, Document };

    explicit BrowserWindow(Kind kind, QWidget* parent = nullptr);
    ~BrowserWindow() override;

    Kind kind() const { return m_kind; }
    int viewerId() const;

    // Creates the real viewer if it is not there yet. False when the module could not give one; the frame
    // then shows why.
    bool ensureViewer();
    // The real viewer; null until ensureViewer succeeded.
    BrowserViewer* viewer() const { return m_viewer; }
    // Why the viewer could not be made; empty while nothing failed.
    QString failure() const { return m_failure; }

    // Creates the viewer if needed and shows the file in it.
    void showFile(const QString& path);
    // These act on a viewer that exists and are no-ops on an empty frame (they never load the engine).
    void reattach();
    void closeAllPages();
    void releaseFile();
    // Handed to the viewer when it is made, if set before; a viewer starts in its own mode otherwise.
    void setCompactMode(bool on);

signals:
    // The window was closed; it is floating at (10,10)-(400,300) and hidden now.
    void closed(int viewerId);
    // The user minimised the window: it stays as it is and asks to be docked instead.
    void redockRequested(int viewerId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Kind m_kind;
    BrowserViewer* m_viewer = nullptr;
    QWidget* m_viewerWidget = nullptr;
    QLabel* m_failurePage = nullptr;
    QString m_failure;
    std::optional<bool> m_compact;
};
