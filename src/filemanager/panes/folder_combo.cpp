#include "filemanager/panes/folder_combo.h"

#include "ui/desktop.h"
#include "util/native_name.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStorageInfo>
#include <QStyle>

FolderCombo::FolderCombo(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(15);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString path = itemData(index).toString();
        if (!path.isEmpty())
            emit pathEntered(itemText(index), path);
    });
}

QStringList mountedVolumePaths()
{
    QStringList paths;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        if (!volume.device().startsWith("/dev/") || volume.fileSystemType() == "squashfs")
            continue;
        if (!paths.contains(volume.rootPath()))
            paths.append(volume.rootPath());
    }
    return paths;
}

void FolderCombo::addPlace(const QString& path)
{
    if (path.isEmpty() || findData(path) >= 0)
        return;
    static const QIcon icon
        = QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    addItem(icon, displayName(path), path);
}

void FolderCombo::setFolder(const QString& folder)
{
    m_folder = folder;
    const QSignalBlocker quiet(this);
    clear();
    addPlace(SpecialFolderPath(this, SpecialFolder::Desktop));
    addPlace(QDir::homePath());
    QStringList chain;
    for (QString at = folder; !at.isEmpty();) {
        chain.prepend(at);
        if (at == QLatin1String("/"))
            break;
        const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
        at = slash <= 0 ? QStringLiteral("/") : at.left(slash);
    }
    for (const QString& ancestor : std::as_const(chain))
        addPlace(ancestor);
    for (const QString& volume : mountedVolumePaths())
        addPlace(volume);
    setCurrentIndex(findData(folder));
    restoreText();
}

void FolderCombo::restoreText()
{
    setEditText(displayName(m_folder));
}

QString FolderCombo::resolve(const QString& text) const
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return {};
    if (path == displayName(m_folder))
        return m_folder;
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = m_folder + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
}

void FolderCombo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString text = currentText();
        emit pathEntered(text, resolve(text));
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}
