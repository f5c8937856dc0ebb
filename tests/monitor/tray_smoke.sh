#!/usr/bin/env bash
# Starts the real keepwell under Xvfb with a tray host and checks that it ends as a tray icon with its
# window hidden; that a click on the icon shows the window; and that the window's close box hides it to the
# tray again while the program goes on. Usage: tray_smoke.sh KEEPWELL_BINARY
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
probe() { python3 "$here/x11_probe.py" "$@"; }
source "$here/../support/smoke_helpers.sh"

window_state() { xwininfo -name "自动备份" 2>/dev/null | sed -n 's/.*Map State: //p'; }
window_is() { [[ "$(window_state)" == "$1" ]]; }
# The tray icon: a small keepwell window embedded in the tray host; prints its centre on the screen.
icon_centre() {
  xwininfo -root -tree | sed -nE \
    's/.*"keepwell": \("keepwell" "keepwell"\)  ([0-9]{2})x([0-9]{2})\+-?[0-9]+\+-?[0-9]+  \+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/p' |
    head -n 1 | awk '{ print int($3 + $1 / 2), int($4 + $2 / 2) }'
}
in_tray() { [[ -n "$(icon_centre)" ]] && window_is IsUnMapped; }
fail() {
  echo "$1" >&2
  xwininfo -root -tree >&2 || true
  exit 1
}

inner() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 &
  tray=$!
  kw=
  trap 'kill $kw "$tray" 2>/dev/null || true; wait $kw 2>/dev/null || true' EXIT
  # keepwell looks for a tray once, when it starts: the tray host must own the tray first.
  wait_until probe tray-owner || fail "the tray host never took the tray"
  QT_QPA_PLATFORM=xcb "$binary" --home "$home" >/dev/null 2>&1 &
  kw=$!
  wait_until in_tray || fail "keepwell did not end as a tray icon with its window hidden"

  read -r x y <<<"$(icon_centre)"
  probe click "$x" "$y"
  wait_until window_is IsViewable || fail "a click on the tray icon did not show the window"

  local id
  id=$(xwininfo -name "自动备份" | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  probe close "$id"
  wait_until in_tray || fail "the close box did not hide the window to the tray"
  kill -0 "$kw" 2>/dev/null || fail "the close box ended keepwell"
}
if [[ "${2:-}" == "--inner" ]]; then
  home=$3
  inner
  exit $?
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$binary" --inner "$home"
echo "keepwell is in the tray, its window hidden; the close box hides it again and it goes on"
