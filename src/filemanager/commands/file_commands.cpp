/*
 * Carries out the main window's file commands on a LocalPane by calling the pane-free actions and
 * the transfer, trash, clipboard and dialog helpers, then re-reading the panes involved. Deletes
 * and transfers each run under a flag, m_trashing or m_transferring, that QScopedValueRollback
 * sets for the call and clears on every return; while it is set a second request is refused with a
 * message. m_cutPane remembers the pane showing cut marks so a later cut, copy or paste can clear
 * them. Because panes can go away while a job's loop runs, code after such a loop reaches them
 * through QPointer guards.
 */
#include "file_commands.h"

#include "filemanager/panes/local_pane.h"
#include "properties_dialog.h"
#include "transfer_dialog.h"
#include "transfer_job.h"
#include "trash_dialog.h"
#include "ui/file_clipboard.h"
#include "ui/framed_dialog.h"
#include "util/native_name.h"

#include <QAbstractItemView>
#include <QScopedValueRollback>

FileCommands::FileCommands(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

bool FileCommands::newFolder(LocalPane* pane)
{
    if (!pane)
        return false;
    const QString name = freeNewFolderName(pane->displayNames());
    if (!createFolder(pane->folder(), name))
        return false;
    // The item exists once the re-read has filled the list.
    QPointer<LocalPane> guard(pane);
    // Connected before reread() so a listFilled emitted during the re-read is not missed; the
    // single-shot connection drops itself after the first fill.
    connect(
        pane, &LocalPane::listFilled, this,
        [guard, name] {
            // The pane may have been destroyed before its list filled.
            if (!guard)
                return;
            guard->view()->setFocus();
            guard->focusName(name, true);
        },
        Qt::SingleShotConnection);
    pane->reread();
    return true;
}

bool FileCommands::newShortcut(LocalPane* pane)
{
    if (!pane)
        return false;
    const QString item = pane->focusedPath();
    if (item.isEmpty())
        return false;
    // No error pointer is passed, so the reason is dropped; the pane is re-read either way.
    const bool made = !createShortcut(item).isEmpty();
    pane->reread();
    return made;
}

QString FileCommands::deleteQuestion(const QStringList& paths)
{
    // The name goes through displayName and then printableName so raw bytes or control characters
    // cannot break the question. Two paths give the counted form with 2.
    if (paths.size() == 1)
        return QStringLiteral("确实要把“%1”放入回收站吗？").arg(printableName(displayName(entryName(paths.first()))));
    return QStringLiteral("确实要把这 %1 项放入回收站吗？").arg(paths.size());
}

bool FileCommands::deleteSelected(LocalPane* pane, bool askFirst)
{
    // Cleared first so that a refusal left over from an earlier call is never reported for this
    // one.
    m_deleteRefused = false;
    if (!pane)
        return false;
    if (refuseWhileTrashing()) {
        m_deleteRefused = true;
        return false;
    }
    m_lastProblems.clear();
    const QStringList paths = pane->selectedPaths();
    if (paths.isEmpty()) {
        // An empty list is passed only to record its "没有选定的项目" problem in m_lastProblems.
        m_lastProblems = moveToTrash(paths);
        return false;
    }
    if (askFirst && ShowYesNoBox(deleteQuestion(paths)) != ModalResult::Yes)
        return false;
    // Set before runTrash so a delete requested during its loop is refused; reset on every return.
    const QScopedValueRollback trashing(m_trashing, true);
    QPointer<LocalPane> guard(pane);
    const TrashResult result = runTrash(m_window, paths, m_trashHook);
    m_deleteRefused = false; // a refusal meanwhile was another call's
    m_lastProblems = result.problems;
    // The pane may have been destroyed while runTrash's loop ran.
    if (guard)
        guard->reread();
    return result.ok();
}

bool FileCommands::refuseWhileTrashing()
{
    if (!m_trashing)
        return false;
    ShowOkBox(QStringLiteral("对不起！上一个删除还没有结束，请稍后再试！"));
    return true;
}

void FileCommands::showProperties(const QString& path)
{
    if (path.isEmpty())
        return;
    // Each call makes a new non-modal dialog parented to the window, deleted when closed.
    auto* dialog = new PropertiesDialog(path, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
}

void FileCommands::putOnClipboard(LocalPane* pane, bool cut)
{
    if (!pane)
        return;
    const QStringList paths = pane->selectedPaths();
    if (paths.isEmpty() || !PutFilesOnClipboard(m_window, paths, cut))
        return;
    // Only the latest cut is drawn ghosted.
    if (m_cutPane)
        m_cutPane->setCutPaths({});
    // Cleared even for a copy, so any copy removes earlier cut marks; only a cut marks this pane.
    m_cutPane = nullptr;
    if (cut) {
        pane->setCutPaths(paths);
        m_cutPane = pane;
    }
    // Reached only when the clipboard took the paths.
    emit folderUsed(pane->folder());
}

void FileCommands::cut(LocalPane* pane)
{
    putOnClipboard(pane, true);
}

void FileCommands::copy(LocalPane* pane)
{
    putOnClipboard(pane, false);
}

bool FileCommands::refuseWhileTransferring()
{
    if (!m_transferring)
        return false;
    ShowOkBox(QStringLiteral("对不起！上一个拷贝还没有结束，请稍后再试！"));
    return true;
}

bool FileCommands::paste(LocalPane* target)
{
    if (!target)
        return false;
    if (refuseWhileTransferring())
        return false; // before the clipboard is taken: the files stay there for a later paste
    QStringList paths;
    bool cut = false;
    if (!GetFilesFromClipboard(m_window, paths, cut) || paths.isEmpty())
        return false;
    // Taken before m_cutPane is cleared so the pane the cut came from can still be re-read after
    // the move.
    QPointer<LocalPane> source = cut ? m_cutPane : QPointer<LocalPane>();
    if (cut && m_cutPane) {
        m_cutPane->setCutPaths({});
        m_cutPane = nullptr;
    }
    const bool ok = transfer(paths, target->folder(), cut ? Qt::MoveAction : Qt::CopyAction);
    target->reread();
    // The target was re-read already; a destroyed source pane leaves the guard null.
    if (source && source != target)
        source->reread();
    emit folderUsed(target->folder());
    return ok;
}

bool FileCommands::transfer(const QStringList& paths, const QString& targetFolder, Qt::DropAction action)
{
    if (paths.isEmpty() || targetFolder.isEmpty())
        return false;
    if (refuseWhileTransferring())
        return false;
    const QScopedValueRollback transferring(m_transferring, true);
    const bool move = action == Qt::MoveAction;
    // folderIntoItself gives the first path that is the target folder or one of its parents, else
    // "".
    const QString inside = folderIntoItself(paths, targetFolder);
    if (!inside.isEmpty()) {
        ShowOkBoxWidth(QStringLiteral("不能把文件夹“%1”%2到它自身或它的子文件夹中。")
                           .arg(printableName(displayName(entryName(inside))),
                               move ? QStringLiteral("移动") : QStringLiteral("复制")),
            380);
        return false;
    }
    const TransferResult result = runTransfer(m_window, paths, targetFolder, move);
    // Emitted whenever runTransfer ran, also when it failed or was cancelled.
    emit transferFinished(targetFolder, move);
    return result.ok();
}
