#include "task_dialog.h"

#include "banner.h"
#include "desktop.h"
#include "storage/task_file.h"
#include "util/gbk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <optional>

namespace {
enum Page { PageGeneral = 0, PageFiles = 1, PageFtp = 2, PageZip = 3 };

// A text as its SS[n] field keeps it: cut to n GBK bytes at a character boundary.
QString fitField(const QString& text, int n)
{
    const QByteArray bytes = toGbk(text);
    if (bytes.size() <= n)
        return text;
    return fromGbk(bytes.left(gbkPrefixLength(bytes, n)));
}

struct NumberField {
    QLineEdit* edit;
    const char16_t* name;
    int page;
    int minimum;
    int maximum;
};

// The decimal number in the field, or the reason it is not one.
std::optional<int> readNumber(const NumberField& field, QString& error)
{
    const QString text = field.edit->text();
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (ok && value >= field.minimum && value <= field.maximum)
        return value;
    error = QStringLiteral("“%1”中的“%2”不是有效的数字，请输入%3到%4之间的整数。")
                .arg(QString::fromUtf16(field.name), text)
                .arg(field.minimum)
                .arg(field.maximum);
    return std::nullopt;
}

void readSite(TaskFtpSite& site, const QLineEdit* address, const QLineEdit* user, const QLineEdit* password)
{
    site.host = fitField(address->text(), 128);
    site.user = fitField(user->text(), 31);
    site.password = fitField(password->text(), 15);
}

void showSite(const TaskFtpSite& site, QLineEdit* address, QLineEdit* port, QLineEdit* user, QLineEdit* password)
{
    address->setText(site.host);
    user->setText(site.user);
    // Ports above 32767 are stored as negative 16-bit numbers.
    port->setText(QString::number(quint16(site.port)));
    password->setText(site.password);
}
} // namespace

TaskDialog::TaskDialog(QWidget* parent)
    : ModalDialog(parent)
{
    buildWindow();
}

QString TaskDialog::introText()
{
    return QStringLiteral("自动备份功能可以将原文件夹中的文件自动备份到目标文件夹。请选择备份的源文件夹和目标文件夹，"
                          "然后选择备份方式，单击“确定”.");
}

QString TaskDialog::pageHint(int page)
{
    switch (page) {
    case PageGeneral:
        return QStringLiteral(
            "请首先选择同步或备份方式，然后选择备份的源文件夹和目标文件夹，选择备份方式，单击“确定”.");
    case PageFiles:
        return QStringLiteral("需要备份源文件的过滤选项和源文件备份后的删除选项。");
    case PageFtp:
        return QStringLiteral("FTP远程同步设置，请设置需要同步的远程站点。");
    case PageZip:
        return QStringLiteral("备份为单一文件的压缩和密码设置。");
    }
    return {};
}

QString TaskDialog::syncModeText(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("本地同步方式针对本地局域网文件进行同步拷贝，FTP设置和压缩设置无效。");
    case 1:
        return QStringLiteral("由远程FTP向本机同步，目标站点无需设置，压缩设置无效，FTP源文件禁止删除。");
    case 2:
        return QStringLiteral("由本机向远程FTP上传同步，源站点无需设置，压缩设置无效，本地源文件禁止删除。");
    case 3:
        return QStringLiteral("本地文件进行压缩备份，FTP设置无效，源文件禁止删除。");
    }
    return {};
}

QString TaskDialog::GetSourceDir() const
{
    return m_sourceEdit->text();
}

void TaskDialog::SetSourceDir(const QString& folder)
{
    m_sourceEdit->setText(folder);
}

QString TaskDialog::GetDestDir() const
{
    return m_destEdit->text();
}

void TaskDialog::SetDestDir(const QString& folder)
{
    m_destEdit->setText(folder);
}

int TaskDialog::GetScheduleKind() const
{
    const std::array<std::pair<const QRadioButton*, int>, 6> order { { { m_everyMinutesRadio, 1 }, { m_dailyRadio, 2 },
        { m_weeklyRadio, 3 }, { m_defaultScheduleRadio, 0 }, { m_manualRadio, 4 }, { m_customScheduleRadio, 5 } } };
    for (const auto& [button, kind] : order) {
        if (button->isChecked())
            return kind;
    }
    return 0;
}

void TaskDialog::SetScheduleKind(int kind)
{
    const std::array<QRadioButton*, 6> byKind { m_defaultScheduleRadio, m_everyMinutesRadio, m_dailyRadio,
        m_weeklyRadio, m_manualRadio, m_customScheduleRadio };
    if (kind >= 0 && kind < int(byKind.size()))
        byKind[kind]->setChecked(true);
}

int TaskDialog::GetCustomTime() const
{
    // A loaded code the lists could not show (no such weekday or hour) comes back as it was while the user
    // leaves the two lists alone, so opening a task and pressing OK never turns it into a running schedule.
    if (m_loadedCustomTime && m_weekdayCombo->currentIndex() == m_loadedCustomTime->weekday
        && m_hourCombo->currentIndex() == m_loadedCustomTime->hour)
        return m_loadedCustomTime->code;
    // No hour selected counts as index -1, which no minute tick ever matches.
    return (m_weekdayCombo->currentIndex() + 1) * 4096 + m_hourCombo->currentIndex();
}

void TaskDialog::SetCustomTime(int code)
{
    if (!m_customScheduleRadio->isChecked())
        return;
    // An index outside the lists leaves nothing selected.
    m_weekdayCombo->setCurrentIndex(code / 4096 - 1);
    m_hourCombo->setCurrentIndex(code & 255);
}

int TaskDialog::GetSyncMode() const
{
    return m_syncModeCombo->currentIndex();
}

void TaskDialog::SetSyncMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    m_syncModeCombo->setCurrentIndex(mode);
    ApplySyncMode(true);
}

void TaskDialog::SetDestSite(const QString& address, int port, const QString& user, const QString& password)
{
    m_destHostEdit->setText(address);
    m_destPortEdit->setText(QString::number(port));
    m_destUserEdit->setText(user);
    m_destPasswordEdit->setText(password);
}

void TaskDialog::LoadFromTask(const BackupTask& task)
{
    m_sourceEdit->setText(task.sourceFolder);
    m_destEdit->setText(task.destFolder);
    SetScheduleKind(task.ScheduleKind);
    SetCustomTime(task.CustomTime);
    m_loadedCustomTime.reset();
    if (m_customScheduleRadio->isChecked())
        m_loadedCustomTime
            = LoadedCustomTime { task.CustomTime, m_weekdayCombo->currentIndex(), m_hourCombo->currentIndex() };
    m_everyMinutesEdit->setText(QString::number(task.AutoMinutes));

    m_olderThanCheck->setChecked(task.FilterFlags & BackupTask::FilterOlderThan);
    m_nameFilterCheck->setChecked(task.FilterFlags & BackupTask::FilterNames);
    m_changedOnlyCheck->setChecked(!(task.FilterFlags & BackupTask::FilterCopyAll));
    m_olderThanDaysEdit->setText(QString::number(task.OlderThanDays));
    m_nameFilterEdit->setText(task.NameFilter);
    const std::array<QRadioButton*, 3> deleteButtons { m_neverDeleteRadio, m_deleteOlderRadio, m_deleteAtOnceRadio };
    if (task.DeleteMode >= 0 && task.DeleteMode < 3)
        deleteButtons[task.DeleteMode]->setChecked(true);
    m_deleteDaysEdit->setText(QString::number(task.DeleteDays));

    m_syncModeCombo->setCurrentIndex(
        task.SyncMode >= 0 && task.SyncMode < m_syncModeCombo->count() ? task.SyncMode : -1);
    m_sourceSiteGroup->setEnabled(task.SyncMode == 1);
    m_destSiteGroup->setEnabled(task.SyncMode == 2);
    showSite(task.sourceSite, m_sourceHostEdit, m_sourcePortEdit, m_sourceUserEdit, m_sourcePasswordEdit);
    showSite(task.destSite, m_destHostEdit, m_destPortEdit, m_destUserEdit, m_destPasswordEdit);

    m_archiveNameEdit->setText(task.archiveName);
    m_newArchiveCheck->setChecked(task.ZipFlags & BackupTask::ZipNewArchiveEachRun);
    m_passwordCheck->setChecked(task.ZipFlags & BackupTask::ZipPasswordRequested);
    m_keepCountEdit->setText(QString::number(task.KeepCount));
    const std::array<QRadioButton*, 3> levelButtons { m_lowCompressionRadio, m_mediumCompressionRadio,
        m_highCompressionRadio };
    if (task.CompressLevel >= 1 && task.CompressLevel <= 3)
        levelButtons[task.CompressLevel - 1]->setChecked(true);
    m_archivePasswordEdit->setText(task.archivePassword);
    m_archivePasswordConfirmEdit->setText(task.archivePassword);

    ApplySyncMode(true);
}

bool TaskDialog::SaveToTask(BackupTask& task, QString* error)
{
    // Every number is read first, so a bad one leaves the caller's record as it was.
    const std::array<NumberField, 6> numbers { {
        { m_everyMinutesEdit, u"自动同步分钟数", PageGeneral, -32768, 32767 },
        { m_olderThanDaysEdit, u"文件日期天数", PageFiles, -32768, 32767 },
        { m_deleteDaysEdit, u"删除文件天数", PageFiles, -32768, 32767 },
        { m_sourcePortEdit, u"源站点端口", PageFtp, 0, 65535 },
        { m_destPortEdit, u"目标站点端口", PageFtp, 0, 65535 },
        { m_keepCountEdit, u"保存备份次数", PageZip, 0, 255 },
    } };
    std::array<int, 6> values {};
    for (size_t i = 0; i < numbers.size(); ++i) {
        QString reason;
        const std::optional<int> value = readNumber(numbers[i], reason);
        if (!value) {
            showFailure(numbers[i].page, reason);
            numbers[i].edit->setFocus();
            numbers[i].edit->selectAll();
            if (error)
                *error = reason;
            return false;
        }
        values[i] = *value;
    }
    const auto [autoMinutes, olderThanDays, deleteDays, sourcePort, destPort, keepCount] = values;

    BackupTask saved = task;
    saved.sourceFolder = fitField(m_sourceEdit->text(), 255);
    saved.destFolder = fitField(m_destEdit->text(), 255);
    saved.ScheduleKind = qint16(GetScheduleKind());
    saved.CustomTime = qint16(GetCustomTime());
    saved.AutoMinutes = qint16(autoMinutes);

    saved.FilterFlags = qint16((m_olderThanCheck->isChecked() ? BackupTask::FilterOlderThan : 0)
        | (m_nameFilterCheck->isChecked() ? BackupTask::FilterNames : 0)
        | (m_changedOnlyCheck->isChecked() ? 0 : BackupTask::FilterCopyAll));
    saved.OlderThanDays = qint16(olderThanDays);
    saved.NameFilter = fitField(m_nameFilterEdit->text(), 255);

    saved.DeleteMode = m_deleteOlderRadio->isChecked() ? 1 : m_deleteAtOnceRadio->isChecked() ? 2 : 0;
    saved.DeleteDays = qint16(deleteDays);
    saved.SyncMode = qint16(m_syncModeCombo->currentIndex());

    readSite(saved.sourceSite, m_sourceHostEdit, m_sourceUserEdit, m_sourcePasswordEdit);
    saved.sourceSite.port = qint16(quint16(sourcePort));
    readSite(saved.destSite, m_destHostEdit, m_destUserEdit, m_destPasswordEdit);
    saved.destSite.port = qint16(quint16(destPort));

    saved.archiveName = fitField(m_archiveNameEdit->text(), 63);
    saved.ZipFlags = qint16((m_newArchiveCheck->isChecked() ? BackupTask::ZipNewArchiveEachRun : 0)
        | BackupTask::ZipDialogMark | (m_passwordCheck->isChecked() ? BackupTask::ZipPasswordRequested : 0));
    saved.KeepCount = quint8(keepCount);
    saved.CompressLevel = m_lowCompressionRadio->isChecked() ? 1
        : m_mediumCompressionRadio->isChecked()              ? 2
        : m_highCompressionRadio->isChecked()                ? 3
                                                             : 0;
    saved.archivePassword = fitField(m_archivePasswordEdit->text(), 15);

    task = saved;
    return true;
}

void TaskDialog::showFailure(int page, const QString& text)
{
    m_tabs->setCurrentIndex(page);
    m_banner->setMessage(text);
}

bool TaskDialog::ValidateTask()
{
    // A text of blanks only counts as empty: no folder or server is named by it.
    auto isBlank = [](const QLineEdit* edit) { return edit->text().trimmed().isEmpty(); };
    const int mode = m_syncModeCombo->currentIndex();
    if (mode < 0 || mode > 3)
        return false;
    if (isBlank(m_sourceEdit) || isBlank(m_destEdit)) {
        showFailure(PageGeneral, QStringLiteral("源目录和备份目录必须填写。"));
        return false;
    }
    // A folder the task file cannot hold as typed (too long, or name bytes its text cannot carry) would be
    // saved as another folder, and every run would then work on that one.
    if (!canStoreTaskText(m_sourceEdit->text())) {
        showFailure(PageGeneral, QStringLiteral("源目录名称过长或含有无法保存的字符，请重新选择源目录。"));
        return false;
    }
    if (!canStoreTaskText(m_destEdit->text())) {
        showFailure(PageGeneral, QStringLiteral("目标目录名称过长或含有无法保存的字符，请重新选择目标目录。"));
        return false;
    }
    // Both folders are local in these modes; a destination inside the source is fine (runs leave it out).
    if ((mode == 0 || mode == 3) && isSameFolder(m_sourceEdit->text(), m_destEdit->text())) {
        showFailure(PageGeneral, QStringLiteral("目标目录不能与源目录相同，请重新选择目标目录。"));
        return false;
    }
    if ((mode == 1 && isBlank(m_sourceHostEdit)) || (mode == 2 && isBlank(m_destHostEdit))) {
        showFailure(PageFtp, QStringLiteral("FTP设置出错，请重新设置。"));
        return false;
    }
    // The site the mode logs in to must be stored as typed: a password cut to its field, or a character the
    // file cannot keep, would make every run fail to log in.
    if (mode == 1 || mode == 2) {
        const bool download = mode == 1;
        const struct {
            const QLineEdit* edit;
            int maxBytes;
            const char16_t* text;
        } fields[] = {
            { download ? m_sourceHostEdit : m_destHostEdit, BackupTask::kHostBytes,
                u"FTP地址超过128个字节或含有无法保存的字符，请重新设置。" },
            { download ? m_sourceUserEdit : m_destUserEdit, BackupTask::kUserBytes,
                u"FTP用户名超过31个字节或含有无法保存的字符，请重新设置。" },
            { download ? m_sourcePasswordEdit : m_destPasswordEdit, BackupTask::kPasswordBytes,
                u"FTP密码超过15个字节或含有无法保存的字符，请重新设置。" },
        };
        for (const auto& field : fields) {
            if (!canStoreTaskText(field.edit->text(), field.maxBytes)) {
                showFailure(PageFtp, QString::fromUtf16(field.text));
                return false;
            }
        }
    }
    if (mode == 3) {
        if (isBlank(m_archiveNameEdit)) {
            showFailure(PageZip, QStringLiteral("你必须设置备份文件名称！"));
            return false;
        }
        if (m_archivePasswordEdit->text() != m_archivePasswordConfirmEdit->text()) {
            showFailure(PageZip, QStringLiteral("密码确认错误！请从新设置密码。"));
            return false;
        }
    }
    return true;
}

void TaskDialog::ApplySyncMode(bool loading)
{
    const int mode = m_syncModeCombo->currentIndex();
    if (mode < 0 || mode > 3)
        return;
    m_banner->setMessage(syncModeText(mode));
    m_sourceSiteGroup->setEnabled(mode == 1);
    m_destSiteGroup->setEnabled(mode == 2);
    m_deleteGroup->setEnabled(mode == 0);
    m_zipGroup->setEnabled(mode == 3);

    if (mode != 0)
        m_neverDeleteRadio->setChecked(true);
    if (mode == 3) {
        m_changedOnlyCheck->setChecked(false);
        m_changedOnlyCheck->setEnabled(false);
    } else {
        // A local task keeps its "copy every file" choice when it is loaded; the remote modes always copy
        // only changed files.
        if (mode != 0 || !loading)
            m_changedOnlyCheck->setChecked(true);
        m_changedOnlyCheck->setEnabled(true);
    }

    const int previousMode = m_appliedMode;
    m_appliedMode = mode;
    if (loading || mode == previousMode || (mode != 1 && mode != 2))
        return;

    // The remote folder goes to the side the mode reads it from: the source for a download, the destination
    // for an upload. Local folders also begin with "/" here, so a folder counts as remote only when it is
    // not a folder of this machine, and the texts swap only when the other side is not remote too.
    auto looksRemote = [](const QLineEdit* edit) {
        const QString text = edit->text();
        return text.startsWith(QLatin1Char('/')) && !QFileInfo(text).isDir();
    };
    QLineEdit* shouldBeLocal = mode == 1 ? m_destEdit : m_sourceEdit;
    QLineEdit* shouldBeRemote = mode == 1 ? m_sourceEdit : m_destEdit;
    if (looksRemote(shouldBeLocal) && !looksRemote(shouldBeRemote)) {
        const QString source = m_sourceEdit->text();
        m_sourceEdit->setText(m_destEdit->text());
        m_destEdit->setText(source);
    }

    // The site moves over only when there is one to move, so a site entered earlier is never wiped by an
    // empty one.
    struct Site {
        QLineEdit* address;
        QLineEdit* port;
        QLineEdit* user;
        QLineEdit* password;
    };
    const Site sourceSite { m_sourceHostEdit, m_sourcePortEdit, m_sourceUserEdit, m_sourcePasswordEdit };
    const Site destSite { m_destHostEdit, m_destPortEdit, m_destUserEdit, m_destPasswordEdit };
    const Site& from = mode == 1 ? destSite : sourceSite;
    const Site& to = mode == 1 ? sourceSite : destSite;
    if (from.address->text().isEmpty())
        return;
    to.address->setText(from.address->text());
    to.port->setText(from.port->text());
    to.user->setText(from.user->text());
    to.password->setText(from.password->text());
    from.address->clear();
    from.user->clear();
    from.password->clear();
}

void TaskDialog::chooseSource()
{
    // A cancelled browse keeps what the edit held.
    const QString folder = BrowseForFolder(this, m_sourceEdit->text());
    if (!folder.isEmpty())
        m_sourceEdit->setText(folder);
}

void TaskDialog::chooseDestination()
{
    const QString folder = BrowseForFolder(this, m_destEdit->text());
    if (!folder.isEmpty())
        m_destEdit->setText(folder);
}

void TaskDialog::syncModeChosen()
{
    ApplySyncMode(false);
}

void TaskDialog::pageChanged(int page)
{
    m_banner->setMessage(pageHint(page));
}
