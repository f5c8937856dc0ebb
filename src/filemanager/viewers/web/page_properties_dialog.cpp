/*
 * Shows a page's title, address and size as selectable, wrapping labels under a banner, with a
 * single OK button. The size is worked out once, when the dialog is built, by pageSizeText, and
 * sizeText() reads it back from its label.
 */
#include "page_properties_dialog.h"

#include "ui/banner.h"
#include "ui/file_urls.h"
#include "util/native_name.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <sys/stat.h>

// Only an address that maps to a local path of an existing regular file gets a size; an empty
// path, a failed stat, a folder or a device all give "未知".
QString pageSizeText(const QString& address)
{
    const QString path = localPathOfUrl(QUrl(address));
    struct stat st { };
    if (path.isEmpty() || ::stat(nameToBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("未知");
    // The English locale groups digits with commas whatever the user's locale, so 1234567 bytes
    // reads "1,234,567 字节".
    return QStringLiteral("%1 字节").arg(QLocale(QLocale::English).toString(qlonglong(st.st_size)));
}

PagePropertiesDialog::PagePropertiesDialog(const QString& title, const QString& address, QWidget* parent)
    : ModalDialog(parent)
{
    setWindowTitle(QStringLiteral("属性"));
    auto* banner = new Banner(this);
    banner->setMessage(QStringLiteral("当前网页的属性。"));
    banner->setFixedHeight(70);

    auto* form = new QFormLayout;
    auto makeLabel = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        return label;
    };
    form->addRow(QStringLiteral("标题:"), makeLabel(title));
    form->addRow(QStringLiteral("地址:"), makeLabel(address));
    // Kept as a member so sizeText() reports exactly what is shown.
    m_size = makeLabel(pageSizeText(address));
    form->addRow(QStringLiteral("大小:"), m_size);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(banner);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 0);
    body->addLayout(form);
    body->addWidget(buttons);
    layout->addLayout(body);
    setFixedWidth(420);
}

QString PagePropertiesDialog::sizeText() const
{
    return m_size->text();
}
