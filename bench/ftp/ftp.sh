#!/usr/bin/env bash
# FTP benchmarks, called with the build folder (bench/run ftp, or bench/ftp/ftp.sh BUILD): upload and
# download of a tree of 500 files of 1 to 20 KiB in 20 folders through the test server on 127.0.0.1
# (tests/core/ftpsync/ftp_server.py, pyftpdlib), our tree run (ftp_driver, compare flags 0) against
# lftp's mirror ("mirror -R" up, "mirror" down) in the same hyperfine run. Every timed run starts from
# an empty target. Other work on the machine drifts over minutes, so the runs come in rounds that alternate
# which command goes first; the ratio is taken over all runs of all rounds. Settings: BRINDLE_BENCH_WORK
# (scratch folder, default <build>/bench-work), BRINDLE_BENCH_ROUNDS (default 2), BRINDLE_BENCH_RUNS (timed
# runs per command and round, default 10).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}/ftp
runs=${BRINDLE_BENCH_RUNS:-10}
rounds=${BRINDLE_BENCH_ROUNDS:-2}
driver=${BRINDLE_FTP_DRIVER:-$build/bench/ftp/ftp_driver}
user=bench
password=bench-pw
export BRINDLE_HOME=$work/home
rm -rf "$work"
mkdir -p "$work/root" "$BRINDLE_HOME"

python3 "$here/../remote_tree.py" make "$work/tree"
cp -a "$work/tree" "$work/root/tree"

# The server lives while fd 4 holds its standard input open.
mkfifo "$work/keep"
/usr/bin/python3 "$top/tests/core/ftpsync/ftp_server.py" --root "$work/root" --user "$user" \
  --password "$password" <"$work/keep" >"$work/port" &
server=$!
exec 4>"$work/keep"
trap 'exec 4>&-; kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
until grep -q PORT "$work/port" 2>/dev/null; do sleep 0.1; done
port=$(awk '{print $2}' "$work/port")

ours() { echo "$driver $1 127.0.0.1 $port $user $password $2 $3"; }
peer() { echo "lftp -u $user,$password -p $port -e 'set ftp:ssl-allow no; $1; quit' 127.0.0.1"; }

# One case in rounds: name, our command, the peer's command, the prepare step, our result folder and
# the peer's.
measure() {
  local name=$1 ours_cmd=$2 peer_name=$3 peer_cmd=$4 ours_dir=$5 peer_dir=$6
  for ((round = 1; round <= rounds; round++)); do
    local first=(-n "tree run" "$ours_cmd") second=(-n "$peer_name" "$peer_cmd")
    local prep=(--prepare "rm -rf $ours_dir" --prepare "rm -rf $peer_dir")
    if ((round % 2 == 0)); then
      first=(-n "$peer_name" "$peer_cmd") second=(-n "tree run" "$ours_cmd")
      prep=(--prepare "rm -rf $peer_dir" --prepare "rm -rf $ours_dir")
    fi
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/$name-round$round.json" "${prep[@]}" \
      "${first[@]}" "${second[@]}"
  done
  diff -r "$work/tree" "$ours_dir"
  diff -r "$work/tree" "$peer_dir"
}

echo "-- upload: 500 files in 20 folders into an empty server folder"
measure upload "$(ours upload /up-ours "$work/tree")" "lftp mirror -R" \
  "$(peer "mirror -R $work/tree /up-lftp")" "$work/root/up-ours" "$work/root/up-lftp"

echo "-- download: the same tree into an empty local folder"
measure download "$(ours download /tree "$work/dl-ours")" "lftp mirror" \
  "$(peer "mirror /tree $work/dl-lftp")" "$work/dl-ours" "$work/dl-lftp"

echo "-- ratios over all rounds (median of the tree run's times / median of lftp's; medians resist the odd"
echo "   stalled run)"
python3 "$here/../remote_tree.py" ratios "$work" "$rounds"
