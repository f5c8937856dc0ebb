#!/usr/bin/env bash
# Zip backup benchmark: packs a generated, compressible text-like corpus at task level 2 (deflate 6) with
# zip_driver (a zip task's archive step) and with `zip -r -6`, timed in the same run by hyperfine, and
# prints the time ratio and the archive sizes. Called with the build folder:
#   bash bench/zip/zip.sh BUILD_FOLDER
# Settings: BRINDLE_BENCH_WORK (scratch folder on a local disk, default <build>/bench-work),
# BRINDLE_BENCH_ROUNDS (rounds, default 4) and BRINDLE_BENCH_RUNS (timed runs per command and round,
# default 10).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}/zip
runs=${BRINDLE_BENCH_RUNS:-10}
driver=$build/bench/zip/zip_driver
corpus=$work/corpus
ours=$work/ours.zip
peer=$work/peer.zip
mkdir -p "$work"

if [[ ! -f $work/corpus.complete ]]; then
  rm -rf "$corpus"
  python3 "$here/make_corpus.py" "$corpus"
  touch "$work/corpus.complete"
fi
echo "corpus: $(find "$corpus" -type f | wc -l) files, $(du -sb "$corpus" | cut -f1) bytes"

# Other work on the machine drifts over minutes, so the runs come in rounds that alternate which command
# goes first; the ratio is taken over all runs of all rounds.
rounds=${BRINDLE_BENCH_ROUNDS:-4}
rm -f "$work"/zip-round*.json
ours_cmd="$driver $corpus $ours 2"
peer_cmd="cd $corpus && zip -q -r -6 $peer ."
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then
    order=(-n "zip_driver level 2" "$ours_cmd" -n "zip -r -6" "$peer_cmd")
  else
    order=(-n "zip -r -6" "$peer_cmd" -n "zip_driver level 2" "$ours_cmd")
  fi
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/zip-round$round.json" \
    --prepare "rm -f $ours $peer" "${order[@]}"
done

# One more run of each for the sizes (each timed run above starts by removing both archives).
rm -f "$ours" "$peer"
"$driver" "$corpus" "$ours" 2
(cd "$corpus" && zip -q -r -6 "$peer" .)
unzip -tq "$ours" >/dev/null

python3 - "$ours" "$peer" "$work"/zip-round*.json <<'PY'
import json, os, statistics, sys
times = {"zip_driver level 2": [], "zip -r -6": []}
for name in sys.argv[3:]:
    for result in json.load(open(name))["results"]:
        times[result["command"]] += result["times"]
ours, peer = times["zip_driver level 2"], times["zip -r -6"]
ratio = statistics.mean(ours) / statistics.mean(peer)
median_ratio = statistics.median(ours) / statistics.median(peer)
size_ours, size_peer = os.path.getsize(sys.argv[1]), os.path.getsize(sys.argv[2])
size_ratio = size_ours / size_peer
print("time over %d runs each: zip_driver mean %.3f s +- %.3f, median %.3f s; zip -r -6 mean %.3f s +- %.3f, "
      "median %.3f s" % (len(ours), statistics.mean(ours), statistics.stdev(ours), statistics.median(ours),
                         statistics.mean(peer), statistics.stdev(peer), statistics.median(peer)))
print("time ratio: %.2f of means, %.2f of medians (target <= 1.00) %s"
      % (ratio, median_ratio, "ok" if ratio <= 1.0 else "OVER"))
print("size: zip_driver %d bytes, zip -r -6 %d bytes, ratio %.4f (target within 2 %%) %s"
      % (size_ours, size_peer, size_ratio, "ok" if abs(size_ratio - 1) <= 0.02 else "OVER"))
PY
