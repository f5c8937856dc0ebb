# Sourced by the smoke tests that start a real program under Xvfb and drive it with xdotool.

# Under the sanitizers: the X keyboard library's strndup reads past its buffer end (outside our code),
# and a program ended by a signal has no leak check to run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:intercept_strndup=0:detect_leaks=0"

# Polls (every 0.1 s, up to 60 s: a loaded machine runs a debug build slowly) until the command succeeds.
wait_until() {
  for _ in $(seq 1 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The second file exists and holds the same bytes as the first.
same_file() { [[ -f "$2" ]] && cmp -s "$1" "$2"; }

click_at() { # window x y: a click at a point of the window
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# The frame of a brindle smoke test, called with the script's own arguments (BINARY, or BINARY --inner WORK)
# and the line to print when it passed: the script runs itself again under Xvfb with "--inner WORK" (a fresh
# folder holding brindle's data folder), where it runs inner() and ends $app, brindle's PID, on the way out.
brindle_smoke() {
  local passed=$1
  shift
  if [[ "${2:-}" == "--inner" ]]; then
    work=$3
    app=
    trap 'kill $app 2>/dev/null || true; wait $app 2>/dev/null || true' EXIT
    inner
    exit $?
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export BRINDLE_HOME="$work/home"
  mkdir -p "$BRINDLE_HOME"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$binary" --inner "$work"
  echo "$passed"
}
