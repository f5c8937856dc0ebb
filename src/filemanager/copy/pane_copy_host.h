#pragma once
// The copy commands' view of the main window: its two local panes, which page the right pane shows, and
// the hooks for the folder history and the document preview, which the window fills in when it has them.
#include "copy_commands.h"

#include <functional>

class LocalPane;
class QTabWidget;

class PaneCopyHost : public CopyCommandHost {
public:
    // rightTabs: the right pane's pages, the local one first; any other page is the FTP page.
    PaneCopyHost(LocalPane* left, LocalPane* right, QTabWidget* rightTabs, QWidget* window);

    QString paneFolder(PaneSide side) const override;
    QStringList selectedPaths(PaneSide side) const override;
    bool rightShowsFtp() const override;
    void ftpTransfer(PaneSide from, bool update) override;
    void releasePreviewedFile() override;
    void recordFolderUse(const QString& folder) override;
    void rereadPane(PaneSide side) override;
    QWidget* dialogParent() const override { return m_window; }

    // Called with each folder a copy uses, for the folder history.
    std::function<void(const QString&)> onFolderUsed;
    // Called before a copy, so that a previewed document is let go of.
    std::function<void()> onReleasePreview;
    // Called for a copy or update while the FTP tab shows.
    std::function<void(PaneSide from, bool update)> onFtpTransfer;

private:
    LocalPane* pane(PaneSide side) const { return side == PaneSide::Left ? m_left : m_right; }

    LocalPane* m_left;
    LocalPane* m_right;
    QTabWidget* m_rightTabs;
    QWidget* m_window;
};
