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
