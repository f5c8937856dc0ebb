#!/usr/bin/env python3
"""Generates the benchmark tree: FILES small files of 100 to 8000 bytes spread over FOLDERS folders two
levels deep, plus BIG files of 32 MiB at the top. The same seed gives the same tree.

Shapes: "wide" (the default) puts TOP folders at the first level, each holding FOLDERS / TOP subfolders;
"nested" puts FOLDERS folders at the first level, each holding one subfolder "sub" with the files, so
every folder that holds files is the only child of its parent."""
import argparse
import os
import random


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("root")
    p.add_argument("--files", type=int, default=20000)
    p.add_argument("--folders", type=int, default=200)
    p.add_argument("--top", type=int, default=20, help="folders at the first level")
    p.add_argument("--big", type=int, default=4)
    p.add_argument("--big-mib", type=int, default=32)
    p.add_argument("--seed", type=int, default=2024)
    p.add_argument("--shape", choices=("wide", "nested"), default="wide")
    a = p.parse_args()

    rng = random.Random(a.seed)
    os.makedirs(a.root, exist_ok=True)
    if a.shape == "nested":
        leaves = [os.path.join(a.root, f"top{t:03d}", "sub") for t in range(a.folders)]
    else:
        per_top = a.folders // a.top
        leaves = [os.path.join(a.root, f"top{t:02d}", f"sub{s:02d}") for t in range(a.top) for s in range(per_top)]
    for leaf in leaves:
        os.makedirs(leaf, exist_ok=True)
    for i in range(a.files):
        leaf = leaves[i % len(leaves)]
        with open(os.path.join(leaf, f"file{i:05d}.dat"), "wb") as f:
            f.write(rng.randbytes(rng.randint(100, 8000)))
    chunk = 1 << 20
    for b in range(a.big):
        with open(os.path.join(a.root, f"big{b}.bin"), "wb") as f:
            for _ in range(a.big_mib):
                f.write(rng.randbytes(chunk))
    # One fixed time for everything, as a tree that has been at rest.
    stamp = 1_700_000_000
    for dirpath, dirnames, filenames in os.walk(a.root, topdown=False):
        for name in filenames:
            os.utime(os.path.join(dirpath, name), (stamp, stamp))
        os.utime(dirpath, (stamp, stamp))


if __name__ == "__main__":
    main()
