#!/usr/bin/env bash
# Starts the real brindle under Xvfb with one saved FTP site, a test server (pyftpdlib) on 127.0.0.1. It
# opens the site on the "远程FTP" page, uploads the left pane's file with 编辑 > 向右复制, downloads it back with
# 编辑 > 向左复制 (each time answering the policy question with OK) and checks both copies byte for byte. Then
# it closes the window from its menu and checks that the program ends.
# Usage: ftp_transfer_smoke.sh BRINDLE_BINARY FTP_SERVER_SCRIPT
set -euo pipefail
binary=$1
server_script=$2
source "$(cd "$(dirname "$0")/../.." && pwd)/support/smoke_helpers.sh"

fail() {
  echo "$1" >&2
  for log in stderr server.err commands.log; do
    [[ -f "$work/$log" ]] && { echo "--- $log" >&2; tail -n 40 "$work/$log" >&2; }
  done
  exit 1
}
# The process has ended (a child that has ended but was not waited for yet counts).
ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}
# The id of the first visible window whose name matches (empty after 60 s without one).
window_named() {
  { timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null || true; } | head -n 1
}
# The server has been asked for a listing after the given command (empty: at all).
listed_after() {
  awk -v after="$1" 'after == "" || $1 == after { seen = 1 } seen && ($1 == "MLSD" || $1 == "LIST") { found = 1 }
    END { exit !found }' "$work/commands.log" 2>/dev/null
}

# Answers the transfer policy question with OK ("直接覆盖！" is chosen when it opens).
answer_policy() {
  local id
  id=$(window_named "^FTP文件传输$")
  [[ -n "$id" ]] || fail "the transfer policy question did not open"
  local geometry width height
  geometry=$(xdotool getwindowgeometry --shell "$id")
  width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  # The button bar's OK button: 80 x 22 at (width - 90, height - 30).
  click_at "$id" $((width - 50)) $((height - 19))
}

inner() {
  mkdir -p "$work/left" "$work/right" "$work/server"
  head -c 300000 /dev/urandom >"$work/left/report.bin"
  cp "$work/left/report.bin" "$work/original.bin"

  # The server ends when its standard input closes: this script holds the pipe open until it ends.
  mkfifo "$work/hold"
  exec 3<>"$work/hold"
  /usr/bin/python3 "$server_script" --root "$work/server" --user tester --password "s3cret" \
    --command-log "$work/commands.log" <&3 >"$work/port" 2>"$work/server.err" &
  server=$!
  wait_until grep -q '^PORT ' "$work/port" || fail "the FTP test server did not start"
  local port
  port=$(sed -n 's/^PORT //p' "$work/port")
  # One saved site, "smoke", in the data folder's FtpSet.dat (16-byte header, one 304-byte record).
  /usr/bin/python3 - "$BRINDLE_HOME/FtpSet.dat" "$port" <<'EOF'
import struct, sys
def short_string(text, size):
    data = text.encode()
    return bytes([len(data)]) + data + bytes(size - 1 - len(data))
record = (short_string("smoke", 128) + short_string("127.0.0.1", 128) + struct.pack("<i", int(sys.argv[2]))
          + short_string("tester", 24) + short_string("s3cret", 16) + bytes(4))
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<HHIII", 0x992F, 1, 16, 1, 0) + record)
EOF

  QT_QPA_PLATFORM=xcb "$binary" --left "$work/left" --right "$work/right" 2>"$work/stderr" >/dev/null &
  app=$!
  local id
  id=$(window_named "^Brindle$")
  [[ -n "$id" ]] || fail "brindle did not open its window"
  xdotool windowfocus --sync "$id" || true

  # The right pane's "远程FTP" tab, then a double click on the saved site (the list's first row).
  click_at "$id" 320 177
  xdotool mousemove --window "$id" 285 249 click --repeat 2 --delay 80 1
  wait_until listed_after "" || fail "opening the saved site never listed the server's folder"
  # The listing reaches the list through the GUI thread's queue: a moment later the pane is connected.
  sleep 2

  # Upload: the left list's one file (Home selects it), 编辑 > 向右复制[&R], OK.
  click_at "$id" 110 450
  xdotool key Home
  xdotool key alt+e
  xdotool key r
  answer_policy
  wait_until same_file "$work/original.bin" "$work/server/report.bin" ||
    fail "the uploaded file never arrived whole on the server"
  wait_until listed_after STOR || fail "the FTP list was not read again after the upload"
  sleep 2

  # Download into the left folder, where the file is no more: a click into the FTP list (its first row is
  # "..", which is never selected), End to select its last row, the file, then 编辑 > 向左复制[&L], OK.
  rm "$work/left/report.bin"
  click_at "$id" 720 249
  xdotool key End
  xdotool key alt+e
  xdotool key l
  answer_policy
  wait_until same_file "$work/original.bin" "$work/left/report.bin" ||
    fail "the downloaded file never arrived whole in the left folder"

  # Nothing runs any more: 文件 > 关闭[&C] ends the program.
  sleep 1
  xdotool windowfocus --sync "$id" || true
  xdotool key alt+f
  xdotool key c
  wait_until ended "$app" || fail "brindle did not end after its window was closed"
  local status=0
  wait "$app" || status=$?
  app=
  [[ $status -eq 0 ]] || fail "brindle ended with status $status after its window was closed"
}

if [[ "${3:-}" == "--inner" ]]; then
  work=$4
  app=
  server=
  trap '[[ -n $app ]] && { kill $app 2>/dev/null || true; wait $app 2>/dev/null || true; }
        [[ -n $server ]] && { kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; }' EXIT
  inner
  exit $?
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BRINDLE_HOME="$work/home"
mkdir -p "$BRINDLE_HOME"
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$binary" "$server_script" --inner "$work"
echo "brindle uploaded a file to the FTP test server and downloaded it back"
