// Builds the controls of the backup task dialog: fixed pixel positions on a 400 x 454 client area.
#include "task_dialog.h"

#include "banner.h"
#include "button_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>

namespace {
// Edits and combo boxes are two pixels taller than the 20-pixel rows of labels and buttons. They
// are placed one pixel higher than the caption beside them so they straddle it, for example an
// edit at y 46 next to a caption at y 47.
constexpr int kEditHeight = 22;
constexpr int kRowHeight = 20;
// This limit goes to the folder edits and to every FTP site entry. The archive name and the
// archive passwords keep short limits of 63 and 15 characters.
constexpr int kUncut = 32767; // Qt's own limit of an edit

// A label takes its text's natural width, so trailing spaces in a caption widen it. The sync-mode
// label is the only label whose width positions another widget through rightOf.
QLabel* addLabel(QWidget* parent, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, label->sizeHint().width(), kRowHeight);
    return label;
}

// The 255-character default applies only to the name-filter edit; every other caller passes its
// own limit.
QLineEdit* addEdit(QWidget* parent, int x, int y, int width, int maxLength = 255)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, width, kEditHeight);
    edit->setMaxLength(maxLength);
    return edit;
}

enum class Sign { Unsigned, Signed };

// Number fields take digits (and a leading "-" where the stored field is signed), with room for every value
// the field can hold; text set by a caller is still checked when the task is saved.
QLineEdit* addNumberEdit(QWidget* parent, int x, int y, int width, int digits, Sign sign = Sign::Signed)
{
    // With 5 signed digits, the limit is 6 and the pattern is -?\d{0,5}, which has room for
    // -32768. The port's 5 unsigned digits give a limit of 5 and \d{0,5}, which also admits 99999,
    // so the field's real range is judged only when the task is saved.
    const bool signedField = sign == Sign::Signed;
    auto* edit = addEdit(parent, x, y, width, digits + (signedField ? 1 : 0));
    // Zero digits match the pattern, so the edit accepts an empty text or a lone minus sign while
    // the user types. SaveToTask, which wants a decimal number, is where such text is refused.
    const QString pattern
        = QStringLiteral("%1\\d{0,%2}").arg(signedField ? QStringLiteral("-?") : QString()).arg(digits);
    // The validator is parented to the edit and is deleted with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

// Shared by radio buttons and check boxes, which take the same text-and-parent constructor. The
// natural width lets rightOf place a number edit or combo box directly after the caption.
template <typename Button> Button* addButton(QWidget* parent, const QString& text, int x, int y)
{
    auto* button = new Button(text, parent);
    button->setGeometry(x, y, button->sizeHint().width(), kRowHeight);
    return button;
}

// Returns the x just past a widget's right edge plus the gap. A widget at x 12 that is 100 pixels
// wide gives 114 with the default gap.
int rightOf(const QWidget* widget, int gap = 2)
{
    return widget->x() + widget->width() + gap;
}

QGroupBox* addGroup(QWidget* parent, const QString& title, int x, int y, int width, int height)
{
    auto* group = new QGroupBox(title, parent);
    group->setGeometry(x, y, width, height);
    return group;
}

// Where the caption text of a radio button starts, relative to the button.
int captionStart(const QRadioButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).left();
}
} // namespace

// The pages must be built before the connections and the final enable calls, because those use
// pointers that the build methods assign.
void TaskDialog::buildWindow()
{
    setWindowTitle(QStringLiteral("添加自动备份"));
    setClientSize(kClientWidth, kClientHeight);

    m_banner = new Banner(this);
    // Vertical layout: the banner spans 0 to 60, the sync-mode row sits at 70, and the tabs run
    // from 100 to 402. That leaves 52 of the 454 pixels for the button bar anchored at the bottom.
    m_banner->resize(kClientWidth, kBannerHeight);
    m_banner->setAlign(Anchor::Top);
    m_banner->setMessage(introText());

    m_buttonBar = new ButtonBar(this);
    m_buttonBar->setMode(ButtonBarMode::OkCancel);
    m_buttonBar->setAlign(Anchor::Bottom);

    m_syncModeLabel = addLabel(this, QStringLiteral("同步方式选择："), 12, 71);
    m_syncModeCombo = new QComboBox(this);
    // The combo starts 4 pixels after the label and ends 12 pixels short of the right edge,
    // matching the label's left margin of 12.
    m_syncModeCombo->setGeometry(
        rightOf(m_syncModeLabel, 4), 70, kClientWidth - 12 - rightOf(m_syncModeLabel, 4), kEditHeight);
    m_syncModeCombo->addItems(
        { QStringLiteral("本地文件同步，无FTP和压缩设置。"), QStringLiteral("远程FTP文件同步下载，无压缩设置。"),
            QStringLiteral("同步上传文件至远程FTP计算机，无压缩。"), QStringLiteral("本地文件压缩备份，无FTP设置。") });
    m_syncModeCombo->setCurrentIndex(0);

    m_tabs = new QTabWidget(this);
    m_tabs->setGeometry(8, 100, kClientWidth - 16, 302);
    const QStringList pages { QStringLiteral("普通"), QStringLiteral("文件设置"), QStringLiteral("FTP设置"),
        QStringLiteral("压缩备份") };
    QList<QWidget*> pageWidgets;
    for (const QString& title : pages) {
        // Each page is created without a parent, and addTab makes the tab widget its owner. The
        // order of this list is the tab index that pageChanged receives and that the build calls
        // below depend on.
        auto* page = new QWidget;
        m_tabs->addTab(page, title);
        pageWidgets.append(page);
    }
    buildGeneralPage(pageWidgets[0]);
    buildFilesPage(pageWidgets[1]);
    buildFtpPage(pageWidgets[2]);
    buildZipPage(pageWidgets[3]);
    m_tabs->setCurrentIndex(0);

    connect(m_sourceButton, &QPushButton::clicked, this, &TaskDialog::chooseSource);
    connect(m_destButton, &QPushButton::clicked, this, &TaskDialog::chooseDestination);
    // activated fires only when the user picks an item, not when code sets the index. Loading a
    // task therefore does not go through syncModeChosen.
    connect(m_syncModeCombo, &QComboBox::activated, this, &TaskDialog::syncModeChosen);
    connect(m_tabs, &QTabWidget::currentChanged, this, &TaskDialog::pageChanged);

    // These are the starting states for the sync mode the combo opens on: both FTP site groups and
    // the zip group are disabled.
    m_sourceSiteGroup->setEnabled(false);
    m_destSiteGroup->setEnabled(false);
    m_zipGroup->setEnabled(false);
    m_deleteGroup->setEnabled(true);
    m_changedOnlyCheck->setChecked(true);
    m_changedOnlyCheck->setEnabled(true);
}

void TaskDialog::buildGeneralPage(QWidget* page)
{
    // The browse buttons sit at 10 + 272 + 6 = 288 and are 78 wide, so they end at 366, the right
    // edge of the 356-wide group below.
    const int editWidth = 272;
    addLabel(page, QStringLiteral("需备份源目录：   "), 10, 6);
    // The folders are never cut by the edit: one too long for the task file is refused when checked.
    m_sourceEdit = addEdit(page, 10, 26, editWidth, kUncut);
    m_sourceButton = new QPushButton(QStringLiteral("浏览...&S"), page);
    m_sourceButton->setGeometry(rightOf(m_sourceEdit, 6), 25, 78, 24);

    addLabel(page, QStringLiteral("自动备份目标目录：    "), 10, 52);
    m_destEdit = addEdit(page, 10, 72, editWidth, kUncut);
    m_destButton = new QPushButton(QStringLiteral("浏览...&D"), page);
    m_destButton->setGeometry(rightOf(m_destEdit, 6), 71, 78, 24);

    m_scheduleGroup = addGroup(page, QStringLiteral("自动备份设置 "), 10, 102, 356, 164);
    // The six schedule radios are siblings inside the group, so Qt keeps at most one of them
    // checked. The minute edit and the two combos share the group without taking part in that
    // exclusion.
    m_defaultScheduleRadio = addButton<QRadioButton>(m_scheduleGroup, QStringLiteral("系统默认备份"), 12, 20);
    m_everyMinutesRadio
        = addButton<QRadioButton>(m_scheduleGroup, QStringLiteral("自动同步，每               分钟探测一次"), 12, 42);
    // The minute count sits in the blank stretch of the caption.
    const QFontMetrics metrics(m_everyMinutesRadio->font());
    // The minute edit's left edge is the button's x, plus where its caption starts, plus the width
    // of the caption text before the blank stretch, plus 3.
    const int editLeft = m_everyMinutesRadio->x() + captionStart(m_everyMinutesRadio)
        + metrics.horizontalAdvance(QStringLiteral("自动同步，每")) + 3;
    // The width is the advance of 15 spaces less 6, but never under 36. Spaces measuring 45 pixels
    // give 39; spaces measuring 30 give 36.
    const int minuteWidth = std::max(36, metrics.horizontalAdvance(QString(15, QLatin1Char(' '))) - 6);
    // Five signed digits allow six characters, enough for -25536.
    m_everyMinutesEdit = addNumberEdit(m_scheduleGroup, editLeft, 41, minuteWidth, 5);
    m_dailyRadio
        = addButton<QRadioButton>(m_scheduleGroup, QStringLiteral("每天备份（每天关机或下午4点进行备份）"), 12, 64);
    m_weeklyRadio
        = addButton<QRadioButton>(m_scheduleGroup, QStringLiteral("每周备份（每周五关机或下午4点备份）"), 12, 86);
    m_manualRadio
        = addButton<QRadioButton>(m_scheduleGroup, QStringLiteral("手动备份（当点击备份按钮时开始备份）"), 12, 108);
    m_customScheduleRadio = addButton<QRadioButton>(m_scheduleGroup, QStringLiteral("自定义备份：每周"), 12, 131);
    m_weekdayCombo = new QComboBox(m_scheduleGroup);
    // Weekday index 0 is the first item, and the hour list's index equals its hour for 0 to 23.
    // These two indexes are what the custom time code is built from.
    m_weekdayCombo->setGeometry(rightOf(m_customScheduleRadio, 4), 130, 52, kEditHeight);
    m_weekdayCombo->addItems({ QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
        QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六") });
    m_hourCombo = new QComboBox(m_scheduleGroup);
    m_hourCombo->setGeometry(rightOf(m_weekdayCombo, 6), 130, 70, kEditHeight);
    for (int hour = 0; hour < 24; ++hour)
        m_hourCombo->addItem(QStringLiteral("%1点").arg(hour));

    // These defaults are what a new task shows before any task is loaded.
    m_defaultScheduleRadio->setChecked(true);
    m_everyMinutesEdit->setText(QStringLiteral("15"));
    m_weekdayCombo->setCurrentIndex(1);
    m_hourCombo->setCurrentIndex(17);
}

void TaskDialog::buildFilesPage(QWidget* page)
{
    m_filterGroup = addGroup(page, QStringLiteral("备份条件"), 10, 8, 356, 128);
    m_changedOnlyCheck
        = addButton<QCheckBox>(m_filterGroup, QStringLiteral("同步备份最新修改的文件。（推荐选项）"), 12, 22);
    m_olderThanCheck = addButton<QCheckBox>(m_filterGroup, QStringLiteral("文件日期：备份早于"), 12, 47);
    // The edit follows the check box's caption and the day label follows the edit, so a longer
    // caption shifts both to the right.
    m_olderThanDaysEdit = addNumberEdit(m_filterGroup, rightOf(m_olderThanCheck, 4), 46, 44, 5);
    addLabel(m_filterGroup, QStringLiteral("天前的文件。   "), rightOf(m_olderThanDaysEdit, 4), 47);
    m_nameFilterCheck
        = addButton<QCheckBox>(m_filterGroup, QStringLiteral("文件名筛选：（如：*.asp|*.htm|test.*）"), 12, 72);
    m_nameFilterEdit = addEdit(m_filterGroup, 30, 96, 310);

    m_deleteGroup = addGroup(page, QStringLiteral("源文件设置"), 10, 146, 356, 100);
    // These three radios are exclusive only among themselves, apart from the schedule radios,
    // because they have a different parent group.
    m_neverDeleteRadio = addButton<QRadioButton>(m_deleteGroup, QStringLiteral("备份后永不删除。"), 12, 22);
    m_deleteOlderRadio = addButton<QRadioButton>(m_deleteGroup, QStringLiteral("备份后删除早于"), 12, 47);
    m_deleteDaysEdit = addNumberEdit(m_deleteGroup, rightOf(m_deleteOlderRadio, 4), 46, 44, 5);
    addLabel(m_deleteGroup, QStringLiteral("天前的文件。 "), rightOf(m_deleteDaysEdit, 4), 47);
    m_deleteAtOnceRadio = addButton<QRadioButton>(m_deleteGroup, QStringLiteral("备份后立即删除。"), 12, 72);

    m_changedOnlyCheck->setChecked(true);
    m_olderThanDaysEdit->setText(QStringLiteral("10"));
    m_neverDeleteRadio->setChecked(true);
    m_deleteDaysEdit->setText(QStringLiteral("30"));
}

void TaskDialog::buildFtpPage(QWidget* page)
{
    // The two site groups differ only in title, top and the member pointers, which the lambda
    // fills through its reference parameters. Tops of 8 and 128 with a height of 112 leave 8
    // pixels between the groups.
    auto buildSite = [page](const QString& title, int top, QLineEdit*& address, QLineEdit*& port, QLineEdit*& user,
                         QLineEdit*& password) {
        QGroupBox* group = addGroup(page, title, 10, top, 356, 112);
        // Never cut by the edit (a pasted password would lose its end unseen): entries too long for the task
        // file are refused when checked.
        addLabel(group, QStringLiteral("地址："), 12, 23);
        address = addEdit(group, 70, 22, 274, kUncut);
        addLabel(group, QStringLiteral("端口："), 12, 51);
        // The port edit is unsigned with five digits, so digits can be typed but a minus sign
        // cannot.
        port = addNumberEdit(group, 70, 50, 60, 5, Sign::Unsigned);
        addLabel(group, QStringLiteral("用户名："), 12, 79);
        user = addEdit(group, 70, 78, 110, kUncut);
        addLabel(group, QStringLiteral("密码："), 192, 79);
        password = addEdit(group, 234, 78, 110, kUncut);
        maskWithStars(password);
        // Each site starts with port 21 until a task is loaded.
        port->setText(QStringLiteral("21"));
        return group;
    };
    m_sourceSiteGroup = buildSite(
        QStringLiteral("源站点"), 8, m_sourceHostEdit, m_sourcePortEdit, m_sourceUserEdit, m_sourcePasswordEdit);
    m_destSiteGroup = buildSite(
        QStringLiteral("目标站点"), 128, m_destHostEdit, m_destPortEdit, m_destUserEdit, m_destPasswordEdit);
}

void TaskDialog::buildZipPage(QWidget* page)
{
    m_zipGroup = addGroup(page, QStringLiteral("备份文件"), 10, 8, 356, 236);
    addLabel(m_zipGroup, QStringLiteral("文件名："), 12, 23);
    // Unlike the folders, the archive name is cut by the edit at 63 characters.
    m_archiveNameEdit = addEdit(m_zipGroup, 70, 22, 274, 63);
    m_newArchiveCheck = addButton<QCheckBox>(m_zipGroup, QStringLiteral("每次备份为新文件，保存最近"), 12, 51);
    // Three unsigned digits mean a count from 0 to 999 can be typed.
    m_keepCountEdit = addNumberEdit(m_zipGroup, rightOf(m_newArchiveCheck, 4), 50, 40, 3, Sign::Unsigned);
    addLabel(m_zipGroup, QStringLiteral("次备份文件     "), rightOf(m_keepCountEdit, 4), 51);

    // The compression group is nested inside the zip group, so disabling the zip group also
    // disables the compression radios.
    m_compressionGroup = addGroup(m_zipGroup, QStringLiteral("压缩率设置"), 12, 80, 332, 52);
    m_lowCompressionRadio = addButton<QRadioButton>(m_compressionGroup, QStringLiteral("低压缩率"), 12, 22);
    m_mediumCompressionRadio = addButton<QRadioButton>(m_compressionGroup, QStringLiteral("中压缩率"), 120, 22);
    m_highCompressionRadio = addButton<QRadioButton>(m_compressionGroup, QStringLiteral("高压缩率"), 228, 22);

    m_passwordCheck = addButton<QCheckBox>(m_zipGroup, QStringLiteral("密码保护文件"), 12, 144);
    // The two labels are kept only so they can be disabled together with their edits at the end.
    QLabel* passwordLabel = addLabel(m_zipGroup, QStringLiteral("密码："), 30, 171);
    m_archivePasswordEdit = addEdit(m_zipGroup, 110, 170, 150, 15);
    QLabel* confirmLabel = addLabel(m_zipGroup, QStringLiteral("确认密码："), 30, 199);
    m_archivePasswordConfirmEdit = addEdit(m_zipGroup, 110, 198, 150, 15);
    maskWithStars(m_archivePasswordEdit);
    maskWithStars(m_archivePasswordConfirmEdit);

    // New tasks keep 3 archives and use medium compression.
    m_keepCountEdit->setText(QStringLiteral("3"));
    m_mediumCompressionRadio->setChecked(true);
    // Archive passwords are stored but never applied, so the dialog offers no way to turn them on.
    m_passwordCheck->setEnabled(false);
    m_archivePasswordEdit->setEnabled(false);
    m_archivePasswordConfirmEdit->setEnabled(false);
    passwordLabel->setEnabled(false);
    confirmLabel->setEnabled(false);
}
