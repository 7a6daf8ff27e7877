#!/usr/bin/python3
"""Directories longer than their column: after every key the terminal shows exactly the
program's screen, with each long row cut at column 80, in every category, on an 80 x 25 and
a 120 x 40 terminal; nothing is ever drawn beyond the screen's 80 columns and 25 rows."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (  # noqa: E402
    XTERM_KEYS, Fixture, PtyTerminal, list_screen, parse_arguments, sample_records,
    write_category)

ARGS, UNITTEST_ARGV = parse_arguments()

# Directories of 11, 20 and 34 characters (34 is the record's most), on the first rows and
# on the last record, so that both ends of a category show them.
LONG_DIRECTORIES = [b"\\GAMES\\STAR", b"\\GAMES\\STARKNIGHT\\X1",
                    b"\\GAMES\\STARKNIGHT\\DATA\\LEVELS\\AB\\C"]
RECORDS = 20

# Each key with the category, top and cursor row it leaves.
STEPS = [("Down", 1, 0, 2), ("Down", 1, 0, 3), ("Down", 1, 0, 4), ("PageDown", 1, 2, 18),
         ("Home", 1, 0, 1), ("End", 1, 2, 18), ("Up", 1, 2, 17), ("2", 2, 0, 1),
         ("End", 2, 2, 18), ("3", 3, 0, 1), ("Down", 3, 0, 2), ("End", 3, 2, 18),
         ("1", 1, 0, 1), ("PageDown", 1, 2, 18), ("Home", 1, 0, 1)]


def catalogue_with_long_rows(path):
    catalogue = {}
    for category in (1, 2, 3):
        records = sample_records(category, RECORDS)
        for index, directory in zip((0, 1, 2), LONG_DIRECTORIES):
            records[index].directory = directory
        records[RECORDS - 1].directory = LONG_DIRECTORIES[category - 1]
        write_category(path, category, records)
        catalogue[category] = records
    return catalogue


def expected_screen(records, category, top, row, width, height):
    """The whole terminal: the list screen with its rows cut at column 80, blank beyond."""
    lines = [line[:80].rstrip() for line in list_screen(records, category, top, row)]
    return lines + [""] * (height - len(lines))


class LongRows(unittest.TestCase):
    def run_at(self, width, height):
        with Fixture() as fixture:
            catalogue = catalogue_with_long_rows(fixture.path)
            term = PtyTerminal([ARGS.binary], fixture.path, width=width, height=height)
            try:
                term.wait_for("PRITISNITE", what="the title screen")
                term.send(XTERM_KEYS["Enter"])
                wanted = expected_screen(catalogue[1], 1, 0, 1, width, height)
                term.wait_for(lambda lines: lines == wanted, what="the first list")
                for key, category, top, row in STEPS:
                    with self.subTest(size=(width, height), key=key, category=category):
                        term.send(XTERM_KEYS.get(key, key.encode()))
                        wanted = expected_screen(catalogue[category], category, top, row,
                                                 width, height)
                        term.wait_for(lambda lines, wanted=wanted: lines == wanted,
                                      what="the list after %s: %s" % (key, wanted))
                        self.assertEqual(term.lines(), wanted)
                        self.assertTrue(all(len(line) <= 80 for line in term.lines()))
                term.send(XTERM_KEYS["Escape"])
                self.assertEqual(term.wait_exit(), 0)
            finally:
                term.close()

    def test_80_by_25(self):
        self.run_at(80, 25)

    def test_120_by_40(self):
        self.run_at(120, 40)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
