#include "copy_commands.h"

#include "compare_criteria_dialog.h"
#include "copy_failures_dialog.h"
#include "copy_preview_dialog.h"
#include "ui/nq_dia_form.h"
#include "update_plan.h"
#include "util/native_name.h"

#include <sys/stat.h>

namespace {
const QString kCopyFailed = QStringLiteral("对不起！拷贝文件时出错！");

quint8 directionOf(PaneSide from)
{
    return from == PaneSide::Left ? CopyDirection::ToRight : CopyDirection::ToLeft;
}

// The names among paths that the target folder already holds (not following links).
QStringList namesAlreadyThere(const QStringList& paths, const QString& targetFolder)
{
    QStringList names;
    for (const QString& path : paths) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        struct stat st;
        if (::lstat(nameToBytes(planFolder(targetFolder) + name).constData(), &st) == 0)
            names.append(name);
    }
    return names;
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
    if (m_host.rightShowsFtp())
        return; // the FTP pane's transfers
    m_lastRun = {};
    const QString fromFolder = m_host.paneFolder(from);
    const QString toFolder = m_host.paneFolder(to);
    m_host.recordFolderUse(fromFolder);
    m_host.releasePreviewedFile();
    const QStringList paths = m_host.selectedPaths(from);
    if (!paths.isEmpty()) {
        // Files and folders are replaced without a question by the copy itself: ask once, before anything.
        const QStringList existing = namesAlreadyThere(paths, toFolder);
        bool go = true;
        if (!existing.isEmpty()) {
            const QString text = existing.size() == 1
                ? QStringLiteral("目标文件夹中已有“%1”，是否替换？").arg(displayName(existing.front()))
                : QStringLiteral("目标文件夹中已有“%1”等 %2 个同名项目，是否全部替换？")
                      .arg(displayName(existing.front()))
                      .arg(existing.size());
            go = ShowYesNoBox(text) == mrYes;
        }
        if (go) {
            CopyRun copyRun;
            copyRun.addPlainCopySteps(paths, toFolder);
            run(copyRun);
        } else {
            m_lastRun.cancelled = true;
            m_lastRun.failures.append(QStringLiteral("没有复制：目标文件夹中的同名项目未被替换。"));
        }
        if (!m_lastRun.ok())
            showFailures(m_lastRun.failures);
    }
    m_host.rereadPane(to);
    m_host.recordFolderUse(toFolder);
}

int CopyCommands::decideCompareFlags()
{
    if (m_settings.defaultCompare)
        return m_settings.compareFlags;
    CompareCriteriaDialog dialog(m_host.dialogParent());
    if (dialog.exec() != mrOk)
        return m_settings.compareFlags; // closed by its close box: the stored flags, and the update goes on
    const int flags = dialog.compareFlags();
    if (dialog.saveAsDefault()) {
        m_settings.compareFlags = flags & 7;
        m_settings.defaultCompare = true;
        QString error;
        if (!CopySettings::saveCompareDefault(m_settingsPath, flags, &error))
            ShowOkBox(QStringLiteral("无法保存默认更新方式：") + error);
    }
    return flags;
}

void CopyCommands::autoUpdate(PaneSide from, PaneSide to)
{
    if (m_host.rightShowsFtp())
        return; // the FTP pane's transfers
    m_lastRun = {};
    m_host.releasePreviewedFile();
    DQFCopyPlan plan;
    const int flags = decideCompareFlags();
    addUpdateToPlan(
        plan, directionOf(from), m_host.paneFolder(from), m_host.selectedPaths(from), m_host.paneFolder(to), flags);
    confirmAndRun(plan);
    FreePlan(plan);
    m_host.rereadPane(to);
}

void CopyCommands::autoBothWays()
{
    if (m_host.rightShowsFtp()) {
        ShowOkBox(QStringLiteral("对不起！暂不支持FTP双向自动同步功能！"));
        return;
    }
    m_lastRun = {};
    m_host.releasePreviewedFile();
    DQFCopyPlan plan;
    // Both directions are compared before anything is copied, by modification time only.
    const QString left = m_host.paneFolder(PaneSide::Left);
    const QString right = m_host.paneFolder(PaneSide::Right);
    addUpdateToPlan(
        plan, CopyDirection::ToRight, left, m_host.selectedPaths(PaneSide::Left), right, CompareFlag::Newer);
    addUpdateToPlan(
        plan, CopyDirection::ToLeft, right, m_host.selectedPaths(PaneSide::Right), left, CompareFlag::Newer);
    confirmAndRun(plan);
    FreePlan(plan);
    m_host.rereadPane(PaneSide::Left);
    m_host.rereadPane(PaneSide::Right);
}

void CopyCommands::confirmAndRun(DQFCopyPlan& plan)
{
    if (!m_settings.copyAnswer) {
        CopyRun copyRun;
        copyRun.addPlanSteps(plan);
        run(copyRun);
    } else {
        CopyPreviewDialog preview(m_host.dialogParent());
        preview.fillFromPlan(plan);
        preview.setCopyAnswer(m_settings.copyAnswer);
        if (preview.exec() != mrOk)
            return;
        preview.markUnselectedAsSkipped(plan);
        CopyRun copyRun;
        copyRun.addPlanSteps(plan);
        run(copyRun);
        const bool copyAnswer = preview.copyAnswer();
        if (copyAnswer != m_settings.copyAnswer) {
            m_settings.copyAnswer = copyAnswer;
            QString error;
            if (!CopySettings::saveCopyAnswer(m_settingsPath, copyAnswer, &error))
                ShowOkBox(QStringLiteral("无法保存设置：") + error);
        }
    }
    if (!m_lastRun.failures.isEmpty() || m_lastRun.stopped)
        showFailures(m_lastRun.failures);
}

void CopyCommands::run(CopyRun& copyRun)
{
    emit runStarting(&copyRun);
    m_lastRun = copyRun.exec(m_host.dialogParent());
}

void CopyCommands::showFailures(const QStringList& lines)
{
    CopyFailuresDialog dialog(m_host.dialogParent());
    dialog.setMessage(kCopyFailed);
    QStringList shown = lines;
    if (m_lastRun.cancelled && m_lastRun.total > 0)
        shown.append(QStringLiteral("已取消：%1 项中复制了 %2 项。").arg(m_lastRun.total).arg(m_lastRun.done));
    dialog.setLines(shown);
    dialog.exec();
}
