#!/usr/bin/env python3
"""Helpers of the FTP and SFTP tree benchmarks.

  remote_tree.py make ROOT             the tree both send: 500 files of 1 to 20 KiB in 20 folders (fixed seed)
  remote_tree.py ratios WORK ROUNDS    the ratio table from WORK/<case>-round<N>.json of the upload and
                                       download cases: the median of the "tree run" times over all rounds
                                       against each peer's median (medians resist the odd stalled run)
"""
import json
import os
import random
import statistics
import sys


def make(root):
    rng = random.Random(2024)
    for i in range(500):
        folder = os.path.join(root, f"folder{i % 20:02d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"file{i:03d}.dat"), "wb") as f:
            f.write(rng.randbytes(rng.randint(1024, 20 * 1024)))


def ratios(work, rounds):
    print("| case | tree run: median (mean ± σ) s | peer | peer: median (mean ± σ) s | ratio | goal |")
    print("|---|---|---|---|---|---|")
    for case in ("upload", "download"):
        times = {}
        for r in range(1, rounds + 1):
            with open(f"{work}/{case}-round{r}.json") as f:
                for result in json.load(f)["results"]:
                    times.setdefault(result["command"], []).extend(result["times"])
        ours = times.pop("tree run")

        def show(t):
            return f"{statistics.median(t):.3f} ({statistics.mean(t):.3f} ± {statistics.stdev(t):.3f})"

        for peer, theirs in sorted(times.items()):
            ratio = statistics.median(ours) / statistics.median(theirs)
            print(f"| {case} | {show(ours)} | {peer} | {show(theirs)} | {ratio:.2f} | ≤ 1.0 |")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "ratios":
        ratios(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
