// Renders every dialog of the widget library to PNG files, for a person to look at: the dialogs as they open,
// each page of the task dialog, and the toolkit's pieces. Usage: brindle_ui_screenshots OUTPUT_FOLDER
#include "storage/task_file.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "ui/desktop.h"
#include "ui/dialog_font.h"
#include "ui/file_type_icon.h"
#include "ui/framed_dialog.h"
#include "ui/tab_strip.h"
#include "ui/task_dialog.h"
#include "ui/tools/window_shot.h"
#include "ui/transfer_policy_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {
// main sets this once the output folder is usable. shoot dereferences it, so nothing may be shot
// before that point.
ShotFolder* g_shots = nullptr;

void shoot(QWidget* window, const QString& name)
{
    g_shots->shoot(window, name);
}

// Builds one task per mode. The source folder looks remote only for mode 1 and the destination
// only for mode 2. Both FTP sites, a name filter and the archive settings are filled whatever the
// mode, so every page has content to show.
BackupTask sampleTask(int mode)
{
    BackupTask task = BackupTask::newTaskDefaults();
    task.SyncMode = qint16(mode);
    task.sourceFolder = mode == 1 ? QStringLiteral("/pub/项目文档") : QStringLiteral("/home/user/文档/项目");
    task.destFolder = mode == 2 ? QStringLiteral("/backup/项目") : QStringLiteral("/media/备份盘/项目");
    // Selects the custom schedule with code 0x6011. By the dialog's rule, the weekday index is
    // (0x6011 / 4096) - 1 = 5 and the hour is 0x6011 & 255 = 17.
    task.ScheduleKind = 5;
    task.CustomTime = 0x6011;
    task.FilterFlags = BackupTask::FilterNames;
    task.NameFilter = QStringLiteral("*.doc|*.xls|报告*.txt");
    task.sourceSite = { QStringLiteral("ftp.example.org"), QStringLiteral("reader"), QStringLiteral("secret"), 21 };
    task.destSite = { QStringLiteral("upload.example.org"), QStringLiteral("张三"), QStringLiteral("secret"), 2121 };
    task.archiveName = QStringLiteral("项目_备份.zip");
    task.ZipFlags |= BackupTask::ZipNewArchiveEachRun;
    task.KeepCount = 5;
    return task;
}

// The new-task dialog lives in its own block so it is destroyed before the loaded ones are made.
void shootTaskDialog()
{
    {
        TaskDialog dialog;
        shoot(&dialog, QStringLiteral("task_dialog_new"));
    }
    struct Shot {
        int mode;
        int page;
        const char* name;
    };
    // Each shot pairs a sync mode with the page to show. LoadFromTask applies the mode's rules
    // before the page is switched to.
    for (const Shot& shot : { Shot { 0, 0, "task_dialog_general" }, Shot { 0, 1, "task_dialog_files" },
             Shot { 2, 2, "task_dialog_ftp" }, Shot { 3, 3, "task_dialog_zip" } }) {
        TaskDialog dialog;
        dialog.LoadFromTask(sampleTask(shot.mode));
        dialog.m_tabs->setCurrentIndex(shot.page);
        shoot(&dialog, QString::fromLatin1(shot.name));
    }
    // The widest numbers the fields hold, shown in full.
    for (int page : { 0, 1 }) {
        BackupTask wide = sampleTask(0);
        // Kind 1 checks the every-minutes radio, so the minute edit holds the value in use.
        wide.ScheduleKind = 1;
        wide.AutoMinutes = -25536;
        wide.FilterFlags |= BackupTask::FilterOlderThan;
        wide.OlderThanDays = -32768;
        wide.DeleteMode = 1;
        wide.DeleteDays = 32767;
        TaskDialog dialog;
        dialog.LoadFromTask(wide);
        dialog.m_tabs->setCurrentIndex(page);
        shoot(&dialog, QStringLiteral("task_dialog_numbers_%1").arg(page));
    }
    // Uses mode 1 with no source host. ValidateTask fails, shows the page concerned and puts the
    // reason in the banner, which the shot then captures; its return value is not needed.
    TaskDialog invalid;
    BackupTask task = sampleTask(1);
    task.sourceSite.host.clear();
    invalid.LoadFromTask(task);
    invalid.ValidateTask();
    shoot(&invalid, QStringLiteral("task_dialog_invalid"));
    TaskDialog same;
    BackupTask local = sampleTask(0);
    // The destination differs from the source only by a trailing slash, which exercises the
    // same-folder check of a local mode.
    local.destFolder = local.sourceFolder + QStringLiteral("/");
    same.LoadFromTask(local);
    same.ValidateTask();
    shoot(&same, QStringLiteral("task_dialog_same_folder"));
}

void shootMessageBoxes()
{
    YesNoBox yesNo;
    yesNo.banner()->setMessage(QStringLiteral("备份设置文件【/home/user/.local/share/brindle/backup.dat】格式不符，"
                                              "程序将要删除此文件并重新建立备份设置文件。是否删除？"));
    shoot(&yesNo, QStringLiteral("message_yes_no"));

    YesNoBox wide;
    // The same kind of box, widened to 420 pixels and holding a short message.
    wide.setClientWidth(420);
    wide.banner()->setMessage(QStringLiteral("确实要删除选中的3个备份任务吗？"));
    shoot(&wide, QStringLiteral("message_yes_no_wide"));

    OkBox ok;
    ok.banner()->setMessage(QStringLiteral("对不起！删除文件时出错！"));
    shoot(&ok, QStringLiteral("message_ok"));

    LoginPrompt prompt;
    prompt.banner()->setMessage(QStringLiteral("请输入用户名和密码！"));
    prompt.nameEdit()->setText(QStringLiteral("张三"));
    prompt.passwordEdit()->setText(QStringLiteral("secret"));
    shoot(&prompt, QStringLiteral("name_and_password"));
}

void shootTransferPolicy()
{
    TransferPolicyDialog dialog;
    dialog.m_banner->setMessage(QStringLiteral("远程主机已存在文件【季度报告.doc】，请选择传输方式！"));
    shoot(&dialog, QStringLiteral("transfer_policy"));
}

void shootDesktopDialogs()
{
    // The unique_ptr owns the box the factory returns, so the box is deleted on leaving the
    // function.
    std::unique_ptr<QMessageBox> error(createErrorBox(QStringLiteral("无法打开文件“/home/user/文档/报告.doc”。")));
    shoot(error.get(), QStringLiteral("error_box"));

    // The temporary folder and the subfolders made in it are removed when root is destroyed.
    // browser is declared later, so it is destroyed first.
    QTemporaryDir root;
    for (const char* name : { "文档", "图片", "备份", "项目 2024" })
        QDir(root.path()).mkpath(QString::fromUtf8(name));
    std::unique_ptr<QFileDialog> browser(createFolderBrowser(nullptr, root.path()));
    // Gives the browser an explicit size for the shot instead of the dialog's default.
    browser->resize(640, 420);
    shoot(browser.get(), QStringLiteral("folder_browser"));
}

// The seven button-bar modes on 400-pixel bars, a tab strip and the icons of a few file types.
void shootToolkit()
{
    QWidget sheet;
    sheet.setWindowTitle(QStringLiteral("ButtonBar / TabStrip / file-type icons"));
    sheet.setFont(dialogFont());
    sheet.setFixedWidth(420);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(10, 8, 10, 8);
    const QStringList names { "Close", "Ok", "OkCancel", "YesNo", "Wizard", "WizardFree", "Hidden" };
    // Each bar's mode is the loop index cast to ButtonBarMode, so the caption list must follow the
    // enumeration's order for the labels to match their bars.
    for (int mode = 0; mode < names.size(); ++mode) {
        auto* caption = new QLabel(QStringLiteral("%1 (%2)").arg(names[mode]).arg(mode));
        caption->setMinimumHeight(18);
        layout->addWidget(caption);
        auto* bar = new ButtonBar;
        // Bars are 400 wide as in the dialogs; the height is the bar's own constant.
        bar->setFixedSize(400, ButtonBar::kHeight);
        bar->setMode(ButtonBarMode(mode));
        layout->addWidget(bar);
    }
    // Widgets created without a parent are taken over by the sheet when added to its layout, so
    // they are destroyed with the sheet.
    auto* tabs = new TabStrip;
    for (const char* title : { "首页", "新闻中心", "一个很长的网页标题" })
        tabs->addTab(QString::fromUtf8(title));
    layout->addWidget(tabs);
    auto* icons = new QListWidget;
    icons->setViewMode(QListView::IconMode);
    icons->setIconSize(QSize(32, 32));
    icons->setGridSize(QSize(90, 64));
    icons->setFixedHeight(140);
    icons->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const char* name :
        { "说明.txt", "照片.jpg", "备份.zip", "主页.html", "报告.pdf", "音乐.mp3", "表格.xls", "未知.zzq" })
        icons->addItem(new QListWidgetItem(fileTypeIconOrDefault(QString::fromUtf8(name)), QString::fromUtf8(name)));
    layout->addWidget(icons);
    shoot(&sheet, QStringLiteral("toolkit"));
}
} // namespace

// The QApplication must exist before any widget. Nothing is shot unless the argument named a
// usable folder, and the exit code is the 2, 1 or 0 that ShotFolder works out.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ShotFolder shots(argc, argv);
    if (!shots.usable())
        return shots.exitCode();
    g_shots = &shots;
    shootMessageBoxes();
    shootTaskDialog();
    shootTransferPolicy();
    shootDesktopDialogs();
    shootToolkit();
    return shots.exitCode();
}
