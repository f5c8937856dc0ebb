#include "filemanager/panes/folder_combo.h"

#include "filemanager/panes/mount_list.h"
#include "ui/desktop.h"
#include "util/native_name.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>
#include <sys/vfs.h>
#include <thread>

namespace {
constexpr int kVolumeRole = Qt::UserRole + 1;

bool volumeAnswers(const QString& path)
{
    struct statfs about { };
    return ::statfs(nameToBytes(path).constData(), &about) == 0;
}
struct VolumeAnswer {
    std::mutex mutex;
    bool done = false;
    bool ok = false;
};

// Starts check on path on a thread of its own, unless a check of path is still running (a volume that
// hangs holds one thread, however often it is chosen): then its answer is awaited again.
std::shared_ptr<VolumeAnswer> askVolume(const QString& path, const FolderCombo::VolumeCheck& check)
{
    struct Running {
        std::mutex mutex;
        std::map<QString, std::weak_ptr<VolumeAnswer>> byPath;
    };
    static auto* running = new Running; // never freed: a hung check may end after the program's statics
    std::lock_guard lock(running->mutex);
    if (const std::shared_ptr<VolumeAnswer> answer = running->byPath[path].lock())
        return answer;
    const auto answer = std::make_shared<VolumeAnswer>();
    running->byPath[path] = answer;
    std::thread([answer, check, path] {
        const bool ok = check(path);
        {
            std::lock_guard lock(answer->mutex);
            answer->done = true;
            answer->ok = ok;
        }
        std::lock_guard lock(running->mutex);
        if (running->byPath[path].lock() == answer)
            running->byPath.erase(path);
    }).detach();
    return answer;
}
} // namespace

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
        if (path.isEmpty())
            return;
        if (itemData(index, kVolumeRole).toBool())
            openVolume(itemText(index), path);
        else
            emit pathEntered(itemText(index), path);
    });
    m_volumeCheck = volumeAnswers;
    setMountList(MountList::instance());
}

void FolderCombo::setMountList(MountList* list)
{
    if (m_mounts)
        disconnect(m_mounts, nullptr, this, nullptr);
    m_mounts = list;
    if (m_mounts)
        connect(m_mounts, &MountList::changed, this, &FolderCombo::mountsChanged);
    mountsChanged();
}

void FolderCombo::setVolumeCheck(VolumeCheck check, std::chrono::milliseconds timeout)
{
    m_volumeCheck = std::move(check);
    m_volumeTimeout = timeout;
}

void FolderCombo::mountsChanged()
{
    // An open drop-down is not rebuilt under the mouse; it gets the new volumes when it opens next.
    if (view()->isVisible()) {
        m_staleMounts = true;
        return;
    }
    const QString text = currentText();
    const QSignalBlocker quiet(this);
    rebuild();
    setEditText(text);
}

void FolderCombo::showPopup()
{
    if (m_staleMounts) {
        m_staleMounts = false;
        mountsChanged();
    }
    QComboBox::showPopup();
}

void FolderCombo::addPlace(const QString& path, bool volume)
{
    if (path.isEmpty() || findData(path) >= 0)
        return;
    static const QIcon icon
        = QIcon::fromTheme(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    addItem(icon, displayName(path), path);
    if (volume)
        setItemData(count() - 1, true, kVolumeRole);
}

void FolderCombo::openVolume(const QString& text, const QString& path)
{
    // Only the volume the user chose is asked, on a thread of its own: a network mount that stopped
    // answering may hold that thread for good, so it is left to end by itself and the answer is awaited
    // here with a time limit.
    const std::shared_ptr<VolumeAnswer> answer = askVolume(path, m_volumeCheck);

    delete m_volumeWait; // a volume chosen before is no longer wanted
    auto* wait = new QTimer(this);
    m_volumeWait = wait;
    wait->setInterval(10);
    const QDeadlineTimer deadline(m_volumeTimeout);
    connect(wait, &QTimer::timeout, this, [this, wait, answer, deadline, text, path] {
        bool done = false;
        bool ok = false;
        {
            std::lock_guard lock(answer->mutex);
            done = answer->done;
            ok = answer->ok;
        }
        if (!done && !deadline.hasExpired())
            return;
        wait->deleteLater();
        emit pathEntered(text, ok ? path : QString());
    });
    wait->start();
}

void FolderCombo::setFolder(const QString& folder)
{
    m_folder = folder;
    const QSignalBlocker quiet(this);
    rebuild();
    restoreText();
}

void FolderCombo::rebuild()
{
    clear();
    addPlace(SpecialFolderPath(this, SpecialFolder::Desktop));
    addPlace(QDir::homePath());
    QStringList chain;
    for (QString at = m_folder; !at.isEmpty();) {
        chain.prepend(at);
        if (at == QLatin1String("/"))
            break;
        const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
        at = slash <= 0 ? QStringLiteral("/") : at.left(slash);
    }
    for (const QString& ancestor : std::as_const(chain))
        addPlace(ancestor);
    if (m_mounts) {
        for (const QString& volume : m_mounts->volumes())
            addPlace(volume, true);
    }
    setCurrentIndex(findData(m_folder));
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
