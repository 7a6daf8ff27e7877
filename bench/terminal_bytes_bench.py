#!/usr/bin/python3
"""Bytes the program sends to an 80 x 25 xterm-256color pseudo-terminal for one Down key in
the middle of a page: the cursor bar moves one row and the two status numbers change, so
only those cells should travel.

    /usr/bin/python3 bench/terminal_bytes_bench.py --binary build/korvandelis [--keys 20]
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from e2e_support import XTERM_KEYS, Fixture, PtyTerminal, make_catalogue  # noqa: E402

TARGET_BYTES = 250


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--keys", type=int, default=8, help="Down keys measured, one by one")
    args = parser.parse_args()
    with Fixture() as fixture:
        make_catalogue(fixture.path, (40, 20, 20))
        with PtyTerminal([os.path.abspath(args.binary)], fixture.path) as term:
            term.wait_for("PRITISNITE")
            term.send(XTERM_KEYS["Enter"])
            term.wait_for("F1 - HELP")
            term.settle()
            # Rows 2..9 of the page: never the first row and never a scroll.
            sizes = []
            for _ in range(args.keys):
                term.send(XTERM_KEYS["Down"])
                sizes.append(len(term.settle(quiet=0.2)))
            term.send(XTERM_KEYS["Escape"])
            term.wait_exit()
    print("bytes per Down in mid-page: median %d, min %d, max %d (target <= %d)"
          % (statistics.median(sizes), min(sizes), max(sizes), TARGET_BYTES))
    return 0 if max(sizes) <= TARGET_BYTES else 1


if __name__ == "__main__":
    sys.exit(main())
