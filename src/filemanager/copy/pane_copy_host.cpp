/*
 * Implements CopyCommandHost over the two local panes and the right tab widget; FTP transfer,
 * preview release and folder-use recording are forwarded to optional callbacks.
 */
#include "pane_copy_host.h"

#include "filemanager/panes/local_pane.h"

#include <QTabWidget>

PaneCopyHost::PaneCopyHost(LocalPane* left, LocalPane* right, QTabWidget* rightTabs, QWidget* window)
    : m_left(left)
    , m_right(right)
    , m_rightTabs(rightTabs)
    , m_window(window)
{
}

QString PaneCopyHost::paneFolder(PaneSide side) const
{
    return pane(side)->folder();
}

QStringList PaneCopyHost::selectedPaths(PaneSide side) const
{
    return pane(side)->selectedPaths();
}

bool PaneCopyHost::rightShowsFtp() const
{
    // Tab 0 counts as the local pane and every other tab as FTP; without a tab widget the answer
    // is false.
    return m_rightTabs && m_rightTabs->currentIndex() != 0;
}

void PaneCopyHost::ftpTransfer(PaneSide from, bool update)
{
    // An unset callback makes the call do nothing.
    if (onFtpTransfer)
        onFtpTransfer(from, update);
}

void PaneCopyHost::releasePreviewedFile()
{
    if (onReleasePreview)
        onReleasePreview();
}

void PaneCopyHost::recordFolderUse(const QString& folder)
{
    if (onFolderUsed)
        onFolderUsed(folder);
}

void PaneCopyHost::rereadPane(PaneSide side)
{
    pane(side)->reread();
}
