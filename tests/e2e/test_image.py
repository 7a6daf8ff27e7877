"""katalog image on an order saved by the real browser, with generated master CDs (one a
folder in mixed case, one an ISO image made with xorriso): the image xorriso reads back
holds every source file unchanged and passes its MD5 check; the dry run's xorriso lines make
the same tree; a missing directory, an order over the capacity and a name clash write
nothing; a stop while the image is written leaves neither the image nor its work file."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import shlex
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (UTF8_ENV, Record, TmuxPane, parse_arguments,  # noqa: E402
                         write_category)

ARGS, UNITTEST_ARGV = parse_arguments()

TITLE_PROMPT = "PRITISNITE BILO KOJU TIPKU"
LIST_STATUS = "F1 - HELP"
SAVED = "TA4 uspjesno snimljen!"
CUSTOMER = ("Ivana Horvat", "Ilica 1", "0915551234", "narudzba")
LISTINGS = ("NARUDZBA.TXT", "NARUDZBA-UTF8.TXT")
SCRAMBLE_ADDEND = 0x5B
# Each write of the image is held up this long under strace, so a stop lands mid-way.
WRITE_DELAY_US = 20000

# The masters' files: small ones with names in mixed case, and one large enough for the
# writing to take a while when slowed down.
FOLDER_MASTER = {
    "Games/DarkRac/ReadMe.TXT": b"Dark Racer\r\n",
    "Games/DarkRac/Data/Level1.DAT": bytes(range(256)) * 20,
    "Games/DarkRac/Data/level2.dat": b"\x00" * 5000,
    "Games/DarkRac/Data/Empty.Dir/": None,
    "Util/Edit/EDIT.EXE": b"MZ" + b"\x90" * 3000,
    "Util/Edit/help.Txt": b"Help\n",
    "Other/doom/Copy.TXT": b"another doom\n",
    "Big/big.bin": os.urandom(4 * 1024 * 1024),
}
IMAGE_MASTER = {
    "GAMES/Doom/DOOM.WAD": os.urandom(70000),
    "GAMES/Doom/Sub/Notes.txt": b"notes\n",
}

# A sparse file, made only where it is used: big enough that the writing runs for seconds.
HUGE_BYTES = 2 * 1024 * 1024 * 1024

CATALOGUE = {
    1: [Record(name=b"Dark Racer", size_kb=10, cd_number=b"033", directory=b"\\GAMES\\DARKRAC",
               update=1),
        Record(name=b"Doom", size_kb=69, cd_number=b"CD65", directory=b"\\games\\doom",
               update=2)],
    2: [Record(name=b"Editor", size_kb=3, cd_number=b"33", directory=b"\\UTIL\\EDIT",
               update=1)],
    3: [Record(name=b"Doom kopija", size_kb=1, cd_number=b"CD033", directory=b"\\OTHER\\DOOM",
               update=1),
        Record(name=b"Veliki", size_kb=4096, cd_number=b"33", directory=b"\\BIG", update=2),
        Record(name=b"Golemi", size_kb=HUGE_BYTES // 1024, cd_number=b"44",
               directory=b"\\HUGE", update=3)],
}


def write_tree(root, files):
    for relative, data in files.items():
        path = os.path.join(root, relative)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def tag_file(marks, customer=CUSTOMER):
    """An order as the browser stores it, for the orders no test needs to type."""
    block = bytearray(12133)
    header = b"Dont chnge file4.5"
    block[0] = len(header)
    block[1:1 + len(header)] = header
    for category, update in marks:
        block[21 + 3 * (update - 1) + (category - 1)] = 1

    def put(offset, text, scrambled):
        block[offset] = len(text)
        for i, ch in enumerate(text):
            block[offset + 1 + i] = (ch + SCRAMBLE_ADDEND) % 256 if scrambled else ch

    name, address, phone, file_name = (part.encode("cp437") for part in customer)
    put(12021, name, True)
    put(12052, address, True)
    put(12083, phone, True)
    put(12114, file_name, False)
    block[12130:12132] = struct.pack("<h", sum(phone) // len(phone))
    block[12132] = 1
    return bytes(block)


def save_order_in_browser(directory):
    """Marks Dark Racer and Doom among the games and Editor among the programs, saves."""
    with TmuxPane([ARGS.binary], directory) as pane:
        pane.wait_for(TITLE_PROMPT, 30)
        pane.send("Enter")
        pane.wait_for(LIST_STATUS, 30)
        pane.type("  2 ")
        pane.type("S")
        for answer in CUSTOMER:
            pane.type(answer)
            pane.send("Enter")
        pane.wait_for(SAVED, 30)
        pane.send("Enter")
        pane.send("Escape")
        if pane.wait_exit(30) != 0:
            raise AssertionError("the browser did not end with Esc")


def katalog(directory, *arguments, strace=False):
    command = [ARGS.katalog, "image"] + list(arguments)
    if strace:
        command = slowed(command)
    return subprocess.run(command, cwd=directory, capture_output=True, check=False)


def slowed(command):
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
            "inject=write:delay_exit=%d" % WRITE_DELAY_US] + command


def xorriso(*arguments, cwd=None):
    return subprocess.run(["xorriso"] + list(arguments), cwd=cwd, capture_output=True,
                          check=False)


def extract(image, target):
    result = xorriso("-osirrox", "on", "-indev", image, "-extract", "/", target)
    if result.returncode != 0:
        raise AssertionError("xorriso could not extract %s: %s" % (image, result.stderr))
    # The extracted tree is read-only as in the image; make it removable.
    for root, dirs, _ in os.walk(target):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755)
    os.chmod(target, 0o755)


def tree(root, leave_out=()):
    """Every path under root with the bytes of each file (None for a directory)."""
    found = {}
    for path, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(path, name), root)] = None
        for name in files:
            full = os.path.join(path, name)
            with open(full, "rb") as data:
                found[os.path.relpath(full, root)] = data.read()
    return {k: v for k, v in found.items() if k.split(os.sep)[0] not in leave_out}


def names_and_sizes(root):
    return {os.path.relpath(os.path.join(path, name), root): os.path.getsize(os.path.join(path, name))
            for path, dirs, files in os.walk(root) for name in dirs + files}


def expected_tree(sources):
    """What the image should hold: each title's source tree under its image name."""
    expected = {}
    for image_name, source_root in sources.items():
        expected[image_name] = None
        for relative, data in tree(source_root).items():
            expected[os.path.join(image_name, relative)] = data
    return expected


class BarePane(TmuxPane):
    """The program alone in the pane, with no shell around it: a shell would end with the
    Ctrl+C that the program catches. The pane stays after the program, with its status."""

    def __init__(self, command, cwd):  # pylint: disable=super-init-not-called
        self.socket = "korv-e2e-" + uuid.uuid4().hex[:12]
        self.config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.config.write("set -g remain-on-exit on\nset -g status off\n")
        self.config.close()
        environment = dict(os.environ)
        environment.update(UTF8_ENV)
        environment.pop("TMUX", None)
        self._tmux("-f", self.config.name, "new-session", "-d", "-s", "e2e", "-x", "80", "-y",
                   "25", "-c", cwd, "exec " + " ".join(shlex.quote(part) for part in command),
                   environment=environment)

    def exit_status(self, timeout):
        deadline = time.monotonic() + timeout
        pid = int(self._tmux("display-message", "-p", "-t", "e2e", "#{pane_pid}").strip())
        while True:
            shown = self._tmux("display-message", "-p", "-t", "e2e",
                               "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}")
            dead, status, killed_by = (shown.strip().split(":") + ["", ""])[:3]
            if dead == "1" and not status and not killed_by:
                # Under load tmux (3.3) can take the pane for dead at the terminal's end of
                # file and leave the program unreaped, its status unrecorded; the kernel
                # still holds it for the zombie.
                status, killed_by = zombie_status(pid)
            if dead == "1" and (status or killed_by):
                if not status:
                    raise AssertionError("the program was killed by signal %s" % killed_by)
                return int(status)
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end")
            time.sleep(0.05)


def zombie_status(pid):
    """The exit status and the killing signal of a process that has ended but not been
    reaped, as text ("" where not known), from the last field of /proc/PID/stat."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return "", ""
    if fields[0] != "Z":
        return "", ""
    code = int(fields[-1])
    if code & 0x7F:
        return "", str(code & 0x7F)
    return str(code >> 8), ""


class ImageOfAnOrder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="korv-image-")
        cls.template = os.path.join(cls.base, "shop")
        os.makedirs(cls.template)
        for category, records in CATALOGUE.items():
            write_category(cls.template, category, records)
        masters = os.path.join(cls.template, "masters")
        write_tree(os.path.join(masters, "033"), FOLDER_MASTER)
        cls.image_source = os.path.join(cls.base, "cd65")
        write_tree(cls.image_source, IMAGE_MASTER)
        made = xorriso("-as", "mkisofs", "-R", "-J", "-o", os.path.join(masters, "CD065.iso"),
                       cls.image_source)
        if made.returncode != 0:
            raise AssertionError("xorriso could not make the master image: %s" % made.stderr)
        save_order_in_browser(cls.template)
        os.makedirs(os.path.join(cls.template, "out"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def shop(self):
        """A copy of the shop's folder for one test."""
        directory = tempfile.mkdtemp(prefix="run-", dir=self.base)
        shutil.rmtree(directory)
        shutil.copytree(self.template, directory, symlinks=True)
        return directory

    def sources(self, directory):
        return {"DarkRac": os.path.join(directory, "masters/033/Games/DarkRac"),
                "Doom": os.path.join(self.image_source, "GAMES/Doom"),
                "Edit": os.path.join(directory, "masters/033/Util/Edit")}

    def test_the_image_holds_every_source_file_and_passes_its_md5_check(self):
        directory = self.shop()
        result = katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                         "out/narudzba.iso", "--verify")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn(b"verified out/narudzba.iso: 9 files", result.stdout)
        # stderr is not a terminal here: no progress bar.
        self.assertNotIn(b"\r", result.stderr)
        self.assertEqual(os.listdir(os.path.join(directory, "out")), ["narudzba.iso"])
        image = os.path.join(directory, "out/narudzba.iso")

        extracted = os.path.join(directory, "extracted")
        extract(image, extracted)
        self.assertEqual(tree(extracted, leave_out=LISTINGS),
                         expected_tree(self.sources(directory)))

        with open(os.path.join(extracted, "NARUDZBA.TXT"), "rb") as listing:
            dos = listing.read()
        with open(os.path.join(extracted, "NARUDZBA-UTF8.TXT"), "rb") as listing:
            utf8 = listing.read()
        self.assertEqual(dos.decode("cp437").replace("\r\n", "\n"), utf8.decode("utf-8"))
        text = utf8.decode("utf-8")
        for part in ("Kupac: Ivana Horvat", "Igre", "Dark Racer", "Doom", "CD65",
                     "Aplikacije", "Editor", "Ukupno: 3 naslova"):
            self.assertIn(part, text)

        checked = xorriso("-md5", "on", "-indev", image, "-check_md5", "FAILURE", "--",
                          "-check_md5_r", "FAILURE", "/", "--")
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())
        self.assertIn(b"Ok, session data match recorded md5", checked.stdout + checked.stderr)
        self.assertIn(b"File contents and their MD5 checksums match",
                      checked.stdout + checked.stderr)
        volume = xorriso("-indev", image, "-pvd_info")
        self.assertIn(b"Volume Id    : NARUDZBA", volume.stdout + volume.stderr)

    def test_the_dry_run_writes_nothing_and_its_xorriso_lines_make_the_same_tree(self):
        directory = self.shop()
        before = tree(directory)
        result = katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                         "out/graft.iso", "--dry-run")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(tree(directory), before)
        plan = result.stdout.decode()
        self.assertIn("masters/033/Games/DarkRac -> /DarkRac", plan)
        self.assertIn("masters/CD065.iso:/GAMES/Doom -> /Doom", plan)

        lines = [line for line in plan.splitlines() if line.startswith("xorriso ")]
        self.assertTrue(lines[-1].startswith("xorriso -as mkisofs -R -J"), plan)
        for line in lines:
            ran = subprocess.run(["sh", "-c", line], cwd=directory, capture_output=True,
                                 check=False)
            self.assertEqual(ran.returncode, 0, "%s\n%s" % (line, ran.stderr.decode()))
        self.assertEqual(katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                                 "out/ours.iso").returncode, 0)
        graft, ours = os.path.join(directory, "graft"), os.path.join(directory, "ours")
        extract(os.path.join(directory, "out/graft.iso"), graft)
        extract(os.path.join(directory, "out/ours.iso"), ours)
        self.assertEqual(tree(graft), tree(ours, leave_out=LISTINGS))

    def test_problems_are_all_told_and_nothing_is_written(self):
        def missing_directory(directory):
            os.rename(os.path.join(directory, "masters/033/Games/DarkRac"),
                      os.path.join(directory, "masters/033/Games/DarkRacer"))

        def clashing_order(directory):
            with open(os.path.join(directory, "narudzba.ta4"), "wb") as out:
                out.write(tag_file([(1, 1), (1, 2), (3, 1)]))

        cases = [
            ("missing directory", missing_directory, [],
             ["narudzba.ta4: error: Dark Racer (Igre, update 1): no directory \\GAMES\\DARKRAC "
              "on the master masters/033 (\\GAMES is there, DARKRAC is not)"]),
            ("over the capacity", None, ["--capacity", "50"],
             ["narudzba.ta4: error: the titles take 82 kB, 32 kB more than the capacity of "
              "50 kB"]),
            ("name clash", clashing_order, [],
             ["narudzba.ta4: error: Doom kopija (CD aplikacije/igre, update 1): lands on "
              "/doom in the image, as Doom (Igre, update 2) does"]),
            ("image among the masters", None, ["-o", "masters/CD065.iso"],
             ["narudzba.ta4: error: the image masters/CD065.iso would be written among the "
              "masters in masters"]),
            # The order and the catalogue are never written over: each is an error.
            ("image over the order", None, ["-o", "narudzba.ta4"],
             ["narudzba.ta4: error: the image narudzba.ta4 would be written over the order it "
              "is made from"]),
            ("image over a category", None, ["-o", "data1a.cd"],
             ["narudzba.ta4: error: the image data1a.cd would be written over data1a.cd of the "
              "catalogue in ."]),
            ("image over the welcome text", None, ["-o", "./poruka.dat"],
             ["narudzba.ta4: error: the image ./poruka.dat would be written over poruka.dat of "
              "the catalogue in ."]),
            ("missing master", lambda d: os.rename(os.path.join(d, "masters/CD065.iso"),
                                                   os.path.join(d, "masters/CD066.iso")), [],
             ["narudzba.ta4: error: Doom (Igre, update 2): no master CD 65 in masters (a "
              "folder or .iso file named 65 or CD65)"]),
        ]
        for name, change, extra, expected in cases:
            with self.subTest(name):
                directory = self.shop()
                if change:
                    change(directory)
                before = tree(directory)
                output = [] if "-o" in extra else ["-o", "out/narudzba.iso"]
                result = katalog(directory, "narudzba.ta4", "--masters", "masters", *output,
                                 *extra)
                self.assertEqual(result.returncode, 1)
                errors = result.stderr.decode().splitlines()
                for line in expected:
                    self.assertIn(line, errors)
                self.assertEqual(errors[-1], "narudzba.ta4: nothing written")
                self.assertEqual(tree(directory), before)

    def test_a_damaged_master_image_spoils_nothing(self):
        directory = self.shop()
        master = os.path.join(directory, "masters/CD065.iso")
        data = xorriso("-indev", master, "-find", "/GAMES/Doom/DOOM.WAD", "-exec",
                       "report_lba").stdout.decode()
        start = int(data.strip().splitlines()[-1].split(",")[1])
        # The directory tree stays readable; the file's data are cut off.
        os.truncate(master, start * 2048)
        before = tree(directory)
        result = katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                         "out/narudzba.iso")
        self.assertEqual(result.returncode, 1)
        errors = result.stderr.decode().splitlines()
        self.assertTrue(any(line.startswith("out/narudzba.iso: error: a source could not be "
                                            "read whole: Read error in file /GAMES/Doom/DOOM.WAD")
                            for line in errors), errors)
        self.assertEqual(errors[-1], "out/narudzba.iso: nothing written")
        self.assertEqual(tree(directory), before)

    def test_a_stop_while_writing_leaves_no_image_and_no_work_file(self):
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                directory = self.shop()
                with open(os.path.join(directory, "big.ta4"), "wb") as out:
                    out.write(tag_file([(3, 2)]))
                before = tree(directory)
                command = slowed([ARGS.katalog, "image", "big.ta4", "--masters", "masters",
                                  "-o", "out/big.iso"])
                tracer = subprocess.Popen(command, cwd=directory, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
                work = os.path.join(directory, "out/big.iso.part")
                deadline = time.monotonic() + 30
                while not (os.path.exists(work) and os.path.getsize(work) > 0):
                    self.assertLess(time.monotonic(), deadline, "the writing never began")
                    time.sleep(0.01)
                with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as listed:
                    children = listed.read()
                os.kill(int(children.split()[0]), stop)
                _, err = tracer.communicate(timeout=60)
                self.assertEqual(tracer.returncode, 128 + stop, err.decode())
                self.assertIn(b"out/big.iso: stopped by signal %d; nothing written" % stop, err)
                self.assertEqual(tree(directory), before)

    def test_ctrl_c_on_a_terminal_stops_the_bar_and_removes_the_work_file(self):
        directory = self.shop()
        with open(os.path.join(directory, "huge.ta4"), "wb") as out:
            out.write(tag_file([(3, 3)]))
        huge = os.path.join(directory, "masters/44/HUGE/huge.bin")
        os.makedirs(os.path.dirname(huge))
        with open(huge, "wb") as out:
            out.truncate(HUGE_BYTES)
        before = names_and_sizes(directory)
        work = os.path.join(directory, "out/huge.iso.part")
        with BarePane([ARGS.katalog, "image", "huge.ta4", "--masters", "masters", "-o",
                       "out/huge.iso", "--capacity", "3000000"], directory) as pane:
            lines = pane.wait_for(lambda ls: any("MB/s" in l and "left" in l for l in ls), 30,
                                  "the progress bar")
            bar = next(l for l in lines if "MB/s" in l)
            self.assertRegex(bar, r"^\[[#.]{20}\] +\d+%  [\d.]+ of [\d.]+ MB  [\d.]+ MB/s  "
                                  r"\d+:\d\d left$")
            self.assertTrue(os.path.exists(work))
            pane.send("C-c")
            self.assertEqual(pane.exit_status(30), 128 + signal.SIGINT)
            self.assertIn("out/huge.iso: stopped by signal 2; nothing written",
                          "".join(pane.lines()))
        self.assertEqual(names_and_sizes(directory), before)

if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
