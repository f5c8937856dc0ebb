#!/usr/bin/env bash
# Start-up benchmark: the time from starting brindle to its window being mapped, on two small folders, and
# its resident memory once started, against Double Commander (doublecmd-qt) opening the same two folders,
# in the same run under one Xvfb display. Called with the build folder:
#   bash bench/start/start.sh BUILD_FOLDER
# Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work), BRINDLE_BENCH_RUNS (timed runs
# per program, default 10). Goals: no slower to the window than the peer, at most 0.6x its memory.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${2:-}" != "--inner" ]]; then
  command -v doublecmd >/dev/null || { echo "start: doublecmd (package doublecmd-qt) is not installed" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$1" --inner
fi

work=${BRINDLE_BENCH_WORK:-$build/bench-work}/start
runs=${BRINDLE_BENCH_RUNS:-10}
brindle=$build/src/filemanager/window/brindle
rm -rf "$work"
mkdir -p "$work/left" "$work/right" "$work/home" "$work/dc-config"
for i in $(seq 1 20); do
  head -c $((i * 1000)) /dev/zero >"$work/left/file$i.txt"
  head -c $((i * 500)) /dev/zero >"$work/right/file$i.dat"
done
mkdir -p "$work/left/sub" "$work/right/sub"
export BRINDLE_HOME=$work/home
export HOME=$work/home # the peer writes its first-start settings here, not into the real home
export QT_QPA_PLATFORM=xcb

ours=(bash "$here/launch.sh" '^Brindle$' "$brindle" --left "$work/left" --right "$work/right")
peer=(bash "$here/launch.sh" '^Double Commander' doublecmd --no-splash "--config-dir=$work/dc-config"
  -L "$work/left" -R "$work/right")
quote() { printf '%q ' "$@"; }

hyperfine --warmup 2 --runs "$runs" --export-json "$work/start.json" \
  -n brindle "$(quote "${ours[@]}")" -n doublecmd-qt "$(quote "${peer[@]}")"

# Memory in a separate pass, so the second each run waits is not timed.
rm -f "$work/ours.rss" "$work/peer.rss"
for _ in 1 2 3; do
  RSS_FILE=$work/ours.rss "${ours[@]}"
  RSS_FILE=$work/peer.rss "${peer[@]}"
done

python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
results = {r["command"]: r for r in json.load(open(f"{work}/start.json"))["results"]}
ours, peer = results["brindle"], results["doublecmd-qt"]
def rss(name):
    return statistics.median(int(line) for line in open(f"{work}/{name}.rss") if line.strip())
ours_rss, peer_rss = rss("ours"), rss("peer")
print(f"time to window mapped: brindle median {ours['median']:.3f} s (mean {ours['mean']:.3f} ± {ours['stddev']:.3f}),"
      f" doublecmd-qt median {peer['median']:.3f} s (mean {peer['mean']:.3f} ± {peer['stddev']:.3f});"
      f" ratio of medians {ours['median'] / peer['median']:.2f} (goal ≤ 1.0)")
print(f"resident memory once started: brindle {ours_rss / 1024:.1f} MiB, doublecmd-qt {peer_rss / 1024:.1f} MiB;"
      f" ratio {ours_rss / peer_rss:.2f} (goal ≤ 0.6)")
PY
