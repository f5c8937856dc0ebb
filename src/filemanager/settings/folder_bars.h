#pragma once
// The quick-folder and history bars of the file manager's window and their two sub-menus under 快捷[&S]:
// loads and saves ShortDir.ini and History.ini, keeps the ranked history, fills the combos and menus, and
// says when the user chose a folder. The window navigates (it knows the active list).
//
// The window calls, on its GUI thread:
//   at creation:           loadHistory()
//   at first show:         fillAtStart()
//   recordUse(folder) at:  a pane's shellRun (its work folder, ending in "/"); a plain copy (the source
//                          folder before, the target folder after); cut, copy and paste (the active list's
//                          folder, after the command)
//   "添加为快捷文件夹[&A]": addQuickFolder(the active local list's folder); nothing for the FTP list or none
//   "管理快捷文件夹...[&M]": manage(window)
//   at destruction:        saveHistory()
#include "folder_history.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QComboBox;
class QMenu;

class FolderBars : public QObject {
    Q_OBJECT
public:
    static constexpr int kVisibleItems = 8;

    // Takes the window's two combos (made editable, eight lines shown) and the sub-menus "快捷文件夹[&S]" and
    // "历史文件夹[&H]"; the files live in dataFolder.
    FolderBars(QComboBox* quickCombo, QComboBox* historyCombo, QMenu* quickMenu, QMenu* historyMenu,
        const QString& dataFolder, QObject* parent = nullptr);

    QString quickFoldersFile() const;
    QString historyFile() const;

    // Reads History.ini into the in-memory history (a missing file is an empty history).
    void loadHistory();
    // Loads the quick folders, fills the history bar, builds the history sub-menu, then the quick one.
    void fillAtStart();
    // When ShortDir.ini exists, the combo holds its folders; when not, the combo is left as it is.
    void loadQuickFolders();
    // The combo holds the first ShowCount folders by use whose count is above 0; its text is "请选择历史目录".
    void fillHistoryBar();
    // One entry per combo item, in combo order: named "ActHistory"/"Short" and the item's index, captioned
    // with the folder. The old entries are freed first.
    void rebuildHistoryMenu();
    void rebuildQuickMenu();

    // One more use of the folder; reaches the bar and menu at their next fill.
    void recordUse(const QString& folder);
    // Orders the history and writes History.ini; false when it could not (the reason in history().error()).
    bool saveHistory();
    // Appends the folder to the quick combo (twice if added twice) and rewrites ShortDir.ini from the combo.
    // A failed write is shown in an error box with the reason; the combo keeps the folder.
    bool addQuickFolder(const QString& folder);
    // Saves the history, shows the manager modally, then loads the quick folders, reloads the history from
    // the file, fills the history bar and rebuilds both sub-menus.
    void manage(QWidget* parent);
    // The reload that follows the manager.
    void reloadAll();

    FolderHistory& history() { return m_history; }
    // The folders of the quick combo, in order.
    QStringList quickFolders() const;
    QList<QAction*> quickActions() const { return m_quickActions; }
    QList<QAction*> historyActions() const { return m_historyActions; }

signals:
    // A sub-menu entry was chosen: the window goes there when a local list is active, else does nothing.
    void menuFolderChosen(const QString& folder);
    // A combo item was chosen, or Enter typed on an existing folder: with no active list the window first
    // makes the right local list active, then goes there.
    void barFolderChosen(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpCombo(QComboBox* combo);
    void rebuildMenu(QMenu* menu, QComboBox* combo, const QString& namePrefix, QList<QAction*>& actions);
    void enterTyped(QComboBox* combo);

    QPointer<QComboBox> m_quickCombo;
    QPointer<QComboBox> m_historyCombo;
    QPointer<QMenu> m_quickMenu;
    QPointer<QMenu> m_historyMenu;
    QString m_dataFolder;
    FolderHistory m_history;
    QList<QAction*> m_quickActions;
    QList<QAction*> m_historyActions;
};

// The folder a combo item stands for (its own name, bytes included), whatever its text shows.
QString comboItemFolder(const QComboBox* combo, int index);
