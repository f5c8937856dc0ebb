#!/usr/bin/env bash
# Stall bench: the real brindle under Xvfb with BRINDLE_STALL_MS=1, driven by xdotool through each row (a
# 100,000-file folder, a big paste, an update, previews of large or odd files, opening a zip entry, a delete
# of 5,000 files to the trash), printing the longest stretch in which the window did not answer, per row.
# Called with the build folder:
#   bash bench/stalls/stalls.sh BUILD_FOLDER [ROW ...]     (rows by folder name: folder paste update zip ...)
# Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work; needs about 700 MB),
# BRINDLE_STALL_LIMIT (seconds a row may run before it counts as not answering, default 120).
# Goal: no stall over 100 ms in any row.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
shift

if [[ "${STALLS_INNER:-}" != 1 ]]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "stalls: $tool is not installed (scripts/bootstrap)" >&2; exit 1; }
  done
  STALLS_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$@"
fi

work=${BRINDLE_BENCH_WORK:-$build/bench-work}/stalls
mkdir -p "$work"
python3 "$here/make_rows.py" "$work"
python3 "$here/drive.py" "$build/src/filemanager/window/brindle" "$work" "$@"
