// Pairing one folder's source items with its destination items: linear in the number of names.
#include "engine/copy_engine.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// n source names and the same names in the destination; one in ten differs in letter case, one in ten
// is newer at the source (so it goes into the plan and its partner is Matched). In listing order (both
// sorted by name, as listFolderItems gives them) or with the destination shuffled (the worst case for
// memory locality; callers may pass lists in any order).
void makeLists(int n, bool shuffled, CopyItemList& source, CopyItemList& dest)
{
    std::mt19937 random(12345);
    source.clear();
    dest.clear();
    for (int i = 0; i < n; ++i) {
        CopyItem item;
        item.Name = QStringLiteral("file-%1-%2.dat").arg(i).arg(random() % 100000);
        item.Size = 1000 + i % 7000;
        item.Time = 133'000'000'000'000'000ULL + static_cast<FileTime>(i);
        item.State = CopyState::CopyFile;
        source.push_back(item);
        if (i % 10 == 3)
            item.Name = item.Name.toUpper();
        if (i % 10 == 5)
            item.Time -= 1;
        dest.push_back(item);
    }
    auto byName = [](const CopyItem& a, const CopyItem& b) {
        const int folded = a.Name.compare(b.Name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.Name < b.Name;
    };
    std::sort(source.begin(), source.end(), byName);
    std::sort(dest.begin(), dest.end(), byName);
    if (shuffled)
        std::shuffle(dest.begin(), dest.end(), random);
}

void BM_Pairing(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CopyItemList source, dest;
    makeLists(n, state.range(1) != 0, source, dest);
    std::size_t planned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (CopyItem& d : dest)
            d.Matched = 0;
        CopyPlan plan;
        state.ResumeTiming();
        CompareFolderItems(plan,
            { 0, {}, QStringLiteral("/nonexistent-source/"), QStringLiteral("/nonexistent-dest/"), {} }, source, nullptr,
            CompareFlag::Newer, dest);
        planned = plan.empty() ? 0 : plan.front().Items.size();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["planned"] = static_cast<double>(planned);
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_Pairing)
    ->ArgNames({ "names", "shuffled" })
    ->ArgsProduct({ { 10'000, 20'000, 50'000, 100'000 }, { 0 } })
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Pairing)
    ->Name("BM_PairingShuffled")
    ->ArgNames({ "names", "shuffled" })
    ->ArgsProduct({ { 10'000, 20'000, 50'000, 100'000 }, { 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
