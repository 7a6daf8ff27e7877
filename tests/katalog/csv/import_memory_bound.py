#!/usr/bin/python3
"""katalog import of 200 MB CSV files under a 256 MB address-space limit.

Each file must end in an exit status of 0 or 1 with its diagnostics (at most a hundred and
a count), never an out-of-memory failure, and must leave the category file as it was. The
files are made in the work directory given and removed afterwards.

    import_memory_bound.py --katalog build/katalog --work build/memory-bound
"""

import argparse
import os
import shutil
import subprocess
import sys

LIMIT_KB = 256 * 1024
TARGET_BYTES = 200 * 1024 * 1024
HEADER = b"name,code,disks,size_kb,cd,directory,update\n"


def write_repeated(path, head, block):
    with open(path, "wb") as out:
        out.write(head)
        written = len(head)
        while written < TARGET_BYTES:
            out.write(block)
            written += len(block)


def rows_block():
    # Ten thousand rows whose update numbers run past 4000 and repeat, as a real catalogue
    # pasted in many times over would be: the rows past the 4000th are counted, not kept.
    lines = [b"Title %d,C%d,1,700,K1,\\D%d,%d\n" % (i, i, i, 1 + i % 5000) for i in range(10000)]
    return b"".join(lines)


CASES = [
    ("rows", lambda path: write_repeated(path, HEADER, rows_block())),
    # The same as a spreadsheet's "Unicode text": UTF-16 through iconv, tabs between fields.
    ("utf16_rows", lambda path: write_repeated(
        path, b"\xff\xfe" + HEADER.replace(b",", b"\t").decode().encode("utf-16-le"),
        rows_block().replace(b",", b"\t").decode().encode("utf-16-le"))),
    # One quoted field that never closes.
    ("open_quote", lambda path: write_repeated(path, HEADER + b'"', b"x" * 65536)),
    # One line of separators and nothing else.
    ("one_long_line", lambda path: write_repeated(path, HEADER, b"," * 65536)),
]


def run_case(katalog, work, name, make):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    csv_path = os.path.join(folder, "big.csv")
    target = os.path.join(folder, "data1a.cd")
    with open(target, "wb") as old:
        old.write(b"\0" * 113)
    make(csv_path)
    command = "ulimit -v %d && exec '%s' import big.csv --category 1" % (LIMIT_KB, katalog)
    result = subprocess.run(["bash", "-c", command], cwd=folder, capture_output=True,
                            timeout=600)
    problems = []
    err = result.stderr.decode("utf-8", "replace")
    if result.returncode not in (0, 1):
        problems.append("exit status %d" % result.returncode)
    if "bad_alloc" in err or "memory" in err.lower():
        problems.append("ran out of memory")
    if len(err.splitlines()) > 103:
        problems.append("%d diagnostic lines" % len(err.splitlines()))
    if result.returncode == 1 and "nothing written" not in err:
        problems.append("no word that nothing was written")
    with open(target, "rb") as after:
        if after.read() != b"\0" * 113:
            problems.append("the category file changed")
    shutil.rmtree(folder)
    last = err.splitlines()[-2:] if err else []
    print("%s: status %d, %s" % (name, result.returncode, " | ".join(last)))
    return ["%s: %s" % (name, p) for p in problems]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    problems = []
    try:
        for name, make in CASES:
            problems += run_case(os.path.abspath(args.katalog), args.work, name, make)
    finally:
        shutil.rmtree(args.work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
