#pragma once
// The file commands of the main window on a local pane: new folder, new shortcut, delete, properties,
// cut, copy, paste, and the transfers of pastes and drops. The window decides which pane a command works
// on and shows the messages named below; these functions do the work and report how it went.
#include "file_actions.h"
#include "platform/file_copy.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class LocalPane;
class QWidget;

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(QWidget* window);

    // Creates freeNewFolderName() in the pane's folder, re-reads the pane, then focuses the new item and
    // starts editing its name. False, reporting nothing, when the folder could not be made.
    bool newFolder(LocalPane* pane);
    // A symbolic link "快捷方式" + the focused item's name beside it (createShortcut); re-reads the pane.
    // False when nothing is focused or the link could not be made.
    bool newShortcut(LocalPane* pane);
    // Asks first when askFirst is set (the toolkit's yes/no box naming the item or the count), then moves
    // the selected items to the trash on a worker thread (runTrash: the window keeps answering, and a
    // delete that lasts shows its progress with "取消") and re-reads the pane. False when nothing is
    // selected, the question is refused, the delete was cancelled or an item could not be trashed; the
    // window then shows "对不起！删除文件时出错！" (the menu command; the Delete key shows nothing).
    // lastProblems() holds the items and reasons. A delete asked for while one runs is refused with a
    // message.
    bool deleteSelected(LocalPane* pane, bool askFirst);
    // Whether the last deleteSelected() was refused because another delete was running (it said so).
    bool deleteWasRefused() const { return m_deleteRefused; }
    // Called on the delete's worker thread before each entry (TrashJob::setBeforeEach); for tests.
    void setTrashHook(std::function<void(int)> hook) { m_trashHook = std::move(hook); }
    // Opens the properties dialog of path (it shows itself and goes when closed).
    void showProperties(const QString& path);
    // The selection onto the clipboard, marked to be moved (drawn ghosted in the pane) or copied.
    void cut(LocalPane* pane);
    void copy(LocalPane* pane);
    // Takes the file list off the clipboard (a second paste finds none) and moves it into the pane's
    // folder when it was cut, else copies it. Re-reads the target, and after a move the pane it was cut
    // from when that is another pane of this window. False when there was nothing to paste or the
    // transfer did not complete.
    bool paste(LocalPane* target);
    // Copies or moves (Qt::MoveAction) the paths into targetFolder with the progress dialog; refuses a
    // folder into itself with a message. Used by paste and by drops. transferFinished() follows any
    // transfer that ran. Returns whether it completed.
    bool transfer(const QStringList& paths, const QString& targetFolder, Qt::DropAction action);

    // The items and reasons of the last delete that failed.
    const ItemProblems& lastProblems() const { return m_lastProblems; }
    // The question asked before a delete.
    static QString deleteQuestion(const QStringList& paths);

signals:
    // A transfer into targetFolder ended (also when cancelled or partly failed): the window re-reads the
    // lists that show it, and after a move the lists the items came from.
    void transferFinished(const QString& targetFolder, bool moved);
    // A folder was used by cut, copy or paste (the window records it in the history).
    void folderUsed(const QString& folder);

private:
    void putOnClipboard(LocalPane* pane, bool cut);
    // True, after saying so, while a transfer is still running: its dialogs spin nested event loops, so a
    // second paste or drop would otherwise start a second transfer beside the first.
    bool refuseWhileTransferring();
    // The same for a delete still running: its loop too lets the window take commands meanwhile.
    bool refuseWhileTrashing();

    QWidget* m_window;
    QPointer<LocalPane> m_cutPane; // the pane showing cut marks
    ItemProblems m_lastProblems;
    bool m_transferring = false;
    bool m_trashing = false;
    bool m_deleteRefused = false;
    std::function<void(int)> m_trashHook;
};
