#!/usr/bin/python3
"""katalog's CSV import and export against Python's csv module, per row, in one run.

Writes one 4,000-row CSV, times Python's csv.reader reading it and csv.writer writing its
rows back, runs the katalog_csv_bench program on the same file, in turns, and prints the
fastest per-row figure of each and their ratios.

    bench/katalog_csv_bench.py --bench build-release/katalog_csv_bench
"""

import argparse
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import timeit

ROWS = 4000


def write_csv(path):
    with open(path, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["name", "code", "disks", "size_kb", "cd", "directory", "update"])
        for i in range(1, ROWS + 1):
            writer.writerow([f"Caf\u00e9 Title, Part {i}", f"C{i}", 1 + i % 9,
                             700 + i * 13 % 90000, f"K{i % 150}", f"\\DIR{i}", i])


def python_per_row(path, repeat):
    with open(path, encoding="utf-8", newline="") as source:
        text = source.read()
    rows = list(csv.reader(io.StringIO(text)))

    def read():
        return list(csv.reader(io.StringIO(text)))

    def write():
        out = io.StringIO()
        csv.writer(out, lineterminator="\n").writerows(rows)
        return out.getvalue()

    read_s = min(timeit.repeat(read, number=1, repeat=repeat)) / ROWS
    write_s = min(timeit.repeat(write, number=1, repeat=repeat)) / ROWS
    return read_s * 1e9, write_s * 1e9


def katalog_per_row(bench, path, repeat):
    # The fastest of the repetitions, as for Python: on a shared machine the others carry
    # other programs' time.
    env = dict(os.environ, KATALOG_BENCH_CSV=path)
    result = subprocess.run([bench, "--benchmark_format=json",
                             "--benchmark_repetitions=%d" % repeat],
                            env=env, check=True, capture_output=True, text=True)
    figures = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("run_type") == "iteration":
            name = entry["run_name"]
            per_row = 1e9 / entry["items_per_second"]
            figures[name] = min(figures.get(name, per_row), per_row)
    return figures["BM_ImportCsv"], figures["BM_ExportCsv"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the katalog_csv_bench program")
    parser.add_argument("--rounds", type=int, default=5,
                        help="rounds of both, taken in turn so that both meet the same load")
    args = parser.parse_args()
    py_read = py_write = k_import = k_export = float("inf")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "bench.csv")
        write_csv(path)
        for _ in range(args.rounds):
            read, write = python_per_row(path, 6)
            imp, exp = katalog_per_row(args.bench, path, 3)
            py_read, py_write = min(py_read, read), min(py_write, write)
            k_import, k_export = min(k_import, imp), min(k_export, exp)
    print(f"{'per row':<10}{'katalog ns':>12}{'python ns':>12}{'ratio':>8}")
    print(f"{'import':<10}{k_import:>12.0f}{py_read:>12.0f}{k_import / py_read:>8.2f}")
    print(f"{'export':<10}{k_export:>12.0f}{py_write:>12.0f}{k_export / py_write:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
