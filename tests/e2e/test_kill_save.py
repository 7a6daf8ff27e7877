"""S over an existing tag file, killed with SIGKILL at moments spread over the whole save:
after every kill the tag file is the old one or the new one, whole, and the directory holds
nothing but the catalogue, the tag file and the save's work file."""

import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import make_catalogue, parse_arguments  # noqa: E402
import kill_support as ks  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

TAG_SIZE = 12133
TAG_FILE = "order.ta4"
TRIALS = 150
# A save is a handful of file calls (create, write, permission bits, flush, close, rename,
# directory flush), so each is slowed down a lot to give the kills room.
DELAY_US = 40000
SPAN_PAST_RENAME = 1.08
# Not the default, so that a new file made with the default bits would show.
TAG_MODE = 0o600

FIRST_ORDER = ("Ivo Ivanovic", "Ilica 1", "123456")
SECOND_ORDER = ("Ana Anic Anic", "Trg 2", "654321")


def save_keys(pane, marks_down, customer):
    """Marks records, then S with the four answers; the last Enter starts the writing."""
    for _ in range(marks_down):
        pane.send("Down")
    pane.type("  ")
    pane.type("S")
    for answer in customer + ("order",):
        pane.type(answer)
        pane.send("Enter")


class KillDuringSave(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.template = tempfile.mkdtemp(prefix="korv-kill-save-")
        make_catalogue(cls.template, (40, 20, 20))
        cls.catalogue = {name: ks.read_bytes(os.path.join(cls.template, name))
                         for name in ks.CATEGORY_FILES}
        cls.old_tag = cls.save_uninterrupted(cls.template, 0, FIRST_ORDER)
        os.chmod(os.path.join(cls.template, TAG_FILE), TAG_MODE)
        cls.new_tag = cls.save_uninterrupted(cls.copy_fixture(), 3, SECOND_ORDER)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)

    @classmethod
    def copy_fixture(cls):
        directory = tempfile.mkdtemp(prefix="korv-kill-save-run-")
        for name in os.listdir(cls.template):
            shutil.copy(os.path.join(cls.template, name), directory)
        return directory

    @classmethod
    def save_uninterrupted(cls, directory, marks_down, customer):
        killer = ks.Killer(ARGS.binary, directory, 0)
        try:
            killer.to_list_screen()
            save_keys(killer.pane, marks_down, customer)
            killer.pane.wait_for("TA4 uspjesno snimljen!")
            killer.pane.send("Enter")
            killer.pane.send("Escape")
            if killer.exit_status() != 0:
                raise AssertionError("the save run did not end with Esc")
        finally:
            killer.close()
        return ks.read_bytes(os.path.join(directory, TAG_FILE))

    def timed_save(self):
        """The seconds from the work file's creation to the tag file's new content."""
        directory = self.copy_fixture()
        killer = ks.Killer(ARGS.binary, directory, DELAY_US)
        try:
            killer.to_list_screen()
            save_keys(killer.pane, 3, SECOND_ORDER)
            killer.wait_matching(ks.TAG_WORK_FILE)
            started = time.monotonic()
            path = os.path.join(directory, TAG_FILE)
            while ks.read_bytes(path) == self.old_tag:
                time.sleep(ks.POLL_SECONDS)
            took = time.monotonic() - started
            self.assertEqual(ks.read_bytes(path), self.new_tag)
            killer.pane.wait_for("TA4 uspjesno snimljen!")
            killer.pane.send("Enter")
            killer.pane.send("Escape")
            self.assertEqual(killer.exit_status(), 0)
            return took
        finally:
            killer.close()
            shutil.rmtree(directory, ignore_errors=True)

    def kill_at(self, offset):
        directory = self.copy_fixture()
        killer = ks.Killer(ARGS.binary, directory, DELAY_US)
        try:
            killer.to_list_screen()
            save_keys(killer.pane, 3, SECOND_ORDER)
            killer.wait_matching(ks.TAG_WORK_FILE)
            time.sleep(offset)
            killer.kill()
            status = killer.exit_status()
        finally:
            killer.close()
        contents = ks.directory_contents(directory)
        mode = stat.S_IMODE(os.stat(os.path.join(directory, TAG_FILE)).st_mode)
        shutil.rmtree(directory, ignore_errors=True)
        return ks.TrialResult(offset=offset, status=status, entries=contents), mode

    def test_the_two_orders_differ_and_are_whole_tag_files(self):
        self.assertEqual(len(self.old_tag), TAG_SIZE)
        self.assertEqual(len(self.new_tag), TAG_SIZE)
        self.assertNotEqual(self.old_tag, self.new_tag)

    def test_a_kill_anywhere_in_the_save_leaves_the_old_or_the_new_tag_file(self):
        span = self.timed_save() * SPAN_PAST_RENAME
        self.assertGreater(span, 3 * DELAY_US / 1e6, "the delay does not slow the save down")

        results = ks.run_parallel(self.kill_at, ks.offsets(TRIALS, span),
                                  ks.workers_for_machine())

        old = new = with_work_file = 0
        for result, mode in results:
            with self.subTest(offset=round(result.offset, 4)):
                self.assertEqual(mode, TAG_MODE, "the tag file lost its permission bits")
                self.assertEqual(result.status, ks.KILLED_STATUS, "the kill did not land")
                entries = result.entries
                self.assertIn(TAG_FILE, entries)
                tag = entries[TAG_FILE]
                self.assertTrue(tag in (self.old_tag, self.new_tag),
                                "%s holds %d bytes of neither order" % (TAG_FILE, len(tag)))
                for name, content in self.catalogue.items():
                    self.assertEqual(entries.get(name), content, name)
                self.assertEqual(
                    ks.unexpected_entries_of(entries, ks.CATEGORY_FILES + (TAG_FILE,)), [])
                self.assertFalse(any(n in entries for n in ks.SORT_WORK_FILES))
                if tag == self.old_tag:
                    old += 1
                else:
                    new += 1
                if any(ks.TAG_WORK_FILE.match(n) for n in entries):
                    with_work_file += 1

        print("\nkills %d: old tag file %d, new tag file %d, lost or damaged 0; killed with "
              "the work file present %d" % (len(results), old, new, with_work_file),
              file=sys.stderr)
        # The moments fell inside the save, and some after its rename.
        self.assertGreaterEqual(with_work_file, 100)
        self.assertGreater(new, 0)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV, verbosity=2)
