#!/usr/bin/env bash
# Start-up benchmark: the time from starting brindle to its main window being mapped, on two small folders,
# and its resident memory once started, against Double Commander (doublecmd-qt) opening the same two
# folders, in the same run under one Xvfb display (bench/start/time_to_window.py does the timing through
# libX11). Called with the build folder:
#   bash bench/start/start.sh BUILD_FOLDER
# Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work), BRINDLE_BENCH_RUNS (timed starts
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
export XDG_CONFIG_HOME=$work/home/.config
export QT_QPA_PLATFORM=xcb

python3 "$here/time_to_window.py" "$runs" \
  brindle Brindle -- "$brindle" --left "$work/left" --right "$work/right" --- \
  doublecmd-qt "Double Commander" -- doublecmd --no-splash "--config-dir=$work/dc-config" \
  -L "$work/left" -R "$work/right" >"$work/start.json"

python3 - "$work/start.json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))
ours, peer = results["brindle"], results["doublecmd-qt"]
def line(name, r):
    t = r["times"]
    return f"{name}: median {statistics.median(t):.3f} s (mean {statistics.mean(t):.3f} ± {statistics.stdev(t):.3f}, {len(t)} starts)"
print("time to window mapped:", line("brindle", ours) + ";", line("doublecmd-qt", peer))
print(f"  ratio of medians {statistics.median(ours['times']) / statistics.median(peer['times']):.2f} (goal ≤ 1.0)")
o, p = statistics.median(ours["rss_kib"]), statistics.median(peer["rss_kib"])
print(f"resident memory 1 s after the window: brindle {o / 1024:.1f} MiB, doublecmd-qt {p / 1024:.1f} MiB;"
      f" ratio {o / p:.2f} (goal ≤ 0.6)")
PY
