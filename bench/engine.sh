#!/usr/bin/env bash
# Engine benchmarks, called by bench/run with the build folder: a local task run through the job runner
# (engine_driver) against rsync -a and cp -a on the same generated tree, the no-op also on a tree of the
# nested shape (make_tree.py --shape nested), and the pairing of one large folder (Google Benchmark).
# Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work, which must be on a local
# disk), BRINDLE_BENCH_RUNS (timed runs per command, default 10).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}
runs=${BRINDLE_BENCH_RUNS:-10}
driver=$build/bench/engine_driver
keepwell=$build/src/monitor/keepwell
tree=$work/tree
nested=$work/tree-nested
export BRINDLE_HOME=$work/home
rm -rf "$BRINDLE_HOME"
mkdir -p "$work" "$BRINDLE_HOME"

make_tree() { # ROOT [make_tree.py options]
  local root=$1
  shift
  if [[ ! -f $root/.complete ]]; then
    rm -rf "$root"
    python3 "$here/make_tree.py" "$root" "$@"
    touch -d @1700000000 "$root/.complete"
  fi
}
make_tree "$tree"
# 200 folders at the first level, each holding one subfolder of 100 files; no big files, as only the
# no-op runs on it.
make_tree "$nested" --shape nested --big 0

ours=$work/dest-engine
peer=$work/dest-rsync
fresh() { rm -rf "$ours" "$peer" && cp -a "$tree" "$ours" && cp -a "$tree" "$peer" && sync; }

echo "-- no-op: everything already up to date (keepwell run through the command line, and the engine alone)"
fresh
task=$("$keepwell" add --source "$tree" --dest "$ours" --schedule manual)
# -N: no shell between hyperfine and the command, whose own start-up is part of what is measured.
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/noop-cli.json" \
  -n "keepwell run" "$keepwell run $task" \
  -n "rsync -a" "rsync -a $tree/ $peer/"
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/noop.json" \
  -n engine "$driver $tree $ours" \
  -n "rsync -a" "rsync -a $tree/ $peer/"

echo "-- no-op on the nested tree (keepwell run through the command line)"
nested_ours=$work/dest-nested-engine
nested_peer=$work/dest-nested-rsync
rm -rf "$nested_ours" "$nested_peer" && cp -a "$nested" "$nested_ours" && cp -a "$nested" "$nested_peer" && sync
nested_task=$("$keepwell" add --source "$nested" --dest "$nested_ours" --schedule manual)
hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/noop-nested.json" \
  -n "keepwell run" "$keepwell run $nested_task" \
  -n "rsync -a" "rsync -a $nested/ $nested_peer/"
rm -rf "$nested_ours" "$nested_peer"

echo "-- one file in ten changed (every tenth small file is older in the destination)"
age() { echo "cd $1 && find . -name 'file????0.dat' -print0 | xargs -0 touch -h -d @1600000000 && sync"; }
hyperfine --warmup 1 --runs "$runs" --export-json "$work/changed.json" \
  --prepare "$(age "$ours")" --prepare "$(age "$peer")" \
  -n engine "$driver $tree $ours" \
  -n "rsync -a" "rsync -a $tree/ $peer/"

echo "-- full copy into an empty destination"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/full.json" \
  --prepare "rm -rf $ours && sync" --prepare "rm -rf $work/dest-cp && sync" \
  -n engine "$driver $tree $ours" \
  -n "cp -a" "cp -a $tree $work/dest-cp"
rm -rf "$ours" "$peer" "$work/dest-cp"

echo "-- ratios (engine / peer, median against median and mean against mean)"
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
goals = {"noop-cli": 0.6, "noop-nested": 0.6, "noop": 0.6, "changed": 0.8, "full": 1.0}
names = {"noop-cli": "no-op, keepwell run", "noop-nested": "no-op, nested tree, keepwell run",
         "noop": "no-op, engine alone", "changed": "one in ten changed", "full": "full copy"}
print("| case | engine: median (mean ± σ) s | peer | peer: median (mean ± σ) s | ratio of medians | ratio of means | goal |")
print("|---|---|---|---|---|---|---|")
for case in ("noop-cli", "noop-nested", "noop", "changed", "full"):
    results = json.load(open(f"{work}/{case}.json"))["results"]
    ours, peer = results[0], results[1]
    fmt = lambda r: f"{r['median']:.3f} ({r['mean']:.3f} ± {r['stddev']:.3f})"
    print(f"| {names[case]} | {fmt(ours)} | {peer['command']} | {fmt(peer)} | "
          f"{ours['median'] / peer['median']:.2f} | {ours['mean'] / peer['mean']:.2f} | ≤ {goals[case]} |")
PY

echo "-- pairing one folder (should grow linearly)"
"$build/bench/pairing_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
