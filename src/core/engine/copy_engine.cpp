#include "engine/copy_engine.h"

#include "platform/copy_workers.h"
#include "platform/dir_listing.h"
#include "platform/file_ops.h"
#include "storage/task_file.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <ctime>
#include <latch>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kFileTimeTicksPerDay = 864'000'000'000.0;

// Age in days with fractions, now minus the file's time; negative for files dated in the future.
double ageInDays(FileTime now, FileTime time)
{
    return static_cast<double>(static_cast<qint64>(now - time)) / kFileTimeTicksPerDay;
}

bool nameLess(const DQFCopyItemsData& a, const DQFCopyItemsData& b)
{
    const int folded = a.Name.compare(b.Name, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.Name < b.Name;
}

// The State a listed file gets, or -1 when the task's filters leave it out.
int fileState(const CopyTaskContext* task, const DirEntry& entry)
{
    if (!task)
        return CopyState::CopyFile;
    double age = 0;
    const bool needAge = (task->FilterFlags & DQFBackupData::FilterOlderThan) || task->DeleteMode == 1;
    if (needAge)
        age = ageInDays(task->now, entry.modified);
    if ((task->FilterFlags & DQFBackupData::FilterOlderThan)
        && static_cast<double>(static_cast<quint16>(task->OlderThanDays)) > age)
        return -1;
    if ((task->FilterFlags & DQFBackupData::FilterNames) && !task->nameFilter.matches(entry.name))
        return -1;
    switch (task->DeleteMode) {
    case 1:
        return static_cast<double>(task->DeleteDays) >= age ? CopyState::CopyFile : CopyState::CopyThenDelete;
    case 2:
        return CopyState::CopyThenDelete;
    default:
        return CopyState::CopyFile;
    }
}

int folderState(const CopyTaskContext* task)
{
    if (task && (task->FilterFlags & (DQFBackupData::FilterOlderThan | DQFBackupData::FilterNames)))
        return CopyState::FilteredFolder;
    if (task && (task->FilterFlags & DQFBackupData::FilterCopyAll))
        return CopyState::CopyFolder;
    return CopyState::Descend;
}

// Whether a chosen compare test says the two files differ; tests in the order newer, size, attributes.
// A file and a folder of the same name always differ: a folder is never the copy of a file.
bool differs(const DQFCopyItemsData& source, const DQFCopyItemsData& dest, int compareFlags)
{
    if ((source.Attr ^ dest.Attr) & FileAttribute::Folder)
        return true;
    if ((compareFlags & CompareFlag::Newer) && CompareFileTimes(source.Time, dest.Time) < 0)
        return true;
    if ((compareFlags & CompareFlag::SizeDiffers) && source.Size != dest.Size)
        return true;
    if ((compareFlags & CompareFlag::AttributesDiffer) && source.Attr != dest.Attr)
        return true;
    return false;
}

// Destination items by lower-cased name. Each name leads a chain of the items with that name in list
// order; a lookup gives the first of them not yet Matched, which is what a search of the whole list in
// order gives. Heads that became Matched are skipped for good, so all lookups together stay linear.
// An open-addressing table of small slots keeps the probes in few cache lines.
class DestIndex {
public:
    explicit DestIndex(DQFCopyItemList& items)
        : m_items(items)
        , m_lowered(items.size())
        , m_next(items.size(), -1)
    {
        std::size_t slotCount = 16;
        while (slotCount < items.size() * 2)
            slotCount *= 2;
        m_slots.assign(slotCount, Slot {});
        m_mask = slotCount - 1;
        for (std::size_t i = items.size(); i-- > 0;) {
            m_lowered[i] = items[i].Name.toLower();
            Slot& slot = probe(m_lowered[i], static_cast<int>(i));
            m_next[i] = slot.head; // -1 for a new name
            slot.head = static_cast<int>(i);
        }
    }

    DQFCopyItemsData* find(const QString& name)
    {
        Slot* slot = lookup(name.toLower());
        if (!slot)
            return nullptr;
        int i = slot->head;
        while (i >= 0 && m_items[static_cast<std::size_t>(i)].Matched)
            i = m_next[static_cast<std::size_t>(i)];
        slot->head = i; // heads that became Matched never pair again
        return i >= 0 ? &m_items[static_cast<std::size_t>(i)] : nullptr;
    }

private:
    struct Slot {
        quint32 hash = 0;
        int key = -1; // an item of this name, for comparing names; -1: slot unused
        int head = -1; // first item of the chain not known to be Matched; -1: none left
    };

    // The slot of the name, made for item when it is not in the table yet.
    Slot& probe(const QString& lowered, int item)
    {
        const auto hash = static_cast<quint32>(qHash(lowered));
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.key < 0) {
                slot.hash = hash;
                slot.key = item;
                return slot;
            }
            if (slot.hash == hash && m_lowered[static_cast<std::size_t>(slot.key)] == lowered)
                return slot;
        }
    }

    Slot* lookup(const QString& lowered)
    {
        const auto hash = static_cast<quint32>(qHash(lowered));
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.key < 0)
                return nullptr;
            if (slot.hash == hash && m_lowered[static_cast<std::size_t>(slot.key)] == lowered)
                return &slot;
        }
    }

    DQFCopyItemList& m_items;
    std::vector<QString> m_lowered;
    std::vector<int> m_next;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

// The two listings of one folder pair, made ahead on the copy workers.
struct PendingPair {
    DQFCopyItemList source;
    DQFCopyItemList dest;
    std::latch listed { 2 };
};

} // namespace

// Scans the subfolders in order, as ScanFolderPair would one after the other, while the listings of
// the next few pairs are made on the other cores. The plan comes out the same; at most kAhead pairs
// of lists wait in memory per level.
static void descendInto(
    DQFCopyPlan& plan, std::vector<DQFCopyDirData>& subfolders, int compareFlags, const CopyTaskContext* task)
{
    if (subfolders.empty())
        return;
    if (subfolders.size() == 1 || CopyBatch::poolThreads() == 0) {
        for (DQFCopyDirData& sub : subfolders)
            ScanFolderPair(plan, std::move(sub), compareFlags, task);
        return;
    }
    constexpr std::size_t kAhead = 4;
    std::vector<std::unique_ptr<PendingPair>> pending(subfolders.size());
    CopyBatch batch(static_cast<int>(2 * kAhead)); // after pending: waits for its jobs before they go
    auto start = [&](std::size_t i) {
        pending[i] = std::make_unique<PendingPair>();
        PendingPair* p = pending[i].get();
        const QString sourceDir = subfolders[i].SourceDir;
        const QString destDir = subfolders[i].DestDir;
        batch.add([p, sourceDir, task] {
            listFolderItems(sourceDir, task, p->source);
            p->listed.count_down();
        });
        batch.add([p, destDir] {
            listFolderItems(destDir, nullptr, p->dest);
            p->listed.count_down();
        });
    };
    for (std::size_t i = 0; i < std::min(kAhead, subfolders.size()); ++i)
        start(i);
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
        if (i + kAhead < subfolders.size())
            start(i + kAhead);
        PendingPair& p = *pending[i];
        while (!p.listed.try_wait()) {
            if (!batch.runOneQueued()) {
                p.listed.wait(); // the rest is running on another thread
                break;
            }
        }
        CompareFolderItems(plan, std::move(subfolders[i]), p.source, task, compareFlags, p.dest);
        pending[i].reset();
    }
}

namespace {

bool isEnterableFolder(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

} // namespace

CopyTaskContext CopyTaskContext::fromTask(const DQFBackupData& task, FileTime now)
{
    CopyTaskContext context;
    context.FilterFlags = task.FilterFlags;
    context.OlderThanDays = task.OlderThanDays;
    context.NameFilter = task.NameFilter;
    context.DeleteMode = task.DeleteMode;
    context.DeleteDays = task.DeleteDays;
    context.now = now;
    context.nameFilter = PatternList(task.NameFilter);
    return context;
}

CopyTaskContext CopyTaskContext::fromTask(const DQFBackupData& task)
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return fromTask(task, fileTimeFromUnix(ts.tv_sec, ts.tv_nsec));
}

bool listFolderItems(const QString& folder, const CopyTaskContext* task, DQFCopyItemList& out)
{
    out.clear();
    const int folders = folderState(task);
    const bool ok = listDirectory(folder, [&](DirEntry& entry) {
        int state = folders;
        if (entry.kind != EntryKind::Folder) {
            state = fileState(task, entry);
            if (state < 0)
                return;
        }
        DQFCopyItemsData item;
        item.Name = std::move(entry.name);
        item.Size = entry.size;
        item.Attr = entry.attributes;
        item.Time = entry.modified;
        item.State = static_cast<quint8>(state);
        out.push_back(std::move(item));
    });
    std::sort(out.begin(), out.end(), nameLess);
    return ok;
}

void ScanFolderPair(DQFCopyPlan& plan, DQFCopyDirData entry, int compareFlags, const CopyTaskContext* task)
{
    DQFCopyItemList sourceItems;
    DQFCopyItemList destItems;
    listFolderItems(entry.SourceDir, task, sourceItems);
    listFolderItems(entry.DestDir, nullptr, destItems);
    CompareFolderItems(plan, std::move(entry), sourceItems, task, compareFlags, destItems);
}

bool CompareFolderItems(DQFCopyPlan& plan, DQFCopyDirData entry, DQFCopyItemList& sourceItems,
    const CopyTaskContext* task, int compareFlags, DQFCopyItemList& destItems)
{
    DestIndex index(destItems);
    for (DQFCopyItemsData& source : sourceItems) {
        if (DQFCopyItemsData* dest = index.find(source.Name)) {
            if (dest->Name != source.Name)
                source.DestName = dest->Name;
            const quint8 state = source.State;
            bool putIn = false;
            bool different = false;
            if (state == CopyState::CopyThenDelete || state == CopyState::CopyFolder) {
                putIn = true;
                different = compareFlags == 0 || differs(source, *dest, compareFlags);
            } else if (state == CopyState::CopyFile) {
                different = compareFlags == 0 || differs(source, *dest, compareFlags);
                putIn = different;
            }
            if (!putIn)
                continue;
            DQFCopyItemsData copy = source;
            if (state == CopyState::CopyThenDelete)
                copy.State = different ? CopyState::CopyThenDelete : CopyState::DeleteOnly;
            entry.Items.push_back(std::move(copy));
            dest->Matched = 1;
        } else if (source.State != CopyState::FilteredFolder) {
            DQFCopyItemsData copy = source;
            if (source.State == CopyState::Descend) {
                copy.State = CopyState::CopyFolder;
                source.State = CopyState::CopyFolder; // copied whole, so not descended into
            }
            entry.Items.push_back(std::move(copy));
        }
    }

    const quint8 direction = entry.Direction;
    const QString sourceDir = entry.SourceDir;
    const QString destDir = entry.DestDir;
    const bool added = !entry.Items.empty();
    if (added)
        plan.push_back(std::move(entry));

    std::vector<DQFCopyDirData> subfolders;
    for (const DQFCopyItemsData& source : sourceItems) {
        if (source.State != CopyState::Descend && source.State != CopyState::FilteredFolder)
            continue;
        DQFCopyDirData sub;
        sub.Direction = direction;
        sub.SourceDir = sourceDir + source.Name + QLatin1Char('/');
        sub.DestDir = destDir + (source.DestName.isEmpty() ? source.Name : source.DestName) + QLatin1Char('/');
        subfolders.push_back(std::move(sub));
    }
    descendInto(plan, subfolders, compareFlags, task);
    return added;
}

namespace {

// The copy of one plan entry: its names, and the result once done.
struct EntryCopy {
    DQFCopyDirData* entry = nullptr;
    QStringList names;
    QStringList targets; // names in the destination; used when renamed
    bool renamed = false;
    std::vector<std::size_t> itemOfName;
    bool destUnmade = false; // the destination folder did not exist and could not be made
    int destErrno = 0;
    FileOpResult op;
    std::latch done { 1 };
};

// Makes the destination folder (one level) when it is missing; the file operation makes the rest.
void makeDestFolder(EntryCopy& c)
{
    const QByteArray destNative = QFile::encodeName(c.entry->DestDir);
    struct stat st;
    if (!c.entry->DestDir.isEmpty() && ::stat(destNative.constData(), &st) != 0
        && ::mkdir(destNative.constData(), 0777) != 0) {
        c.destUnmade = true;
        c.destErrno = errno;
    }
}

void runEntryCopy(EntryCopy& c, quint32 shellFlags)
{
    c.op = runFileOp(
        FileOp::Copy, c.entry->SourceDir, c.names, c.entry->DestDir, shellFlags, c.renamed ? &c.targets : nullptr);
}

} // namespace

CopyPlanResult CopyPlan(
    ProgressSink* sink, qint32 taskId, DQFCopyPlan& plan, quint32 shellFlags, bool stopWhenDestCannotBeMade)
{
    CopyPlanResult result;
    std::vector<std::unique_ptr<EntryCopy>> copies;
    for (DQFCopyDirData& entry : plan) {
        if (!isEnterableFolder(entry.SourceDir)) {
            for (DQFCopyItemsData& item : entry.Items)
                item.CopyFailed = true; // nothing of it was copied
            continue;
        }
        auto c = std::make_unique<EntryCopy>();
        c->entry = &entry;
        for (std::size_t i = 0; i < entry.Items.size(); ++i) {
            const DQFCopyItemsData& item = entry.Items[i];
            if (item.State == CopyState::Skip || item.State == CopyState::DeleteOnly)
                continue;
            c->names.append(item.Name);
            c->targets.append(item.DestName.isEmpty() ? item.Name : item.DestName);
            c->renamed = c->renamed || !item.DestName.isEmpty();
            c->itemOfName.push_back(i);
        }
        if (!c->names.isEmpty())
            copies.push_back(std::move(c));
    }

    // The copies of the next entries run on the copy workers while this thread reports the finished ones,
    // so small folders do not wait for each other; the events still come in plan order. The file
    // manager's run, which stops at a destination that cannot be made, goes one entry at a time.
    const std::size_t ahead = stopWhenDestCannotBeMade || CopyBatch::poolThreads() == 0 ? 0 : 2;
    CopyBatch batch(static_cast<int>(ahead) + 1);
    auto start = [&](std::size_t k) {
        EntryCopy* c = copies[k].get();
        makeDestFolder(*c);
        batch.add([c, shellFlags] {
            runEntryCopy(*c, shellFlags);
            c->done.count_down();
        });
    };
    for (std::size_t k = 0; k < copies.size() && k < ahead; ++k)
        start(k);
    for (std::size_t k = 0; k < copies.size(); ++k) {
        EntryCopy& c = *copies[k];
        DQFCopyDirData& entry = *c.entry;
        if (k + ahead < copies.size() && ahead > 0)
            start(k + ahead);
        if (ahead == 0) {
            makeDestFolder(c);
            if (c.destUnmade && stopWhenDestCannotBeMade) {
                result.stopped = true;
                result.errors.append(
                    entry.DestDir + QStringLiteral(": cannot create folder: ") + qt_error_string(c.destErrno));
                for (DQFCopyItemsData& item : entry.Items)
                    item.CopyFailed = true;
                for (std::size_t rest = k + 1; rest < copies.size(); ++rest) {
                    for (DQFCopyItemsData& item : copies[rest]->entry->Items)
                        item.CopyFailed = true;
                }
                break;
            }
            runEntryCopy(c, shellFlags);
        } else {
            while (!c.done.try_wait()) {
                if (!batch.runOneQueued()) {
                    c.done.wait();
                    break;
                }
            }
        }

        const FileOpResult& op = c.op;
        result.errors.append(op.errors);
        for (std::size_t n = 0; n < c.itemOfName.size(); ++n) {
            if (n >= op.failed.size() || op.failed[n])
                entry.Items[c.itemOfName[n]].CopyFailed = true;
        }
        if (op.ok) {
            ++result.copiedFolders;
            for (const QString& name : c.names)
                postText(sink, Channel::Backup, BackupCode::ItemCopied, name);
            postText(sink, Channel::Backup, BackupCode::FolderCopied, entry.DestDir);
        } else {
            ++result.failedFolders;
            postText(sink, Channel::Backup, BackupCode::FolderCopyFailed, entry.DestDir);
            postNumber(sink, Channel::Backup, BackupCode::CopyFailed, taskId);
        }
    }
    batch.wait();
    return result;
}

int DeletePlanSources(ProgressSink* sink, qint32 taskId, DQFCopyPlan& plan, quint32 shellFlags)
{
    int failedFolders = 0;
    for (DQFCopyDirData& entry : plan) {
        if (!isEnterableFolder(entry.SourceDir))
            continue;
        QStringList names;
        for (const DQFCopyItemsData& item : entry.Items) {
            if (item.State == CopyState::DeleteOnly || (item.State == CopyState::CopyThenDelete && !item.CopyFailed))
                names.append(item.Name);
        }
        if (names.isEmpty())
            continue;
        const FileOpResult op = runFileOp(FileOp::Delete, entry.SourceDir, names, QString(), shellFlags);
        if (op.ok) {
            for (const QString& name : names)
                postText(sink, Channel::Backup, BackupCode::FileDeleted, name);
            postText(sink, Channel::Backup, BackupCode::FolderDeleted, entry.SourceDir);
        } else {
            ++failedFolders;
            postText(sink, Channel::Backup, BackupCode::FolderDeleteFailed, entry.SourceDir);
            postNumber(sink, Channel::Backup, BackupCode::DeleteFailed, taskId);
        }
    }
    return failedFolders;
}

void FreeItemList(DQFCopyItemList& list)
{
    DQFCopyItemList().swap(list);
}

void FreePlan(DQFCopyPlan& plan)
{
    DQFCopyPlan().swap(plan);
}
