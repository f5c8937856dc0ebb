#pragma once
// TdiaBackup: the modal dialog in which a backup task is entered or changed. Callers fill it from a task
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
class TnqAssian;
class Tnqdiabottom;

class TdiaBackup : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 400;
    static constexpr int kClientHeight = 454;
    static constexpr int kBannerHeight = 60;

    explicit TdiaBackup(QWidget* parent = nullptr);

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
    TnqAssian* assian;
    Tnqdiabottom* bottom;
    QLabel* lblMode;
    QComboBox* cbFTPMode;
    QTabWidget* pagMain;
    // Page "普通"
    QLineEdit* edtSource;
    QPushButton* btnSource;
    QLineEdit* edtDest;
    QPushButton* btnDest;
    QGroupBox* grpBackup;
    QRadioButton* rbDefault;
    QRadioButton* rdAuto;
    QLineEdit* edtBKMAuto;
    QRadioButton* rdDaily;
    QRadioButton* rdWeekly;
    QRadioButton* rbMan;
    QRadioButton* rbSelfDef;
    QComboBox* CbWeek;
    QComboBox* cbClock;
    // Page "文件设置"
    QGroupBox* grpSelect;
    QCheckBox* chkModifysel;
    QCheckBox* chkDateSel;
    QLineEdit* edtDays;
    QCheckBox* chkFileName;
    QLineEdit* edtFilter;
    QGroupBox* grpSource;
    QRadioButton* rbNoDel;
    QRadioButton* rbDaysDel;
    QLineEdit* edtDelDays;
    QRadioButton* rbNowDel;
    // Page "FTP设置"
    QGroupBox* gbSrcFtp;
    QLineEdit* edtsourceAddress;
    QLineEdit* edtSourcePort;
    QLineEdit* edtSourceName;
    QLineEdit* edtSourcePassword;
    QGroupBox* gbDesftp;
    QLineEdit* edtDestAddress;
    QLineEdit* edtDestPort;
    QLineEdit* edtDestName;
    QLineEdit* edtDestPassword;
    // Page "压缩备份"
    QGroupBox* grpzip;
    QLineEdit* edtBackFile;
    QCheckBox* chkBackNew;
    QLineEdit* edtSaveCount;
    QGroupBox* grpPress;
    QRadioButton* rbLowPress;
    QRadioButton* rbCenterPress;
    QRadioButton* rbHighPress;
    QCheckBox* chkPassword;
    QLineEdit* edtBackPw;
    QLineEdit* edtBackCPW;

    // The texts the banner shows.
    static QString introText();
    static QString pageHint(int page);
    static QString syncModeText(int mode);

private:
    void FormCreate();
    void buildGeneralPage(QWidget* page);
    void buildFilesPage(QWidget* page);
    void buildFtpPage(QWidget* page);
    void buildZipPage(QWidget* page);
    void btnSourceClick();
    void btnDestClick();
    void cbFTPModeChange();
    void pagMainChange(int page);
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
