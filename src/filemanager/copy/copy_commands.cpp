/*
 * Runs the pane copy commands: a plain copy through the transfer job, and one-way or two-way
 * updates that build a plan, may preview it, and then run it. Each command refuses to start while
 * another is marked running and holds m_running for its own duration. Settings are loaded once,
 * and the compare and preview choices are written back when they change.
 */
#include "copy_commands.h"

#include "compare_criteria_dialog.h"
#include "copy_failures_dialog.h"
#include "copy_preview_dialog.h"
#include "filemanager/commands/transfer_dialog.h"
#include "ui/framed_dialog.h"
#include "update_plan.h"

#include <QScopedValueRollback>

namespace {
const QString kCopyFailed = QStringLiteral("对不起！拷贝文件时出错！");
const QString kStillCopying = QStringLiteral("对不起！上一个拷贝还没有结束，请稍后再试！");

// Names the direction by where entries go: entries from the left pane go to the right.
quint8 directionOf(PaneSide from)
{
    return from == PaneSide::Left ? CopyDirection::ToRight : CopyDirection::ToLeft;
}

} // namespace

CopyCommands::CopyCommands(CopyCommandHost& host, const QString& settingsPath, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_settingsPath(settingsPath)
    , m_settings(CopySettings::load(settingsPath))
{
}

void CopyCommands::plainCopy(PaneSide from, PaneSide to)
{
    // Checked before the rollback guard exists, so a refused command leaves the running command's
    // flag untouched.
    if (refuseWhileRunning())
        return;
    // Restores m_running on every return, including the FTP return just below.
    const QScopedValueRollback running(m_running, true);
    if (m_host.rightShowsFtp()) {
        m_host.ftpTransfer(from, false);
        return;
    }
    m_lastRun = {};
    const QString fromFolder = m_host.paneFolder(from);
    const QString toFolder = m_host.paneFolder(to);
    m_host.recordFolderUse(fromFolder);
    m_host.releasePreviewedFile();
    const QStringList paths = m_host.selectedPaths(from);
    if (paths.isEmpty()) {
        ShowOkBox(kCopyFailed); // nothing to copy fails as the shell's copy of an empty list does
    } else {
        // The transfer asks before it replaces anything, shows its progress and lists its own problems.
        const TransferResult result = runTransfer(m_host.dialogParent(), paths, toFolder, false);
        if (!result.ok())
            ShowOkBox(kCopyFailed);
    }
    // The pane is reread even when nothing was selected or the transfer failed, because part of
    // the transfer may have been copied.
    m_host.rereadPane(to);
    m_host.recordFolderUse(toFolder);
}

bool CopyCommands::refuseWhileRunning()
{
    if (!m_running)
        return false;
    ShowOkBox(kStillCopying);
    return true;
}

int CopyCommands::decideCompareFlags()
{
    // With a stored default, the dialog never shows and the stored flags are used as they are.
    if (m_settings.defaultCompare)
        return m_settings.compareFlags;
    CompareCriteriaDialog dialog(m_host.dialogParent());
    if (dialog.exec() != ModalResult::Ok)
        return m_settings.compareFlags; // closed by its close box: the stored flags, and the update goes on
    const int flags = dialog.compareFlags();
    if (dialog.saveAsDefault()) {
        // Masked to the box bits 1, 2 and 4 before it becomes the default in memory; from then on,
        // later updates stop asking.
        m_settings.compareFlags = flags & 7;
        m_settings.defaultCompare = true;
        QString error;
        // A failed save is only reported: the update still uses the chosen flags, and the default
        // in memory stays set.
        if (!CopySettings::saveCompareDefault(m_settingsPath, flags, &error))
            ShowOkBox(QStringLiteral("无法保存默认更新方式：") + error);
    }
    return flags;
}

void CopyCommands::autoUpdate(PaneSide from, PaneSide to)
{
    if (refuseWhileRunning())
        return;
    const QScopedValueRollback running(m_running, true);
    if (m_host.rightShowsFtp()) {
        m_host.ftpTransfer(from, true);
        return;
    }
    m_lastRun = {};
    m_host.releasePreviewedFile();
    const int flags = decideCompareFlags();
    CopyPlan plan;
    // Listed on a worker while the window answers; a cancel there ends the command with nothing copied.
    if (buildUpdatePlan(m_host.dialogParent(),
            { { directionOf(from), m_host.paneFolder(from), m_host.selectedPaths(from), m_host.paneFolder(to),
                flags } },
            plan))
        confirmAndRun(plan);
    // Freed whether or not the plan was built or run.
    FreePlan(plan);
    m_host.rereadPane(to);
}

void CopyCommands::autoBothWays()
{
    if (refuseWhileRunning())
        return;
    const QScopedValueRollback running(m_running, true);
    if (m_host.rightShowsFtp()) {
        ShowOkBox(QStringLiteral("对不起！暂不支持FTP双向自动同步功能！"));
        return;
    }
    m_lastRun = {};
    m_host.releasePreviewedFile();
    CopyPlan plan;
    // Both directions are compared before anything is copied, by modification time only.
    const QString left = m_host.paneFolder(PaneSide::Left);
    const QString right = m_host.paneFolder(PaneSide::Right);
    if (buildUpdatePlan(m_host.dialogParent(),
            { { CopyDirection::ToRight, left, m_host.selectedPaths(PaneSide::Left), right, CompareFlag::Newer },
                { CopyDirection::ToLeft, right, m_host.selectedPaths(PaneSide::Right), left, CompareFlag::Newer } },
            plan))
        confirmAndRun(plan);
    FreePlan(plan);
    m_host.rereadPane(PaneSide::Left);
    m_host.rereadPane(PaneSide::Right);
}

void CopyCommands::confirmAndRun(CopyPlan& plan)
{
    // With copyAnswer off, the plan runs at once with no preview. Otherwise, closing the preview
    // without Ok returns before anything is copied or any failures are shown.
    if (!m_settings.copyAnswer) {
        CopyRun copyRun;
        copyRun.addPlanSteps(plan);
        run(copyRun);
    } else {
        CopyPreviewDialog preview(m_host.dialogParent());
        preview.fillFromPlan(plan);
        preview.setCopyAnswer(m_settings.copyAnswer);
        if (preview.exec() != ModalResult::Ok)
            return;
        // Unticked rows are marked skipped in the plan before it becomes steps, so they never
        // reach the run.
        preview.markUnselectedAsSkipped(plan);
        CopyRun copyRun;
        copyRun.addPlanSteps(plan);
        run(copyRun);
        const bool copyAnswer = preview.copyAnswer();
        // The preview's choice is saved after the run, and only when it differs from the stored
        // one.
        if (copyAnswer != m_settings.copyAnswer) {
            m_settings.copyAnswer = copyAnswer;
            QString error;
            if (!CopySettings::saveCopyAnswer(m_settingsPath, copyAnswer, &error))
                ShowOkBox(QStringLiteral("无法保存设置：") + error);
        }
    }
    // The failures window is shown for failed entries and also for a run that stopped, even with
    // no failures.
    if (!m_lastRun.failures.isEmpty() || m_lastRun.stopped)
        showFailures(m_lastRun.failures);
}

void CopyCommands::run(CopyRun& copyRun)
{
    // Entries going right update the right pane's folder, those going left the left pane's.
    copyRun.setUpdateTarget(CopyDirection::ToRight, m_host.paneFolder(PaneSide::Right));
    copyRun.setUpdateTarget(CopyDirection::ToLeft, m_host.paneFolder(PaneSide::Left));
    m_lastRun = copyRun.exec(m_host.dialogParent());
}

void CopyCommands::showFailures(const QStringList& lines)
{
    CopyFailuresDialog dialog(m_host.dialogParent());
    dialog.setMessage(kCopyFailed);
    QStringList shown = lines;
    // The cancel line is added only for a cancelled run with a nonzero total; for total 10 and
    // done 4, it names 10 items and 4 copied.
    if (m_lastRun.cancelled && m_lastRun.total > 0)
        shown.append(QStringLiteral("已取消：%1 项中复制了 %2 项。").arg(m_lastRun.total).arg(m_lastRun.done));
    dialog.setLines(shown);
    dialog.exec();
}
