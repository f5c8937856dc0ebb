#!/usr/bin/env python3
"""Makes the folders the stall bench opens, one per row, under the folder given.

Each row folder holds what its row needs and nothing more, so that the first entry of a list is the one
the row works on. Made once; a row folder that exists is left as it is.
"""
import os
import struct
import sys
import zipfile

work = sys.argv[1]


def row(name):
    path = os.path.join(work, name)
    if os.path.exists(os.path.join(path, ".complete")):
        return None
    os.makedirs(path, exist_ok=True)
    return path


def done(path):
    open(os.path.join(path, ".complete"), "w").close()


def small_files(folder, count, size, stem="file"):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, "%s%06d.txt" % (stem, i)), "wb") as f:
            f.write((b"%d " % i) * (size // 8) if size else b"")


# A folder of 100,000 empty files, opened from its parent.
if (p := row("folder")) is not None:
    small_files(os.path.join(p, "left", "big"), 100_000, 0)
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# A big paste: 5,000 files of 16 KiB and one of 256 MiB into an empty folder.
if (p := row("paste")) is not None:
    src = os.path.join(p, "left", "pasted")
    small_files(src, 5_000, 16 * 1024)
    with open(os.path.join(src, "big.bin"), "wb") as f:
        chunk = os.urandom(1 << 20)
        for _ in range(256):
            f.write(chunk)
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# An update to the right: 10,000 files on the left, half of them already on the right with older times.
if (p := row("update")) is not None:
    left = os.path.join(p, "left", "tree")
    small_files(left, 10_000, 4096)
    right = os.path.join(p, "right", "tree")
    small_files(right, 5_000, 4096)
    for i in range(5_000):
        os.utime(os.path.join(right, "file%06d.txt" % i), (1_000_000_000, 1_000_000_000))
    done(p)

# A zip of 10,000 entries, previewed; the same zip serves the row that opens one of its entries.
if (p := row("zip")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    with zipfile.ZipFile(os.path.join(p, "left", "a.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(10_000):
            z.writestr("entry%05d.txt" % i, b"entry %d\n" % i * 20)
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# An RTF file of 4 MB that is 800,000 paragraph ends.
if (p := row("rtf")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    with open(os.path.join(p, "left", "a.rtf"), "wb") as f:
        f.write(b"{\\rtf1\\ansi ")
        f.write(b"\\par\n" * 800_000)
        f.write(b"}")
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# An 8 MB text file of short lines.
if (p := row("text")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    with open(os.path.join(p, "left", "a.txt"), "wb") as f:
        line = b"the quick brown fox jumps over the lazy dog, line after line of it\n"
        f.write(line * (8 * 1024 * 1024 // len(line)))
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# A text file of one 2 MB line.
if (p := row("line")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    with open(os.path.join(p, "left", "a.txt"), "wb") as f:
        f.write(b"x" * (2 * 1024 * 1024))
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# A 2 GB .txt that is one hole.
if (p := row("sparse")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    with open(os.path.join(p, "left", "a.txt"), "wb") as f:
        f.truncate(2 * 1024 * 1024 * 1024)
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)


def gif_frames(width, height, frames):
    """A GIF of frames one-colour frames of width x height, LZW at its best: each code covers one pixel
    more than the one before, until the table is full and starts again."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF0, 0, 0))
    out += bytes([0, 0, 0, 255, 255, 255])  # two colours
    out += b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for _ in range(frames):
        out += b"!\xf9\x04\x04\x0a\x00\x00\x00"  # 100 ms, leave in place
        out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([2])
        clear, end = 4, 5
        bits = bytearray()
        acc = nbits = 0

        def put(code, size):
            nonlocal acc, nbits
            acc |= code << nbits
            nbits += size
            while nbits >= 8:
                bits.append(acc & 0xFF)
                acc >>= 8
                nbits -= 8

        left = width * height
        size = 3
        put(clear, size)
        next_code, run = 6, 1
        while left > 0:
            length = min(run, left)
            code = 0 if length == 1 else 6 + length - 2
            put(code, size)
            left -= length
            if left == 0:
                break
            if next_code < 4096:
                next_code += 1
                run = length + 1
                if next_code == (1 << size) + 1 and size < 12:
                    size += 1
            if next_code == 4096:
                put(clear, size)
                size, next_code, run = 3, 6, 1
        put(end, size)
        if nbits:
            bits.append(acc & 0xFF)
        for i in range(0, len(bits), 255):
            block = bits[i : i + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    return bytes(out + b";")


# A GIF of four 10000 x 10000 frames, about 271 KB.
if (p := row("gif")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    with open(os.path.join(p, "left", "a.gif"), "wb") as f:
        f.write(gif_frames(10_000, 10_000, 4))
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# A named pipe called a.jpg that nothing writes to.
if (p := row("fifo")) is not None:
    os.makedirs(os.path.join(p, "left"), exist_ok=True)
    os.mkfifo(os.path.join(p, "left", "a.jpg"))
    os.makedirs(os.path.join(p, "right"), exist_ok=True)
    done(p)

# 5,000 files to delete to the trash; made again before each run, as the row removes them.
p = os.path.join(work, "trash")
os.makedirs(os.path.join(p, "right"), exist_ok=True)
small_files(os.path.join(p, "left"), 5_000, 64)
