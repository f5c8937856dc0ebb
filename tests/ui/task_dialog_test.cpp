// The backup task dialog: loading and saving task records, the mode rules and the checks, on Qt's offscreen
// platform.
#include "support/modal_driver.h"
#include "support/test_support.h"

#include "storage/task_file.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "ui/task_dialog.h"
#include "util/native_name.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QValidator>
#include <gtest/gtest.h>

namespace {
// The banner's texts for the four modes.
const QStringList kModeTexts {
    QStringLiteral("本地同步方式针对本地局域网文件进行同步拷贝，FTP设置和压缩设置无效。"),
    QStringLiteral("由远程FTP向本机同步，目标站点无需设置，压缩设置无效，FTP源文件禁止删除。"),
    QStringLiteral("由本机向远程FTP上传同步，源站点无需设置，压缩设置无效，本地源文件禁止删除。"),
    QStringLiteral("本地文件进行压缩备份，FTP设置无效，源文件禁止删除。"),
};

// Picks a mode in the drop-down list as a user does, so the dialog's change handler runs.
void chooseMode(TaskDialog& dialog, int mode)
{
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice.
    // Emitting it by hand runs whatever the dialog connected to the user's choice.
    dialog.m_syncModeCombo->setCurrentIndex(mode);
    emit dialog.m_syncModeCombo->activated(mode);
}

// The caller's task is passed by value, so fields that SaveToTask does not write (such as TaskId
// and RunState) come back as given. On failure the error text is printed and the partly filled
// copy is still returned.
BackupTask savedTask(TaskDialog& dialog, BackupTask task = {})
{
    QString error;
    EXPECT_TRUE(dialog.SaveToTask(task, &error)) << error.toStdString();
    return task;
}

// Every field is set away from the defaults, with non-ASCII folders and several filter and zip
// flags, so that a field the dialog drops or mixes up shows in a comparison.
BackupTask fullLocalTask()
{
    BackupTask task;
    task.sourceFolder = QStringLiteral("/home/用户/文档");
    task.destFolder = QStringLiteral("/srv/备份");
    task.ScheduleKind = 1;
    task.CustomTime = 0x2011;
    task.AutoMinutes = 45;
    task.FilterFlags = BackupTask::FilterOlderThan | BackupTask::FilterNames | BackupTask::FilterCopyAll;
    task.OlderThanDays = 12;
    task.NameFilter = QStringLiteral("*.asp|*.htm|test.*");
    task.DeleteMode = 1;
    task.DeleteDays = 60;
    task.SyncMode = 0;
    task.sourceSite = { QStringLiteral("ftp.example.org"), QStringLiteral("reader"), QStringLiteral("pw1"), 2121 };
    task.destSite = { QStringLiteral("upload.example.org"), QStringLiteral("writer"), QStringLiteral("pw2"),
        qint16(quint16(60000)) };
    task.archiveName = QStringLiteral("文档备份.zip");
    task.ZipFlags = BackupTask::ZipNewArchiveEachRun | BackupTask::ZipDialogMark | BackupTask::ZipPasswordRequested;
    task.KeepCount = 7;
    task.CompressLevel = 3;
    task.archivePassword = QStringLiteral("zip-pw");
    // The dialog does not edit TaskId or RunState; the tests copy them into the target record
    // before comparing whole tasks.
    task.TaskId = 9;
    task.RunState = 4;
    return task;
}
} // namespace

TEST(TaskDialog, ANewTaskSavesTheDialogDefaults)
{
    TaskDialog dialog;
    // The layout is fixed: the 60-pixel banner at the top and the 45-pixel button bar at the
    // bottom, whose top at 409 plus its height of 45 gives the height of 454.
    EXPECT_EQ(dialog.size(), QSize(400, 454));
    EXPECT_EQ(dialog.windowTitle(), "添加自动备份");
    EXPECT_EQ(dialog.m_banner->geometry(), QRect(0, 0, 400, 60));
    EXPECT_EQ(dialog.m_buttonBar->geometry(), QRect(0, 409, 400, 45));
    EXPECT_EQ(dialog.m_buttonBar->Mode(), ButtonBarMode::OkCancel);
    EXPECT_EQ(dialog.m_banner->message(),
        QStringLiteral("自动备份功能可以将原文件夹中的文件自动备份到目标文件夹。请选择备份的源文件夹和目标文件夹，然后"
                       "选择备份方式，"
                       "单击“确定”."));

    BackupTask task;
    task.TaskId = 42;
    task.RunState = 3;
    const BackupTask saved = savedTask(dialog, task);
    EXPECT_EQ(saved.TaskId, 42);
    EXPECT_EQ(saved.RunState, 3);

    // The task file's defaults for a new task are the same values.
    BackupTask comparable = saved;
    // With the two fields the dialog never writes set back to zero, everything the dialog defaults
    // to must equal the task file's defaults.
    comparable.TaskId = 0;
    comparable.RunState = 0;
    EXPECT_EQ(comparable, BackupTask::newTaskDefaults());
}

TEST(TaskDialog, CustomWeekdayAndHourRoundTrip)
{
    BackupTask task = BackupTask::newTaskDefaults();
    // Kind 5 selects the custom schedule. The test expects 0x6011 to show weekday 五 and hour 17点,
    // and to be saved again as the same code.
    task.ScheduleKind = 5;
    task.CustomTime = 0x6011;
    TaskDialog dialog;
    dialog.LoadFromTask(task);
    EXPECT_TRUE(dialog.m_customScheduleRadio->isChecked());
    EXPECT_EQ(dialog.m_weekdayCombo->currentText(), "五");
    EXPECT_EQ(dialog.m_hourCombo->currentText(), "17点");
    const BackupTask saved = savedTask(dialog);
    EXPECT_EQ(saved.ScheduleKind, 5);
    EXPECT_EQ(saved.CustomTime, 0x6011);

    // The weekday and hour are only taken over for a custom schedule; every kind saves the current pair.
    task.ScheduleKind = 3;
    task.CustomTime = 0x3005;
    TaskDialog weekly;
    weekly.LoadFromTask(task);
    EXPECT_TRUE(weekly.m_weeklyRadio->isChecked());
    EXPECT_EQ(savedTask(weekly).CustomTime, 8209);

    // A code the lists cannot show leaves the list empty and, untouched, comes back as it was: a task
    // with no valid hour must not turn into one that runs.
    for (int code : { 0x0A03, 0x60FF, 0x7FFF, 0x0000 }) {
        SCOPED_TRACE(code);
        task.ScheduleKind = 5;
        task.CustomTime = qint16(code);
        TaskDialog odd;
        odd.LoadFromTask(task);
        EXPECT_EQ(savedTask(odd).CustomTime, qint16(code));
    }
    // A weekday chosen with no hour: the missing hour counts as index -1, never as midnight.
    task.CustomTime = 0x60FF;
    TaskDialog noHour;
    noHour.LoadFromTask(task);
    EXPECT_EQ(noHour.m_weekdayCombo->currentText(), "五");
    EXPECT_EQ(noHour.m_hourCombo->currentIndex(), -1);
    noHour.m_weekdayCombo->setCurrentIndex(1);
    // After weekday index 1 is picked with no hour, the expected value 2 * 4096 - 1 = 8191 equals
    // (1 + 1) * 4096 plus the hour index -1.
    EXPECT_EQ(savedTask(noHour).CustomTime, 2 * 4096 - 1);
}

TEST(TaskDialog, EveryStoredNumberShowsInFullAndSavesBackUnchanged)
{
    BackupTask task = fullLocalTask();
    struct Case {
        qint16 autoMinutes, olderThanDays, deleteDays, sourcePort, destPort;
        quint8 keepCount;
    };
    for (const Case& c : { Case { -25536, -32768, 32767, 0, -1, 255 }, Case { 32767, 0, -1, -32768, 1, 0 } }) {
        SCOPED_TRACE(c.autoMinutes);
        task.AutoMinutes = c.autoMinutes;
        task.OlderThanDays = c.olderThanDays;
        task.DeleteDays = c.deleteDays;
        task.sourceSite.port = c.sourcePort;
        task.destSite.port = c.destPort;
        task.KeepCount = c.keepCount;
        TaskDialog dialog;
        dialog.LoadFromTask(task);
        // Minutes and days are shown as signed values, and ports as unsigned ones.
        EXPECT_EQ(dialog.m_everyMinutesEdit->text(), QString::number(c.autoMinutes));
        EXPECT_EQ(dialog.m_olderThanDaysEdit->text(), QString::number(c.olderThanDays));
        EXPECT_EQ(dialog.m_destPortEdit->text(), QString::number(quint16(c.destPort)));
        BackupTask saved;
        saved.TaskId = task.TaskId;
        saved.RunState = task.RunState;
        EXPECT_EQ(savedTask(dialog, saved), task);
    }
}

TEST(TaskDialog, SignedNumberFieldsTakeAMinusSignPortsDoNot)
{
    TaskDialog dialog;
    dialog.show();
    // The field is cleared and then typed key by key, so the validator judges each keystroke as a
    // user's input.
    const auto typed = [](QLineEdit* edit, const char* keys) {
        edit->clear();
        QTest::keyClicks(edit, keys);
        return edit->text();
    };
    EXPECT_EQ(typed(dialog.m_olderThanDaysEdit, "-12"), "-12");
    EXPECT_EQ(typed(dialog.m_everyMinutesEdit, "-32768"), "-32768");
    // A minus sign is accepted only in first place and letters are rejected, so "1-2x3" keeps only
    // its digits.
    EXPECT_EQ(typed(dialog.m_deleteDaysEdit, "1-2x3"), "123");
    // The port and keep-count fields sit in groups the local mode disables: ask their validators.
    for (QLineEdit* edit : { dialog.m_sourcePortEdit, dialog.m_destPortEdit, dialog.m_keepCountEdit }) {
        QString text = QStringLiteral("-5");
        int pos = 0;
        // Invalid for "-5" shows that these validators allow no sign at all.
        EXPECT_EQ(edit->validator()->validate(text, pos), QValidator::Invalid);
    }
    // A typed negative day count survives the save.
    EXPECT_EQ(savedTask(dialog).OlderThanDays, -12);
}

TEST(TaskDialog, ScheduleKindsMapToTheirButtons)
{
    TaskDialog dialog;
    for (int kind = 0; kind <= 5; ++kind) {
        // Kinds 0 to 5 each map to one radio button and read back unchanged.
        dialog.SetScheduleKind(kind);
        EXPECT_EQ(dialog.GetScheduleKind(), kind);
    }
    dialog.SetScheduleKind(2);
    // An unknown kind changes nothing: the daily choice made by kind 2 stays checked.
    dialog.SetScheduleKind(9);
    EXPECT_EQ(dialog.GetScheduleKind(), 2);
    EXPECT_TRUE(dialog.m_dailyRadio->isChecked());
}

TEST(TaskDialog, ALocalTaskRoundTripsEveryField)
{
    const BackupTask task = fullLocalTask();
    TaskDialog dialog;
    dialog.LoadFromTask(task);
    // The check shows the inverse of FilterCopyAll, which this task sets, and local mode does not
    // override it.
    EXPECT_FALSE(dialog.m_changedOnlyCheck->isChecked()) << "a local task keeps its copy-every-file choice";
    // The port stored as -5536 is shown as its unsigned value.
    EXPECT_EQ(dialog.m_destPortEdit->text(), "60000");
    BackupTask saved;
    saved.TaskId = task.TaskId;
    saved.RunState = task.RunState;
    EXPECT_EQ(savedTask(dialog, saved), task);
}

TEST(TaskDialog, RemoteTasksLoadWithTheirForcedValues)
{
    for (int mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        BackupTask task = fullLocalTask();
        task.SyncMode = qint16(mode);
        task.DeleteMode = 2;
        TaskDialog dialog;
        dialog.LoadFromTask(task);
        // Only the site group of the direction in use is enabled: the source site for mode 1, the
        // destination site for mode 2.
        EXPECT_EQ(dialog.m_sourceSiteGroup->isEnabled(), mode == 1);
        EXPECT_EQ(dialog.m_destSiteGroup->isEnabled(), mode == 2);
        EXPECT_FALSE(dialog.m_deleteGroup->isEnabled());
        EXPECT_FALSE(dialog.m_zipGroup->isEnabled());
        EXPECT_EQ(dialog.m_banner->message(), kModeTexts[mode]);
        const BackupTask saved = savedTask(dialog, task);
        // Although the loaded task had FilterCopyAll and DeleteMode 2, a remote mode saves both as
        // cleared.
        EXPECT_EQ(saved.FilterFlags & BackupTask::FilterCopyAll, 0);
        EXPECT_EQ(saved.DeleteMode, 0);
        // Loading moves nothing between the sides.
        EXPECT_EQ(saved.sourceFolder, task.sourceFolder);
        EXPECT_EQ(saved.sourceSite, task.sourceSite);
        EXPECT_EQ(saved.destSite, task.destSite);
    }
}

TEST(TaskDialog, SwitchingToZipModeUnchecksChangedFilesOnly)
{
    BackupTask task = BackupTask::newTaskDefaults();
    // The password flag and a delete mode are set so that the checks below can show zip mode
    // forcing them.
    task.ZipFlags |= BackupTask::ZipPasswordRequested;
    task.DeleteMode = 1;
    TaskDialog dialog;
    dialog.LoadFromTask(task);
    chooseMode(dialog, 3);
    EXPECT_FALSE(dialog.m_changedOnlyCheck->isChecked());
    EXPECT_FALSE(dialog.m_changedOnlyCheck->isEnabled());
    EXPECT_TRUE(dialog.m_zipGroup->isEnabled());
    EXPECT_FALSE(dialog.m_deleteGroup->isEnabled());
    EXPECT_EQ(dialog.m_banner->message(), kModeTexts[3]);
    // The archive password stays out of reach whatever the mode.
    EXPECT_TRUE(dialog.m_passwordCheck->isChecked());
    EXPECT_FALSE(dialog.m_passwordCheck->isEnabled());
    EXPECT_FALSE(dialog.m_archivePasswordEdit->isEnabled());
    EXPECT_FALSE(dialog.m_archivePasswordConfirmEdit->isEnabled());

    const BackupTask saved = savedTask(dialog);
    EXPECT_EQ(saved.SyncMode, 3);
    EXPECT_NE(saved.FilterFlags & BackupTask::FilterCopyAll, 0);
    // Zip mode saves DeleteMode 0, overriding the loaded 1.
    EXPECT_EQ(saved.DeleteMode, 0);

    // Back to local: the recommended choice comes back.
    chooseMode(dialog, 0);
    EXPECT_TRUE(dialog.m_changedOnlyCheck->isChecked());
    EXPECT_TRUE(dialog.m_changedOnlyCheck->isEnabled());
    EXPECT_TRUE(dialog.m_deleteGroup->isEnabled());
}

TEST(TaskDialog, UploadToDownloadMovesTheRemoteFolderAndSite)
{
    TestDir local;
    BackupTask task = BackupTask::newTaskDefaults();
    task.SyncMode = 2;
    task.sourceFolder = local.path();
    task.destFolder = QStringLiteral("/pub/上传");
    task.destSite = { QStringLiteral("ftp.example.org"), QStringLiteral("user"), QStringLiteral("secret"), 2121 };
    TaskDialog dialog;
    dialog.LoadFromTask(task);
    // Switching from upload to download moves the remote folder from the destination field to the
    // source field, and the local folder the other way.
    chooseMode(dialog, 1);

    EXPECT_EQ(dialog.GetSourceDir(), "/pub/上传");
    EXPECT_EQ(dialog.GetDestDir(), local.path());
    // The host, user and password move along to the source site, and the destination entries are
    // emptied.
    EXPECT_EQ(dialog.m_sourceHostEdit->text(), "ftp.example.org");
    EXPECT_EQ(dialog.m_sourcePortEdit->text(), "2121");
    EXPECT_EQ(dialog.m_sourceUserEdit->text(), "user");
    EXPECT_EQ(dialog.m_sourcePasswordEdit->text(), "secret");
    EXPECT_EQ(dialog.m_destHostEdit->text(), "");
    EXPECT_EQ(dialog.m_destUserEdit->text(), "");
    EXPECT_EQ(dialog.m_destPasswordEdit->text(), "");
    EXPECT_EQ(dialog.m_destPortEdit->text(), "2121") << "the port stays";
    EXPECT_TRUE(dialog.m_sourceSiteGroup->isEnabled());
    EXPECT_FALSE(dialog.m_destSiteGroup->isEnabled());

    // And back: the same entries return to the upload side.
    chooseMode(dialog, 2);
    EXPECT_EQ(dialog.GetSourceDir(), local.path());
    EXPECT_EQ(dialog.GetDestDir(), "/pub/上传");
    EXPECT_EQ(dialog.m_destHostEdit->text(), "ftp.example.org");
    EXPECT_EQ(dialog.m_sourceHostEdit->text(), "");
}

TEST(TaskDialog, ChoosingAModeAgainOrFromLocalKeepsEntries)
{
    TestDir first, second;
    BackupTask task = BackupTask::newTaskDefaults();
    task.SyncMode = 1;
    task.sourceFolder = QStringLiteral("/pub/下载");
    task.destFolder = first.path();
    task.sourceSite = { QStringLiteral("ftp.example.org"), QStringLiteral("user"), QStringLiteral("pw"), 21 };
    TaskDialog dialog;
    dialog.LoadFromTask(task);
    // Picking the mode that is already chosen changes nothing.
    chooseMode(dialog, 1);
    EXPECT_EQ(dialog.GetSourceDir(), "/pub/下载");
    EXPECT_EQ(dialog.m_sourceHostEdit->text(), "ftp.example.org");
    // Through local and back: the site entered for the download is still there.
    chooseMode(dialog, 0);
    chooseMode(dialog, 1);
    EXPECT_EQ(dialog.m_sourceHostEdit->text(), "ftp.example.org");
    EXPECT_EQ(dialog.GetSourceDir(), "/pub/下载");

    // Two local folders are not taken for a remote one.
    TaskDialog local;
    local.SetSourceDir(first.path());
    local.SetDestDir(second.path());
    // Both folders here are local, so picking download leaves each in its field.
    chooseMode(local, 1);
    EXPECT_EQ(local.GetSourceDir(), first.path());
    EXPECT_EQ(local.GetDestDir(), second.path());
}

TEST(TaskDialog, SetSyncModeAndDestSiteForTheFileManager)
{
    TaskDialog dialog;
    dialog.SetSourceDir(QStringLiteral("/tmp"));
    dialog.SetDestDir(QStringLiteral("/remote"));
    // The port is given as an int here; the saved site carries 8021.
    dialog.SetDestSite(QStringLiteral("host.example"), 8021, QStringLiteral("me"), QStringLiteral("pw"));
    dialog.SetSyncMode(2);
    EXPECT_EQ(dialog.GetSyncMode(), 2);
    EXPECT_TRUE(dialog.m_destSiteGroup->isEnabled());
    // SetSyncMode applies the mode's enabled groups but moves no field, unlike a choice made in
    // the list.
    EXPECT_EQ(dialog.m_destHostEdit->text(), "host.example") << "applied as when loading: nothing moves";
    // A later call with 3 leaves mode 2 in place, as the check shows.
    dialog.SetSyncMode(3);
    EXPECT_EQ(dialog.GetSyncMode(), 2);
    const BackupTask saved = savedTask(dialog);
    EXPECT_EQ(saved.destSite, (TaskFtpSite { "host.example", "me", "pw", 8021 }));
}

TEST(TaskDialog, ValidationPerModeLeavesPageAndBannerText)
{
    struct Case {
        const char* name;
        std::function<void(BackupTask&)> setUp;
        bool valid;
        int page;
        QString banner;
    };
    // Missing folders send the user to page 0; a missing site for the mode in use sends them to
    // page 2.
    const QString foldersText = QStringLiteral("源目录和备份目录必须填写。");
    const QString ftpText = QStringLiteral("FTP设置出错，请重新设置。");
    // Each case starts from valid local folders and changes one thing. It names the page the
    // dialog must show after the check and the banner text, which stays unchanged when the task is
    // valid.
    const std::vector<Case> cases {
        { "local without destination", [](BackupTask& t) { t.destFolder.clear(); }, false, 0, foldersText },
        { "local with blanks only", [](BackupTask& t) { t.sourceFolder = "   "; }, false, 0, foldersText },
        { "local complete", [](BackupTask&) {}, true, 1, {} },
        { "download without folders",
            [](BackupTask& t) {
                t.SyncMode = 1;
                t.sourceFolder.clear();
            },
            false, 0, foldersText },
        { "download without source site",
            [](BackupTask& t) {
                t.SyncMode = 1;
                t.destSite.host = "only.dest.example";
            },
            false, 2, ftpText },
        { "download complete",
            [](BackupTask& t) {
                t.SyncMode = 1;
                t.sourceSite.host = "ftp.example";
            },
            true, 1, {} },
        { "upload without destination site", [](BackupTask& t) { t.SyncMode = 2; }, false, 2, ftpText },
        { "upload complete",
            [](BackupTask& t) {
                t.SyncMode = 2;
                t.destSite.host = "ftp.example";
            },
            true, 1, {} },
        { "zip without archive name", [](BackupTask& t) { t.SyncMode = 3; }, false, 3,
            QStringLiteral("你必须设置备份文件名称！") },
        { "zip complete",
            [](BackupTask& t) {
                t.SyncMode = 3;
                t.archiveName = "a.zip";
            },
            true, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupTask task = BackupTask::newTaskDefaults();
        task.sourceFolder = "/data/in";
        task.destFolder = "/data/out";
        c.setUp(task);
        TaskDialog dialog;
        dialog.LoadFromTask(task);
        // Page 1 is shown first, so a valid task is seen to leave the page alone and a failure is
        // seen to move it.
        dialog.m_tabs->setCurrentIndex(1);
        const QString before = dialog.m_banner->message();
        EXPECT_EQ(dialog.ValidateTask(), c.valid);
        EXPECT_EQ(dialog.m_tabs->currentIndex(), c.page);
        // The banner is compared with the text before the check, so a valid task changes neither
        // the page nor the message.
        EXPECT_EQ(dialog.m_banner->message(), c.valid ? before : c.banner);
    }
}

TEST(TaskDialog, FoldersTheTaskFileCannotHoldOrTheSameFolderTwiceAreRefused)
{
    TestDir dir;
    const QString source = dir.createDir("源");
    const QString sourceText = QStringLiteral("源目录名称过长或含有无法保存的字符，请重新选择源目录。");
    const QString destText = QStringLiteral("目标目录名称过长或含有无法保存的字符，请重新选择目标目录。");
    const QString sameText = QStringLiteral("目标目录不能与源目录相同，请重新选择目标目录。");
    struct Case {
        const char* name;
        int mode;
        QString source;
        QString dest;
        QString banner; // empty: valid
    };
    // 256 ASCII bytes are refused and 255 fit. 128 of these Chinese characters, at two bytes each
    // in the task file, also reach 256. The same folder is caught through a trailing slash and
    // through a symlink, while a subfolder is allowed, and so is a download whose remote source
    // has the same name as the local folder.
    const std::vector<Case> cases {
        // Not UTF-8, so carried as bytes; but the task file would read them back as "你", another folder.
        { "name bytes that read back as other text", 0, "/data/" + nameFromBytes("\xc4\xe3"), "/bak", sourceText },
        { "destination of 256 bytes", 0, "/data", "/" + QString(255, 'd'), destText },
        { "destination of 128 Chinese characters", 0, "/data", QStringLiteral("备").repeated(128), destText },
        { "255 bytes fit", 0, "/data", "/" + QString(254, 'd'), {} },
        { "the same folder", 0, source, source + "/", sameText },
        { "the same folder through a link", 3, source, dir.filePath("link"), sameText },
        { "a destination inside the source", 0, source, source + "/bak", {} },
        { "a download into a folder named as the remote one", 1, source, source, {} },
    };
    // The link is made before the loop; the case list only holds its path.
    ASSERT_TRUE(QFile::link(source, dir.filePath("link")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupTask task = BackupTask::newTaskDefaults();
        task.SyncMode = qint16(c.mode);
        task.sourceFolder = c.source;
        task.destFolder = c.dest;
        task.sourceSite.host = "ftp.example";
        task.archiveName = "a.zip";
        TaskDialog dialog;
        dialog.LoadFromTask(task);
        // Loading shows the folder text as stored; only saving cuts texts, as
        // TextsAreCutToTheirFields shows.
        EXPECT_EQ(dialog.GetSourceDir(), c.source) << "shown as stored, never cut";
        EXPECT_EQ(dialog.GetDestDir(), c.dest);
        dialog.m_tabs->setCurrentIndex(1);
        // Every refused folder returns false and leads to page 0 with its own banner text.
        EXPECT_EQ(dialog.ValidateTask(), c.banner.isEmpty());
        if (!c.banner.isEmpty()) {
            EXPECT_EQ(dialog.m_banner->message(), c.banner);
            EXPECT_EQ(dialog.m_tabs->currentIndex(), 0);
        }
    }
}

// A site entry longer than its field in the task file would be cut when saved, and every run would then fail to
// log in: the site the mode uses is refused instead. The other site's entries are not used and not checked.
TEST(TaskDialog, SiteEntriesTheTaskFileCannotHoldAreRefused)
{
    // The byte limits are 15 for the password, 31 for the user name and 128 for the host.
    const QString passwordText = QStringLiteral("FTP密码超过15个字节或含有无法保存的字符，请重新设置。");
    const QString userText = QStringLiteral("FTP用户名超过31个字节或含有无法保存的字符，请重新设置。");
    const QString hostText = QStringLiteral("FTP地址超过128个字节或含有无法保存的字符，请重新设置。");
    struct Case {
        const char* name;
        int mode;
        TaskFtpSite site; // host, user, password, port
        QString banner; // empty: valid
    };
    const std::vector<Case> cases {
        { "password of 16 bytes", 1, { "ftp.example", "u", QString(16, 'p'), 21 }, passwordText },
        { "password of 15 bytes", 1, { "ftp.example", "u", QString(15, 'p'), 21 }, {} },
        { "password of 8 Chinese characters (16 bytes)", 2,
            { "ftp.example", "u", QStringLiteral("密").repeated(8), 21 }, passwordText },
        { "password of 4 characters of 4 bytes each", 2,
            { "ftp.example", "u", QStringLiteral("\U0001F600").repeated(4), 21 }, passwordText },
        { "user of 32 bytes", 2, { "ftp.example", QString(32, 'u'), "pw", 21 }, userText },
        { "host of 129 bytes", 1, { QString(129, 'h'), "u", "pw", 21 }, hostText },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupTask task = BackupTask::newTaskDefaults();
        task.SyncMode = qint16(c.mode);
        task.sourceFolder = "/data/in";
        task.destFolder = "/data/out";
        TaskDialog dialog;
        dialog.LoadFromTask(task);
        // Download uses the source site's entries and upload the destination's; only those are
        // checked.
        const bool download = c.mode == 1;
        (download ? dialog.m_sourceHostEdit : dialog.m_destHostEdit)->setText(c.site.host);
        (download ? dialog.m_sourceUserEdit : dialog.m_destUserEdit)->setText(c.site.user);
        (download ? dialog.m_sourcePasswordEdit : dialog.m_destPasswordEdit)->setText(c.site.password);
        // The site the mode does not use may hold anything.
        (download ? dialog.m_destPasswordEdit : dialog.m_sourcePasswordEdit)->setText(QString(40, 'x'));
        // Page 0 is shown first, so the move to the FTP page 2 on a refusal is visible.
        dialog.m_tabs->setCurrentIndex(0);
        EXPECT_EQ(dialog.ValidateTask(), c.banner.isEmpty());
        if (!c.banner.isEmpty()) {
            EXPECT_EQ(dialog.m_banner->message(), c.banner);
            EXPECT_EQ(dialog.m_tabs->currentIndex(), 2);
        }
    }
}

TEST(TaskDialog, ZipPasswordMustMatchItsConfirmation)
{
    BackupTask task = BackupTask::newTaskDefaults();
    task.SyncMode = 3;
    task.sourceFolder = "/data/in";
    task.destFolder = "/data/out";
    task.archiveName = "backup.zip";
    TaskDialog dialog;
    dialog.LoadFromTask(task);
    // A password and a confirmation that differ fail the check and lead to the zip page 3.
    dialog.m_archivePasswordEdit->setText("abc");
    dialog.m_archivePasswordConfirmEdit->setText("abd");
    EXPECT_FALSE(dialog.ValidateTask());
    EXPECT_EQ(dialog.m_tabs->currentIndex(), 3);
    EXPECT_EQ(dialog.m_banner->message(), "密码确认错误！请从新设置密码。");

    // A mode outside the list fails without a text.
    task.SyncMode = 7;
    TaskDialog unknown;
    unknown.LoadFromTask(task);
    const QString before = unknown.m_banner->message();
    EXPECT_FALSE(unknown.ValidateTask());
    EXPECT_EQ(unknown.m_banner->message(), before);
}

TEST(TaskDialog, ANumberFieldThatIsNotANumberStopsTheSave)
{
    struct Case {
        // A pointer to member, so each case can name the edit field to fill on a fresh dialog.
        QLineEdit* TaskDialog::*field;
        QString text;
        QString fieldName;
        int page;
    };
    // The cases fail for these reasons: trailing text after the number, an empty field, hex
    // notation, a port over 65535, a negative port, a keep count over 255, and 40000, which passes
    // the 32767 limit of a signed 16-bit day count.
    const std::vector<Case> cases {
        { &TaskDialog::m_everyMinutesEdit, "15分钟", "自动同步分钟数", 0 },
        { &TaskDialog::m_olderThanDaysEdit, "", "文件日期天数", 1 },
        { &TaskDialog::m_deleteDaysEdit, "0x1E", "删除文件天数", 1 },
        { &TaskDialog::m_sourcePortEdit, "70000", "源站点端口", 2 },
        { &TaskDialog::m_destPortEdit, "-21", "目标站点端口", 2 },
        { &TaskDialog::m_keepCountEdit, "256", "保存备份次数", 3 },
        { &TaskDialog::m_olderThanDaysEdit, "40000", "文件日期天数", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TaskDialog dialog;
        dialog.SetSourceDir("/changed");
        (dialog.*c.field)->setText(c.text);
        BackupTask task = fullLocalTask();
        const BackupTask before = task;
        QString error;
        EXPECT_FALSE(dialog.SaveToTask(task, &error));
        EXPECT_EQ(task, before) << "nothing is saved";
        EXPECT_TRUE(error.contains(c.fieldName)) << error.toStdString();
        // The message quotes the offending text in Chinese quotation marks, along with the field's
        // name.
        EXPECT_TRUE(error.contains(QStringLiteral("“%1”").arg(c.text))) << error.toStdString();
        // The dialog switches to the page holding the bad field.
        EXPECT_EQ(dialog.m_tabs->currentIndex(), c.page);
    }

    // Blanks around a number are fine.
    TaskDialog dialog;
    // Spaces around the number are trimmed before it is parsed.
    dialog.m_everyMinutesEdit->setText(" 30 ");
    EXPECT_EQ(savedTask(dialog).AutoMinutes, 30);
}

TEST(TaskDialog, TextsAreCutToTheirFields)
{
    TaskDialog dialog;
    // Saving cuts each text to its field: 300 'a' become 255. 200 of these characters become 127,
    // which take 254 bytes at two bytes each, because a 128th would pass 255 and half a character
    // is not kept.
    dialog.SetSourceDir(QString(300, QLatin1Char('a')));
    dialog.SetDestDir(QStringLiteral("备").repeated(200));
    dialog.m_nameFilterEdit->setText(QStringLiteral("*.txt|") + QString(300, QLatin1Char('x')));
    const BackupTask saved = savedTask(dialog);
    EXPECT_EQ(saved.sourceFolder, QString(255, QLatin1Char('a')));
    EXPECT_EQ(saved.destFolder, QStringLiteral("备").repeated(127)) << "cut at a character boundary";
    EXPECT_EQ(saved.NameFilter.size(), 255);
    // What the record holds is exactly what the file keeps.
    EXPECT_EQ(BackupTask::decode(saved.encode().constData()).destFolder, saved.destFolder);
}

TEST(TaskDialog, PageChangesShowTheirHints)
{
    const QStringList hints {
        QStringLiteral("请首先选择同步或备份方式，然后选择备份的源文件夹和目标文件夹，选择备份方式，单击“确定”."),
        QStringLiteral("需要备份源文件的过滤选项和源文件备份后的删除选项。"),
        QStringLiteral("FTP远程同步设置，请设置需要同步的远程站点。"),
        QStringLiteral("备份为单一文件的压缩和密码设置。"),
    };
    TaskDialog dialog;
    // Clicking the tabs as a user does; each hint belongs to the page now shown.
    QTabBar* tabs = dialog.m_tabs->tabBar();
    for (int page : { 2, 1, 3, 0 }) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        ASSERT_EQ(dialog.m_tabs->currentIndex(), page);
        EXPECT_EQ(dialog.m_banner->message(), hints[page]) << page;
    }
    // And the mode texts follow the list's choice.
    for (int mode : { 3, 1, 2, 0 }) {
        // Each mode chosen in the list replaces the page hint with that mode's text.
        chooseMode(dialog, mode);
        EXPECT_EQ(dialog.m_banner->message(), kModeTexts[mode]) << mode;
    }
}

TEST(TaskDialog, ButtonsAndEscGiveTheModalResults)
{
    struct Case {
        const char* name;
        std::function<void(TaskDialog*)> close;
        int expected;
    };
    // OK gives ModalResult::Ok, while Cancel and the window's close box both give
    // ModalResult::Cancel.
    const std::vector<Case> cases {
        { "OK", [](TaskDialog* d) { childWithText<QPushButton>(d->m_buttonBar, "确定")->click(); }, ModalResult::Ok },
        { "Cancel", [](TaskDialog* d) { childWithText<QPushButton>(d->m_buttonBar, "取消")->click(); },
            ModalResult::Cancel },
        // Esc has no meaning here: the dialog stays open with the user's edits.
        { "Esc, then OK",
            [](TaskDialog* d) {
                // Esc is pressed first in the edit field and then on the dialog itself. QDialog
                // rejects on Esc by default, yet here the dialog stays visible.
                d->m_sourceEdit->setFocus();
                QTest::keyClick(d->m_sourceEdit, Qt::Key_Escape);
                QTest::keyClick(d, Qt::Key_Escape);
                EXPECT_TRUE(d->isVisible());
                childWithText<QPushButton>(d->m_buttonBar, "确定")->click();
            },
            ModalResult::Ok },
        { "close box", [](TaskDialog* d) { d->close(); }, ModalResult::Cancel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskDialog dialog;
        // The driver calls the case from inside exec's own loop; the case acts on the captured
        // dialog instead of the widget it is handed.
        ModalDriver driver([&](QWidget*) { c.close(&dialog); });
        EXPECT_EQ(dialog.exec(), c.expected);
        // No timeout means that each case closed the dialog by itself.
        EXPECT_FALSE(driver.timedOut());
    }
}

TEST(TaskDialog, BrowsingFillsTheFolderAndACancelKeepsIt)
{
    TestDir root;
    const QString chosen = root.createDir("目标");
    TaskDialog dialog;
    dialog.SetSourceDir(root.path());

    QString title, start;
    ModalDriver choose([&](QWidget* modal) {
        auto* browser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(browser, nullptr);
        title = browser->windowTitle();
        // The browser's starting folder is read so it can be compared with the folder already in
        // the source field.
        start = browser->directory().absolutePath();
        browser->selectFile(chosen);
        static_cast<QDialog*>(browser)->accept();
    });
    dialog.m_sourceButton->click();
    EXPECT_FALSE(choose.timedOut());
    EXPECT_EQ(title, "浏览文件");
    // Browsing starts in the folder already entered.
    EXPECT_EQ(start, root.path());
    EXPECT_EQ(dialog.GetSourceDir(), chosen);

    // The browser is rejected. acted() shows that it did open, and the source field keeps the
    // folder chosen before.
    ModalDriver cancel([&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    dialog.m_sourceButton->click();
    EXPECT_TRUE(cancel.acted());
    EXPECT_EQ(dialog.GetSourceDir(), chosen);
}
