#pragma once
// How a fresh listing of a folder turns the items shown into the new ones with the fewest changes:
// removed runs, changed items and inserted runs, matched by raw name. Worked out on the lister's thread,
// so the GUI thread only carries it out.
#include "filemanager/panes/pane_item.h"

#include <utility>
#include <vector>

struct MergePlan {
    // False when kept items changed their order (a new size under the size order): the plan cannot
    // say that, and the caller merges another way.
    bool valid = false;
    std::vector<std::pair<int, int>> removals; // first and last old row of each run, last run first
    std::vector<std::pair<int, int>> changes; // row after the removals, index of its new content in fresh
    // Runs of fresh items to insert, first run first; a run [from, to) goes in at row from.
    std::vector<std::pair<int, int>> inserts;
};

MergePlan planMerge(const PaneItems& old, const PaneItems& fresh);
