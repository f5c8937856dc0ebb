/*
 * Builds the Internet options dialog around a WebSettings value. Two line edits start from its
 * home page and contact address, two buttons rewrite the home page field, and the two clear
 * buttons only emit requests that the owner acts on at once. The banner sits flush at the top, and
 * the groups and the OK row go in an inset body layout below it. Nothing is handed back until the
 * caller reads settings(), so cancelling changes no setting, though any clearing already requested
 * stays done.
 */
#include "internet_options_dialog.h"

#include "ui/banner.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

InternetOptionsDialog::InternetOptionsDialog(
    const WebSettings& settings, const QString& currentAddress, QWidget* parent)
    : ModalDialog(parent)
    , m_homePage(new QLineEdit(settings.homePage, this))
    , m_contact(new QLineEdit(settings.contactAddress, this))
    , m_clearHistory(new QPushButton(QStringLiteral("清除历史记录(&H)"), this))
    , m_clearCache(new QPushButton(QStringLiteral("删除临时文件(&F)"), this))
{
    setWindowTitle(QStringLiteral("Internet选项"));
    auto* banner = new Banner(this);
    banner->setMessage(QStringLiteral("设置浏览器的主页，清除浏览历史记录和临时文件。"));
    banner->setFixedHeight(70);

    auto* home = new QGroupBox(QStringLiteral("主页"), this);
    auto* homeLayout = new QGridLayout(home);
    homeLayout->addWidget(new QLabel(QStringLiteral("地址:"), home), 0, 0);
    homeLayout->addWidget(m_homePage, 0, 1, 1, 2);
    auto* useCurrent = new QPushButton(QStringLiteral("使用当前页(&C)"), home);
    auto* useDefault = new QPushButton(QStringLiteral("使用默认页(&D)"), home);
    // With no current address the button could only blank the field, so it starts disabled.
    useCurrent->setEnabled(!currentAddress.isEmpty());
    // currentAddress is captured by value, so the button keeps working after the constructor's
    // argument is gone.
    connect(useCurrent, &QPushButton::clicked, this, [this, currentAddress] { m_homePage->setText(currentAddress); });
    // The default page comes from WebSettings::kStartPage, read as Latin-1.
    connect(useDefault, &QPushButton::clicked, this,
        [this] { m_homePage->setText(QString::fromLatin1(WebSettings::kStartPage)); });
    homeLayout->addWidget(useCurrent, 1, 1);
    homeLayout->addWidget(useDefault, 1, 2);
    homeLayout->addWidget(new QLabel(QStringLiteral("联系地址:"), home), 2, 0);
    homeLayout->addWidget(m_contact, 2, 1, 1, 2);

    auto* history = new QGroupBox(QStringLiteral("浏览历史记录"), this);
    auto* historyLayout = new QHBoxLayout(history);
    historyLayout->addWidget(m_clearHistory);
    historyLayout->addWidget(m_clearCache);
    // The clear buttons forward straight to the signals; the dialog clears nothing itself, and a
    // request made is not taken back by cancel.
    connect(m_clearHistory, &QPushButton::clicked, this, &InternetOptionsDialog::clearHistoryRequested);
    connect(m_clearCache, &QPushButton::clicked, this, &InternetOptionsDialog::clearCacheRequested);

    auto* buttons = new QDialogButtonBox(this);
    connect(buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), &QPushButton::clicked, this,
        &QDialog::accept);
    connect(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
        &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(banner);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 0);
    body->addWidget(home);
    body->addWidget(history);
    body->addWidget(buttons);
    layout->addLayout(body);
    // Only the width is fixed; the height follows the layout.
    setFixedWidth(440);
}

WebSettings InternetOptionsDialog::settings() const
{
    // Starts from a default-constructed WebSettings, so a field left blank or holding only spaces
    // keeps its default instead of becoming empty; filled fields are stored trimmed, e.g. "  a.org
    // " gives "a.org".
    WebSettings settings;
    if (!m_homePage->text().trimmed().isEmpty())
        settings.homePage = m_homePage->text().trimmed();
    if (!m_contact->text().trimmed().isEmpty())
        settings.contactAddress = m_contact->text().trimmed();
    return settings;
}
