#include "update_plan.h"

#include "platform/dir_listing.h"
#include "util/native_name.h"

#include <QEventLoop>
#include <QMutex>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <sys/stat.h>

QString planFolder(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool lookUpItem(const QString& path, CopyItem& item)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString name = trimmed.mid(slash + 1);
    if (name.isEmpty())
        return false;
    struct stat st;
    const QByteArray bytes = nameToBytes(trimmed);
    if (::lstat(bytes.constData(), &st) != 0)
        return false;
    const EntryKind kind = entryKindOf(st.st_mode);
    item = {};
    item.Name = name;
    item.Size = kind == EntryKind::Folder ? 0 : st.st_size;
    item.Attr = attributeWord(nameToBytes(name).constData(), st.st_mode);
    item.Time = fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    item.State = (item.Attr & FileAttribute::Folder) ? CopyState::Descend : CopyState::CopyFile;
    if (kind == EntryKind::Special)
        item.SpecialType = static_cast<quint16>(st.st_mode & S_IFMT);
    return true;
}

bool addUpdateToPlan(CopyPlan& plan, quint8 direction, const QString& sourceFolder, const QStringList& selectedPaths,
    const QString& targetFolder, int compareFlags, ScanObserver* scan)
{
    CopyFolderPair entry;
    entry.Direction = direction;
    entry.SourceDir = planFolder(sourceFolder);
    entry.DestDir = planFolder(targetFolder);

    CopyItemList sourceItems;
    for (const QString& path : selectedPaths) {
        if (!path.startsWith(entry.SourceDir) || path.indexOf(QLatin1Char('/'), entry.SourceDir.size()) >= 0)
            continue; // not an item of the source folder itself
        CopyItem item;
        if (lookUpItem(path, item))
            sourceItems.push_back(std::move(item));
    }
    CopyItemList targetItems;
    int error = 0;
    if (!listDestinationItems(entry.DestDir, targetItems, &error))
        setListFailure(entry, entry.DestDir, error); // never taken for empty: nothing is copied into it
    for (CopyItem& item : targetItems)
        item.Matched = 0;

    // A target inside the selected folder is left out of the folders listed below it, so an update never
    // copies its target into itself, however often it runs.
    CopyTaskContext leaveOutTarget;
    struct stat st;
    if (::stat(nameToBytes(entry.DestDir).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        leaveOutTarget.leaveOutDevice = st.st_dev;
        leaveOutTarget.leaveOutInode = st.st_ino;
    }
    leaveOutTarget.scan = scan;
    CompareFolderItems(plan, std::move(entry), sourceItems, &leaveOutTarget, compareFlags, targetItems);
    FreeItemList(sourceItems);
    FreeItemList(targetItems);
    return !(scan && scan->stopRequested());
}

namespace {

// What the listing has got to, for the progress dialog, and the user's cancel.
class PlanProgress : public ScanObserver {
public:
    bool stopRequested() const override { return m_cancelled; }
    // A listing thread.
    void folderStarted(const QString& sourceDir) override
    {
        ++m_folders;
        QMutexLocker lock(&m_mutex);
        m_current = sourceDir;
    }

    void cancel() { m_cancelled = true; }
    int folders() const { return m_folders; }
    QString current() const
    {
        QMutexLocker lock(&m_mutex);
        return m_current;
    }

private:
    std::atomic<bool> m_cancelled { false };
    std::atomic<int> m_folders { 0 };
    mutable QMutex m_mutex;
    QString m_current; // under m_mutex
};

QString progressText(int folders, const QString& folder)
{
    return QStringLiteral("正在比较目录（已列出 %1 个）：\n").arg(folders) + displayName(folder);
}

} // namespace

bool buildUpdatePlan(QWidget* parent, const std::vector<UpdateRequest>& requests, CopyPlan& plan)
{
    PlanProgress progress;
    CopyPlan built;
    bool complete = true;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (const UpdateRequest& r : requests) {
            complete = addUpdateToPlan(
                built, r.direction, r.sourceFolder, r.selectedPaths, r.targetFolder, r.compareFlags, &progress);
            if (!complete)
                break;
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    std::unique_ptr<QProgressDialog> dialog;
    QMetaObject::Connection cancelButton;
    QTimer refresh;
    if (parent) {
        const QString first = requests.empty() ? QString() : planFolder(requests.front().sourceFolder);
        dialog = std::make_unique<QProgressDialog>(parent);
        dialog->setWindowTitle(QStringLiteral("自动更新"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setCancelButtonText(QStringLiteral("取消"));
        dialog->setRange(0, 0); // how many folders there are is known only at the end
        dialog->setMinimumDuration(500);
        dialog->setMinimumWidth(360);
        dialog->setLabelText(progressText(0, first));
        cancelButton = QObject::connect(dialog.get(), &QProgressDialog::canceled, [&progress] { progress.cancel(); });
        // Followed at most ten times a second.
        refresh.setInterval(100);
        QObject::connect(&refresh, &QTimer::timeout, dialog.get(), [&progress, &dialog, first] {
            const QString current = progress.current();
            dialog->setLabelText(progressText(progress.folders(), current.isEmpty() ? first : current));
        });
        dialog->setValue(0); // shows the dialog once the listing has taken longer than the minimum
        refresh.start();
    }
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    if (!worker->isFinished())
        progress.cancel(); // the loop was ended from outside (the program quits): no plan is wanted
    worker->wait();
    refresh.stop();
    const bool cancelled = !complete || progress.stopRequested();
    if (dialog) {
        QObject::disconnect(cancelButton); // closing a progress dialog says "canceled", which is no cancel here
        dialog->close();
    }
    if (cancelled)
        return false;
    plan.insert(plan.end(), std::make_move_iterator(built.begin()), std::make_move_iterator(built.end()));
    return true;
}
