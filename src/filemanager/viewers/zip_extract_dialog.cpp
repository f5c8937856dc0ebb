/*
 * Builds the extract dialog: a path edit with a folder-browse button, two radio buttons for all
 * entries or the selection, and OK/Cancel result buttons, placed at fixed coordinates by layOut,
 * with the edit's caption painted rather than held in a label. AskExtractTarget fills the edit,
 * runs the dialog modally and reads back the edit and the first radio button only on OK.
 */
#include "zip_extract_dialog.h"

#include "ui/desktop.h"
#include "ui/dialog_font.h"
#include "ui/banner.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

ZipExtractDialog::ZipExtractDialog(QWidget* parent)
    : FramedDialog(parent)
    , m_path(new QLineEdit(this))
    , m_all(new QRadioButton(QStringLiteral("解开所有文件"), this))
    , m_selected(new QRadioButton(QStringLiteral("解开选择文件"), this))
    , m_browse(new QPushButton(QStringLiteral("&V 浏览..."), this))
    , m_ok(addResultButton(QStringLiteral("&O 好"), ModalResult::Ok))
    , m_cancel(addResultButton(QStringLiteral("&C 取消"), ModalResult::Cancel))
{
    setWindowTitle(QStringLiteral("解压缩"));
    setFont(dialogFont());
    banner()->setMessage(QStringLiteral("请选择要解压缩的路径和方式。"));
    m_all->setChecked(true);
    // Keeps the browse button from becoming the default button when it takes focus, so Enter does
    // not open the folder chooser.
    m_browse->setAutoDefault(false);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolder(this, m_path->text().trimmed());
        // An empty result, as from a cancelled chooser, leaves the typed path as it was.
        if (!folder.isEmpty())
            m_path->setText(folder);
    });
    setClientSize(400, 226);
    layOut();
}

void ZipExtractDialog::layOut()
{
    FramedDialog::layOut();
    if (!m_cancel) // called by the base before the controls exist
        return;
    m_path->setGeometry(100, 78, 200, 22);
    m_browse->setGeometry(310, 78, 70, 22);
    m_all->setGeometry(100, 104, 120, 20);
    m_selected->setGeometry(100, 128, 120, 20);
    // Both buttons are anchored to the bottom-right corner, 80 wide with 10 between them: for a
    // width w, OK spans w-180 to w-100 and Cancel spans w-90 to w-10.
    m_ok->setGeometry(width() - 180, height() - 35, 80, 22);
    m_cancel->setGeometry(width() - 90, height() - 35, 80, 22);
}

void ZipExtractDialog::paintEvent(QPaintEvent* event)
{
    FramedDialog::paintEvent(event);
    QPainter canvas(this);
    canvas.setFont(dialogFont());
    // The caption fills the 84-pixel strip left of the path edit, two pixels below the edit's top.
    canvas.drawText(QRect(16, 80, 84, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("解压缩路径："));
}

ExtractTarget AskExtractTarget(const QString& defaultPath, QWidget* parent)
{
    ZipExtractDialog dialog(parent);
    dialog.pathEdit()->setText(defaultPath);
    ExtractTarget target;
    if (dialog.exec() == ModalResult::Ok) {
        target.path = dialog.pathEdit()->text().trimmed();
        target.all = dialog.allButton()->isChecked();
    }
    return target;
}
