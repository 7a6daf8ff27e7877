#!/usr/bin/python3
"""`katalog inbox make` over 20 orders of 30 MB each, taken from three folder masters,
against 20 separate `katalog image` runs over the same orders with the same masters and
catalogue (the work a shop did by hand before). Both write every image whole and flushed;
make adds the pick list beside each image and the order's move into made/. Each is timed
several times in turn, with the masters in the page cache and the outputs removed between
runs (not timed). The target: make takes at most 1.1 times the separate runs (medians).

    /usr/bin/python3 bench/inbox_bench.py --katalog build/katalog [--work /tmp] [--runs 3]
        [--orders 20] [--jobs 1]

The data (about 300 MB of masters, and the images of one run at a time) are made under
--work, not in the source tree, and removed at the end.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from e2e_support import Record, tag_file, write_category  # noqa: E402

TARGET_RATIO = 1.1
MB = 1024 * 1024
MASTERS = 3
TITLES_PER_MASTER = 10
# A title of 10 MB: one large file and a folder of small ones.
LARGE_BYTES = 9 * MB
SMALL_FILES = 16
SMALL_BYTES = MB // SMALL_FILES


def generate(root, orders):
    """Three masters of ten 10 MB titles; `orders` orders of three titles, one from each
    master. Returns the orders' file names."""
    rng = random.Random(30)
    records = []
    for master in range(1, MASTERS + 1):
        for title in range(1, TITLES_PER_MASTER + 1):
            update = (master - 1) * TITLES_PER_MASTER + title
            folder = os.path.join(root, "masters", "CD%03d" % master, "T%02d" % update)
            os.makedirs(os.path.join(folder, "Small"))
            with open(os.path.join(folder, "Large.bin"), "wb") as out:
                for _ in range(LARGE_BYTES // MB):
                    out.write(rng.randbytes(MB))
            for n in range(SMALL_FILES):
                with open(os.path.join(folder, "Small", "F%02d.dat" % n), "wb") as out:
                    out.write(rng.randbytes(SMALL_BYTES))
            size = LARGE_BYTES + SMALL_FILES * SMALL_BYTES
            records.append(Record(name=b"Title %02d" % update, size_kb=size // 1024,
                                  cd_number=b"%d" % master, directory=b"\\T%02d" % update,
                                  update=update))
    catalogue = os.path.join(root, "catalogue")
    os.makedirs(catalogue)
    write_category(catalogue, 1, records)
    write_category(catalogue, 2, [])
    write_category(catalogue, 3, [])
    names = []
    os.makedirs(os.path.join(root, "orders"))
    for n in range(orders):
        updates = [master * TITLES_PER_MASTER + (n + master) % TITLES_PER_MASTER + 1
                   for master in range(MASTERS)]
        names.append("order%02d.ta4" % n)
        with open(os.path.join(root, "orders", names[-1]), "wb") as out:
            out.write(tag_file([(1, update) for update in updates], ("", "", "123456", "order%02d" % n)))
    return names


def fresh(root, *folders):
    for folder in folders:
        shutil.rmtree(os.path.join(root, folder), ignore_errors=True)
        os.makedirs(os.path.join(root, folder))


def separate_runs(katalog, root, names):
    fresh(root, "separate")
    started = time.monotonic()
    for name in names:
        subprocess.run([katalog, "image", os.path.join("orders", name), "--masters", "masters",
                        "--dir", "catalogue", "-o",
                        os.path.join("separate", name[:-4] + ".iso")],
                       cwd=root, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def inbox_make(katalog, root, names, jobs):
    fresh(root, "inbox", "discs")
    for name in names:
        shutil.copy2(os.path.join(root, "orders", name), os.path.join(root, "inbox", name))
    started = time.monotonic()
    subprocess.run([katalog, "inbox", "make", "--orders", "inbox", "--dir", "catalogue",
                    "--masters", "masters", "--out", "discs", "--jobs", str(jobs)],
                   cwd=root, check=True, stdout=subprocess.DEVNULL)
    elapsed = time.monotonic() - started
    made = sorted(os.listdir(os.path.join(root, "inbox", "made")))
    if len([n for n in made if n.endswith(".ta4")]) != len(names):
        raise AssertionError("make did not make every order: %r" % made)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--orders", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=1)
    args = parser.parse_args()
    katalog = os.path.abspath(args.katalog)
    root = tempfile.mkdtemp(prefix="katalog-inbox-bench-", dir=args.work)
    try:
        names = generate(root, args.orders)
        for dirpath, _, files in os.walk(os.path.join(root, "masters")):
            for f in files:
                with open(os.path.join(dirpath, f), "rb") as warm:
                    while warm.read(MB):
                        pass
        times = {"separate katalog image runs": [], "katalog inbox make": []}
        for _ in range(args.runs):
            times["separate katalog image runs"].append(separate_runs(katalog, root, names))
            shutil.rmtree(os.path.join(root, "separate"), ignore_errors=True)
            times["katalog inbox make"].append(inbox_make(katalog, root, names, args.jobs))
            shutil.rmtree(os.path.join(root, "discs"), ignore_errors=True)
        mb = args.orders * (LARGE_BYTES + SMALL_FILES * SMALL_BYTES) * MASTERS / MB
        print("%d orders of %d MB from %d masters (%.0f MB of images); %d runs each, in turn"
              % (args.orders, mb / args.orders, MASTERS, mb, args.runs))
        for name, measured in times.items():
            median = statistics.median(measured)
            print("  %-30s median %.3f s  (min %.3f, max %.3f)  %.0f MB/s"
                  % (name, median, min(measured), max(measured), mb / median))
        ratio = (statistics.median(times["katalog inbox make"])
                 / statistics.median(times["separate katalog image runs"]))
        print("  make / separate runs: %.2fx (target <= %.1fx), --jobs %d"
              % (ratio, TARGET_RATIO, args.jobs))
        return 0 if ratio <= TARGET_RATIO else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
