#!/usr/bin/env bash
# Paste benchmark: 4,000 small files pasted through TransferJob (paste_driver, the window's paste without
# the window) into a folder already holding 4,000 files, against `cp -r` of the same files, timed by
# hyperfine in the same run (with `cp -a`, which keeps times and modes as the paste does, for context). Two rows: distinct names (nothing asked), and all 4,000 names present with
# the question answered "全部覆盖" once. Each timed run starts from a fresh copy of the target (not timed).
# Called with the build folder:
#   bash bench/paste/paste.sh BUILD_FOLDER
# Settings: BRINDLE_BENCH_WORK (scratch folder on a local disk, default <build>/bench-work),
# BRINDLE_BENCH_ROUNDS (rounds, default 2) and BRINDLE_BENCH_RUNS (timed runs per command, row and round,
# default 10).
set -euo pipefail
build=$(cd "$1" && pwd)
work=${BRINDLE_BENCH_WORK:-$build/bench-work}/paste
runs=${BRINDLE_BENCH_RUNS:-10}
driver=$build/bench/paste/paste_driver
mkdir -p "$work"

if [[ ! -f $work/files.complete ]]; then
  rm -rf "$work/source" "$work/others" "$work/same"
  python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for folder in ("source", "others", "same"):
    os.makedirs(os.path.join(work, folder))
for i in range(4000):
    data = (b"line %d of a small file\n" % i) * (20 + i % 150)
    for folder, name in (("source", "file%05d.txt"), ("same", "file%05d.txt"), ("others", "other%05d.txt")):
        with open(os.path.join(work, folder, name % i), "wb") as f:
            f.write(data if folder != "same" else data[:100])
PY
  touch "$work/files.complete"
fi

# Other work on the machine drifts over minutes, so the runs come in rounds that alternate which command
# goes first; the medians are taken over all runs of all rounds.
rounds=${BRINDLE_BENCH_ROUNDS:-2}
rm -f "$work"/paste-*.json
target=$work/target
for row in others same; do
  prepare="bash -c 'rm -rf $target && cp -a $work/$row $target'"
  ours=(-n "paste_driver" "$driver $work/source $target")
  peer=(-n "cp -r" "cp -r $work/source/. $target")
  # For context only: cp -a also keeps times, modes and owners, as the paste does.
  keeping=(-n "cp -a" "cp -a $work/source/. $target")
  for ((round = 1; round <= rounds; round++)); do
    if ((round % 2)); then
      order=("${ours[@]}" "${peer[@]}" "${keeping[@]}")
    else
      order=("${keeping[@]}" "${peer[@]}" "${ours[@]}")
    fi
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/paste-$row-$round.json" --prepare "$prepare" \
      "${order[@]}"
  done
done
rm -rf "$target"

python3 - "$work" <<'PY'
import glob, json, statistics, sys
work = sys.argv[1]
for row, title in (("others", "distinct names"), ("same", "all names present, 全部覆盖")):
    times = {"paste_driver": [], "cp -r": [], "cp -a": []}
    cpu = {"paste_driver": [], "cp -r": [], "cp -a": []}  # user + system, the mean of each round
    for name in glob.glob("%s/paste-%s-*.json" % (work, row)):
        for result in json.load(open(name))["results"]:
            times[result["command"]] += result["times"]
            cpu[result["command"]].append(result["user"] + result["system"])
    ours, peer = statistics.median(times["paste_driver"]), statistics.median(times["cp -r"])
    ours_cpu, peer_cpu = statistics.mean(cpu["paste_driver"]), statistics.mean(cpu["cp -r"])
    print("%s, %d runs each: paste_driver median %.3f s, cp -r median %.3f s, ratio of medians %.2f; "
          "CPU (user + system) %.3f s vs %.3f s, ratio %.2f"
          % (title, len(times["cp -r"]), ours, peer, ours / peer, ours_cpu, peer_cpu, ours_cpu / peer_cpu))
    keeping = statistics.median(times["cp -a"])
    print("    for context, cp -a median %.3f s: paste_driver / cp -a %.2f" % (keeping, ours / keeping))
PY
