// FileManagerWindow's commands: each works on the active list, the local ones through FileCommands and
// the FTP list through its own commands, and the pane layout, view style and help commands.
#include "brindle_about_box.h"
#include "commands/file_commands.h"
#include "file_manager_window.h"
#include "ftp/ftp_list_view.h"
#include "help_page.h"
#include "panes/local_pane.h"
#include "ui/framed_dialog.h"
#include "viewers/dock_preview.h"
#include "window_settings.h"

#include <QAction>
#include <QCoreApplication>
#include <QSplitter>
#include <QTabWidget>

void FileManagerWindow::newFolder()
{
    // On the FTP page the FTP list makes the folder itself; the watcher handling below is only for
    // local lists.
    if (m_active == ActiveList::Ftp) {
        m_ftpList->newFolder();
        return;
    }
    // With no local list to work on, the command does nothing.
    LocalPane* pane = activeLocalPane();
    if (!pane)
        return;
    // The folder's own change must not restart the watcher while the list is re-read for it.
    const bool wasOn = m_autoRefresh;
    // The earlier state is put back rather than forced on, so if watching was off it stays off.
    setAutoRefreshFlag(false);
    m_commands->newFolder(pane);
    setAutoRefreshFlag(wasOn);
}

void FileManagerWindow::newShortcut()
{
    // A shortcut needs a focused entry to point to; with nothing focused the command does nothing.
    if (LocalPane* pane = activeLocalPane(); pane && !pane->focusedPath().isEmpty())
        m_commands->newShortcut(pane);
}

void FileManagerWindow::showDeleteFailure()
{
    ShowOkBox(QStringLiteral("对不起！删除文件时出错！"));
}

void FileManagerWindow::deleteSelected()
{
    if (m_active == ActiveList::Ftp) {
        m_ftpList->deleteSelected();
        return;
    }
    if (LocalPane* pane = activeLocalPane()) {
        // The box appears only for a real failure; a deletion that FileCommands reports as refused
        // shows nothing.
        if (!m_commands->deleteSelected(pane, true) && !m_commands->deleteWasRefused())
            showDeleteFailure();
    }
}

void FileManagerWindow::renameFocused()
{
    if (m_active == ActiveList::Ftp) {
        m_ftpList->startRename();
        return;
    }
    if (LocalPane* pane = activeLocalPane()) {
        // The preview dock gives up its file before the in-place rename starts; the FTP list has
        // no such step.
        m_previewDock->releaseFile();
        pane->startRename();
    }
}

void FileManagerWindow::showProperties()
{
    if (LocalPane* pane = activeLocalPane()) {
        const QString path = pane->focusedPath();
        if (!path.isEmpty())
            m_commands->showProperties(path);
    }
}

void FileManagerWindow::cutSelected()
{
    if (LocalPane* pane = activeLocalPane()) {
        m_commands->cut(pane);
        // Each clipboard command records the pane's folder as used, after the command has run.
        recordFolderUse(pane);
    }
}

void FileManagerWindow::copySelected()
{
    if (LocalPane* pane = activeLocalPane()) {
        m_commands->copy(pane);
        recordFolderUse(pane);
    }
}

void FileManagerWindow::paste()
{
    if (LocalPane* pane = activeLocalPane()) {
        m_commands->paste(pane);
        recordFolderUse(pane);
    }
}

void FileManagerWindow::selectAll()
{
    if (m_active == ActiveList::Ftp)
        m_ftpList->selectAll();
    else if (LocalPane* pane = activeLocalPane())
        pane->selectAll();
}

void FileManagerWindow::invertSelection()
{
    if (m_active == ActiveList::Ftp)
        m_ftpList->invertSelection();
    else if (LocalPane* pane = activeLocalPane())
        pane->invertSelection();
}

// The pane passes itself in, so these commands work on that pane and not on the window's active
// list; otherwise they match the window's own commands, except that Delete shows no failure box.
void FileManagerWindow::runPaneCommand(LocalPane* pane, PaneCommand command)
{
    switch (command) {
    case PaneCommand::Cut:
        m_commands->cut(pane);
        recordFolderUse(pane);
        break;
    case PaneCommand::Copy:
        m_commands->copy(pane);
        recordFolderUse(pane);
        break;
    case PaneCommand::Paste:
        m_commands->paste(pane);
        recordFolderUse(pane);
        break;
    case PaneCommand::Delete:
        m_commands->deleteSelected(pane, true); // the Delete key reports nothing
        break;
    case PaneCommand::Properties:
        if (const QString path = pane->focusedPath(); !path.isEmpty())
            m_commands->showProperties(path);
        break;
    }
}

void FileManagerWindow::transferDone(const QString& targetFolder, bool moved)
{
    // A move changes the source as well as the target, so both panes are re-read; a copy re-reads
    // only the panes showing the target. For example, a copy into /a with the left pane at /a and
    // the right at /b re-reads only the left pane.
    for (LocalPane* pane : { m_leftPane, m_rightPane }) {
        if (moved || pane->folder() == targetFolder)
            pane->reread();
    }
}

void FileManagerWindow::alignPanes()
{
    // The left pane gets half the window's width and the right the rest of the splitter after the
    // handle, never below zero. For example, a window of 1000, a splitter of 990 and a handle of 6
    // give 500 and 484.
    const int left = width() / 2;
    m_splitter->setSizes({ left, qMax(0, m_splitter->width() - left - m_splitter->handleWidth()) });
}

void FileManagerWindow::closeCopyPane()
{
    // Giving the left side 0 collapses it, so the right side fills the splitter.
    m_splitter->setSizes({ 0, m_splitter->width() });
}

void FileManagerWindow::allUp()
{
    m_leftPane->goUp();
    // Page 0 is the local right pane; otherwise the FTP page goes up through its action, as its up
    // button does.
    if (m_rightTabs->currentIndex() == 0)
        m_rightPane->goUp();
    else
        m_actions.ftpUp->trigger();
}

void FileManagerWindow::bothUp()
{
    // Unlike allUp, both local panes go up even while the FTP page is shown.
    m_leftPane->goUp();
    m_rightPane->goUp();
}

void FileManagerWindow::refreshBoth()
{
    m_leftPane->reread();
    m_rightPane->reread();
}

void FileManagerWindow::setViewStyle(QAction* action)
{
    const BrindleActions& a = m_actions;
    // Any action other than the three named here selects the report view.
    const ViewStyle style = action == a.largeIcons ? ViewStyle::LargeIcons
        : action == a.smallIcons                   ? ViewStyle::SmallIcons
        : action == a.listView                     ? ViewStyle::List
                                                   : ViewStyle::Report;
    // All three lists share one view style.
    m_leftPane->setViewStyle(style);
    m_rightPane->setViewStyle(style);
    m_ftpList->setViewStyle(style);
}

void FileManagerWindow::openHelp()
{
    if (!openHelpPage(QCoreApplication::applicationDirPath()))
        ShowOkBox(QStringLiteral("对不起！找不到或打不开帮助文件 help.html。"));
}

void FileManagerWindow::showAbout()
{
    BrindleAboutBox box(this);
    box.exec();
}
