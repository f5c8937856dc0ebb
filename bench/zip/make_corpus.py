#!/usr/bin/env python3
"""Writes a compressible, text-like corpus for the zip benchmark: source-code-like and log-like files of
1 to 64 KiB in 100 folders two levels deep, plus two text files of 32 MiB. Deterministic for a given seed.

    make_corpus.py OUT_FOLDER [--files N] [--big N]
"""
import argparse
import os
import random

WORDS = ("backup folder archive file copy time run task the of and to in is for with on by from as at this "
         "that be or not are it an will can if then else return int void const static struct class public "
         "private include define error warning info debug update changed size name path source destination "
         "level compress stamp rotate keep delete older newer filter pattern list item state plan entry").split()


def make_line(rng, kind, n):
    if kind == 0:  # log line
        return "2024-%02d-%02d %02d:%02d:%02d [%s] task %d: %s\n" % (
            rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
            rng.choice(("INFO", "WARN", "DEBUG", "ERROR")), rng.randint(1, 400),
            " ".join(rng.choices(WORDS, k=rng.randint(3, 14))))
    if kind == 1:  # code-like line
        indent = "    " * rng.randint(0, 3)
        words = rng.choices(WORDS, k=rng.randint(2, 9))
        return "%s%s(%s);  // %d\n" % (indent, "_".join(words[:2]), ", ".join(words[2:]), n)
    return " ".join(rng.choices(WORDS, k=rng.randint(5, 16))) + ".\n"  # prose


def write_text(path, rng, size):
    kind = rng.randint(0, 2)
    parts, total, n = [], 0, 0
    while total < size:
        line = make_line(rng, kind, n)
        parts.append(line)
        total += len(line)
        n += 1
    with open(path, "w", encoding="ascii") as f:
        f.write("".join(parts)[:size])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--big", type=int, default=2)
    parser.add_argument("--seed", type=int, default=20080512)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    for i in range(args.files):
        folder = os.path.join(args.out, "d%02d" % (i % 10), "s%02d" % (i // 10 % 10))
        os.makedirs(folder, exist_ok=True)
        write_text(os.path.join(folder, "f%05d.%s" % (i, rng.choice(("txt", "log", "cpp", "h")))), rng,
                   rng.randint(1024, 65536))
    for i in range(args.big):
        write_text(os.path.join(args.out, "big%d.log" % i), rng, 32 * 1024 * 1024)


if __name__ == "__main__":
    main()
