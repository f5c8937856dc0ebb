#pragma once
// TaskDialog: the modal dialog in which a backup task is entered or changed. Callers fill it from a task
// record (LoadFromTask), check it after it closed (ValidateTask) and read it back (SaveToTask).
#include "modal_dialog.h"

#include <QString>

#include <optional>

struct BackupTask;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class Banner;
class ButtonBar;

class TaskDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 400;
    static constexpr int kClientHeight = 454;
    static constexpr int kBannerHeight = 60;

    explicit TaskDialog(QWidget* parent = nullptr);

    QString GetSourceDir() const;
    void SetSourceDir(const QString& folder);
    QString GetDestDir() const;
    void SetDestDir(const QString& folder);

    // The first checked of auto 1, daily 2, weekly 3, default 0, manual 4, custom 5; 0 when none is.
    int GetScheduleKind() const;
    // Checks the button of kind 0..5; other values change nothing.
    void SetScheduleKind(int kind);
    // (weekday index + 1) * 4096 + hour index, an unselected list counting as index -1; a loaded custom code
    // comes back unchanged while both lists still show what it was loaded as.
    int GetCustomTime() const;
    // Only while the custom schedule is checked: selects weekday (code / 4096) - 1 and hour code & 255.
    void SetCustomTime(int code);

    int GetSyncMode() const;
    // Modes 0..2 only: selects the mode and applies its rules as loading does.
    void SetSyncMode(int mode);
    void SetDestSite(const QString& address, int port, const QString& user, const QString& password);

    void LoadFromTask(const BackupTask& task);
    // Writes every edited field into task; TaskId and RunState stay. When a number field does not hold a
    // decimal number that fits its field, returns false with error naming the field, shows that field,
    // and leaves task unchanged.
    bool SaveToTask(BackupTask& task, QString* error = nullptr);
    // The mode's required entries, folders the task file can hold as typed and, for the local modes, a
    // destination that is not the source; on failure shows the page concerned with the reason in the banner.
    bool ValidateTask();
    // Enables the groups of the selected mode, forces its fixed values and shows its text; when the user
    // changed the mode (loading false), moves the remote folder and site to the side the mode expects.
    void ApplySyncMode(bool loading);

    // The controls, under the names the task's fields are documented with.
    Banner* m_banner;
    ButtonBar* m_buttonBar;
    QLabel* m_syncModeLabel;
    QComboBox* m_syncModeCombo;
    QTabWidget* m_tabs;
    // Page "普通"
    QLineEdit* m_sourceEdit;
    QPushButton* m_sourceButton;
    QLineEdit* m_destEdit;
    QPushButton* m_destButton;
    QGroupBox* m_scheduleGroup;
    QRadioButton* m_defaultScheduleRadio;
    QRadioButton* m_everyMinutesRadio;
    QLineEdit* m_everyMinutesEdit;
    QRadioButton* m_dailyRadio;
    QRadioButton* m_weeklyRadio;
    QRadioButton* m_manualRadio;
    QRadioButton* m_customScheduleRadio;
    QComboBox* m_weekdayCombo;
    QComboBox* m_hourCombo;
    // Page "文件设置"
    QGroupBox* m_filterGroup;
    QCheckBox* m_changedOnlyCheck;
    QCheckBox* m_olderThanCheck;
    QLineEdit* m_olderThanDaysEdit;
    QCheckBox* m_nameFilterCheck;
    QLineEdit* m_nameFilterEdit;
    QGroupBox* m_deleteGroup;
    QRadioButton* m_neverDeleteRadio;
    QRadioButton* m_deleteOlderRadio;
    QLineEdit* m_deleteDaysEdit;
    QRadioButton* m_deleteAtOnceRadio;
    // Page "FTP设置"
    QGroupBox* m_sourceSiteGroup;
    QLineEdit* m_sourceHostEdit;
    QLineEdit* m_sourcePortEdit;
    QLineEdit* m_sourceUserEdit;
    QLineEdit* m_sourcePasswordEdit;
    QGroupBox* m_destSiteGroup;
    QLineEdit* m_destHostEdit;
    QLineEdit* m_destPortEdit;
    QLineEdit* m_destUserEdit;
    QLineEdit* m_destPasswordEdit;
    // Page "压缩备份"
    QGroupBox* m_zipGroup;
    QLineEdit* m_archiveNameEdit;
    QCheckBox* m_newArchiveCheck;
    QLineEdit* m_keepCountEdit;
    QGroupBox* m_compressionGroup;
    QRadioButton* m_lowCompressionRadio;
    QRadioButton* m_mediumCompressionRadio;
    QRadioButton* m_highCompressionRadio;
    QCheckBox* m_passwordCheck;
    QLineEdit* m_archivePasswordEdit;
    QLineEdit* m_archivePasswordConfirmEdit;

    // The texts the banner shows.
    static QString introText();
    static QString pageHint(int page);
    static QString syncModeText(int mode);

private:
    void buildWindow();
    void buildGeneralPage(QWidget* page);
    void buildFilesPage(QWidget* page);
    void buildFtpPage(QWidget* page);
    void buildZipPage(QWidget* page);
    void chooseSource();
    void chooseDestination();
    void syncModeChosen();
    void pageChanged(int page);
    void showFailure(int page, const QString& text);

    int m_appliedMode = 0; // the mode whose rules the controls show, to tell a real change of mode
    // The custom weekday and hour code of the loaded task, with the list indexes it was shown as.
    struct LoadedCustomTime {
        int code;
        int weekday;
        int hour;
    };
    std::optional<LoadedCustomTime> m_loadedCustomTime;
};
