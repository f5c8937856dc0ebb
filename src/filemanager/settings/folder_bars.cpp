#include "folder_bars.h"

#include "folder_list_dialog.h"
#include "quick_folders.h"
#include "stored_path.h"

#include "ui/desktop.h"
#include "util/native_name.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>

#include <sys/stat.h>

namespace {
const QString kHistoryPrompt = QStringLiteral("请选择历史目录");
const QString kQuickPrompt = QStringLiteral("请输入路径或选择快捷目录");

QIcon quickIcon()
{
    return QIcon::fromTheme(QStringLiteral("folder-favorites"), qApp->style()->standardIcon(QStyle::SP_DirLinkIcon));
}

QIcon historyIcon()
{
    return QIcon::fromTheme(QStringLiteral("folder-recent"), qApp->style()->standardIcon(QStyle::SP_DirIcon));
}

void addFolderItem(QComboBox* combo, const QString& folder, const QIcon& icon)
{
    combo->addItem(icon, printableName(folder), folder);
}

bool isExistingFolder(const QString& path)
{
    struct stat info { };
    return QDir::isAbsolutePath(path) && ::stat(nameToBytes(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isEnterKey(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

QString comboItemFolder(const QComboBox* combo, int index)
{
    const QVariant folder = combo->itemData(index);
    return folder.isValid() ? folder.toString() : combo->itemText(index);
}

FolderBars::FolderBars(QComboBox* quickCombo, QComboBox* historyCombo, QMenu* quickMenu, QMenu* historyMenu,
    const QString& dataFolder, QObject* parent)
    : QObject(parent)
    , m_quickCombo(quickCombo)
    , m_historyCombo(historyCombo)
    , m_quickMenu(quickMenu)
    , m_historyMenu(historyMenu)
    , m_dataFolder(dataFolder)
{
    setUpCombo(quickCombo);
    setUpCombo(historyCombo);
    quickCombo->lineEdit()->setPlaceholderText(kQuickPrompt);
}

void FolderBars::setUpCombo(QComboBox* combo)
{
    combo->setEditable(true);
    // Typed text is a place to go, never a new item.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(kVisibleItems);
    combo->lineEdit()->installEventFilter(this);
    connect(combo, &QComboBox::activated, this,
        [this, combo](int index) { emit barFolderChosen(comboItemFolder(combo, index)); });
}

QString FolderBars::quickFoldersFile() const
{
    return QDir(m_dataFolder).filePath(QString::fromLatin1(kQuickFoldersFileName));
}

QString FolderBars::historyFile() const
{
    return QDir(m_dataFolder).filePath(QString::fromLatin1(FolderHistory::kFileName));
}

void FolderBars::loadHistory()
{
    m_history.load(historyFile());
}

void FolderBars::fillAtStart()
{
    loadQuickFolders();
    fillHistoryBar();
    rebuildHistoryMenu();
    rebuildQuickMenu();
}

void FolderBars::loadQuickFolders()
{
    const std::optional<QStringList> folders = readQuickFolders(quickFoldersFile());
    if (!folders)
        return;
    m_quickCombo->clear();
    for (const QString& folder : *folders)
        addFolderItem(m_quickCombo, folder, quickIcon());
    // Adding the first item makes it current; the bar keeps showing its prompt until one is chosen.
    m_quickCombo->setCurrentIndex(-1);
}

void FolderBars::fillHistoryBar()
{
    m_historyCombo->clear();
    m_historyCombo->setEditText(kHistoryPrompt);
    for (const QString& folder : m_history.barPaths())
        addFolderItem(m_historyCombo, folder, historyIcon());
    // Adding the first item makes it current; the bar keeps showing its prompt.
    m_historyCombo->setCurrentIndex(-1);
    m_historyCombo->setEditText(kHistoryPrompt);
}

void FolderBars::rebuildHistoryMenu()
{
    rebuildMenu(m_historyMenu, m_historyCombo, QStringLiteral("ActHistory"), m_historyActions);
}

void FolderBars::rebuildQuickMenu()
{
    rebuildMenu(m_quickMenu, m_quickCombo, QStringLiteral("Short"), m_quickActions);
}

void FolderBars::rebuildMenu(QMenu* menu, QComboBox* combo, const QString& namePrefix, QList<QAction*>& actions)
{
    qDeleteAll(actions);
    actions.clear();
    for (int i = 0; i < combo->count(); ++i) {
        const QString folder = comboItemFolder(combo, i);
        auto* action = new QAction(pathMenuCaption(folder), menu);
        action->setObjectName(namePrefix + QString::number(i));
        connect(action, &QAction::triggered, this, [this, folder] { emit menuFolderChosen(folder); });
        menu->addAction(action);
        actions.append(action);
    }
}

void FolderBars::recordUse(const QString& folder)
{
    m_history.recordUse(folder);
}

bool FolderBars::saveHistory()
{
    return m_history.save(historyFile());
}

QStringList FolderBars::quickFolders() const
{
    QStringList folders;
    for (int i = 0; i < m_quickCombo->count(); ++i)
        folders.append(comboItemFolder(m_quickCombo, i));
    return folders;
}

bool FolderBars::addQuickFolder(const QString& folder)
{
    const QString shown = m_quickCombo->currentText();
    addFolderItem(m_quickCombo, folder, quickIcon());
    // The new item is not chosen: what the bar shows stays as it was.
    if (m_quickCombo->count() == 1) {
        m_quickCombo->setCurrentIndex(-1);
        m_quickCombo->setEditText(shown);
    }
    QString error;
    if (writeQuickFolders(quickFoldersFile(), quickFolders(), &error))
        return true;
    ShowErrorBox(QStringLiteral("无法保存快捷目录文件 %1：%2").arg(printableName(quickFoldersFile()), error));
    return false;
}

void FolderBars::manage(QWidget* parent)
{
    // The manager works on the files: what was used since they were last written goes there first, so the
    // reload that follows loses nothing.
    saveHistory();
    FolderListDialog dialog(m_dataFolder, parent);
    dialog.exec();
    reloadAll();
}

void FolderBars::reloadAll()
{
    loadQuickFolders();
    loadHistory();
    fillHistoryBar();
    rebuildHistoryMenu();
    rebuildQuickMenu();
}

bool FolderBars::eventFilter(QObject* watched, QEvent* event)
{
    const bool keyPress = event->type() == QEvent::KeyPress;
    if ((keyPress || event->type() == QEvent::KeyRelease) && isEnterKey(event)) {
        for (QComboBox* combo : { m_quickCombo.data(), m_historyCombo.data() }) {
            if (combo && watched == combo->lineEdit()) {
                // The combo itself would take Enter as choosing a matching item, stored folder or not; the
                // typed text counts only when it names a folder that exists, on the key's release.
                if (!keyPress)
                    enterTyped(combo);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void FolderBars::enterTyped(QComboBox* combo)
{
    const QString text = combo->currentText();
    // Text shown for an item stands for that item's own folder (a name that is not UTF-8 shows \xHH).
    const int index = combo->findText(text, Qt::MatchExactly);
    const QString folder = index >= 0 ? comboItemFolder(combo, index) : text;
    if (isExistingFolder(folder))
        emit barFolderChosen(folder);
}
