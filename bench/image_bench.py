#!/usr/bin/python3
"""`katalog image` of a generated order of about 200 MB (many small files and a few large
ones, on folder masters) against `xorriso -as mkisofs -R -J` of the same tree and a plain
`cat` of the same files, in one run, each timed several times in turn with the files in the
page cache. The target: katalog takes at most 1.1 times xorriso's time. xorriso with --md5, which does
the same checksum work as katalog, is timed beside it.

    /usr/bin/python3 bench/image_bench.py --katalog build/katalog [--work /tmp] [--runs 5]

The data are made under --work (not in the source tree) and removed at the end.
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

TARGET_RATIO = 1.1
SMALL_FILES_PER_TITLE = 400
SMALL_TITLES = 10
LARGE_FILES = 4
LARGE_BYTES = 44 * 1024 * 1024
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


def generate(root):
    """Masters 1..12 as folders, one title each; returns the paths of every file."""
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
                    for _ in range(LARGE_BYTES // (1024 * 1024)):
                        out.write(rng.randbytes(1024 * 1024))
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    katalog = os.path.abspath(args.katalog)
    root = tempfile.mkdtemp(prefix="katalog-image-bench-", dir=args.work)
    try:
        files = generate(root)
        total = sum(os.path.getsize(f) for f in files)
        commands = {
            "katalog image": [katalog, "image", "bench.ta4", "--masters", "masters", "-o",
                              "katalog.iso"],
            "xorriso -as mkisofs -R -J": ["xorriso", "-as", "mkisofs", "-R", "-J", "-f", "-o",
                                         "xorriso.iso", "tree"],
            # The same work as katalog's: MD5 of the session and of every file recorded.
            "xorriso -as mkisofs -R -J --md5": ["xorriso", "-as", "mkisofs", "-R", "-J", "-f",
                                               "--md5", "-o", "xorriso-md5.iso", "tree"],
            "cat": ["sh", "-c", 'cat "$@" > /dev/null', "cat"] + files,
        }
        timed(commands["cat"], root)  # the files into the page cache
        times = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, command in commands.items():
                times[name].append(timed(command, root))
        mb = total / (1024 * 1024)
        print("order: %d files, %.1f MB; %d runs each, in turn" % (len(files), mb, args.runs))
        for name, measured in times.items():
            median = statistics.median(measured)
            print("  %-34s median %.3f s  (min %.3f, max %.3f)  %.0f MB/s"
                  % (name, median, min(measured), max(measured), mb / median))
        ratio = statistics.median(times["katalog image"]) / statistics.median(
            times["xorriso -as mkisofs -R -J"])
        print("katalog / xorriso -R -J: %.2fx (target <= %.1fx)" % (ratio, TARGET_RATIO))
        print("katalog / xorriso -R -J --md5: %.2fx" % (
            statistics.median(times["katalog image"])
            / statistics.median(times["xorriso -as mkisofs -R -J --md5"])))
        sizes = {name: os.path.getsize(os.path.join(root, name))
                 for name in ("katalog.iso", "xorriso.iso")}
        print("image sizes: katalog %d bytes, xorriso %d bytes" % (sizes["katalog.iso"],
                                                                   sizes["xorriso.iso"]))
        return 0 if ratio <= TARGET_RATIO else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
