"""The real program ended or limited from outside, in tmux: every fatal signal gives the
terminal back (the same `stty -a` as before, the alternate screen and keypad mode left)
before its default action; SIGTERM and SIGHUP remove the work files the program made; a
file-size limit and a full disk make Z and S fail with their notices while the program
goes on with its order, the old files intact and no work file left."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_support  # noqa: E402
from e2e_support import TmuxPane, parse_arguments, sample_records, write_category  # noqa: E402
import kill_support as ks  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

FATAL_SIGNALS = ("SIGQUIT", "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT")
ENDING_SIGNALS = ("SIGTERM", "SIGHUP")
SORT_FAILED = "Sortiranje nije uspjelo!"
CATEGORY_MISSING = "Datoteka kategorije vise ne postoji!"
CATEGORY_UNREADABLE = "Datoteka kategorije se ne moze citati!"
CATEGORY_CHANGED = "Datoteka kategorije je u medjuvremenu promijenjena!"
SAVE_FAILED = "Snimanje nije uspjelo!"
DELAY_US = 3000


class Run:
    """The program in a tmux pane under a bash that saves `stty -a` before and after it, its
    own process id and the program's exit status, in a folder outside the catalogue."""

    def __init__(self, directory, limits="", delay_us=0):
        self.directory = directory
        self.side = tempfile.mkdtemp(prefix="korv-signals-side-")
        script = ('stty -a > "$1/before"; echo $$ > "$1/pid"; ulimit -c 0; %s "$0"; '
                  'echo $? > "$1/status"; stty -a > "$1/after"' % limits)
        env = {ks.DELAY_VARIABLE: str(delay_us)} if delay_us else {}
        self.pane = TmuxPane(["bash", "-c", script, os.path.abspath(ARGS.binary), self.side],
                             directory, env=env)

    def side_file(self, name, timeout=30.0):
        path = os.path.join(self.side, name)
        deadline = time.monotonic() + timeout
        while True:
            try:
                text = ks.read_bytes(path).decode()
                if text.endswith("\n"):
                    return text
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("%s was never written" % name)
            time.sleep(0.01)

    def pid(self):
        shell = self.side_file("pid").strip()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            children = ks.read_bytes("/proc/%s/task/%s/children" % (shell, shell)).split()
            if children:
                return int(children[0])
            time.sleep(0.01)
        raise AssertionError("the program's process id never showed")

    def to_list_screen(self):
        self.pane.wait_for(ks.TITLE_PROMPT, 30)
        self.pane.send("Enter")
        self.pane.wait_for(ks.LIST_STATUS, 30)

    def flag(self, name):
        return self.pane._tmux("display-message", "-p", "-t", "e2e", "#{%s}" % name).strip()

    def status(self):
        return int(self.side_file("status").strip())

    def close(self):
        self.pane.close()
        shutil.rmtree(self.side, ignore_errors=True)


def load_need_kb():
    """The least address space, in kB and to 512 kB, in which the program loads at all: its
    libraries are most of it."""
    for limit_kb in range(4096, 262145, 512):
        loaded = subprocess.run(["bash", "-c", 'ulimit -v %d; exec "$0" --version' % limit_kb,
                                 ARGS.binary], capture_output=True, check=False)
        if loaded.returncode == 0:
            return limit_kb
    raise AssertionError("the program loads under no limit")


def save_keys(pane, file_name):
    pane.type("S")
    for answer in ("Ivo Ivanovic", "Ilica 1", "0123456", file_name):
        pane.type(answer)
        pane.send("Enter")


def catalogue_dir(first_records=250):
    directory = tempfile.mkdtemp(prefix="korv-signals-")
    data = ks.pack_all(ks.unique_name_records(first_records, seed=first_records))
    with open(os.path.join(directory, "data1a.cd"), "wb") as out:
        out.write(data)
    write_category(directory, 2, sample_records(2, 20))
    write_category(directory, 3, sample_records(3, 20))
    return directory


class Signals(unittest.TestCase):
    def test_every_fatal_signal_gives_the_terminal_back(self):
        for name in FATAL_SIGNALS:
            with self.subTest(signal=name):
                directory = catalogue_dir(40)
                run = Run(directory)
                try:
                    run.to_list_screen()
                    self.assertEqual(run.flag("alternate_on"), "1")
                    self.assertEqual(run.flag("keypad_cursor_flag"), "1")
                    os.kill(run.pid(), getattr(signal, name))
                    self.assertEqual(run.status(), 128 + getattr(signal, name))
                    self.assertEqual(run.side_file("after"), run.side_file("before"))
                    self.assertEqual(run.flag("alternate_on"), "0")
                    self.assertEqual(run.flag("keypad_cursor_flag"), "0")
                finally:
                    run.close()
                    shutil.rmtree(directory, ignore_errors=True)

    def test_every_fatal_signal_during_z_removes_the_sorts_work_files(self):
        for name in FATAL_SIGNALS:
            with self.subTest(signal=name):
                directory = catalogue_dir()
                old = ks.read_bytes(os.path.join(directory, "data1a.cd"))
                run = Run(directory, delay_us=DELAY_US)
                try:
                    run.to_list_screen()
                    run.pane.type("z")
                    ks.Killer.wait_file(run, "temp.cd")
                    os.kill(run.pid(), getattr(signal, name))
                    self.assertEqual(run.status(), 128 + getattr(signal, name))
                    self.assertEqual(run.side_file("after"), run.side_file("before"))
                    self.assertEqual(sorted(os.listdir(directory)), list(ks.CATEGORY_FILES))
                    data = ks.read_bytes(os.path.join(directory, "data1a.cd"))
                    self.assertIn(data, (old, ks.sorted_by_name(old)))
                finally:
                    run.close()
                    shutil.rmtree(directory, ignore_errors=True)

    def test_sigterm_and_sighup_remove_the_work_files(self):
        for name in ENDING_SIGNALS:
            for work in ("sort", "save"):
                with self.subTest(signal=name, work=work):
                    directory = catalogue_dir()
                    old = ks.read_bytes(os.path.join(directory, "data1a.cd"))
                    run = Run(directory, delay_us=DELAY_US)
                    try:
                        run.to_list_screen()
                        if work == "sort":
                            run.pane.type("z")
                            ks.Killer.wait_file(run, "temp.cd")
                        else:
                            save_keys(run.pane, "narudzba")
                            ks.Killer.wait_matching(run, ks.TAG_WORK_FILE)
                        os.kill(run.pid(), getattr(signal, name))
                        self.assertEqual(run.status(), 128 + getattr(signal, name))
                        self.assertEqual(run.side_file("after"), run.side_file("before"))
                        left = sorted(os.listdir(directory))
                        self.assertEqual([n for n in left if n not in ks.CATEGORY_FILES and
                                          n != "narudzba.ta4"], [])
                        data = ks.read_bytes(os.path.join(directory, "data1a.cd"))
                        self.assertIn(data, (old, ks.sorted_by_name(old)))
                    finally:
                        run.close()
                        shutil.rmtree(directory, ignore_errors=True)


class FilesGoneUnderTheBrowser(unittest.TestCase):
    """The category file taken away under a browser holding three marks: the run goes on,
    a notice says what happened, no work file stays, and S saves the order."""

    def run_meddled(self, directory, meddle, keys, notice, limits=""):
        run = Run(directory, limits=limits)
        try:
            run.to_list_screen()
            run.pane.type(" ")
            run.pane.send("Down")
            run.pane.type(" ")
            run.pane.send("Down")
            run.pane.type(" ")
            run.pane.wait_for(lambda ls: "REDNI BROJ:    5;" in "\n".join(ls))
            meddle(os.path.join(directory, "data1a.cd"))
            keys(run.pane)
            run.pane.wait_for(notice, timeout=60)
            run.pane.send("Enter")
            run.pane.wait_for(ks.LIST_STATUS)
            save_keys(run.pane, "narudzba")
            run.pane.wait_for("narudzba")
            run.pane.send("Enter")
            run.pane.send("Escape")
            self.assertEqual(run.status(), 0)
            self.assertEqual(run.side_file("after"), run.side_file("before"))
            left = set(os.listdir(directory))
            self.assertFalse(left & set(ks.SORT_WORK_FILES), "no work file stays")
            self.assertIn("narudzba.ta4", left)
            return run
        finally:
            run.close()

    def test_z_after_the_category_file_was_removed_or_replaced(self):
        def replace_by_a_folder(path):
            os.unlink(path)
            os.mkdir(path)
        for meddle, notice in ((os.unlink, CATEGORY_MISSING),
                               (replace_by_a_folder, CATEGORY_UNREADABLE)):
            with self.subTest(notice=notice):
                directory = catalogue_dir()
                try:
                    self.run_meddled(directory, meddle, lambda pane: pane.type("z"), notice)
                finally:
                    shutil.rmtree(directory, ignore_errors=True)

    def test_a_page_read_of_a_file_cut_short(self):
        directory = catalogue_dir(5000)
        try:
            self.run_meddled(directory, lambda path: os.truncate(path, 10 * 113 + 50),
                             lambda pane: pane.send("End"), CATEGORY_CHANGED)
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def test_z_without_the_memory_for_its_buffers(self):
        # 200,000 titles, more than a few megabytes of memory can sort at once.
        directory = catalogue_dir(40)
        try:
            records = [e2e_support.Record(name=b"T%06d" % ((i * 7919) % 1000000),
                                          update=i % 30000 + 1) for i in range(200000)]
            with open(os.path.join(directory, "data1a.cd"), "wb") as out:
                out.write(b"".join(record.pack() for record in records))
            # A megabyte more than loading takes: the start fits, the sort's buffers do not.
            self.run_meddled(directory, lambda path: None, lambda pane: pane.type("z"),
                             SORT_FAILED, limits="ulimit -v %d;" % (load_need_kb() + 1024))
        finally:
            shutil.rmtree(directory, ignore_errors=True)


class Limits(unittest.TestCase):
    def test_a_start_under_any_memory_limit_gives_the_terminal_back(self):
        # From too little to load the program to enough to run it: whatever part of the start
        # fails, the shell gets its modes and its screen back.
        # The range is set from what loading takes, as the libraries' size is the system's.
        started = 0
        need = load_need_kb()
        for limit_kb in range(need - 2048, need + 8193, 512):
            with self.subTest(limit_kb=limit_kb):
                directory = catalogue_dir(40)
                run = Run(directory, limits="ulimit -v %d;" % limit_kb)
                try:
                    deadline = time.monotonic() + 10
                    while not os.path.exists(os.path.join(run.side, "status")):
                        if any(ks.TITLE_PROMPT in line for line in run.pane.lines()):
                            started += 1
                            run.pane.send("Enter")
                            run.pane.wait_for(ks.LIST_STATUS)
                            run.pane.send("Escape")
                            break
                        self.assertLess(time.monotonic(), deadline, "the start hangs")
                        time.sleep(0.02)
                    self.assertIn(run.status(), (0, 1, 127))
                    self.assertEqual(run.side_file("after"), run.side_file("before"))
                    self.assertEqual(run.flag("alternate_on"), "0")
                    self.assertEqual(run.flag("keypad_cursor_flag"), "0")
                finally:
                    run.close()
                    shutil.rmtree(directory, ignore_errors=True)
        self.assertGreater(started, 0, "no limit was enough to start")

    def check_failing_z_and_s(self, run, directory, before_filling=None):
        """Z and then S fail with their notices; the program goes on and ends with Esc."""
        before = ks.directory_contents(directory)
        run.to_list_screen()
        run.pane.type(" ")  # one title marked: the order the failures must keep
        run.pane.wait_for("»", 10)
        run.pane.type("z")
        run.pane.wait_for(SORT_FAILED, 30)
        self.assertEqual(ks.directory_contents(directory), before)
        run.pane.type("0")
        run.pane.wait_for(lambda ls: not any(SORT_FAILED in l for l in ls), 10)
        if before_filling:
            before_filling()
            before = ks.directory_contents(directory)
        save_keys(run.pane, "narudzba")
        run.pane.wait_for(SAVE_FAILED, 30)
        self.assertEqual(ks.directory_contents(directory), before)
        run.pane.type("0")
        lines = run.pane.wait_for(lambda ls: not any(SAVE_FAILED in l for l in ls), 10)
        self.assertTrue(any("»" in line for line in lines), "the mark is kept")
        # The save failed, so the mark is unsaved: Esc asks, and d leaves.
        run.pane.send("Escape")
        run.pane.wait_for("Narudzba nije snimljena!", 10)
        run.pane.type("d")
        self.assertEqual(run.status(), 0)

    def test_a_file_size_limit_fails_z_and_s(self):
        directory = catalogue_dir()
        # 8 blocks of 1024 bytes: less than the sort's work file and a tag file need.
        run = Run(directory, limits="ulimit -f 8;")
        try:
            self.check_failing_z_and_s(run, directory)
        finally:
            run.close()
            shutil.rmtree(directory, ignore_errors=True)

    def test_a_full_disk_fails_z_and_s(self):
        mount = tempfile.mkdtemp(prefix="korv-full-")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                                 capture_output=True, check=False).returncode == 0
        if not mounted:
            os.rmdir(mount)
            self.skipTest("no tmpfs can be mounted here")
        try:
            template = catalogue_dir(300)  # 33,900 bytes: a second copy does not fit
            for name in ks.CATEGORY_FILES:
                shutil.copy(os.path.join(template, name), mount)
            shutil.rmtree(template)
            free_before = os.statvfs(mount).f_bfree

            def fill():
                # The sort's failure gave back what it took; a filler leaves no room for S.
                self.assertEqual(os.statvfs(mount).f_bfree, free_before)
                with open(os.path.join(mount, "filler"), "wb") as out:
                    try:
                        out.write(b"f" * (free_before * os.statvfs(mount).f_bsize))
                    except OSError:
                        pass
            run = Run(mount)
            try:
                self.check_failing_z_and_s(run, mount, before_filling=fill)
            finally:
                run.close()
        finally:
            # The pane's shell, whose folder is the mount, may still be ending after its
            # server was killed: the mount is busy until it has.
            deadline = time.monotonic() + 5
            while (subprocess.run(["umount", mount], capture_output=True,
                                  check=False).returncode != 0 and time.monotonic() < deadline):
                time.sleep(0.05)
            os.rmdir(mount)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
