"""Killing the real program with SIGKILL in the middle of its file work.

Every file call of the program is slowed down by KORVANDELIS_TEST_OP_DELAY_US, so a sort or
a save lasts long enough to be hit at a moment of the test's choosing. A trial starts the
program in a tmux pane of its own, drives it to the point where the work begins, waits for
a file the work creates to appear (its first step), sleeps for the trial's offset and kills
the process. The process id comes from a file the wrapper writes outside the catalogue
directory, so the directory holds nothing the program did not make.
"""

import concurrent.futures
import dataclasses
import os
import random
import re
import shutil
import signal
import tempfile
import time

from e2e_support import Record, TmuxPane

DELAY_VARIABLE = "KORVANDELIS_TEST_OP_DELAY_US"
TITLE_PROMPT = "PRITISNITE BILO KOJU TIPKU"
LIST_STATUS = "F1 - HELP"
CATEGORY_FILES = ("data1a.cd", "data2a.cd", "data3a.cd")
SORT_WORK_FILES = ("sort.cd", "temp.cd")
# A tag save writes ".<name>.work<pid>-<n>" next to the tag file and renames it over it.
TAG_WORK_FILE = re.compile(r"^\..+\.work[0-9]+-[0-9]+$")
POLL_SECONDS = 0.0005


def unique_name_records(count, seed):
    """`count` records whose names are all different, in a shuffled order, with update
    numbers 1..count and sizes that differ, so that every record's bytes are its own."""
    rng = random.Random(seed)
    words = [b"Alfa", b"beta", b"Gama", b"Delta", b"epsilon", b"Zeta", b"ETA", b"teta"]
    records = []
    for i in range(count):
        name = b"%s %04d %s" % (rng.choice(words), rng.randrange(10000), b"%05d" % i)
        records.append(Record(name=name, code=b"K%04d" % i, disks=1 + i % 4,
                              size_kb=10 + i, cd_number=b"%d" % (1 + i % 90),
                              directory=b"D%04d" % i, update=1 + i))
    rng.shuffle(records)
    return records


def pack_all(records):
    return b"".join(record.pack() for record in records)


def stored_name(record_bytes):
    """The name as the record stores it: its length byte's worth of characters."""
    return record_bytes[1:1 + min(record_bytes[0], 40)]


def sorted_by_name(file_bytes):
    """The records of a category file in the order of the name key: byte-wise order of the
    stored names (the file's names must be unique, so no tie needs breaking)."""
    size = 113
    records = [file_bytes[i:i + size] for i in range(0, len(file_bytes) - size + 1, size)]
    names = [stored_name(r) for r in records]
    assert len(set(names)) == len(names), "the names must be unique"
    return b"".join(sorted(records, key=stored_name))


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def unexpected_entries_of(names, allowed):
    """The names that are neither in `allowed` nor a work file."""
    out = []
    for name in sorted(names):
        if name in allowed or name in SORT_WORK_FILES or TAG_WORK_FILE.match(name):
            continue
        out.append(name)
    return out


@dataclasses.dataclass
class TrialResult:
    offset: float          # seconds from the work's first file to the kill
    status: int            # the program's exit status (KILLED_STATUS after the kill)
    entries: dict          # name -> bytes of every file left in the directory


class Killer:
    """One program in a tmux pane of its own, run in `directory`, slowed down by `delay_us`
    per file call. A small shell runs it, writing its own process id before and the
    program's exit status after, to files outside the directory (the status could not be
    read from the pane: after a kill the terminal is left in the program's modes)."""

    def __init__(self, binary, directory, delay_us):
        self.directory = directory
        self.side_dir = tempfile.mkdtemp(prefix="korv-kill-side-")
        self.pid_file = os.path.join(self.side_dir, "pid")
        self.status_file = os.path.join(self.side_dir, "status")
        wrapper = ["sh", "-c", 'echo $$ > "$1"; "$0"; echo $? > "$2"', os.path.abspath(binary),
                   self.pid_file, self.status_file]
        env = {DELAY_VARIABLE: str(delay_us)} if delay_us else {}
        self.pane = TmuxPane(wrapper, directory, env=env)
        self._pid = None

    def pid(self, timeout=10.0):
        """The program's process id: the one child of the wrapper."""
        deadline = time.monotonic() + timeout
        while self._pid is None:
            try:
                shell = read_bytes(self.pid_file).decode().strip()
                children = read_bytes("/proc/%s/task/%s/children" % (shell, shell)).split()
                if children:
                    self._pid = int(children[0])
            except (FileNotFoundError, ValueError):
                pass
            if self._pid is None:
                if time.monotonic() > deadline:
                    raise AssertionError("the program's process id never showed")
                time.sleep(0.005)
        return self._pid

    def to_list_screen(self, timeout=30.0):
        self.pid()
        self.pane.wait_for(TITLE_PROMPT, timeout)
        self.pane.send("Enter")
        self.pane.wait_for(LIST_STATUS, timeout)

    def wait_file(self, name, timeout=30.0, appear=True):
        path = os.path.join(self.directory, name)
        deadline = time.monotonic() + timeout
        while os.path.exists(path) != appear:
            if time.monotonic() > deadline:
                raise AssertionError("%s did not %s" % (name, "appear" if appear else "go"))
            time.sleep(POLL_SECONDS)

    def wait_matching(self, pattern, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not any(pattern.match(n) for n in os.listdir(self.directory)):
            if time.monotonic() > deadline:
                raise AssertionError("no file matching %s appeared" % pattern.pattern)
            time.sleep(POLL_SECONDS)

    def kill(self):
        os.kill(self.pid(), signal.SIGKILL)

    def exit_status(self, timeout=30.0):
        """The program's exit status as its shell saw it (128 + 9 after a SIGKILL)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                text = read_bytes(self.status_file).decode().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end")
            time.sleep(0.01)

    def close(self):
        self.pane.close()
        shutil.rmtree(self.side_dir, ignore_errors=True)


KILLED_STATUS = 128 + signal.SIGKILL


def directory_contents(directory):
    out = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        out[name] = read_bytes(path) if os.path.isfile(path) else None
    return out


def offsets(count, span, start=0.0):
    """`count` moments spread evenly over [start, start + span), each jittered within its
    own slot so that repeated runs hit different instants."""
    rng = random.Random()
    return [start + span * (i + rng.random()) / count for i in range(count)]


def run_parallel(trial, arguments, workers):
    """trial(argument) for every argument, `workers` at a time, results in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(trial, arguments))


def workers_for_machine(limit=12):
    return max(2, min(limit, (os.cpu_count() or 2) - 1))
