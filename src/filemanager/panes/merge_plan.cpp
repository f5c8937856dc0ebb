/*
 * Maps each old item to its row in fresh by raw name, takes removed runs back to front, and gives
 * up unless the kept items' fresh rows rise. Example: old [a,b,c], fresh [a,x,c] gives at
 * [0,-1,2], removal (1,1), kept [0,2], insert (1,2).
 */
#include "filemanager/panes/merge_plan.h"

#include <QHash>

#include <algorithm>

MergePlan planMerge(const PaneItems& old, const PaneItems& fresh)
{
    MergePlan plan;
    QHash<QString, int> freshRow;
    freshRow.reserve(qsizetype(fresh.size()));
    for (size_t i = 0; i < fresh.size(); ++i)
        freshRow.insert(fresh[i].name, int(i));

    // Where each old item is in fresh, -1 when it is gone.
    std::vector<int> at(old.size());
    for (size_t j = 0; j < old.size(); ++j)
        at[j] = freshRow.value(old[j].name, -1);
    for (int row = int(old.size()) - 1; row >= 0;) {
        if (at[size_t(row)] >= 0) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && at[size_t(row)] < 0)
            --row;
        plan.removals.emplace_back(row + 1, last);
    }
    std::vector<int> kept;
    kept.reserve(old.size());
    for (size_t j = 0; j < old.size(); ++j) {
        if (at[j] >= 0)
            kept.push_back(int(j));
    }
    // Kept items whose fresh rows fall leave the plan with valid false.
    for (size_t k = 1; k < kept.size(); ++k) {
        if (at[size_t(kept[k - 1])] > at[size_t(kept[k])])
            return plan;
    }
    for (size_t k = 0; k < kept.size(); ++k) {
        const int index = at[size_t(kept[k])];
        if (!old[size_t(kept[k])].sameContent(fresh[size_t(index)]))
            plan.changes.emplace_back(int(k), index);
    }
    // The kept items are a subsequence of fresh; what lies between them is new.
    size_t k = 0;
    int i = 0;
    const int n = int(fresh.size());
    while (i < n) {
        if (k < kept.size() && at[size_t(kept[k])] == i) {
            ++k;
            ++i;
            continue;
        }
        const int from = i;
        const int stop = k < kept.size() ? at[size_t(kept[k])] : n;
        i = stop;
        plan.inserts.emplace_back(from, stop);
    }
    plan.valid = true;
    return plan;
}
