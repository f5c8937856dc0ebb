#!/usr/bin/env bash
# Starts the real brindle under Xvfb (the xcb platform, as a user runs it) and checks that its start brings in
# neither the OpenGL driver nor the web engine; then selects a web page in the left pane, which auto view
# shows, and checks that the page appears in the window (a black page darkens the dock).
# Usage: light_start_smoke.sh BRINDLE_BINARY
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../support/smoke_helpers.sh"
# Under the sanitizers the engine's own library frees one of its objects with a sized delete of the wrong size.
export ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0"

fail() {
  echo "$1" >&2
  [[ -f "$work/stderr" ]] && grep -v '^ *#' "$work/stderr" | tail -n 20 >&2
  exit 1
}

# The OpenGL driver (Mesa's GLX and DRI libraries, the LLVM they bring) and the web engine; the small
# dispatch libraries QtGui itself links (libGLX.so.0, libOpenGL.so.0, libEGL.so.1) are not counted.
heavy_libraries() {
  { grep -E '/dri/|_mesa\.so|libgallium|libLLVM|libglapi|libQt6WebEngine' "/proc/$app/maps" || true; } | awk '{print $6}' | sort -u
}
engine_loaded() { grep -q libQt6WebEngineCore "/proc/$app/maps"; }
# The program's main window now: the first one is replaced when the web page's drawing needs OpenGL.
main_window() { xdotool search --onlyvisible --pid "$app" --name "^Brindle$" 2>/dev/null | tail -n 1; }
dark_share() { python3 "$here/dark_share.py" "$(main_window)" 2>/dev/null || echo 0; }
page_shown() { [[ $(dark_share) > 0.1 ]]; }

inner() {
  mkdir -p "$work/left" "$work/right"
  printf '<html><body style="background:#000;margin:0"></body></html>' >"$work/left/page.html"
  QT_QPA_PLATFORM=xcb "$binary" --left "$work/left" --right "$work/right" 2>"$work/stderr" >/dev/null &
  app=$!
  local id
  id=$({ timeout 60 xdotool search --sync --onlyvisible --pid "$app" --name "^Brindle$" 2>/dev/null || true; } | head -n 1)
  [[ -n "$id" ]] || fail "brindle did not open its window"
  local loaded
  loaded=$(heavy_libraries)
  [[ -z "$loaded" ]] || fail "brindle's start loaded: $loaded"
  [[ $(dark_share) < 0.05 ]] || fail "the window is dark before any page is shown ($(dark_share))"

  # The left list's one file, selected by keyboard; releasing an arrow key sends it to auto view.
  xdotool windowfocus --sync "$id" || true
  click_at "$id" 110 450
  xdotool key Home
  xdotool key Up
  wait_until engine_loaded || fail "showing a web page did not load the web engine"
  wait_until page_shown || fail "the web page never appeared in the window (dark share $(dark_share))"
  kill -0 "$app" || fail "brindle ended while showing the page"
}

brindle_smoke "brindle started without the OpenGL driver and the web engine, and showed a web page once asked" "$@"
