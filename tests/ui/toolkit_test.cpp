// The dialog toolkit on Qt's offscreen platform: button bar, banner, dialog frame, message boxes, name
// prompt, tab strip and the drawing routines.
#include "support/modal_driver.h"

#include "ui/drawing.h"
#include "ui/modal_dialog.h"
#include "ui/banner.h"
#include "ui/button_bar.h"
#include "ui/framed_dialog.h"
#include "ui/tab_strip.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Pairs a button's caption with the modal result it reports, so each mode's expected buttons can
// be compared as one list.
struct BarButton {
    QString caption;
    int result;
};

// Types text the way an input method delivers it: one key event per character, any script.
void typeText(QWidget* widget, const QString& text)
{
    // Iterates UTF-16 code units, so a character outside the Basic Multilingual Plane would arrive
    // as two events; the texts typed here are all single-unit characters.
    for (const QChar c : text) {
        // Key_unknown with a text payload makes the receiving edit insert the text without
        // treating it as a recognised key, much as an input method commits characters.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Reads the bar's buttons in the order buttons() holds them, which the tests treat as creation
// order with the rightmost first.
std::vector<BarButton> buttonsOf(const ButtonBar& bar)
{
    std::vector<BarButton> found;
    for (const QPushButton* button : bar.buttons())
        found.push_back({ button->text(), ButtonBar::modalResultOf(button) });
    return found;
}
} // namespace

// Checks every mode's button set, order, geometry and results on a 400-pixel-wide bar; the two
// wizard modes must create no buttons at all.
TEST(ButtonBar, EveryModeCreatesItsButtonsRightToLeft)
{
    struct Case {
        ButtonBarMode mode;
        std::vector<BarButton> buttons; // in creation order, rightmost first
    };
    const std::vector<Case> cases {
        { ButtonBarMode::Close, { { "关闭", ModalResult::Ok } } },
        { ButtonBarMode::Ok, { { "确定", ModalResult::Ok } } },
        { ButtonBarMode::OkCancel, { { "取消", ModalResult::Cancel }, { "确定", ModalResult::Ok } } },
        { ButtonBarMode::YesNo, { { "否", ModalResult::No }, { "是", ModalResult::Yes } } },
        { ButtonBarMode::Wizard, {} },
        { ButtonBarMode::WizardFree, {} },
        { ButtonBarMode::Hidden, { { "隐藏", ModalResult::Ok } } },
    };
    for (const Case& c : cases) {
        // Labels any failure with the numeric value of the mode being checked.
        SCOPED_TRACE(int(c.mode));
        QWidget window;
        window.resize(400, 300);
        ButtonBar bar(&window);
        bar.resize(400, ButtonBar::kHeight);
        bar.setMode(c.mode);
        EXPECT_EQ(bar.Mode(), c.mode);
        // The bar was resized to kHeight, so this also requires kHeight to be 45.
        EXPECT_EQ(bar.height(), 45);
        const auto found = buttonsOf(bar);
        ASSERT_EQ(found.size(), c.buttons.size());
        // Counting QPushButton children as well as buttons() catches stray buttons that the bar
        // creates but does not list.
        EXPECT_EQ(bar.findChildren<QPushButton*>().size(), qsizetype(c.buttons.size()));
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].caption, c.buttons[i].caption);
            EXPECT_EQ(found[i].result, c.buttons[i].result);
            const QPushButton* button = bar.buttons()[int(i)];
            // Each button is 80 wide with 10 pixels between and after; for OkCancel, i = 0 puts 取消
            // at 400 - 90 = 310 and i = 1 puts 确定 at 400 - 180 = 220, both at y 15 with height 22.
            EXPECT_EQ(button->geometry(), QRect(400 - 90 * int(i + 1), 15, 80, 22));
            // No button may be default or auto-default, so Enter must not press one implicitly.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }
}

// After the bar widens from 400 to 500, both buttons keep their distance from the right edge and
// move right by 100 pixels.
TEST(ButtonBar, OkCancelOn400PixelsAndRelayoutOnResize)
{
    ButtonBar bar;
    bar.resize(400, ButtonBar::kHeight);
    bar.setMode(ButtonBarMode::OkCancel);
    EXPECT_EQ(childWithText<QPushButton>(&bar, "取消")->geometry(), QRect(310, 15, 80, 22));
    EXPECT_EQ(childWithText<QPushButton>(&bar, "确定")->geometry(), QRect(220, 15, 80, 22));

    bar.show();
    bar.resize(500, ButtonBar::kHeight);
    // Delivers any work queued by the resize on the shown bar before the positions are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(childWithText<QPushButton>(&bar, "取消")->x(), 410);
    EXPECT_EQ(childWithText<QPushButton>(&bar, "确定")->x(), 320);
}

// findChildren is checked at once, with no event processing, so the first mode's buttons must stop
// being children of the bar during setMode itself.
TEST(ButtonBar, SettingModeTwiceLeavesOnlyTheSecondModesButtons)
{
    ButtonBar bar;
    bar.resize(400, ButtonBar::kHeight);
    bar.setMode(ButtonBarMode::YesNo);
    bar.setMode(ButtonBarMode::Ok);
    const auto children = bar.findChildren<QPushButton*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first()->text(), "确定");
    EXPECT_EQ(bar.buttons().size(), 1);

    bar.setMode(ButtonBarMode::Wizard);
    EXPECT_TRUE(bar.findChildren<QPushButton*>().isEmpty());
}

// Runs the modal loop once per button and requires exec to return that button's result.
TEST(ButtonBar, ItsButtonsEndTheDialogWithTheirResult)
{
    for (const auto& [buttonCaption, result] :
        std::vector<std::pair<QString, int>> { { "确定", ModalResult::Ok }, { "取消", ModalResult::Cancel } }) {
        // Copied into plain locals because the lambda below captures them, and lambdas cannot
        // capture structured bindings before C++20.
        const QString caption = buttonCaption;
        const int expected = result;
        ModalDialog dialog;
        dialog.setClientSize(400, 200);
        auto* bar = new ButtonBar(&dialog);
        bar->setMode(ButtonBarMode::OkCancel);
        bar->setAlign(Anchor::Bottom);
        // With a 400 by 200 client area, bottom alignment stretches the bar to full width and puts
        // its 45-pixel height at y = 200 - 45 = 155.
        EXPECT_EQ(bar->geometry(), QRect(0, 155, 400, 45));
        QSignalSpy clicked(bar, &ButtonBar::buttonClicked);
        ModalDriver driver([&](QWidget*) { childWithText<QPushButton>(bar, caption)->click(); });
        EXPECT_EQ(dialog.exec(), expected);
        EXPECT_FALSE(driver.timedOut());
        ASSERT_EQ(clicked.size(), 1);
        // buttonClicked must fire exactly once and carry the same result that exec returns.
        EXPECT_EQ(clicked.first().first().toInt(), expected);
    }
}

// Requires character-by-character wrapping: no character may be lost or added, and each full line
// must be as long as possible.
TEST(Banner, WrapsLongChineseTextByCharactersBesideAndBelowThePicture)
{
    Banner banner;
    banner.resize(400, 200);
    // The sentence is repeated three times so the text runs past the picture area onto full-width
    // lines.
    const QString text
        = QStringLiteral("自动备份功能可以将原文件夹中的文件自动备份到目标文件夹。请选择备份的源文件夹和目标文件夹，"
                         "然后选择备份方式，单击“确定”。")
              .repeated(3);
    banner.setMessage(text);
    const QList<BannerLine> lines = banner.lines();
    const QFontMetrics metrics = banner.fontMetrics();
    // Lines sit 6 pixels further apart than the font height, starting 4 pixels from the top.
    const int lineHeight = metrics.height() + 6;

    QString joined;
    bool sawBelow = false;
    for (int n = 0; n < lines.size(); ++n) {
        SCOPED_TRACE(n);
        const BannerLine& line = lines[n];
        joined += line.text;
        EXPECT_EQ(line.y, n * lineHeight + 4);
        const bool beside = n * lineHeight <= 42;
        EXPECT_EQ(line.x, beside ? 44 : 4);
        sawBelow = sawBelow || !beside;
        // Beside the picture a line may use 400 - 52 = 348 pixels; below it, 400 - 12 = 388. The 8
        // added to each measured width counts against these limits.
        const int limit = beside ? 400 - 52 : 400 - 12;
        if (n + 1 < lines.size()) {
            // Full lines reach the limit, and only with their last character.
            EXPECT_GE(metrics.horizontalAdvance(line.text) + 8, limit);
            EXPECT_LT(metrics.horizontalAdvance(line.text.chopped(1)) + 8, limit);
        }
    }
    // The joined lines equal the input exactly, so breaks neither trim spaces nor insert anything.
    EXPECT_EQ(joined, text);
    EXPECT_TRUE(sawBelow) << "the text is long enough to continue below the picture";
}

// Uses a narrow 120-pixel banner so that breaks fall often, and checks three inputs: surrogate
// pairs, an embedded zero and an empty string.
TEST(Banner, NeverSplitsACharacterAndStopsAtAZero)
{
    // Three characters outside the Basic Multilingual Plane, each stored as a surrogate pair of
    // two QChars.
    const QString wide = QString::fromUcs4(U"𠀀𠀁𠀂");
    struct Case {
        QString text;
        QString drawn;
    };
    const std::vector<Case> cases {
        { wide.repeated(40), wide.repeated(40) },
        { QStringLiteral("文件") + QChar(0) + QStringLiteral("不显示"), QStringLiteral("文件") },
        { QString(), QString() },
    };
    Banner banner;
    banner.resize(120, 300);
    for (const Case& c : cases) {
        banner.setMessage(c.text);
        QString joined;
        for (const BannerLine& line : banner.lines()) {
            // A line ending between the two halves of a surrogate pair would fail the UTF-16
            // validity check.
            EXPECT_TRUE(line.text.isValidUtf16()) << "a line ends inside a character";
            EXPECT_FALSE(line.text.isEmpty());
            joined += line.text;
        }
        // For the empty message, the two checks together mean lines() is empty, and for the
        // embedded zero, nothing after the zero is drawn.
        EXPECT_EQ(joined, c.drawn);
    }
}

// Empty photo and background pixmaps keep picture pixels out of the grabbed image, so the ink test
// sees only what the banner paints itself.
TEST(Banner, PaintsLinesBelowThePictureFromTheLeftEdge)
{
    Banner banner;
    banner.setPhoto(QPixmap());
    banner.setBackground(QPixmap());
    banner.setColor(Qt::white);
    banner.resize(300, 160);
    banner.setMessage(QStringLiteral("备份").repeated(60));
    const QList<BannerLine> lines = banner.lines();
    // Finds the first line that starts at the left edge; 120 characters at width 300 must overflow
    // the picture area, so the assertion guards the geometry checks below.
    const auto below = std::find_if(lines.begin(), lines.end(), [](const BannerLine& l) { return l.x == 4; });
    ASSERT_NE(below, lines.end());

    // grab() renders the widget into a pixmap without showing it.
    const QImage image = banner.grab().toImage();
    // Reports whether any pixel in the inclusive rectangle is darker than mid-grey (qGray below
    // 128).
    auto inkIn = [&image](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
            }
        }
        return false;
    };
    // Nothing is drawn left of x = 44 while the lines run beside the picture...
    EXPECT_FALSE(inkIn(QRect(3, 3, 40, below->y - 4)));
    // ...and the first line below it starts at x = 4.
    EXPECT_TRUE(inkIn(QRect(4, below->y, 36, banner.fontMetrics().height())));
}

// A posted text is applied only when the third argument is true; with false, the banner keeps its
// old message.
TEST(Banner, TakesATextFromAPostedEvent)
{
    Banner banner;
    banner.setMessage("旧");
    postBannerText(&banner, QStringLiteral("新的提示"), false);
    // Posted events take effect only after the event loop delivers them.
    QCoreApplication::processEvents();
    EXPECT_EQ(banner.message(), "旧");
    postBannerText(&banner, QStringLiteral("新的提示"), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(banner.message(), "新的提示");
}

// Covers the four ways of closing the box: the two buttons give Yes and No, and both the close box
// and Esc give Cancel.
TEST(MessageBoxes, YesNoResultsForEachWayOfClosing)
{
    struct Case {
        const char* name;
        std::function<void(YesNoBox*)> close;
        int expected;
    };
    const std::vector<Case> cases {
        { "yes", [](YesNoBox* box) { box->yesButton()->click(); }, ModalResult::Yes },
        { "no", [](YesNoBox* box) { box->noButton()->click(); }, ModalResult::No },
        { "close box", [](YesNoBox* box) { box->close(); }, ModalResult::Cancel },
        { "Esc", [](YesNoBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, ModalResult::Cancel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        ModalDriver driver([&](QWidget* modal) {
            auto* box = qobject_cast<YesNoBox*>(modal);
            // A failed ASSERT inside the lambda returns only from the lambda, not from the test.
            ASSERT_NE(box, nullptr);
            said = box->banner()->message();
            c.close(box);
        });
        // The callback also records the banner message, so the prompt passed in must be shown
        // unchanged.
        EXPECT_EQ(ShowYesNoBox(QStringLiteral("是否删除？")), c.expected);
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(said, "是否删除？");
    }
}

// On a 500 by 150 box, No sits 10 pixels from the right and bottom edges at (415, 115). Yes sits
// 10 pixels left of No at x = 330.
TEST(MessageBoxes, YesNoLayoutCentredOnTheScreen)
{
    QRect yes, no, frame, screen;
    QSize size;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<YesNoBox*>(modal);
        ASSERT_NE(box, nullptr);
        yes = box->yesButton()->geometry();
        no = box->noButton()->geometry();
        size = box->size();
        frame = box->frameGeometry();
        screen = box->screen()->geometry();
        box->noButton()->click();
    });
    EXPECT_EQ(ShowYesNoBoxWidth(QStringLiteral("继续吗？"), 500), ModalResult::No);
    EXPECT_EQ(size, QSize(500, 150));
    EXPECT_EQ(no, QRect(500 - 75 - 10, 150 - 25 - 10, 75, 25));
    EXPECT_EQ(yes, QRect(500 - 75 - 75 - 20, 150 - 25 - 10, 75, 25));
    // Centring uses integer halves of the screen and frame sizes, and measures the frame, not the
    // client area.
    EXPECT_EQ(frame.left(), screen.width() / 2 - frame.width() / 2);
    EXPECT_EQ(frame.top(), screen.height() / 2 - frame.height() / 2);
}

// The single Ok button is centred horizontally: 75 / 2 rounds down to 37, so it starts at
// kDefaultWidth / 2 - 37.
TEST(MessageBoxes, OkBoxCentresItsButtonAndClosesByEsc)
{
    QRect ok;
    QString said;
    ModalDriver pressOk([&](QWidget* modal) {
        auto* box = qobject_cast<OkBox*>(modal);
        ASSERT_NE(box, nullptr);
        ok = box->okButton()->geometry();
        said = box->banner()->message();
        box->okButton()->click();
    });
    ShowOkBox(QStringLiteral("对不起！删除文件时出错！"));
    // acted() confirms the callback actually ran, so the recorded geometry and message are real.
    EXPECT_TRUE(pressOk.acted());
    EXPECT_EQ(said, "对不起！删除文件时出错！");
    EXPECT_EQ(ok, QRect(FramedDialog::kDefaultWidth / 2 - 75 / 2, 150 - 25 - 10, 75, 25));

    int width = 0;
    ModalDriver esc([&](QWidget* modal) {
        width = modal->width();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    // The width argument sets the box width directly, and Esc alone must end the modal loop.
    ShowOkBoxWidth(QStringLiteral("完成"), 260);
    EXPECT_TRUE(esc.acted());
    EXPECT_FALSE(esc.timedOut());
    EXPECT_EQ(width, 260);
}

// The name is trimmed at both ends while the password is kept byte for byte. Enter in the name
// moves focus to the password, and Enter there accepts.
TEST(NamePrompt, TrimsTheNameButKeepsThePasswordAsTyped)
{
    bool focusIsPassword = false;
    QRect okGeometry, cancelGeometry, nameGeometry;
    ModalDriver driver([&](QWidget* modal) {
        auto* prompt = qobject_cast<LoginPrompt*>(modal);
        ASSERT_NE(prompt, nullptr);
        okGeometry = prompt->okButton()->geometry();
        cancelGeometry = prompt->cancelButton()->geometry();
        nameGeometry = prompt->nameEdit()->geometry();
        typeText(prompt->nameEdit(), QStringLiteral("  管理员 admin  "));
        QTest::keyClick(prompt->nameEdit(), Qt::Key_Return);
        focusIsPassword = prompt->focusWidget() == prompt->passwordEdit();
        typeText(prompt->passwordEdit(), QStringLiteral(" p@ss 密 "));
        // The password echoes one asterisk per character: " p@ss 密 " has 8 characters, the CJK one
        // included.
        EXPECT_EQ(prompt->passwordEdit()->displayText(), QString(8, QLatin1Char('*')));
        QTest::keyClick(prompt->passwordEdit(), Qt::Key_Return);
    });
    // Outputs are preset so the test can tell whether the prompt wrote them.
    QString name = "unchanged", password = "unchanged";
    ASSERT_TRUE(AskNameAndPassword(QStringLiteral("请输入用户名和密码！"), name, password));
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(name, QStringLiteral("管理员 admin"));
    EXPECT_EQ(password, QStringLiteral(" p@ss 密 "));
    // Button positions are written as offsets from 250 and 220. Ok is at (70, 185) and Cancel 90
    // pixels to its right at (160, 185).
    EXPECT_EQ(okGeometry, QRect(250 - 180, 220 - 35, 80, 22));
    EXPECT_EQ(cancelGeometry, QRect(250 - 90, 220 - 35, 80, 22));
    EXPECT_EQ(nameGeometry, QRect(80, 80, 120, 22));
    EXPECT_TRUE(focusIsPassword) << "Enter in the name moves to the password";
}

// Cancel, the close box and Esc must each return false and leave both outputs untouched, even
// though the fields were filled in.
TEST(NamePrompt, AnyOtherCloseLeavesTheOutputsAlone)
{
    const std::vector<std::function<void(LoginPrompt*)>> closes {
        [](LoginPrompt* prompt) { prompt->cancelButton()->click(); },
        [](LoginPrompt* prompt) { prompt->close(); },
        [](LoginPrompt* prompt) { QTest::keyClick(prompt->nameEdit(), Qt::Key_Escape); },
    };
    for (const auto& close : closes) {
        ModalDriver driver([&](QWidget* modal) {
            auto* prompt = qobject_cast<LoginPrompt*>(modal);
            ASSERT_NE(prompt, nullptr);
            prompt->nameEdit()->setText("user");
            prompt->passwordEdit()->setText("secret");
            close(prompt);
        });
        QString name = "keep", password = "keep";
        EXPECT_FALSE(AskNameAndPassword(QStringLiteral("登录"), name, password));
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(name, "keep");
        EXPECT_EQ(password, "keep");
    }
}

// Each tab must be kTabWidth wide, and only a left double-click on a tab emits tabDoubleClicked,
// carrying that tab's index.
TEST(TabSet, TabsAre80WideAndDoubleClickNamesTheTab)
{
    QWidget window;
    TabStrip tabs(&window);
    for (const char* title : { "首页", "新闻", "帮助" })
        tabs.addTab(QString::fromUtf8(title));
    tabs.resize(400, tabs.sizeHint().height());
    // The window is shown so the simulated mouse events reach a visible strip.
    window.show();
    for (int i = 0; i < tabs.count(); ++i)
        EXPECT_EQ(tabs.tabRect(i).width(), TabStrip::kTabWidth);

    QSignalSpy doubleClicks(&tabs, &TabStrip::tabDoubleClicked);
    QTest::mouseDClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    // x = 390 lies past the three tabs, so this double-click hits no tab and must not emit.
    QTest::mouseDClick(&tabs, Qt::LeftButton, {}, QPoint(390, tabs.height() / 2));
    QTest::mouseDClick(&tabs, Qt::RightButton, {}, tabs.tabRect(2).center());
    ASSERT_EQ(doubleClicks.size(), 1);
    // Of the three double-clicks, only the left click on tab 1 counts.
    EXPECT_EQ(doubleClicks.first().first().toInt(), 1);
}

// Pixels of the key colour are skipped. The picture is drawn at (1, 1), so its magenta (0, 0) and
// (1, 0) leave canvas (1, 1) and (2, 1) red, and its blue (1, 1) lands on canvas (2, 2).
TEST(Drawing, TransparentBitmapLetsTheKeyColourThrough)
{
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    picture.setPixelColor(1, 1, Qt::blue);
    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    {
        QPainter painter(&canvas);
        DrawTransparentBitmap(painter, 1, 1, QColor(255, 0, 255), QPixmap::fromImage(picture));
    }
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(2, 1), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::blue));
}

TEST(Drawing, TileBitmapCoversTheRectangleAndOneMoreTile)
{
    QImage tile(3, 3, QImage::Format_RGB32);
    tile.fill(Qt::green);
    QImage canvas(12, 12, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        // 7 / 3 + 1 = 3 columns and 4 / 3 + 1 = 2 rows from (1, 1), past the rectangle's edge.
        TileBitmap(painter, QPixmap::fromImage(tile), 1, 1, 8, 5);
        // A null pixmap must paint nothing, which the check at (0, 0) confirms.
        TileBitmap(painter, QPixmap(), 0, 0, 12, 12);
    }
    // The rectangle covers x 1 to 8 and y 1 to 5, but the three columns and two rows of 3-pixel
    // tiles reach x 9 and y 6; (10, 6) and (9, 7) lie beyond the last tile.
    EXPECT_EQ(canvas.pixelColor(9, 6), QColor(Qt::green));
    EXPECT_EQ(canvas.pixelColor(10, 6), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(9, 7), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));
}
