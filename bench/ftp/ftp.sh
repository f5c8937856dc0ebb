#!/usr/bin/env bash
# FTP benchmarks, called with the build folder (bench/run ftp, or bench/ftp/ftp.sh BUILD): upload and
# download of a tree of 500 files of 1 to 20 KiB in 20 folders through the test server on 127.0.0.1
# (tests/core/ftpsync/ftp_server.py, pyftpdlib), our tree run (ftp_driver, compare flags 0) against
# lftp's mirror ("mirror -R" up, "mirror" down) in the same hyperfine run. Every timed run starts from
# an empty target. Settings: BRINDLE_BENCH_WORK (scratch folder, default <build>/bench-work),
# BRINDLE_BENCH_RUNS (timed runs per command, default 10).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}/ftp
runs=${BRINDLE_BENCH_RUNS:-10}
driver=${BRINDLE_FTP_DRIVER:-$build/bench/ftp/ftp_driver}
user=bench
password=bench-pw
export BRINDLE_HOME=$work/home
rm -rf "$work"
mkdir -p "$work/root" "$BRINDLE_HOME"

python3 - "$work/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2024)
for i in range(500):
    folder = os.path.join(root, f"folder{i % 20:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{i:03d}.dat"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 20 * 1024)))
PY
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

echo "-- upload: 500 files in 20 folders into an empty server folder"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/upload.json" \
  --prepare "rm -rf $work/root/up-ours" --prepare "rm -rf $work/root/up-lftp" \
  -n "tree run" "$(ours upload /up-ours "$work/tree")" \
  -n "lftp mirror -R" "$(peer "mirror -R $work/tree /up-lftp")"
diff -r "$work/tree" "$work/root/up-ours"
diff -r "$work/tree" "$work/root/up-lftp"

echo "-- download: the same tree into an empty local folder"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/download.json" \
  --prepare "rm -rf $work/dl-ours" --prepare "rm -rf $work/dl-lftp" \
  -n "tree run" "$(ours download /tree "$work/dl-ours")" \
  -n "lftp mirror" "$(peer "mirror /tree $work/dl-lftp")"
diff -r "$work/tree" "$work/dl-ours"
diff -r "$work/tree" "$work/dl-lftp"

echo "-- ratios (median time of the tree run / median time of lftp; medians resist the odd stalled run)"
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
print("| case | tree run: median (mean ± σ) s | peer | peer: median (mean ± σ) s | ratio | goal |")
print("|---|---|---|---|---|---|")
for case in ("upload", "download"):
    ours, peer = json.load(open(f"{work}/{case}.json"))["results"]
    ratio = ours["median"] / peer["median"]
    show = lambda r: f"{r['median']:.3f} ({r['mean']:.3f} ± {r['stddev']:.3f})"
    print(f"| {case} | {show(ours)} | {peer['command']} | {show(peer)} | {ratio:.2f} | ≤ 1.0 |")
PY
