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
constexpr int kEditHeight = 22;
constexpr int kRowHeight = 20;
constexpr int kUncut = 32767; // Qt's own limit of an edit

QLabel* addLabel(QWidget* parent, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, label->sizeHint().width(), kRowHeight);
    return label;
}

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
    const bool signedField = sign == Sign::Signed;
    auto* edit = addEdit(parent, x, y, width, digits + (signedField ? 1 : 0));
    const QString pattern
        = QStringLiteral("%1\\d{0,%2}").arg(signedField ? QStringLiteral("-?") : QString()).arg(digits);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

template <typename Button> Button* addButton(QWidget* parent, const QString& text, int x, int y)
{
    auto* button = new Button(text, parent);
    button->setGeometry(x, y, button->sizeHint().width(), kRowHeight);
    return button;
}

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

void TdiaBackup::FormCreate()
{
    setWindowTitle(QStringLiteral("添加自动备份"));
    setClientSize(kClientWidth, kClientHeight);

    assian = new TnqAssian(this);
    assian->resize(kClientWidth, kBannerHeight);
    assian->setAlign(TnqAlign::alTop);
    assian->setSaid(introText());

    bottom = new Tnqdiabottom(this);
    bottom->setMode(NQ_DBM_OKCANCEL);
    bottom->setAlign(TnqAlign::alBottom);

    lblMode = addLabel(this, QStringLiteral("同步方式选择："), 12, 71);
    cbFTPMode = new QComboBox(this);
    cbFTPMode->setGeometry(rightOf(lblMode, 4), 70, kClientWidth - 12 - rightOf(lblMode, 4), kEditHeight);
    cbFTPMode->addItems(
        { QStringLiteral("本地文件同步，无FTP和压缩设置。"), QStringLiteral("远程FTP文件同步下载，无压缩设置。"),
            QStringLiteral("同步上传文件至远程FTP计算机，无压缩。"), QStringLiteral("本地文件压缩备份，无FTP设置。") });
    cbFTPMode->setCurrentIndex(0);

    pagMain = new QTabWidget(this);
    pagMain->setGeometry(8, 100, kClientWidth - 16, 302);
    const QStringList pages { QStringLiteral("普通"), QStringLiteral("文件设置"), QStringLiteral("FTP设置"),
        QStringLiteral("压缩备份") };
    QList<QWidget*> pageWidgets;
    for (const QString& title : pages) {
        auto* page = new QWidget;
        pagMain->addTab(page, title);
        pageWidgets.append(page);
    }
    buildGeneralPage(pageWidgets[0]);
    buildFilesPage(pageWidgets[1]);
    buildFtpPage(pageWidgets[2]);
    buildZipPage(pageWidgets[3]);
    pagMain->setCurrentIndex(0);

    connect(btnSource, &QPushButton::clicked, this, &TdiaBackup::btnSourceClick);
    connect(btnDest, &QPushButton::clicked, this, &TdiaBackup::btnDestClick);
    connect(cbFTPMode, &QComboBox::activated, this, &TdiaBackup::cbFTPModeChange);
    connect(pagMain, &QTabWidget::currentChanged, this, &TdiaBackup::pagMainChange);

    gbSrcFtp->setEnabled(false);
    gbDesftp->setEnabled(false);
    grpzip->setEnabled(false);
    grpSource->setEnabled(true);
    chkModifysel->setChecked(true);
    chkModifysel->setEnabled(true);
}

void TdiaBackup::buildGeneralPage(QWidget* page)
{
    const int editWidth = 272;
    addLabel(page, QStringLiteral("需备份源目录：   "), 10, 6);
    // The folders are never cut by the edit: one too long for the task file is refused when checked.
    edtSource = addEdit(page, 10, 26, editWidth, kUncut);
    btnSource = new QPushButton(QStringLiteral("浏览...&S"), page);
    btnSource->setGeometry(rightOf(edtSource, 6), 25, 78, 24);

    addLabel(page, QStringLiteral("自动备份目标目录：    "), 10, 52);
    edtDest = addEdit(page, 10, 72, editWidth, kUncut);
    btnDest = new QPushButton(QStringLiteral("浏览...&D"), page);
    btnDest->setGeometry(rightOf(edtDest, 6), 71, 78, 24);

    grpBackup = addGroup(page, QStringLiteral("自动备份设置 "), 10, 102, 356, 164);
    rbDefault = addButton<QRadioButton>(grpBackup, QStringLiteral("系统默认备份"), 12, 20);
    rdAuto = addButton<QRadioButton>(grpBackup, QStringLiteral("自动同步，每               分钟探测一次"), 12, 42);
    // The minute count sits in the blank stretch of the caption.
    const QFontMetrics metrics(rdAuto->font());
    const int editLeft
        = rdAuto->x() + captionStart(rdAuto) + metrics.horizontalAdvance(QStringLiteral("自动同步，每")) + 3;
    const int minuteWidth = std::max(36, metrics.horizontalAdvance(QString(15, QLatin1Char(' '))) - 6);
    edtBKMAuto = addNumberEdit(grpBackup, editLeft, 41, minuteWidth, 5);
    rdDaily = addButton<QRadioButton>(grpBackup, QStringLiteral("每天备份（每天关机或下午4点进行备份）"), 12, 64);
    rdWeekly = addButton<QRadioButton>(grpBackup, QStringLiteral("每周备份（每周五关机或下午4点备份）"), 12, 86);
    rbMan = addButton<QRadioButton>(grpBackup, QStringLiteral("手动备份（当点击备份按钮时开始备份）"), 12, 108);
    rbSelfDef = addButton<QRadioButton>(grpBackup, QStringLiteral("自定义备份：每周"), 12, 131);
    CbWeek = new QComboBox(grpBackup);
    CbWeek->setGeometry(rightOf(rbSelfDef, 4), 130, 52, kEditHeight);
    CbWeek->addItems({ QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
        QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六") });
    cbClock = new QComboBox(grpBackup);
    cbClock->setGeometry(rightOf(CbWeek, 6), 130, 70, kEditHeight);
    for (int hour = 0; hour < 24; ++hour)
        cbClock->addItem(QStringLiteral("%1点").arg(hour));

    rbDefault->setChecked(true);
    edtBKMAuto->setText(QStringLiteral("15"));
    CbWeek->setCurrentIndex(1);
    cbClock->setCurrentIndex(17);
}

void TdiaBackup::buildFilesPage(QWidget* page)
{
    grpSelect = addGroup(page, QStringLiteral("备份条件"), 10, 8, 356, 128);
    chkModifysel = addButton<QCheckBox>(grpSelect, QStringLiteral("同步备份最新修改的文件。（推荐选项）"), 12, 22);
    chkDateSel = addButton<QCheckBox>(grpSelect, QStringLiteral("文件日期：备份早于"), 12, 47);
    edtDays = addNumberEdit(grpSelect, rightOf(chkDateSel, 4), 46, 44, 5);
    addLabel(grpSelect, QStringLiteral("天前的文件。   "), rightOf(edtDays, 4), 47);
    chkFileName = addButton<QCheckBox>(grpSelect, QStringLiteral("文件名筛选：（如：*.asp|*.htm|test.*）"), 12, 72);
    edtFilter = addEdit(grpSelect, 30, 96, 310);

    grpSource = addGroup(page, QStringLiteral("源文件设置"), 10, 146, 356, 100);
    rbNoDel = addButton<QRadioButton>(grpSource, QStringLiteral("备份后永不删除。"), 12, 22);
    rbDaysDel = addButton<QRadioButton>(grpSource, QStringLiteral("备份后删除早于"), 12, 47);
    edtDelDays = addNumberEdit(grpSource, rightOf(rbDaysDel, 4), 46, 44, 5);
    addLabel(grpSource, QStringLiteral("天前的文件。 "), rightOf(edtDelDays, 4), 47);
    rbNowDel = addButton<QRadioButton>(grpSource, QStringLiteral("备份后立即删除。"), 12, 72);

    chkModifysel->setChecked(true);
    edtDays->setText(QStringLiteral("10"));
    rbNoDel->setChecked(true);
    edtDelDays->setText(QStringLiteral("30"));
}

void TdiaBackup::buildFtpPage(QWidget* page)
{
    auto buildSite = [page](const QString& title, int top, QLineEdit*& address, QLineEdit*& port, QLineEdit*& user,
                         QLineEdit*& password) {
        QGroupBox* group = addGroup(page, title, 10, top, 356, 112);
        addLabel(group, QStringLiteral("地址："), 12, 23);
        address = addEdit(group, 70, 22, 274, 128);
        addLabel(group, QStringLiteral("端口："), 12, 51);
        port = addNumberEdit(group, 70, 50, 60, 5, Sign::Unsigned);
        addLabel(group, QStringLiteral("用户名："), 12, 79);
        user = addEdit(group, 70, 78, 110, 31);
        addLabel(group, QStringLiteral("密码："), 192, 79);
        password = addEdit(group, 234, 78, 110, 15);
        maskWithStars(password);
        port->setText(QStringLiteral("21"));
        return group;
    };
    gbSrcFtp
        = buildSite(QStringLiteral("源站点"), 8, edtsourceAddress, edtSourcePort, edtSourceName, edtSourcePassword);
    gbDesftp = buildSite(QStringLiteral("目标站点"), 128, edtDestAddress, edtDestPort, edtDestName, edtDestPassword);
}

void TdiaBackup::buildZipPage(QWidget* page)
{
    grpzip = addGroup(page, QStringLiteral("备份文件"), 10, 8, 356, 236);
    addLabel(grpzip, QStringLiteral("文件名："), 12, 23);
    edtBackFile = addEdit(grpzip, 70, 22, 274, 63);
    chkBackNew = addButton<QCheckBox>(grpzip, QStringLiteral("每次备份为新文件，保存最近"), 12, 51);
    edtSaveCount = addNumberEdit(grpzip, rightOf(chkBackNew, 4), 50, 40, 3, Sign::Unsigned);
    addLabel(grpzip, QStringLiteral("次备份文件     "), rightOf(edtSaveCount, 4), 51);

    grpPress = addGroup(grpzip, QStringLiteral("压缩率设置"), 12, 80, 332, 52);
    rbLowPress = addButton<QRadioButton>(grpPress, QStringLiteral("低压缩率"), 12, 22);
    rbCenterPress = addButton<QRadioButton>(grpPress, QStringLiteral("中压缩率"), 120, 22);
    rbHighPress = addButton<QRadioButton>(grpPress, QStringLiteral("高压缩率"), 228, 22);

    chkPassword = addButton<QCheckBox>(grpzip, QStringLiteral("密码保护文件"), 12, 144);
    QLabel* passwordLabel = addLabel(grpzip, QStringLiteral("密码："), 30, 171);
    edtBackPw = addEdit(grpzip, 110, 170, 150, 15);
    QLabel* confirmLabel = addLabel(grpzip, QStringLiteral("确认密码："), 30, 199);
    edtBackCPW = addEdit(grpzip, 110, 198, 150, 15);
    maskWithStars(edtBackPw);
    maskWithStars(edtBackCPW);

    edtSaveCount->setText(QStringLiteral("3"));
    rbCenterPress->setChecked(true);
    // Archive passwords are stored but never applied, so the dialog offers no way to turn them on.
    chkPassword->setEnabled(false);
    edtBackPw->setEnabled(false);
    edtBackCPW->setEnabled(false);
    passwordLabel->setEnabled(false);
    confirmLabel->setEnabled(false);
}
