#pragma once
// The window's side of the quick folders, the folder history and the options: the bars and sub-menus over
// the window's combos and menus, going where the user chose, and applying the options to the panes, the
// folder watching and the copy commands.
#include "filemanager/copy/copy_settings.h"
#include "filemanager/settings/options.h"

#include <QObject>

class FileManagerWindow;
class FolderBars;

class WindowSettings : public QObject, public OptionsTarget {
    Q_OBJECT
public:
    // Loads the history (the window's creation) and connects the 快捷 commands and the options command.
    explicit WindowSettings(FileManagerWindow* window);

    FolderBars* folderBars() const { return m_bars; }
    // The window's first show: the quick folders, the history bar, both sub-menus, then the options with
    // their start-up part.
    void firstShow();
    // One more use of a folder (cut, copy, paste, a run item's folder, a plain copy's two folders).
    void recordUse(const QString& folder);
    // The window's destruction: the history, ranked, to History.ini.
    void saveHistory();

    // The copy and compare settings and the auto-view kinds as last applied.
    CopySettings copySettings() const { return m_copySettings; }
    AutoViewKinds autoViewKinds() const { return m_autoViewKinds; }
    bool gridLines() const { return m_gridLines; }
    bool rowSelect() const { return m_rowSelect; }

    // OptionsTarget
    void showBothPanes(bool both) override;
    void setAutoRefresh(bool on) override;
    void setListLook(bool gridLines, bool rowSelect) override;
    void setCopySettings(bool copyAnswer, bool defaultCompare, int compareFlags) override;
    void setAutoViewKinds(const AutoViewKinds& kinds) override;
    void openStartViewer(StartViewer viewer) override;
    void collapseViewerDock() override;

signals:
    // The options were applied: the copy commands take these values.
    void copySettingsChanged(const CopySettings& settings);

private:
    void goFromMenu(const QString& folder);
    void goFromBar(const QString& folder);
    void goTo(const QString& folder);

    FileManagerWindow* m_window;
    FolderBars* m_bars;
    CopySettings m_copySettings;
    AutoViewKinds m_autoViewKinds;
    bool m_gridLines = false;
    bool m_rowSelect = true;
};
