#include "update_plan.h"

#include "platform/dir_listing.h"
#include "util/native_name.h"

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

void addUpdateToPlan(CopyPlan& plan, quint8 direction, const QString& sourceFolder, const QStringList& selectedPaths,
    const QString& targetFolder, int compareFlags)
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
    CompareFolderItems(plan, std::move(entry), sourceItems, &leaveOutTarget, compareFlags, targetItems);
    FreeItemList(sourceItems);
    FreeItemList(targetItems);
}
