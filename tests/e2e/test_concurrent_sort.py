"""Two browsers in one folder press Z within a millisecond of each other, on the same
category and on two different ones, at full speed and with every file call slowed down:
afterwards every category file holds exactly its own records, sorted or as before, never
another category's, no work file is left, and both browsers end normally. A `katalog
import` over a category file a browser has read is never sorted over."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (CATEGORY_NAMES, PtyTerminal, parse_arguments, sample_records,  # noqa: E402
                         write_category)
import kill_support as ks  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

RECORDS = 1000  # ten chunks: both work files made in every sort
RECORD_SIZE = 113
FULL_SPEED_RUNS = 50
SLOWED_RUNS = 20
# Per file call: a sort of RECORDS lasts some tenths of a second, well inside the wait for
# the lock, so that the second browser mostly waits and then sorts.
SLOWED_DELAY_US = 1500
WORKERS = 3
SORT_AGAIN = "pritisnite Z ponovo"
BUSY = "Drugo sortiranje je u tijeku"
WAITING = "Pricekajte"


def records_of(data):
    return [data[i:i + RECORD_SIZE] for i in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE)]


class Browser:
    def __init__(self, directory, delay_us):
        env = {ks.DELAY_VARIABLE: str(delay_us)} if delay_us else {}
        self.term = PtyTerminal([os.path.abspath(ARGS.binary)], directory, env=env)

    def has(self, text):
        return any(text in line for line in self.term.lines())


def pump_all(browsers, until, timeout=30.0, what="the expected screens"):
    deadline = time.monotonic() + timeout
    while not until():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s:\n%s" % (what, "\n---\n".join(
                "\n".join(b.term.lines()) for b in browsers)))
        for browser in browsers:
            browser.term.pump(0.005)


class ConcurrentSort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.template = tempfile.mkdtemp(prefix="korv-concurrent-")
        cls.originals = {}
        for category, seed in ((1, 101), (2, 202)):
            data = ks.pack_all(ks.unique_name_records(RECORDS, seed=seed))
            cls.originals[category] = data
            with open(os.path.join(cls.template, "data%da.cd" % category), "wb") as out:
                out.write(data)
        write_category(cls.template, 3, sample_records(3, 20))
        cls.originals[3] = ks.read_bytes(os.path.join(cls.template, "data3a.cd"))
        cls.sorted = {c: ks.sorted_by_name(cls.originals[c]) for c in (1, 2)}
        # Records of different categories are told apart by their bytes.
        assert not set(records_of(cls.originals[1])) & set(records_of(cls.originals[2]))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)

    def trial(self, argument):
        categories, delay_us = argument
        directory = tempfile.mkdtemp(prefix="korv-concurrent-run-")
        for name in ks.CATEGORY_FILES:
            shutil.copy(os.path.join(self.template, name), directory)
        browsers = [Browser(directory, delay_us) for _ in categories]
        try:
            pump_all(browsers, lambda: all(b.has(ks.TITLE_PROMPT) for b in browsers))
            for browser in browsers:
                browser.term.send(b"\r")
            pump_all(browsers, lambda: all(b.has(ks.LIST_STATUS) for b in browsers))
            for browser, category in zip(browsers, categories):
                if category != 1:
                    browser.term.send(b"%d" % category)
            pump_all(browsers, lambda: all(b.has(CATEGORY_NAMES[c]) for b, c in
                                           zip(browsers, categories)))
            # Both keys leave within microseconds of each other.
            for browser in browsers:
                browser.term.send(b"z")
            # A sort at full speed may end before its notice is ever shown; keys sent later
            # wait their turn, so the only cost of looking too early is a notice unseen.
            pump_all(browsers, lambda: False if time.sleep(0.1) else True)

            def done():
                names = os.listdir(directory)
                return (not any(n in names for n in ks.SORT_WORK_FILES) and
                        all(not b.has(WAITING) for b in browsers))
            pump_all(browsers, done, timeout=60.0, what="both sorts to end")
            for browser in browsers:
                browser.term.settle(quiet=0.15, timeout=2.0)
            notices = [next((text for text in (SORT_AGAIN, BUSY) if b.has(text)), None)
                       for b in browsers]
            # "0" dismisses a notice and is a no-op key on the list.
            for browser in browsers:
                browser.term.send(b"0")
                browser.term.send(b"\x1b")
            statuses = [b.term.wait_exit(timeout=30.0) for b in browsers]
            return notices, statuses, ks.directory_contents(directory)
        finally:
            for browser in browsers:
                browser.term.close()
            shutil.rmtree(directory, ignore_errors=True)

    def check(self, results, categories):
        outcomes = {}
        for notices, statuses, entries in results:
            self.assertEqual(statuses, [0, 0])
            self.assertEqual(sorted(entries), list(ks.CATEGORY_FILES))
            for category in (1, 2, 3):
                data = entries["data%da.cd" % category]
                self.assertEqual(sorted(records_of(data)),
                                 sorted(records_of(self.originals[category])),
                                 "data%da.cd holds other records" % category)
                if category in categories:
                    self.assertIn(data, (self.originals[category], self.sorted[category]))
                else:
                    self.assertEqual(data, self.originals[category])
            for category in set(categories):
                state = entries["data%da.cd" % category] == self.sorted[category]
                outcomes[state] = outcomes.get(state, 0) + 1
            for notice in notices:
                outcomes[notice] = outcomes.get(notice, 0) + 1
        return outcomes

    def run_trials(self, categories, runs, delay_us):
        results = ks.run_parallel(self.trial, [(categories, delay_us)] * runs, WORKERS)
        outcomes = self.check(results, categories)
        sys.stderr.write("%s x%d delay %d: %s\n" % (categories, runs, delay_us, outcomes))
        # At least one of the sorts took effect in every run that nobody kept waiting.
        self.assertGreater(outcomes.get(True, 0), 0)

    def test_same_category_at_full_speed(self):
        self.run_trials((1, 1), FULL_SPEED_RUNS, 0)

    def test_same_category_slowed(self):
        self.run_trials((1, 1), SLOWED_RUNS, SLOWED_DELAY_US)

    def test_different_categories_at_full_speed(self):
        self.run_trials((1, 2), FULL_SPEED_RUNS, 0)

    def test_different_categories_slowed(self):
        self.run_trials((1, 2), SLOWED_RUNS, SLOWED_DELAY_US)

    def test_import_over_a_category_a_browser_read_is_never_sorted_over(self):
        directory = tempfile.mkdtemp(prefix="korv-import-run-")
        for name in ks.CATEGORY_FILES:
            shutil.copy(os.path.join(self.template, name), directory)
        csv_path = directory + ".csv"
        with open(csv_path, "w", encoding="utf-8") as out:
            out.write("name,code,disks,size_kb,cd,directory,update\n")
            for i in range(150, 0, -1):
                out.write("Uvezeno %03d,U%03d,1,%d,7,UVOZ,%d\n" % (i, i, 10 + i, i))
        browser = Browser(directory, 0)
        try:
            pump_all([browser], lambda: browser.has(ks.TITLE_PROMPT))
            browser.term.send(b"\r")
            pump_all([browser], lambda: browser.has(ks.LIST_STATUS))
            subprocess.run([os.path.abspath(ARGS.katalog), "import", csv_path, "--category", "1",
                            "--dir", directory], check=True, capture_output=True)
            imported = ks.read_bytes(os.path.join(directory, "data1a.cd"))
            self.assertEqual(len(imported), 150 * RECORD_SIZE)
            browser.term.send(b"z")
            pump_all([browser], lambda: browser.has(SORT_AGAIN), what="the notice to sort again")
            self.assertEqual(ks.read_bytes(os.path.join(directory, "data1a.cd")), imported)
            self.assertEqual(sorted(os.listdir(directory)), list(ks.CATEGORY_FILES))
            # Behind the notice the list reads the imported file.
            browser.term.send(b"0")
            pump_all([browser], lambda: browser.has("Uvezeno 150"))
            browser.term.send(b"\x1b")
            self.assertEqual(browser.term.wait_exit(), 0)
        finally:
            browser.term.close()
            shutil.rmtree(directory, ignore_errors=True)
            os.unlink(csv_path)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
