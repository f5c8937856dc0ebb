#!/usr/bin/env bash
# Starts the real keepwell under Xvfb with a tray host and checks that it ends as a tray icon with its
# window hidden. Usage: tray_smoke.sh KEEPWELL_BINARY
set -euo pipefail
binary=$1
# Under the sanitizers: the X keyboard library's strndup reads past its buffer end (outside our code),
# and a program ended by a signal has no leak check to run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:intercept_strndup=0:detect_leaks=0"

inner() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 &
  local tray=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$binary" --home "$home" >/dev/null 2>&1 &
  local kw=$!
  local ok=1
  for _ in $(seq 1 100); do
    tree=$(xwininfo -root -tree)
    # The tray icon: a small keepwell window embedded in the tray host.
    if grep -qE '"keepwell": \("keepwell" "keepwell"\)  [0-9]{2}x[0-9]{2}\+' <<<"$tree"; then
      state=$(xwininfo -name "自动备份" 2>/dev/null | sed -n 's/.*Map State: //p')
      if [[ "$state" == "IsUnMapped" ]]; then ok=0; break; fi
    fi
    sleep 0.1
  done
  kill "$kw" "$tray" 2>/dev/null || true
  wait "$kw" 2>/dev/null || true
  if [[ $ok -ne 0 ]]; then
    echo "keepwell did not end as a tray icon with its window hidden" >&2
    xwininfo -root -tree >&2
  fi
  return $ok
}
if [[ "${2:-}" == "--inner" ]]; then
  home=$3
  inner
  exit $?
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$binary" --inner "$home"
echo "keepwell is in the tray, its window hidden"
