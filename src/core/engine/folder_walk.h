#pragma once
// Lists and pairs whole folder trees on every core. Folder pairs wait in one shared queue that every
// listing thread takes from, oldest first, so the work spreads over the cores whatever the tree's shape
// (wide, or deep with one folder per level); the plan still comes out in depth-first order.
#include "engine/copy_engine.h"

#include <vector>

// Lists each pair of pairs (source with the task, destination without), pairs them (pairFolderLevel) and
// does the same for every folder below, then appends the entries that received items to plan: each pair
// in the order given, a folder before its subfolders, exactly as listing them one after the other would.
// A folder that cannot be listed gives an entry with its ListError, not descended into. Notes of left-out
// items go to task->notes in the same order. Returns false when task->scan stopped the listing: plan then
// holds only part of the entries.
bool walkFolderPairs(CopyPlan& plan, std::vector<CopyFolderPair> pairs, int compareFlags, const CopyTaskContext* task);

// For tests: called on the listing thread with each folder pair's source folder before it is listed, so a
// test can make the listing slow; null (the default): nothing.
using FolderWalkHook = void (*)(const QString& sourceDir);
void setFolderWalkHookForTests(FolderWalkHook hook);
