#pragma once
// The web viewer's "属性" box: the current page's title, address and, for a local file, its size.
#include "ui/modal_dialog.h"

class QLabel;

class PagePropertiesDialog : public ModalDialog {
    Q_OBJECT
public:
    PagePropertiesDialog(const QString& title, const QString& address, QWidget* parent = nullptr);

    QString sizeText() const;

private:
    QLabel* m_size;
};

// "1,234 字节" for a local file's size, "未知" for an address that is not a readable local file.
QString pageSizeText(const QString& address);
