#include "window_settings.h"

#include "file_manager_window.h"
#include "ftp_tab.h"

#include "filemanager/settings/folder_bars.h"
#include "filemanager/settings/list_look.h"
#include "filemanager/settings/options_dialog.h"
#include "panes/folder_combo.h"
#include "panes/local_pane.h"
#include "storage/data_folder.h"
#include "util/native_name.h"
#include "viewers/dock_preview.h"
#include "viewers/view_dispatch.h"

#include <QAction>
#include <QTreeView>

WindowSettings::WindowSettings(FileManagerWindow* window)
    : QObject(window)
    , m_window(window)
    , m_bars(new FolderBars(window->quickFolderCombo(), window->historyCombo(), window->quickFolderMenu(),
          window->historyMenu(), dataFolder(), this))
{
    m_bars->loadHistory();
    connect(m_bars, &FolderBars::menuFolderChosen, this, &WindowSettings::goFromMenu);
    connect(m_bars, &FolderBars::barFolderChosen, this, &WindowSettings::goFromBar);

    const BrindleActions& a = window->actions();
    for (QAction* action : { a.addQuickFolder, a.manageQuickFolders, a.options })
        action->setEnabled(true);
    connect(a.addQuickFolder, &QAction::triggered, this, [this] {
        // Only a local list has a folder to keep; with the FTP list or none active nothing happens.
        if (LocalPane* pane = m_window->activeLocalPane())
            m_bars->addQuickFolder(pane->folder());
    });
    connect(a.manageQuickFolders, &QAction::triggered, this, [this] { m_bars->manage(m_window); });
    connect(a.options, &QAction::triggered, this, [this] { runOptionsDialog(*this, m_window); });
}

void WindowSettings::firstShow()
{
    m_bars->fillAtStart();
    applyOptions(*this, true);
}

void WindowSettings::recordUse(const QString& folder)
{
    m_bars->recordUse(folder);
}

void WindowSettings::saveHistory()
{
    if (!m_bars->saveHistory())
        qWarning("brindle: cannot save the folder history: %s", qPrintable(m_bars->history().error()));
}

void WindowSettings::goFromMenu(const QString& folder)
{
    goTo(folder);
}

void WindowSettings::goFromBar(const QString& folder)
{
    if (m_window->activeList() == ActiveList::None)
        m_window->setActiveList(ActiveList::Right);
    goTo(folder);
}

void WindowSettings::goTo(const QString& folder)
{
    LocalPane* pane = m_window->activeLocalPane();
    if (!pane)
        return;
    // As if the folder were entered in the pane's own folder combo: a folder that cannot be shown gets the
    // combo's path error, and the pane stays where it was.
    emit pane->combo()->pathEntered(displayName(folder), folder);
}

void WindowSettings::showBothPanes(bool both)
{
    const BrindleActions& a = m_window->actions();
    (both ? a.alignPanes : a.closeCopyPane)->trigger();
}

void WindowSettings::setAutoRefresh(bool on)
{
    m_window->setFolderWatching(on);
}

void WindowSettings::setListLook(bool gridLines, bool rowSelect)
{
    m_gridLines = gridLines;
    m_rowSelect = rowSelect;
    // The detail lists of both local panes, and the FTP list once its page holds one.
    for (QWidget* holder : { static_cast<QWidget*>(m_window->leftPane()), static_cast<QWidget*>(m_window->rightPane()),
             static_cast<QWidget*>(m_window->ftpTab()) }) {
        for (QAbstractItemView* list : holder->findChildren<QAbstractItemView*>())
            applyListLook(list, gridLines, rowSelect); // leaves icon views and combo pop-ups alone
    }
}

void WindowSettings::setCopySettings(bool copyAnswer, bool defaultCompare, int compareFlags)
{
    m_copySettings = { copyAnswer, defaultCompare, compareFlags };
    emit copySettingsChanged(m_copySettings);
}

void WindowSettings::setAutoViewKinds(const AutoViewKinds& kinds)
{
    m_autoViewKinds = kinds;
    const std::pair<bool, int> bits[]
        = { { kinds.text, ViewerIds::Text }, { kinds.picture, ViewerIds::Picture }, { kinds.webPage, ViewerIds::Web },
              { kinds.document, ViewerIds::Document }, { kinds.zipArchive, ViewerIds::Zip } };
    int mask = 0;
    for (const auto& [on, id] : bits)
        mask |= on ? autoViewBit(id) : 0;
    m_window->previewDock()->setAutoViewKinds(mask);
}

void WindowSettings::openStartViewer(StartViewer viewer)
{
    PreviewDock* dock = m_window->previewDock();
    switch (viewer) {
    case StartViewer::Auto:
        dock->openAutoView();
        break;
    case StartViewer::Text:
        dock->openViewer(ViewerIds::Text);
        break;
    case StartViewer::Picture:
        dock->openViewer(ViewerIds::Picture);
        break;
    // Opened at start, the web and document viewers wait for a file before they load the web engine.
    case StartViewer::Web:
        dock->openViewer(ViewerIds::Web, false);
        break;
    case StartViewer::Document:
        dock->openViewer(ViewerIds::Document, false);
        break;
    default:
        break;
    }
}

void WindowSettings::collapseViewerDock()
{
    m_window->previewDock()->closeDock();
}
