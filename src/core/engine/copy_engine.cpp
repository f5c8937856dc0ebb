#include "engine/copy_engine.h"

#include "engine/folder_walk.h"
#include "platform/copy_workers.h"
#include "platform/dir_listing.h"
#include "platform/file_ops.h"
#include "storage/task_file.h"
#include "util/native_name.h"

#include <QHash>
#include <QSet>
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

bool nameLess(const CopyItem& a, const CopyItem& b)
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
    const bool needAge = (task->FilterFlags & BackupTask::FilterOlderThan) || task->DeleteMode == 1;
    if (needAge)
        age = ageInDays(task->now, entry.modified);
    if ((task->FilterFlags & BackupTask::FilterOlderThan)
        && static_cast<double>(static_cast<quint16>(task->OlderThanDays)) > age)
        return -1;
    if ((task->FilterFlags & BackupTask::FilterNames) && !task->nameFilter.matches(entry.name))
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
    if (task && (task->FilterFlags & (BackupTask::FilterOlderThan | BackupTask::FilterNames)))
        return CopyState::FilteredFolder;
    if (task && (task->FilterFlags & BackupTask::FilterCopyAll))
        return CopyState::CopyFolder;
    return CopyState::Descend;
}

// Whether a chosen compare test says the two files differ; tests in the order newer, size, attributes.
// A file and a folder of the same name always differ: a folder is never the copy of a file.
bool differs(const CopyItem& source, const CopyItem& dest, int compareFlags)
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

// Pairs source names with destination items. A name pairs with the item of the same name (a hash of
// the exact names, so the common case costs one lookup). A source name without such an item pairs
// with the first item whose name differs only in letter case, when that item has no source of its own
// name either and no other source took it: on a file system that tells letter case apart, Makefile
// and makefile are two files and each goes to its own name.
class DestIndex {
public:
    DestIndex(CopyItemList& items, const CopyItemList& sources)
        : m_items(items)
        , m_sources(sources)
        , m_claimed(items.size(), false)
    {
        std::size_t slotCount = 16;
        while (slotCount < items.size() * 2)
            slotCount *= 2;
        m_slots.assign(slotCount, Slot {});
        m_mask = slotCount - 1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Slot& slot = probe(items[i].Name);
            if (slot.item < 0)
                slot.item = static_cast<int>(i); // the first of a (not expected) repeated name
        }
    }

    // The destination item for the source name, claimed for it; null when there is none.
    CopyItem* claim(const QString& name)
    {
        const Slot* slot = lookup(name);
        int i = slot ? slot->item : -1;
        if (i < 0)
            i = foldedPartner(name);
        if (i < 0 || m_claimed[static_cast<std::size_t>(i)])
            return nullptr;
        m_claimed[static_cast<std::size_t>(i)] = true;
        return &m_items[static_cast<std::size_t>(i)];
    }

private:
    struct Slot {
        quint32 hash = 0;
        int item = -1; // the destination item of this name; -1: none
        int key = -1; // index into m_keys; -1: slot unused
    };

    // The slot of the name, made empty when the name is not in the table (building only).
    Slot& probe(const QString& name)
    {
        const auto hash = static_cast<quint32>(qHash(name));
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.key < 0) {
                slot.hash = hash;
                slot.key = static_cast<int>(m_keys.size());
                m_keys.push_back(name);
                return slot;
            }
            if (slot.hash == hash && m_keys[static_cast<std::size_t>(slot.key)] == name)
                return slot;
        }
    }

    const Slot* lookup(const QString& name) const
    {
        const auto hash = static_cast<quint32>(qHash(name));
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.key < 0)
                return nullptr;
            if (slot.hash == hash && m_keys[static_cast<std::size_t>(slot.key)] == name)
                return &slot;
        }
    }

    // The first unclaimed destination item whose name equals name but for letter case and has no
    // source item of its own name; -1 when there is none. The tables behind it are made on first use.
    int foldedPartner(const QString& name)
    {
        if (!m_foldedReady) {
            m_foldedReady = true;
            for (const CopyItem& source : m_sources)
                m_sourceNames.insert(source.Name);
            for (std::size_t i = 0; i < m_items.size(); ++i) {
                if (!m_sourceNames.contains(m_items[i].Name))
                    m_folded[m_items[i].Name.toLower()].push_back(static_cast<int>(i));
            }
        }
        const auto it = m_folded.constFind(name.toLower());
        if (it == m_folded.cend())
            return -1;
        for (int i : *it) {
            if (!m_claimed[static_cast<std::size_t>(i)])
                return i;
        }
        return -1;
    }

    CopyItemList& m_items;
    const CopyItemList& m_sources;
    std::vector<bool> m_claimed;
    std::vector<Slot> m_slots;
    std::vector<QString> m_keys;
    std::size_t m_mask = 0;
    bool m_foldedReady = false;
    QSet<QString> m_sourceNames;
    QHash<QString, std::vector<int>> m_folded;
};

bool isEnterableFolder(const QString& folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return false;
    const QByteArray native = nameToBytes(folder);
    struct stat st;
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

} // namespace

CopyTaskContext CopyTaskContext::fromTask(const BackupTask& task, FileTime now)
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

CopyTaskContext CopyTaskContext::fromTask(const BackupTask& task)
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return fromTask(task, fileTimeFromUnix(ts.tv_sec, ts.tv_nsec));
}

bool listFolderItems(const QString& folder, const CopyTaskContext* task, CopyItemList& out, int* error)
{
    out.clear();
    const int folders = folderState(task);
    const bool leaveOut = task && task->leaveOutInode != 0;
    const bool ok = listDirectory(
        folder,
        [&](DirEntry& entry) {
            int state = folders;
            if (entry.kind == EntryKind::Folder) {
                if (leaveOut && entry.inode == task->leaveOutInode && entry.device == task->leaveOutDevice)
                    return;
            } else {
                state = fileState(task, entry);
                if (state < 0)
                    return;
            }
            CopyItem item;
            item.Name = std::move(entry.name);
            item.Size = entry.size;
            item.Attr = entry.attributes;
            item.Time = entry.modified;
            item.State = static_cast<quint8>(state);
            if (entry.kind == EntryKind::Special)
                item.SpecialType = entry.fileType;
            out.push_back(std::move(item));
        },
        error);
    std::sort(out.begin(), out.end(), nameLess);
    return ok;
}

bool listDestinationItems(const QString& folder, CopyItemList& out, int* error)
{
    int err = 0;
    if (listFolderItems(folder, nullptr, out, &err))
        return true;
    if (err == ENOENT) {
        // Missing only when nothing at all has the name: a link whose target is gone is not a folder to
        // fill, and the copy would go wherever the link leads.
        QByteArray path = nameToBytes(folder);
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 && errno == ENOENT)
            return true;
    }
    out.clear();
    if (error)
        *error = err;
    return false;
}

void setListFailure(CopyFolderPair& entry, const QString& folder, int err)
{
    entry.ListError = QStringLiteral("无法列出目录：") + qt_error_string(err);
    entry.ListErrorDir = folder;
}

void ScanFolderPair(CopyPlan& plan, CopyFolderPair entry, int compareFlags, const CopyTaskContext* task)
{
    CopyItemList sourceItems;
    CopyItemList destItems;
    int error = 0;
    if (!listFolderItems(entry.SourceDir, task, sourceItems, &error))
        setListFailure(entry, entry.SourceDir, error);
    else if (!listDestinationItems(entry.DestDir, destItems, &error))
        setListFailure(entry, entry.DestDir, error);
    CompareFolderItems(plan, std::move(entry), sourceItems, task, compareFlags, destItems);
}

void pairFolderLevel(CopyFolderPair& entry, CopyItemList& sourceItems, int compareFlags, CopyItemList& destItems,
    ItemProblems* notes, std::vector<CopyFolderPair>& subfolders)
{
    DestIndex index(destItems, sourceItems);
    for (CopyItem& source : sourceItems) {
        if (source.SpecialType != 0) {
            if (notes)
                notes->push_back({ entry.SourceDir + source.Name,
                    QString::fromUtf8(specialFileReason(static_cast<mode_t>(source.SpecialType))) });
            continue;
        }
        if (CopyItem* dest = index.claim(source.Name)) {
            if (dest->Name != source.Name)
                source.DestName = dest->Name;
            const quint8 state = source.State;
            const bool sourceIsFolder = source.Attr & FileAttribute::Folder;
            if (sourceIsFolder && !(dest->Attr & FileAttribute::Folder)
                && (state == CopyState::Descend || state == CopyState::FilteredFolder)) {
                // Never descended into: a link would lead out of the destination, a file cannot hold it.
                CopyItem copy = source;
                copy.Problem = (dest->Attr & FileAttribute::Archive) || dest->SpecialType != 0
                    ? QStringLiteral("目标中的同名项不是目录")
                    : QStringLiteral("目标中的同名项是符号链接，不跟随，已跳过");
                source.State = CopyState::Skip;
                entry.Items.push_back(std::move(copy));
                continue;
            }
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
            CopyItem copy = source;
            if (state == CopyState::CopyThenDelete)
                copy.State = different ? CopyState::CopyThenDelete : CopyState::DeleteOnly;
            entry.Items.push_back(std::move(copy));
            dest->Matched = 1;
        } else if (source.State != CopyState::FilteredFolder) {
            CopyItem copy = source;
            if (source.State == CopyState::Descend) {
                copy.State = CopyState::CopyFolder;
                source.State = CopyState::CopyFolder; // copied whole, so not descended into
            }
            entry.Items.push_back(std::move(copy));
        }
    }

    for (const CopyItem& source : sourceItems) {
        if (source.State != CopyState::Descend && source.State != CopyState::FilteredFolder)
            continue;
        CopyFolderPair sub;
        sub.Direction = entry.Direction;
        sub.SourceDir = entry.SourceDir + source.Name + QLatin1Char('/');
        sub.DestDir = entry.DestDir + (source.DestName.isEmpty() ? source.Name : source.DestName) + QLatin1Char('/');
        subfolders.push_back(std::move(sub));
    }
}

bool CompareFolderItems(CopyPlan& plan, CopyFolderPair entry, CopyItemList& sourceItems, const CopyTaskContext* task,
    int compareFlags, CopyItemList& destItems)
{
    if (!entry.ListError.isEmpty()) {
        // What is in the folder that could not be listed is unknown, so nothing goes into it or below it:
        // a file taken for missing would replace a newer one.
        plan.push_back(std::move(entry));
        return true;
    }
    std::vector<CopyFolderPair> subfolders;
    pairFolderLevel(entry, sourceItems, compareFlags, destItems, task ? task->notes : nullptr, subfolders);
    const bool added = !entry.Items.empty();
    if (added)
        plan.push_back(std::move(entry));
    walkFolderPairs(plan, std::move(subfolders), compareFlags, task);
    return added;
}

namespace {

// The copy of one plan entry: its names, and the result once done.
struct EntryCopy {
    CopyFolderPair* entry = nullptr;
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
    if (c.names.isEmpty())
        return;
    const QByteArray destNative = nameToBytes(c.entry->DestDir);
    struct stat st;
    if (!c.entry->DestDir.isEmpty() && ::lstat(destNative.constData(), &st) != 0
        && ::mkdir(destNative.constData(), 0777) != 0) {
        c.destUnmade = true;
        c.destErrno = errno;
    }
}

void runEntryCopy(EntryCopy& c, quint32 shellFlags, const CopyTaskContext* task)
{
    if (c.names.isEmpty()) {
        c.op.ok = true;
        return;
    }
    CopyOptions options;
    options.targetNames = c.renamed ? &c.targets : nullptr;
    if (task) {
        options.leaveOutDevice = task->leaveOutDevice;
        options.leaveOutInode = task->leaveOutInode;
        options.observer = task->observer;
        options.removeStale = task->removeStaleTemporaries;
    }
    c.op = runFileOp(FileOp::Copy, c.entry->SourceDir, c.names, c.entry->DestDir, shellFlags, options);
}

// Posts what one entry's copy did: notes of what was left out, then 4 … 7, or 9, the reasons and 11.
void reportEntry(ProgressSink* sink, qint32 taskId, const EntryCopy& c, bool ok)
{
    const CopyFolderPair& entry = *c.entry;
    for (const ItemProblem& skipped : c.op.skipped)
        postSkipNote(sink, Channel::Backup, skipped.item, skipped.reason);
    if (ok) {
        for (const QString& name : c.names)
            postText(sink, Channel::Backup, BackupCode::ItemCopied, printableName(name));
        postText(sink, Channel::Backup, BackupCode::FolderCopied, printableName(entry.DestDir));
        return;
    }
    postText(sink, Channel::Backup, BackupCode::FolderCopyFailed, printableName(entry.DestDir));
    if (!entry.ListError.isEmpty())
        postFailureReason(sink, Channel::Backup, entry.ListErrorDir.isEmpty() ? entry.SourceDir : entry.ListErrorDir,
            entry.ListError);
    for (const CopyItem& item : entry.Items) {
        if (!item.Problem.isEmpty())
            postFailureReason(sink, Channel::Backup,
                entry.DestDir + (item.DestName.isEmpty() ? item.Name : item.DestName), item.Problem);
    }
    if (c.destUnmade)
        postFailureReason(
            sink, Channel::Backup, entry.DestDir, QStringLiteral("无法创建目录：") + qt_error_string(c.destErrno));
    for (const ItemProblem& problem : c.op.problems)
        postFailureReason(sink, Channel::Backup, problem.item, problem.reason);
    postNumber(sink, Channel::Backup, BackupCode::CopyFailed, taskId);
}

} // namespace

CopyPlanResult RunCopyPlan(ProgressSink* sink, qint32 taskId, CopyPlan& plan, quint32 shellFlags,
    bool stopWhenDestCannotBeMade, const CopyTaskContext* task)
{
    CopyPlanResult result;
    std::vector<std::unique_ptr<EntryCopy>> copies;
    for (CopyFolderPair& entry : plan) {
        if (entry.ListError.isEmpty() && !isEnterableFolder(entry.SourceDir)) {
            for (CopyItem& item : entry.Items)
                item.CopyFailed = true; // nothing of it was copied
            continue;
        }
        auto c = std::make_unique<EntryCopy>();
        c->entry = &entry;
        bool failsAnyway = !entry.ListError.isEmpty();
        for (std::size_t i = 0; i < entry.Items.size(); ++i) {
            CopyItem& item = entry.Items[i];
            if (!item.Problem.isEmpty()) {
                item.CopyFailed = true;
                failsAnyway = true;
                continue;
            }
            if (item.State == CopyState::Skip || item.State == CopyState::DeleteOnly)
                continue;
            c->names.append(item.Name);
            c->targets.append(item.DestName.isEmpty() ? item.Name : item.DestName);
            c->renamed = c->renamed || !item.DestName.isEmpty();
            c->itemOfName.push_back(i);
        }
        if (!c->names.isEmpty() || failsAnyway)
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
        batch.add([c, shellFlags, task] {
            runEntryCopy(*c, shellFlags, task);
            c->done.count_down();
        });
    };
    for (std::size_t k = 0; k < copies.size() && k < ahead; ++k)
        start(k);
    for (std::size_t k = 0; k < copies.size(); ++k) {
        EntryCopy& c = *copies[k];
        CopyFolderPair& entry = *c.entry;
        // Told to stop: no further folder is started or reported (those already started stop between
        // files), and none of their items counts as copied, so no source file of them is deleted.
        if (task && task->observer && task->observer->stopRequested()) {
            for (std::size_t rest = k; rest < copies.size(); ++rest) {
                for (CopyItem& item : copies[rest]->entry->Items)
                    item.CopyFailed = true;
            }
            break;
        }
        if (k + ahead < copies.size() && ahead > 0)
            start(k + ahead);
        if (ahead == 0) {
            makeDestFolder(c);
            if (c.destUnmade && stopWhenDestCannotBeMade) {
                result.stopped = true;
                result.errors.append(entry.DestDir + QStringLiteral("：无法创建目录：") + qt_error_string(c.destErrno));
                for (CopyItem& item : entry.Items)
                    item.CopyFailed = true;
                for (std::size_t rest = k + 1; rest < copies.size(); ++rest) {
                    for (CopyItem& item : copies[rest]->entry->Items)
                        item.CopyFailed = true;
                }
                break;
            }
            runEntryCopy(c, shellFlags, task);
        } else {
            while (!c.done.try_wait()) {
                if (!batch.runOneQueued()) {
                    c.done.wait();
                    break;
                }
            }
        }

        const FileOpResult& op = c.op;
        result.errors.append(op.errorLines());
        for (std::size_t n = 0; n < c.itemOfName.size(); ++n) {
            if (n >= op.failed.size() || op.failed[n])
                entry.Items[c.itemOfName[n]].CopyFailed = true;
        }
        bool ok = op.ok && entry.ListError.isEmpty();
        for (const CopyItem& item : entry.Items)
            ok = ok && item.Problem.isEmpty();
        if (ok)
            ++result.copiedFolders;
        else
            ++result.failedFolders;
        reportEntry(sink, taskId, c, ok);
    }
    batch.wait();
    return result;
}

int DeletePlanSources(ProgressSink* sink, qint32 taskId, CopyPlan& plan, quint32 shellFlags)
{
    int failedFolders = 0;
    for (CopyFolderPair& entry : plan) {
        if (!isEnterableFolder(entry.SourceDir))
            continue;
        QStringList names;
        for (const CopyItem& item : entry.Items) {
            if (item.State == CopyState::DeleteOnly || (item.State == CopyState::CopyThenDelete && !item.CopyFailed))
                names.append(item.Name);
        }
        if (names.isEmpty())
            continue;
        const FileOpResult op = runFileOp(FileOp::Delete, entry.SourceDir, names, QString(), shellFlags);
        if (op.ok) {
            for (const QString& name : names)
                postText(sink, Channel::Backup, BackupCode::FileDeleted, printableName(name));
            postText(sink, Channel::Backup, BackupCode::FolderDeleted, printableName(entry.SourceDir));
        } else {
            ++failedFolders;
            postText(sink, Channel::Backup, BackupCode::FolderDeleteFailed, printableName(entry.SourceDir));
            for (const ItemProblem& problem : op.problems)
                postFailureReason(sink, Channel::Backup, problem.item, problem.reason);
            postNumber(sink, Channel::Backup, BackupCode::DeleteFailed, taskId);
        }
    }
    return failedFolders;
}

void FreeItemList(CopyItemList& list)
{
    CopyItemList().swap(list);
}

void FreePlan(CopyPlan& plan)
{
    CopyPlan().swap(plan);
}
