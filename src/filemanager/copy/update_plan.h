#pragma once
// Building the copy plan of the file manager's auto updates: the selected items of the source pane against
// every item of the target pane's folder, compared by the engine with the given flags and no task.
#include "engine/copy_engine.h"

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

// Direction tags of the plan entries: 0 from the left pane to the right one, 1 back.
namespace CopyDirection {
enum : quint8 { ToRight = 0, ToLeft = 1 };
}

// The folder as a plan folder path: ending in "/".
QString planFolder(const QString& folder);

// Looks one path up on disk without following a link: name (the last part of the path), size, attributes,
// last-write time, State 0 for a folder and 1 for anything else. False when the lookup fails.
bool lookUpItem(const QString& path, CopyItem& item);

// Appends to plan what an update of targetFolder from the selected paths of sourceFolder copies: the
// selected items that are missing in the target or differ by the compare flags (none: every file), and
// below selected folders present on both sides, level by level, the same. Paths that are not directly in
// sourceFolder or cannot be looked up are left out. Target items without a source are never touched. A
// target folder that exists and cannot be listed gives an entry that fails with its reason, and nothing
// is copied into it. A target folder inside a selected folder is left out of it. scan (optional) watches
// the listing of the folders below and may stop it: the result is then false and plan unfinished. Any thread.
bool addUpdateToPlan(CopyPlan& plan, quint8 direction, const QString& sourceFolder, const QStringList& selectedPaths,
    const QString& targetFolder, int compareFlags, ScanObserver* scan = nullptr);

// One direction of an update, as addUpdateToPlan takes it.
struct UpdateRequest {
    quint8 direction = CopyDirection::ToRight;
    QString sourceFolder;
    QStringList selectedPaths;
    QString targetFolder;
    int compareFlags = CompareFlag::Newer;
};

// Builds the plan of the requests, one after the other, on a worker thread, so that the window keeps
// answering while the folders of a large tree or a slow disk are listed. With a parent, a window-modal
// progress dialog shows how many folders were listed and which one is being listed, and "取消" stops the
// listing. Returns false when cancelled, with plan empty. GUI thread.
bool buildUpdatePlan(QWidget* parent, const std::vector<UpdateRequest>& requests, CopyPlan& plan);
