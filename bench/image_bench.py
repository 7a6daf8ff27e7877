#!/usr/bin/python3
"""`katalog image` of generated orders of 200 and 600 MB (many small files and a few large
ones, on folder masters) against `xorriso -as mkisofs -R -J --md5` of the same tree, which
does the same checksum work (the MD5 of every file and of the session), and against the
floor of the slowest step either must take: md5sum's two passes over the same files, on
one core. Each is timed several times in turn, with the files in the page cache. The
target: katalog takes at most 1.0 times xorriso --md5's time (medians); the ratio to the
MD5 floor is reported beside it.

    /usr/bin/python3 bench/image_bench.py --katalog build/katalog [--work /tmp] [--runs 5]
        [--sizes 200,600]

The data are made under --work (not in the source tree) and removed after each size.
katalog flushes its image to the disk before it renames it; xorriso does not, so the
flush is timed on its own too ("fsync of xorriso's image").
"""

import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from e2e_support import Record, write_category  # noqa: E402

TARGET_RATIO = 1.0
SMALL_FILES_PER_TITLE = 400
SMALL_TITLES = 10
LARGE_FILES = 4
# The small files' share of an order, about: 4,000 files of 100 to 12,000 bytes.
SMALL_MB = 24
MB = 1024 * 1024
SCRAMBLE_ADDEND = 0x5B


def tag_file(updates):
    block = bytearray(12133)
    for update in updates:
        block[21 + 3 * (update - 1)] = 1
    phone = b"123456"
    block[12083] = len(phone)
    for i, ch in enumerate(phone):
        block[12084 + i] = (ch + SCRAMBLE_ADDEND) % 256
    block[12130:12132] = struct.pack("<h", sum(phone) // len(phone))
    return bytes(block)


def generate(root, size_mb):
    """Masters 1..12 as folders, one title each, about `size_mb` in all; returns the paths
    of every file."""
    large_bytes = (size_mb - SMALL_MB) * MB // LARGE_FILES
    rng = random.Random(15)
    records, files = [], []
    for title in range(1, SMALL_TITLES + LARGE_FILES // 2 + 1):
        folder = os.path.join(root, "masters", "CD%03d" % title, "Title%02d" % title)
        os.makedirs(folder)
        if title <= SMALL_TITLES:
            for n in range(SMALL_FILES_PER_TITLE):
                sub = os.path.join(folder, "Dir%d" % (n % 8))
                os.makedirs(sub, exist_ok=True)
                path = os.path.join(sub, "File%04d.Dat" % n)
                with open(path, "wb") as out:
                    out.write(rng.randbytes(rng.randint(100, 12000)))
                files.append(path)
        else:
            for n in range(2):
                path = os.path.join(folder, "Big%d.bin" % n)
                with open(path, "wb") as out:
                    for _ in range(large_bytes // MB):
                        out.write(rng.randbytes(MB))
                files.append(path)
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder)
                   for f in fs)
        records.append(Record(name=b"Title %02d" % title, size_kb=(size + 1023) // 1024,
                              cd_number=b"%d" % title,
                              directory=b"\\TITLE%02d" % title, update=title))
    write_category(root, 1, records)
    write_category(root, 2, [])
    write_category(root, 3, [])
    with open(os.path.join(root, "bench.ta4"), "wb") as out:
        out.write(tag_file(range(1, len(records) + 1)))
    # The same tree as the image's, for xorriso: each title under its own name.
    tree = os.path.join(root, "tree")
    os.makedirs(tree)
    for title in range(1, len(records) + 1):
        os.symlink(os.path.join(root, "masters", "CD%03d" % title, "Title%02d" % title),
                   os.path.join(tree, "Title%02d" % title))
    return files


def timed(command, cwd, stdout=subprocess.DEVNULL):
    started = time.monotonic()
    subprocess.run(command, cwd=cwd, check=True, stdout=stdout, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def fsync_timed(path):
    started = time.monotonic()
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)
    return time.monotonic() - started


def bench_size(katalog, work, size_mb, runs):
    root = tempfile.mkdtemp(prefix="katalog-image-bench-", dir=work)
    try:
        files = generate(root, size_mb)
        total = sum(os.path.getsize(f) for f in files)
        md5 = ["taskset", "-c", "0", "md5sum"] + files
        commands = {
            "katalog image": [katalog, "image", "bench.ta4", "--masters", "masters", "-o",
                              "katalog.iso"],
            "xorriso -as mkisofs -R -J --md5": ["xorriso", "-as", "mkisofs", "-R", "-J", "-f",
                                               "--md5", "-o", "xorriso-md5.iso", "tree"],
            # katalog reads each file once for its own MD5 and the image once more for the
            # session's: two passes of md5sum, one after the other, on one core.
            "MD5 floor (md5sum twice, one core)": ["sh", "-c", '"$@" > /dev/null; '
                                                   '"$@" > /dev/null', "floor"] + md5,
        }
        subprocess.run(["cat"] + files, check=True, stdout=subprocess.DEVNULL)  # page cache
        times = {name: [] for name in commands}
        flushes = []
        for _ in range(runs):
            for name, command in commands.items():
                times[name].append(timed(command, root))
            flushes.append(fsync_timed(os.path.join(root, "xorriso-md5.iso")))
        mb = total / MB
        print("order of %d MB: %d files, %.1f MB; %d runs each, in turn"
              % (size_mb, len(files), mb, runs))
        for name, measured in times.items():
            median = statistics.median(measured)
            print("  %-36s median %.3f s  (min %.3f, max %.3f)  %.0f MB/s"
                  % (name, median, min(measured), max(measured), mb / median))
        print("  %-36s median %.3f s  (min %.3f, max %.3f)"
              % ("fsync of xorriso's image", statistics.median(flushes), min(flushes),
                 max(flushes)))
        ours = statistics.median(times["katalog image"])
        ratio = ours / statistics.median(times["xorriso -as mkisofs -R -J --md5"])
        floor = ours / statistics.median(times["MD5 floor (md5sum twice, one core)"])
        print("  katalog / xorriso --md5: %.2fx (target <= %.1fx); katalog / MD5 floor: %.2fx"
              % (ratio, TARGET_RATIO, floor))
        sizes = {name: os.path.getsize(os.path.join(root, name))
                 for name in ("katalog.iso", "xorriso-md5.iso")}
        print("  image sizes: katalog %d bytes, xorriso %d bytes"
              % (sizes["katalog.iso"], sizes["xorriso-md5.iso"]))
        return ratio <= TARGET_RATIO
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="200,600", help="order sizes in MB, comma-separated")
    args = parser.parse_args()
    katalog = os.path.abspath(args.katalog)
    met = [bench_size(katalog, args.work, int(size), args.runs)
           for size in args.sizes.split(",")]
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
