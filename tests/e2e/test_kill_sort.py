"""Z on a 4000-record category, killed with SIGKILL at moments spread over the whole sort:
after every kill data1a.cd holds the whole old file or the whole sorted one, and the
directory holds nothing but the category files and the sort's work files."""

import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import sample_records, write_category, parse_arguments  # noqa: E402
import kill_support as ks  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

RECORDS = 4000
RECORD_SIZE = 113
TRIALS = 200
# Per file call; a 4000-record sort makes some 600 calls, so it lasts about two seconds.
DELAY_US = 3000
# The spread runs a little past the rename, so that the end of the sort is hit as well.
SPAN_PAST_RENAME = 1.06
# Not the default, so that a sorted file made with the default bits would show.
DATA_MODE = 0o640


class KillDuringSort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.template = tempfile.mkdtemp(prefix="korv-kill-sort-")
        cls.original = ks.pack_all(ks.unique_name_records(RECORDS, seed=4000))
        with open(os.path.join(cls.template, "data1a.cd"), "wb") as out:
            out.write(cls.original)
        os.chmod(os.path.join(cls.template, "data1a.cd"), DATA_MODE)
        write_category(cls.template, 2, sample_records(2, 20))
        write_category(cls.template, 3, sample_records(3, 20))
        cls.others = {name: ks.read_bytes(os.path.join(cls.template, name))
                      for name in ("data2a.cd", "data3a.cd")}
        cls.sorted = ks.sorted_by_name(cls.original)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)

    def copy_fixture(self):
        directory = tempfile.mkdtemp(prefix="korv-kill-sort-run-")
        for name in ks.CATEGORY_FILES:
            shutil.copy(os.path.join(self.template, name), directory)
        return directory

    def sort_to_the_end(self, directory, delay_us):
        """Z un-killed; returns the seconds from sort.cd's creation to the rename."""
        killer = ks.Killer(ARGS.binary, directory, delay_us)
        try:
            killer.to_list_screen()
            killer.pane.type("z")
            killer.wait_file("sort.cd")
            started = time.monotonic()
            path = os.path.join(directory, "data1a.cd")
            while ks.read_bytes(path) == self.original:
                time.sleep(ks.POLL_SECONDS)
            took = time.monotonic() - started
            killer.pane.wait_for(lambda ls: not any("Pricekajte" in l for l in ls))
            killer.pane.send("Escape")
            self.assertEqual(killer.exit_status(), 0)
            return took
        finally:
            killer.close()

    def kill_at(self, offset):
        directory = self.copy_fixture()
        killer = ks.Killer(ARGS.binary, directory, DELAY_US)
        try:
            killer.to_list_screen()
            killer.pane.type("z")
            killer.wait_file("sort.cd")
            time.sleep(offset)
            killer.kill()
            status = killer.exit_status()
        finally:
            killer.close()
        contents = ks.directory_contents(directory)
        mode = stat.S_IMODE(os.stat(os.path.join(directory, "data1a.cd")).st_mode)
        shutil.rmtree(directory, ignore_errors=True)
        return ks.TrialResult(offset=offset, status=status, entries=contents), mode

    def test_an_uninterrupted_sort_gives_the_byte_wise_name_order(self):
        directory = self.copy_fixture()
        try:
            self.sort_to_the_end(directory, 0)
            data = os.path.join(directory, "data1a.cd")
            self.assertEqual(ks.read_bytes(data), self.sorted)
            self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), DATA_MODE)
            self.assertEqual(sorted(os.listdir(directory)), list(ks.CATEGORY_FILES))
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def test_a_kill_anywhere_in_the_sort_leaves_the_old_or_the_sorted_file(self):
        directory = self.copy_fixture()
        try:
            span = self.sort_to_the_end(directory, DELAY_US) * SPAN_PAST_RENAME
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        self.assertGreater(span, 0.5, "the delay does not slow the sort down")

        results = ks.run_parallel(self.kill_at, ks.offsets(TRIALS, span),
                                  ks.workers_for_machine())

        old = sorted_ = before_rename = 0
        progress = []
        for result, mode in results:
            with self.subTest(offset=round(result.offset, 4)):
                self.assertEqual(mode, DATA_MODE, "data1a.cd lost its permission bits")
                self.assertEqual(result.status, ks.KILLED_STATUS, "the kill did not land")
                entries = result.entries
                self.assertIn("data1a.cd", entries)
                data = entries["data1a.cd"]
                self.assertTrue(data in (self.original, self.sorted),
                                "data1a.cd holds %d bytes of neither file" % len(data))
                for name, content in self.others.items():
                    self.assertEqual(entries.get(name), content, name)
                self.assertEqual(ks.unexpected_entries_of(entries, ks.CATEGORY_FILES), [])
                if data == self.original:
                    old += 1
                else:
                    sorted_ += 1
                work = [n for n in ks.SORT_WORK_FILES if n in entries]
                if data == self.original and work:
                    before_rename += 1
                    # How far the sort had come: the records merged into sort.cd, which grows
                    # over the whole sort. (The sorted runs fill temp.cd once, in the sort's
                    # first twenty or so calls, so the larger of the two work files would only
                    # tell a kill in those first moments from all the others.)
                    progress.append(len(entries.get("sort.cd") or b"") // RECORD_SIZE)

        print("\nkills %d: old file %d, sorted file %d, lost or damaged 0; killed with work "
              "files present %d, records merged into sort.cd at the kill %d..%d"
              % (len(results), old, sorted_, before_rename, min(progress or [0]),
                 max(progress or [0])), file=sys.stderr)
        # The moments fell inside the sort, from its first chunks to its last merges.
        self.assertGreaterEqual(before_rename, 100)
        self.assertLessEqual(min(progress), 1000)
        self.assertGreaterEqual(max(progress), 3000)

    def test_a_sort_after_a_killed_one_finishes_over_its_work_files(self):
        directory = self.copy_fixture()
        try:
            killer = ks.Killer(ARGS.binary, directory, DELAY_US)
            try:
                killer.to_list_screen()
                killer.pane.type("z")
                killer.wait_file("sort.cd")
                time.sleep(0.6)
                killer.kill()
                self.assertEqual(killer.exit_status(), ks.KILLED_STATUS)
            finally:
                killer.close()
            # Between two merges only temp.cd may be there.
            self.assertTrue(set(ks.SORT_WORK_FILES) & set(os.listdir(directory)))
            self.sort_to_the_end(directory, 0)
            self.assertEqual(ks.read_bytes(os.path.join(directory, "data1a.cd")), self.sorted)
            self.assertEqual(sorted(os.listdir(directory)), list(ks.CATEGORY_FILES))
        finally:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV, verbosity=2)
