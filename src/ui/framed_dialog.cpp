#include "framed_dialog.h"

#include "dialog_font.h"
#include "drawing.h"
#include "banner.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
} // namespace

FramedDialog::FramedDialog(QWidget* parent)
    : ModalDialog(parent)
    , m_banner(new Banner(this))
{
    // Places the banner now: the constructor only fixes the size, and layOut otherwise runs only
    // from resizeEvent.
    setClientSize(kDefaultWidth, kDefaultHeight);
    FramedDialog::layOut();
}

void FramedDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // With no screen known, the dialog stays where Qt placed it.
    const QScreen* display = screen();
    if (!display)
        return;
    const QRect area = display->geometry();
    const QSize outer = frameGeometry().size();
    // Uses the frame size, title bar included, so the whole window is centred: on a 1920x1080
    // screen at the origin, a 336x279 frame goes to (960-168, 540-139) = (792, 401).
    move(area.left() + area.width() / 2 - outer.width() / 2, area.top() + area.height() / 2 - outer.height() / 2);
}

void FramedDialog::resizeEvent(QResizeEvent* event)
{
    ModalDialog::resizeEvent(event);
    layOut();
    update();
}

void FramedDialog::layOut()
{
    m_banner->setGeometry(0, 0, width(), kBannerHeight);
}

void FramedDialog::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    const int h = height();
    // The label stands level with the line, so the line starts after it when the name is wider than the
    // 66 pixels left for it.
    const int labelEnd = 4 + 1 + QFontMetrics(dialogFont()).horizontalAdvance(kMakerLabel) + 4;
    // A label 50 pixels wide gives labelEnd 59, so the line still starts at 70; one 80 wide moves
    // the start to 89.
    DrawEtchedLine(canvas, std::max(70, labelEnd), h - 45, width(), h - 45);
    drawMakerLabel(canvas, 4, h - 47);
}

void FramedDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc reaching the dialog itself cancels it (no button here is a cancel button).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        done(ModalResult::Cancel);
        return;
    }
    // Other keys, and Esc with a modifier held, go to ModalDialog, which swallows the cancel key
    // instead of rejecting.
    ModalDialog::keyPressEvent(event);
}

QPushButton* FramedDialog::addResultButton(const QString& caption, int result)
{
    auto* button = new QPushButton(caption, this);
    // Neither default nor auto-default, so Enter never presses one of these buttons through
    // QDialog's default-button handling.
    button->setAutoDefault(false);
    button->setDefault(false);
    // The result is captured by value, and exec() returns whatever is passed to done().
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    return button;
}

YesNoBox::YesNoBox(QWidget* parent)
    : FramedDialog(parent)
    , m_yes(addResultButton(QStringLiteral("是"), ModalResult::Yes))
    , m_no(addResultButton(QStringLiteral("否"), ModalResult::No))
{
    m_yes->resize(kButtonWidth, kButtonHeight);
    m_no->resize(kButtonWidth, kButtonHeight);
    // Keeps the width, 320 unless changed, and sets the height to 150.
    setClientSize(width(), 150);
    layOut();
}

void YesNoBox::layOut()
{
    FramedDialog::layOut();
    // At 320x150 with 75x25 buttons, top is 115, "否" sits at x 235 and "是" at x 150, leaving 10
    // pixels between them.
    const int top = height() - m_no->height() - 10;
    m_no->move(width() - m_no->width() - 10, top);
    m_yes->move(width() - m_yes->width() - m_no->width() - 20, top);
}

OkBox::OkBox(QWidget* parent)
    : FramedDialog(parent)
    , m_ok(addResultButton(QStringLiteral("确定"), ModalResult::Ok))
{
    m_ok->resize(kButtonWidth, kButtonHeight);
    setClientSize(width(), 150);
    layOut();
}

void OkBox::layOut()
{
    FramedDialog::layOut();
    // At width 320, the 75-pixel button starts at x 123.
    m_ok->move(width() / 2 - m_ok->width() / 2, height() - m_ok->height() - 10);
}

LoginPrompt::LoginPrompt(QWidget* parent)
    : FramedDialog(parent)
    , m_nameLabel(new QLabel(QStringLiteral("名称"), this))
    , m_name(new QLineEdit(this))
    , m_passwordLabel(new QLabel(QStringLiteral("密码"), this))
    , m_password(new QLineEdit(this))
    , m_ok(addResultButton(QStringLiteral("确定"), ModalResult::Ok))
    , m_cancel(addResultButton(QStringLiteral("取消"), ModalResult::Cancel))
{
    maskWithStars(m_password);
    connect(m_name, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(Qt::TabFocusReason); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { done(ModalResult::Ok); });
    setClientSize(250, 220);
    layOut();
    m_name->setFocus();
}

void LoginPrompt::layOut()
{
    FramedDialog::layOut();
    m_nameLabel->setGeometry(20, 82, 50, 22);
    m_name->setGeometry(80, 80, 120, 22);
    m_passwordLabel->setGeometry(20, 112, 50, 22);
    m_password->setGeometry(80, 110, 120, 22);
    // At the 250x220 size, OK sits at (70, 185) and Cancel at (160, 185), 10 pixels apart.
    m_ok->setGeometry(width() - 180, height() - 35, 80, 22);
    m_cancel->setGeometry(width() - 90, height() - 35, 80, 22);
}

namespace {
int showYesNo(const QString& text, int width)
{
    YesNoBox box;
    // A width of zero or less keeps the default 320.
    if (width > 0)
        box.setClientWidth(width);
    box.banner()->setMessage(text);
    // 6 or 7 from the buttons; Esc and the close box both reach done(ModalResult::Cancel) and give
    // 2.
    return box.exec();
}

void showOk(const QString& text, int width)
{
    OkBox box;
    if (width > 0)
        box.setClientWidth(width);
    box.banner()->setMessage(text);
    box.exec();
}
} // namespace

int ShowYesNoBox(const QString& text)
{
    return showYesNo(text, 0);
}

int ShowYesNoBoxWidth(const QString& text, int width)
{
    return showYesNo(text, width);
}

void ShowOkBox(const QString& text)
{
    showOk(text, 0);
}

void ShowOkBoxWidth(const QString& text, int width)
{
    showOk(text, width);
}

bool AskNameAndPassword(const QString& prompt, QString& name, QString& password)
{
    LoginPrompt dialog;
    dialog.banner()->setMessage(prompt);
    // Cancel, Esc and the close box all end with 2, so only the OK button or Enter in the password
    // leads past this.
    if (dialog.exec() != ModalResult::Ok)
        return false;
    // The edits are read after exec() returns, while the dialog still lives on the stack.
    name = dialog.nameEdit()->text().trimmed();
    password = dialog.passwordEdit()->text();
    return true;
}
