// The transfer-policy question: which answer each way of closing it gives.
#include "support/modal_driver.h"

#include "ui/transfer_policy_dialog.h"
#include "ui/banner.h"
#include "ui/button_bar.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(TransferPolicy, TheDialogAsItOpens)
{
    TransferPolicyDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "FTP文件传输");
    EXPECT_EQ(dialog.size(), QSize(243, 332));
    EXPECT_EQ(dialog.m_banner->geometry(), QRect(0, 0, 243, 80));
    // The button bar spans the full width along the bottom edge, so its top is 332 - 45 = 287.
    EXPECT_EQ(dialog.m_buttonBar->geometry(), QRect(0, 332 - 45, 243, 45));
    EXPECT_EQ(dialog.m_buttonBar->Mode(), ButtonBarMode::Ok);
    EXPECT_EQ(dialog.m_policyGroup->title(), "文件传输方式");
    QStringList items;
    // The comparison below depends on the order findChildren returns the radio buttons, which must
    // match the order of the three expected labels.
    for (const QRadioButton* item : dialog.m_policyGroup->findChildren<QRadioButton*>())
        items.append(item->text());
    EXPECT_EQ(items, QStringList({ "直接覆盖！", "已存在文件重命名。", "新传输文件重命名。" }));
    // Policy 0 is the first radio button, and applyToAll starts checked, so an untouched OK
    // answers { 0, true }.
    EXPECT_EQ(dialog.policy(), 0);
    EXPECT_TRUE(dialog.applyToAll());
    EXPECT_EQ(dialog.m_applyToAllCheck->text(), "此次传输均采用此方式。");
}

TEST(TransferPolicy, AnswersForEachWayOfClosing)
{
    // Each case drives the open dialog through its own steps and names the answer
    // AskTransferPolicy must return.
    struct Case {
        const char* name;
        std::function<void(TransferPolicyDialog*)> act;
        TransferPolicyAnswer expected;
    };
    auto ok = [](TransferPolicyDialog* d) { childWithText<QPushButton>(d->m_buttonBar, "确定")->click(); };
    const std::vector<Case> cases {
        { "OK untouched", ok, { 0, true } },
        { "OK after choosing",
            [&](TransferPolicyDialog* d) {
                QTest::mouseClick(childWithText<QRadioButton>(d, "新传输文件重命名。"), Qt::LeftButton);
                // Clicking the checkbox turns applyToAll from its initial true to false.
                QTest::mouseClick(d->m_applyToAllCheck, Qt::LeftButton);
                ok(d);
            },
            { 2, false } },
        { "OK renaming the existing file",
            [&](TransferPolicyDialog* d) {
                d->setPolicy(1);
                ok(d);
            },
            { 1, true } },
        { "close box after choosing",
            [](TransferPolicyDialog* d) {
                // Closing through the window ignores the chosen policy 2 and answers { 0, false },
                // unlike any OK path.
                d->setPolicy(2);
                d->close();
            },
            { 0, false } },
        // Esc is not an answer: it must not choose "overwrite" for the user.
        { "Esc, then OK",
            [&](TransferPolicyDialog* d) {
                d->setPolicy(2);
                QTest::keyClick(d, Qt::Key_Escape);
                // Escape is sent both to the dialog and to the focused checkbox; neither may close
                // it, so OK still returns policy 2 with applyToAll unchanged.
                QTest::keyClick(d->m_applyToAllCheck, Qt::Key_Escape);
                EXPECT_TRUE(d->isVisible());
                ok(d);
            },
            { 2, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString prompt;
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<TransferPolicyDialog*>(modal);
            // ASSERT_NE only leaves this callback, so a wrong modal type skips the act and leaves
            // the dialog open.
            ASSERT_NE(dialog, nullptr);
            prompt = dialog->m_banner->message();
            c.act(dialog);
        });
        const TransferPolicyAnswer answer
            = AskTransferPolicy(QStringLiteral("远程主机已存在文件【a.txt】，请选择传输方式！"));
        // The act itself must have closed the dialog; a timeout means the modal stayed open.
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(answer.policy, c.expected.policy);
        EXPECT_EQ(answer.applyToAll, c.expected.applyToAll);
        EXPECT_EQ(prompt, "远程主机已存在文件【a.txt】，请选择传输方式！");
    }
}
