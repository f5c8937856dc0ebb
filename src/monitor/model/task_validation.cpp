/*
 * Checks run in a fixed order and only the first failure is returned, with the dialog page to
 * open: first the mode range, then the two folders, then the FTP host the mode needs, and for mode
 * 3 the archive name and then the password confirmation.
 */
#include "monitor/model/task_validation.h"

std::optional<TaskProblem> validateTaskRecord(const BackupTask& task, const QString& confirmation)
{
    if (task.SyncMode < 0 || task.SyncMode > 3)
        return TaskProblem{0, {}};
    if (task.sourceFolder.isEmpty() || task.destFolder.isEmpty())
        return TaskProblem{0, QStringLiteral("源目录和备份目录必须填写。")};
    if ((task.SyncMode == 1 && task.sourceSite.host.isEmpty()) || (task.SyncMode == 2 && task.destSite.host.isEmpty()))
        return TaskProblem{2, QStringLiteral("FTP设置出错，请重新设置。")};
    if (task.SyncMode == 3) {
        if (task.archiveName.isEmpty())
            return TaskProblem{3, QStringLiteral("你必须设置备份文件名称！")};
        if (task.archivePassword != confirmation)
            return TaskProblem{3, QStringLiteral("密码确认错误！请从新设置密码。")};
    }
    return std::nullopt;
}
