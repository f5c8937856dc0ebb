// Renders the compare-criteria question, the copy preview, the failure list and the backup task manager to
// PNG files for a person to look at. Usage: brindle_copy_screenshots OUTPUT_FOLDER
#include "filemanager/copy/compare_criteria_dialog.h"
#include "filemanager/copy/copy_failures_dialog.h"
#include "filemanager/copy/copy_preview_dialog.h"
#include "ui/backup_task_manager.h"
#include "ui/dialog_font.h"
#include "ui/tools/window_shot.h"
#include "util/file_time.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QTreeWidget>

namespace {

// Builds one plan item for the preview from a name, size, state and time. fileTimeFromDateTime
// turns the QDateTime into the item's stored time, and every other CopyItem field keeps its
// default.
CopyItem item(const QString& name, qint64 size, quint8 state, const QDateTime& time)
{
    CopyItem result;
    result.Name = name;
    result.Size = size;
    result.State = state;
    result.Time = fileTimeFromDateTime(time);
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // ShotFolder reads the output folder from argv. When that folder is not usable, main returns
    // its exit code before any dialog is built.
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();

    {
        // Each dialog lives in its own block, so it is destroyed right after its PNG is saved and
        // before the next one is built.
        CompareCriteriaDialog dialog;
        shots.save(&dialog, QStringLiteral("compare_criteria"));
    }
    {
        const QDateTime time(QDate(2026, 11, 30), QTime(16, 5, 12));
        // There are three folder pairs. Entries 0 and 1 carry Direction 0 and entry 2 carries 1,
        // so the preview shows both directions, with a subfolder pair between them.
        CopyPlan plan(3);
        plan[0].Direction = 0;
        plan[0].SourceDir = QStringLiteral("/home/user/文档/项目/");
        plan[0].DestDir = QStringLiteral("/media/备份盘/项目/");
        // The sizes cover several cases: a folder at 0, 1024 bytes here and 1025 in the next pair,
        // and (6 << 30) + 123 = 6442451067 bytes. The times are spread over days and hours.
        plan[0].Items = { item(QStringLiteral("报告.docx"), 1024, CopyState::CopyFile, time),
            item(QStringLiteral("预算.xlsx"), 48213, CopyState::CopyFile, time.addDays(-3)),
            item(QStringLiteral("图片"), 0, CopyState::CopyFolder, time.addDays(-10)),
            item(QStringLiteral("虚拟机.img"), (6LL << 30) + 123, CopyState::CopyFile, time.addSecs(-3600)) };
        plan[1].Direction = 0;
        plan[1].SourceDir = QStringLiteral("/home/user/文档/项目/资料/");
        plan[1].DestDir = QStringLiteral("/media/备份盘/项目/资料/");
        plan[1].Items = { item(QStringLiteral("说明.txt"), 1025, CopyState::CopyFile, time.addDays(-1)) };
        plan[2].Direction = 1;
        plan[2].SourceDir = QStringLiteral("/media/备份盘/项目/");
        plan[2].DestDir = QStringLiteral("/home/user/文档/项目/");
        plan[2].Items = { item(QStringLiteral("会议记录.txt"), 733, CopyState::CopyFile, time.addDays(1)) };
        CopyPreviewDialog dialog;
        dialog.fillFromPlan(plan);
        // Index 2 is the third top-level row of the copy list. Clearing its selection puts an
        // unselected row into the shot.
        dialog.copyList()->topLevelItem(2)->setSelected(false);
        shots.save(&dialog, QStringLiteral("copy_preview"));
    }
    {
        CopyFailuresDialog dialog;
        dialog.setMessage(QStringLiteral("对不起！拷贝文件时出错！"));
        // Two lines give a failed path with its reason; the third sums up a cancelled run.
        dialog.setLines({ QStringLiteral("/media/备份盘/项目/图片：目标中同名的是文件，不是文件夹"),
            QStringLiteral("/media/备份盘/项目/预算.xlsx：无法写入：设备上没有空间"),
            QStringLiteral("已取消：6 项中复制了 4 项。") });
        shots.save(&dialog, QStringLiteral("copy_failures"));
    }
    {
        BackupTaskManager manager;
        // Each task starts from newTaskDefaults, so the fields not set here keep their defaults.
        // kind and mode are narrowed to the qint16 fields.
        const auto task = [](const QString& source, const QString& dest, int kind, int mode) {
            BackupTask t = BackupTask::newTaskDefaults();
            t.sourceFolder = source;
            t.destFolder = dest;
            t.ScheduleKind = static_cast<qint16>(kind);
            t.SyncMode = static_cast<qint16>(mode);
            return t;
        };
        // The five rows use ScheduleKind 1 to 5 and SyncMode 0 to 3, so every one of those values
        // appears in the shot.
        manager.addRow(task(QStringLiteral("/home/user/文档"), QStringLiteral("/media/备份盘/文档"), 2, 0));
        manager.addRow(task(QStringLiteral("/home/user/照片"), QStringLiteral("/media/备份盘/照片归档"), 3, 3));
        manager.addRow(task(QStringLiteral("/pub/报表"), QStringLiteral("/home/user/报表"), 1, 1));
        manager.addRow(task(QStringLiteral("/home/user/网站"), QStringLiteral("/www/htdocs"), 5, 2));
        manager.addRow(task(QStringLiteral("/home/user/项目"), QStringLiteral("/srv/backup/项目"), 4, 0));
        // Index 1 is the second row, shown selected in the shot.
        manager.taskList()->topLevelItem(1)->setSelected(true);
        shots.save(&manager, QStringLiteral("backup_task_manager"));
    }
    // The result comes from ShotFolder after all four saves.
    return shots.exitCode();
}
