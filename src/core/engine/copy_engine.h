#pragma once
// Folder comparison and copy engine: compares a source folder with a destination folder, recursively,
// builds a copy plan (for every folder pair the items to copy and the source files to delete
// afterwards), and carries the plan out. Items that exist only in the destination are never touched.
//
// Every path is a full path and every folder path ends in "/"; the process's current folder is never
// used. Progress goes to a ProgressSink on the backup channel; events carry their texts.
#include "engine/progress.h"
#include "platform/file_copy.h"
#include "util/file_time.h"
#include "util/wildcard.h"

#include <QString>
#include <vector>

struct BackupTask;

// One file or folder.
struct CopyItem {
    QString Name; // without folder
    qint64 Size = 0; // bytes
    quint32 Attr = 0; // attribute word of the listing (platform/dir_listing.h)
    FileTime Time = 0; // last-write time
    quint8 State = 0; // CopyState
    quint8 Matched = 0; // destination items: 1 once a source item was paired with it and put in the plan
    // The name of the paired destination item when it differs from Name (in letter case only); empty
    // otherwise. Copies and descents go to that name, so the existing item is updated rather than
    // joined by a second name on a file system that tells letter case apart.
    QString DestName;
    // Set by RunCopyPlan on a plan item that was not copied in full in this run, so that the delete step
    // never removes the source of a failed copy.
    bool CopyFailed = false;
    // Source items: the file type (mode & S_IFMT) of a socket, pipe or device, which is never copied;
    // 0 for files, folders and links.
    quint16 SpecialType = 0;
    // Plan items: why the item cannot be copied (a link or a file where its folder goes); such an
    // item is not copied and fails its folder. Empty otherwise.
    QString Problem;
};
using CopyItemList = std::vector<CopyItem>;

// One folder pair of the plan.
struct CopyFolderPair {
    quint8 Direction = 0; // 0 first pane to second, 1 back; copied into nested entries, not read here
    CopyItemList Items; // empty until the first item is put in
    QString SourceDir; // ends in "/"
    QString DestDir; // ends in "/"
    // Why a folder of the pair could not be listed (in full), and which one (ListErrorDir; empty: SourceDir).
    // Such an entry is in the plan without items, is not descended into, and fails its copy: nothing is
    // copied into a folder whose content is not known.
    QString ListError;
    QString ListErrorDir;
};
// Folder pairs in plan order: depth first, a folder before its subfolders.
using CopyPlan = std::vector<CopyFolderPair>;

// Action codes (State).
namespace CopyState {
enum : quint8 {
    Descend = 0, // folder to be descended into
    CopyFile = 1, // file copied when needed, source kept
    CopyFolder = 2, // folder copied whole
    FilteredFolder = 3, // folder under a date or name filter: never copied whole, always descended into
    Skip = 5, // left unticked in the file manager's preview
    DeleteOnly = 6, // not copied; the source file is deleted
    CopyThenDelete = 7, // copied, then the source file is deleted
};
}

// Compare flags: what makes a file present on both sides worth copying. None: every such file.
namespace CompareFlag {
enum : int { Newer = 1, SizeDiffers = 2, AttributesDiffer = 4 };
}

// File operation flags of the callers (platform/file_ops.h).
inline constexpr quint32 kMonitorCopyFlags = 0x254;
inline constexpr quint32 kMonitorDeleteFlags = 0x54;
inline constexpr quint32 kFileManagerCopyFlags = 0x250;

// Watches the listing of the folders below the top of a comparison and may stop it. Called on the listing
// threads, several at once.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // Asked before each folder pair is listed: true lists no further folder, and the plan is left unfinished.
    virtual bool stopRequested() const { return false; }
    // The folder pair of sourceDir is about to be listed.
    virtual void folderStarted(const QString& sourceDir) { Q_UNUSED(sourceDir); }
};

// The five task values that govern the listing of source folders, the name filter split once, and
// the moment file ages are measured from.
struct CopyTaskContext {
    qint16 FilterFlags = 0;
    qint16 OlderThanDays = 0;
    QString NameFilter;
    qint16 DeleteMode = 0;
    qint16 DeleteDays = 0;
    FileTime now = 0;
    PatternList nameFilter; // NameFilter, split and lower-cased
    // A folder left out of every source listing and copy (the destination when it lies inside the
    // source), by device and inode; inode 0: none.
    quint64 leaveOutDevice = 0;
    quint64 leaveOutInode = 0;
    // Where the comparison notes items it leaves out (sockets, pipes, devices); written only by the
    // thread that calls CompareFolderItems. Null: not noted.
    ItemProblems* notes = nullptr;
    // Watches the copies of CopyPlan and may stop them between files (platform/file_copy.h); null: none.
    CopyObserver* observer = nullptr;
    // Watches the listing of the folders below the top and may stop it; null: none.
    ScanObserver* scan = nullptr;
    // Whether each folder's copy first removes the stale temporaries a killed run left there; a caller
    // that copies one item at a time into a folder has the first call do it, not every one.
    bool removeStaleTemporaries = true;

    // now: the moment file ages are measured from; without it, the current time.
    static CopyTaskContext fromTask(const BackupTask& task, FileTime now);
    static CopyTaskContext fromTask(const BackupTask& task);
};

// Lists folder as the engine does: every entry but our temporary names, sorted by name (letter case
// ignored, then exact). With a task, files are filtered by age and name and get their delete states,
// and folders get 3 (under a filter) or 2 (copy all), leaving out the task's leave-out folder; without
// one, files are 1 and folders 0. Sockets, pipes and devices are listed with their SpecialType.
// False when the folder cannot be listed (no items) or not in full; *error then holds the errno value.
bool listFolderItems(const QString& folder, const CopyTaskContext* task, CopyItemList& out, int* error = nullptr);

// Lists a destination folder: as listFolderItems without a task, except that a folder that does not exist
// at all lists as empty (true). False, with *error, when it exists and cannot be listed in full (no
// permission, an I/O error, a link that leads nowhere): such a folder is never taken for an empty one.
bool listDestinationItems(const QString& folder, CopyItemList& out, int* error);

// Marks entry as failed because folder (its SourceDir or DestDir) could not be listed, for the errno err.
void setListFailure(CopyFolderPair& entry, const QString& folder, int err);

// Lists the entry's source folder (with the task) and its destination folder (without) and pairs them
// with CompareFolderItems. A folder of the two that cannot be listed fails the entry (setListFailure).
void ScanFolderPair(CopyPlan& plan, CopyFolderPair entry, int compareFlags, const CopyTaskContext* task);

// Pairs sourceItems with destItems, puts the needed items into entry, appends entry to plan when it
// received any, then descends into the source folders of State 0 and 3 (folder_walk.h: the folders below
// are listed on every core, and their entries follow in depth-first order, a folder before its subfolders). An entry
// with a ListError is appended as it is, without pairing or descending. A name pairs with the same name; a name without
// one on either side pairs with a name that differs only in letter case and has none either; no destination item is
// claimed twice. Source folders missing in the destination become State 2 in sourceItems; paired destination items get
// Matched. A source folder whose destination item is a link or a file goes in with a Problem and is
// not descended into. Sockets, pipes and devices are left out (noted in task->notes). Linear in the
// two lists. Returns whether entry went into the plan.
bool CompareFolderItems(CopyPlan& plan, CopyFolderPair entry, CopyItemList& sourceItems, const CopyTaskContext* task,
    int compareFlags, CopyItemList& destItems);

// One level of CompareFolderItems: pairs the two lists and puts the needed items into entry, without
// appending it anywhere; the pairs to descend into go to subfolders, in listing order, and the sockets,
// pipes and devices left out to notes (null: not noted). entry must have no ListError. Any thread.
void pairFolderLevel(CopyFolderPair& entry, CopyItemList& sourceItems, int compareFlags, CopyItemList& destItems,
    ItemProblems* notes, std::vector<CopyFolderPair>& subfolders);

struct CopyPlanResult {
    int copiedFolders = 0;
    int failedFolders = 0;
    bool stopped = false; // stopWhenDestCannotBeMade was given and a destination folder could not be made
    QStringList errors; // what went wrong, one line per problem
};

// Carries out the copies of plan, entry by entry: one file operation per entry (several for a long
// name list) for its items of State other than 5 and 6. Items left out on purpose inside folders
// copied whole get a note (ItemSkipped) first. On success posts 4 per name, then 7 with DestDir; on
// failure 9 with DestDir, an ItemFailureReason per failed item, and 11 with taskId, and marks the
// items that were not copied (CopyFailed). Texts are shown with printableName. An entry whose source
// folder is gone is skipped silently. With stopWhenDestCannotBeMade (the file manager) a destination
// folder that cannot be created stops the whole run. task (optional) gives the folder to leave out, and its
// observer may stop the run between files: the folders not started then are neither copied nor reported.
CopyPlanResult RunCopyPlan(ProgressSink* sink, qint32 taskId, CopyPlan& plan, quint32 shellFlags,
    bool stopWhenDestCannotBeMade = false, const CopyTaskContext* task = nullptr);

// Deletes (to the trash) the source files of State 6 and 7, entry by entry, leaving out every file of
// State 7 whose copy failed. On success posts 6 per name, then 5 with SourceDir; on failure 10 with
// SourceDir, an ItemFailureReason per file not deleted, and 12 with taskId. Returns the number of
// folders whose delete failed.
int DeletePlanSources(ProgressSink* sink, qint32 taskId, CopyPlan& plan, quint32 shellFlags);

void FreeItemList(CopyItemList& list);
void FreePlan(CopyPlan& plan);
