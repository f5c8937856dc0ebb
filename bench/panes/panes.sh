#!/usr/bin/env bash
# Local pane benchmark: a folder of 100,000 empty files listed by our pane (pane_list_driver, which quits
# when the list has filled and painted) and by Double Commander (doublecmd, which cannot be told to quit
# after listing: it is started on the folder, watched until its window shows and its CPU time stops
# growing, then killed), both under one Xvfb display. Prints CPU time (user + system), peak resident
# memory, both also for an empty folder so the cost of the listing itself shows, the ratios, and our
# pane's longest event-loop stall while listing. Called with the build folder:
#   bash bench/panes/panes.sh BUILD_FOLDER
# Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work), BRINDLE_BENCH_RUNS (runs per
# program and folder, default 5).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}/panes
runs=${BRINDLE_BENCH_RUNS:-5}
driver=$build/bench/panes/pane_list_driver
mkdir -p "$work"

big=$work/files-100000
empty=$work/empty
if [[ ! -f $work/files.complete ]]; then
  rm -rf "$big"
  mkdir -p "$big"
  python3 -c '
import os, sys
folder = sys.argv[1]
for i in range(100000):
    os.close(os.open(os.path.join(folder, "file%06d.txt" % i), os.O_WRONLY | os.O_CREAT, 0o644))
' "$big"
  touch "$work/files.complete"
fi
mkdir -p "$empty"
for tool in xvfb-run xdotool doublecmd; do
  command -v "$tool" >/dev/null || { echo "bench/panes: $tool is missing (scripts/bootstrap installs it)" >&2; exit 2; }
done
xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$here/measure.py" "$driver" "$big" "$empty" "$runs" "$work"
