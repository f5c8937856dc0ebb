#!/usr/bin/env bash
# Starts a program, waits until its main window is mapped, then ends it. With RSS_FILE set, waits one more
# second (start-up work finished) and appends the program's resident memory in KiB to that file.
#   launch.sh WINDOW_NAME_PATTERN PROGRAM [ARGUMENTS...]
set -euo pipefail
pattern=$1
shift
"$@" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
xdotool search --sync --onlyvisible --pid "$pid" --name "$pattern" >/dev/null
if [[ -n "${RSS_FILE:-}" ]]; then
  sleep 1
  sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" >>"$RSS_FILE"
fi
