#!/usr/bin/python3
"""katalog check and export of a 700,000-record category file under a 56 MB address-space limit.

The file is 79 MB, so a command that holds it, or a finding per record, runs out of memory.
check must end with status 1, its first hundred findings and the count of the rest; export
must write every record, as CSV and as JSON lines. The files are made in the work directory
given and removed afterwards.

    records_memory_bound.py --katalog build/katalog --work build/records-memory-bound
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

# katalog serve's HTTP library brings TLS and compression libraries, 8 MB of address space
# the program maps at start whatever the command; the 79 MB file still cannot be held.
LIMIT_KB = 56 * 1024
RECORDS = 700_000
RECORD_SIZE = 113


def text(value, size):
    data = value.encode("ascii")
    return bytes([len(data)]) + data + bytes(size - len(data))


def record(i):
    # The update numbers run 1..4000 over and over: every record past the 4000th repeats
    # one, as a catalogue pasted in many times over would.
    return (text("Title %d" % i, 40) + text("C%07d" % i, 8) + struct.pack("<hi", 1, 700)
            + bytes(4) + text("%03d" % (1 + i % 300), 15) + text("\\D%d" % i, 34)
            + struct.pack("<h", 1 + i % 4000))


def write_category(path, count):
    with open(path, "wb") as out:
        for start in range(0, count, 10_000):
            out.write(b"".join(record(i) for i in range(start, min(count, start + 10_000))))


def run(katalog, folder, args):
    """Status, the number of lines on stdout, and stderr of one command under the limit."""
    command = "ulimit -v %d && exec '%s' %s" % (LIMIT_KB, katalog, " ".join(args))
    with subprocess.Popen(["bash", "-c", command], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as process:
        lines = 0
        last = b""
        for chunk in iter(lambda: process.stdout.read(1 << 16), b""):
            lines += chunk.count(b"\n")
            last = chunk
        err = process.stderr.read().decode("utf-8", "replace")
        status = process.wait(timeout=600)
    return status, lines, last.decode("utf-8", "replace"), err


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    katalog = os.path.abspath(args.katalog)
    folder = os.path.abspath(args.work)
    os.makedirs(folder, exist_ok=True)
    problems = []
    try:
        write_category(os.path.join(folder, "data1a.cd"), RECORDS)
        write_category(os.path.join(folder, "data2a.cd"), 20)
        write_category(os.path.join(folder, "data3a.cd"), 20)
        cases = [
            # (arguments, status, stdout lines, the end of stdout)
            (["check"], 1, 101, "katalog: %d more findings not shown (%d of them errors)\n"
             % (RECORDS - 4000 - 100, RECORDS - 4000 - 100)),
            (["export", "data1a.cd"], 0, RECORDS + 1, "C0699999,1,700,100,\\D699999,4000\n"),
            (["export", "--category", "1", "--format", "json"], 0, RECORDS,
             '"directory":"\\\\D699999","update":4000}\n'),
        ]
        for command, status, lines, ending in cases:
            got_status, got_lines, last, err = run(katalog, folder, command)
            name = " ".join(command)
            print("%s: status %d, %d lines" % (name, got_status, got_lines))
            if got_status != status:
                problems.append("%s: status %d, not %d: %s" % (name, got_status, status, err))
            if got_lines != lines:
                problems.append("%s: %d lines, not %d" % (name, got_lines, lines))
            if not last.endswith(ending):
                problems.append("%s: ends %r" % (name, last[-120:]))
            if "bad_alloc" in err or "memory" in err.lower():
                problems.append("%s: ran out of memory" % name)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
