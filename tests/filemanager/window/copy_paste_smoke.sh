#!/usr/bin/env bash
# Starts the real brindle under Xvfb on two temporary folders, selects the file of the left pane with the
# keyboard, copies it (Ctrl+C), moves to the right pane, pastes (Ctrl+V) and checks that the file arrived
# whole. Also checks that a folder that cannot be opened is reported on stderr while the window still opens.
# Usage: copy_paste_smoke.sh BRINDLE_BINARY
set -euo pipefail
binary=$1
source "$(cd "$(dirname "$0")/../.." && pwd)/support/smoke_helpers.sh"

fail() {
  echo "$1" >&2
  [[ -f "$work/stderr" ]] && cat "$work/stderr" >&2
  exit 1
}
stderr_says() { grep -q "$1" "$work/stderr"; }

# The window's id once it is mapped (empty after 60 s without it); the window is "Brindle".
window_of() {
  local pid=$1
  { timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name "^Brindle$" 2>/dev/null || true; } | head -n 1
}

inner() {
  mkdir -p "$work/left" "$work/right"
  head -c 200000 /dev/urandom >"$work/left/report.bin"

  # A folder that cannot be opened: reported, and the window opens on the default folder instead.
  QT_QPA_PLATFORM=xcb "$binary" --left "$work/left" --right "$work/no such folder" 2>"$work/stderr" >/dev/null &
  local bad=$!
  [[ -n "$(window_of "$bad")" ]] || fail "brindle did not open its window when given a folder that is missing"
  stderr_says "cannot open the folder \"$work/no such folder\"" || fail "the missing folder was not reported"
  kill "$bad"
  wait "$bad" 2>/dev/null || true

  QT_QPA_PLATFORM=xcb "$binary" --left "$work/left" --right "$work/right" 2>"$work/stderr" >/dev/null &
  app=$!
  local id
  id=$(window_of "$app")
  [[ -n "$id" ]] || fail "brindle did not open its window"
  xdotool windowfocus --sync "$id" || true

  # Into the left list's empty area, then the keyboard: Home selects its one file, Ctrl+C copies it.
  click_at "$id" 110 450
  xdotool key Home
  xdotool key ctrl+c
  # Into the right list, Ctrl+V.
  click_at "$id" 600 450
  xdotool key ctrl+v
  wait_until same_file "$work/left/report.bin" "$work/right/report.bin" ||
    fail "the file copied in the left pane never arrived whole in the right pane"
  [[ -f "$work/left/report.bin" ]] || fail "a copy removed the original"
}

brindle_smoke "brindle copied a file from the left pane to the right by keyboard" "$@"
