"""katalog image on an order saved by the real browser, with generated master CDs (one a
folder in mixed case, one an ISO image made with xorriso): the image xorriso reads back
holds every source file unchanged and passes its MD5 check; the dry run's xorriso lines make
the same tree; a missing directory, an order over the capacity and a name clash write
nothing; a stop while the image is written leaves neither the image nor its work file. A
ten-level title, a linked title directory and the order listings read back alike by
readers that do not use libisofs (bsdtar, isoinfo, 7z)."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import shlex
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (ORDER_CUSTOMER, UTF8_ENV, Record, TmuxPane, parse_arguments, tag_file,  # noqa: E402
                         write_category)

ARGS, UNITTEST_ARGV = parse_arguments()

TITLE_PROMPT = "PRITISNITE BILO KOJU TIPKU"
LIST_STATUS = "F1 - HELP"
SAVED = "TA4 uspjesno snimljen!"
LISTINGS = ("NARUDZBA.TXT", "NAR_UTF8.TXT")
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

# A title ten folders deep, with files on the way down, names in mixed case.
DEEP_MASTER = {"/".join(["DEEP"] + ["Level%d" % n for n in range(1, depth + 1)]
                        + ["f%d.Txt" % depth]): b"at depth %d\n" % depth
               for depth in range(0, 11)}

# A master made by genisoimage: libisofs numbers its files as it imports them, numbers a
# file of another source in the image may have too.
GENISOIMAGE_MASTER = {
    "GOLDENR/GOLD.EXE": os.urandom(500000),
    "GOLDENR/Sub/g.txt": b"g\n",
    "STARKNI/Star.Dat": os.urandom(123457),
}

# A sparse file, made only where it is used: big enough that the writing runs for seconds.
HUGE_BYTES = 2 * 1024 * 1024 * 1024

CATALOGUE = {
    1: [Record(name=b"Dark Racer", size_kb=10, cd_number=b"033", directory=b"\\GAMES\\DARKRAC",
               update=1),
        Record(name=b"Doom", size_kb=69, cd_number=b"CD65", directory=b"\\games\\doom",
               update=2)],
    2: [Record(name=b"Editor", size_kb=3, cd_number=b"33", directory=b"\\UTIL\\EDIT",
               update=1),
        Record(name=b"Duboko", size_kb=1, cd_number=b"77", directory=b"\\DEEP", update=2),
        Record(name=b"Povezani", size_kb=1, cd_number=b"78", directory=b"\\LINKED",
               update=3),
        Record(name=b"Zlatni", size_kb=489, cd_number=b"21", directory=b"\\GOLDENR",
               update=4),
        Record(name=b"Zvijezda", size_kb=121, cd_number=b"21", directory=b"\\STARKNI",
               update=5)],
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


def save_order_in_browser(directory):
    """Marks Dark Racer and Doom among the games and Editor among the programs, saves."""
    with TmuxPane([ARGS.binary], directory) as pane:
        pane.wait_for(TITLE_PROMPT, 30)
        pane.send("Enter")
        pane.wait_for(LIST_STATUS, 30)
        pane.type("  2 ")
        pane.type("S")
        for answer in ORDER_CUSTOMER:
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


def work_files(directory):
    """The image's work files in out/: a hidden name of one length beside the image."""
    return glob.glob(os.path.join(directory, "out", ".katalog-????????-*.part"))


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

    def history(self):
        """Every line the pane has shown, those scrolled off the top too."""
        return self._tmux("capture-pane", "-t", "e2e", "-p", "-S", "-").splitlines()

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
        write_tree(os.path.join(masters, "77"), DEEP_MASTER)
        # A title directory that is a link to a folder elsewhere, with a link inside.
        linked = os.path.join(cls.base, "elsewhere", "LINKED")
        write_tree(linked, {"Run.EXE": b"run\r\n", "Sub/Data.BIN": bytes(range(256))})
        os.symlink("Run.EXE", os.path.join(linked, "Alias.EXE"))
        os.makedirs(os.path.join(masters, "78"))
        os.symlink(linked, os.path.join(masters, "78", "LINKED"))
        cls.genisoimage_source = os.path.join(cls.base, "cd21")
        write_tree(cls.genisoimage_source, GENISOIMAGE_MASTER)
        subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-o",
                        os.path.join(masters, "CD021.iso"), cls.genisoimage_source], check=True)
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
        with open(os.path.join(extracted, "NAR_UTF8.TXT"), "rb") as listing:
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

    def test_a_master_image_cut_short_is_caught_by_the_dry_run_too(self):
        directory = self.shop()
        master = os.path.join(directory, "masters/CD065.iso")
        data = xorriso("-indev", master, "-find", "/GAMES/Doom/DOOM.WAD", "-exec",
                       "report_lba").stdout.decode()
        start = int(data.strip().splitlines()[-1].split(",")[1])
        # The directory tree stays readable; the file's data are cut off.
        os.truncate(master, start * 2048)
        before = tree(directory)
        # The dry run makes the same check as the writing, in katalog's words.
        for extra in (["--dry-run"], []):
            with self.subTest(extra=extra):
                result = katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                                 "out/narudzba.iso", *extra)
                self.assertEqual(result.returncode, 1)
                errors = result.stderr.decode().splitlines()
                self.assertIn("narudzba.ta4: error: Doom (Igre, update 2): the master "
                              "masters/CD065.iso is cut short: it ends at byte %d, but "
                              "/GAMES/Doom/DOOM.WAD reaches to byte %d (and 1 more file past "
                              "its end)" % (start * 2048, start * 2048 + 70000), errors)
                self.assertEqual(errors[-1], "narudzba.ta4: nothing written")
                self.assertEqual(result.stdout, b"")
                self.assertEqual(tree(directory), before)

    def test_a_file_size_limit_leaves_nothing(self):
        directory = self.shop()
        before = tree(directory)
        # A file size limit far below the image's size.
        result = subprocess.run(["sh", "-c", 'ulimit -f 128; exec "$0" "$@"', ARGS.katalog,
                                 "image", "narudzba.ta4", "--masters", "masters", "-o",
                                 "out/narudzba.iso"], cwd=directory, capture_output=True,
                                check=False)
        # SIGXFSZ ignored: the write fails with EFBIG and the work file goes.
        self.assertEqual(result.returncode, 1, result.stderr.decode())
        errors = result.stderr.decode().splitlines()
        self.assertRegex(errors[0], r"^out/narudzba\.iso: error: cannot write "
                                    r"out/\.katalog-[0-9a-f]{8}-[0-9]+\.part: File too large$")
        self.assertEqual(errors[-1], "out/narudzba.iso: nothing written")
        self.assertEqual(tree(directory), before)

    def test_an_output_naming_a_folder_is_refused_before_anything_is_read(self):
        directory = self.shop()
        before = tree(directory)
        for output in ("out", "out/", "masters", "no-such/x.iso"):
            with self.subTest(output=output):
                # No order and no masters: neither is read.
                result = katalog(directory, "gone.ta4", "--masters", "gone", "-o", output)
                self.assertEqual(result.returncode, 1)
                errors = result.stderr.decode().splitlines()
                self.assertEqual(len(errors), 2, errors)
                self.assertTrue(errors[0].startswith("gone.ta4: error: "), errors)
                self.assertIn("names a folder" if "x.iso" not in output else "is not there",
                              errors[0])
                self.assertEqual(errors[-1], "gone.ta4: nothing written")
                self.assertEqual(tree(directory), before)

    def test_a_capacity_of_zero_has_a_plain_range(self):
        result = katalog(self.shop(), "narudzba.ta4", "--masters", "masters", "-o", "x.iso",
                         "--capacity", "0")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().splitlines()[0],
                         "--capacity: 0 kB is out of range: a capacity is whole kilobytes, 1 to "
                         "8589934592")

    def test_an_output_name_as_long_as_a_file_name_may_be(self):
        directory = self.shop()
        for length in (251, 255):
            with self.subTest(length=length):
                name = ("n" * (length - 4)) + ".iso"
                result = katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                                 os.path.join("out", name))
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertIn(name, os.listdir(os.path.join(directory, "out")))

    def test_a_deep_title_and_the_listings_read_back_by_readers_without_libisofs(self):
        directory = self.shop()
        with open(os.path.join(directory, "deep.ta4"), "wb") as out:
            out.write(tag_file([(2, 2)]))
        result = katalog(directory, "deep.ta4", "--masters", "masters", "-o", "out/deep.iso",
                         "--verify")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        image = os.path.join(directory, "out/deep.iso")
        source = os.path.join(directory, "masters/77")
        expected = tree(source)
        # Deep folders stay in place: relocated to the root, bsdtar refuses them with
        # "Invalid Rockridge RE".
        listed = subprocess.run(["bsdtar", "-tvf", image], capture_output=True, check=False)
        self.assertEqual(listed.returncode, 0, listed.stderr.decode())
        for name, command in (("bsdtar", ["bsdtar", "-xf", image, "-C"]),
                              ("7z", ["7z", "x", "-y", image, "-o"])):
            with self.subTest(reader=name):
                target = os.path.join(directory, "by-" + name)
                os.makedirs(target)
                command = command + [target] if name == "bsdtar" else command[:-1] + [
                    "-o" + target]
                ran = subprocess.run(command, capture_output=True, check=False)
                self.assertEqual(ran.returncode, 0, ran.stderr.decode())
                self.assertEqual(tree(target, leave_out=LISTINGS), expected)
        for flag in ("-R", "-J"):
            with self.subTest(reader="isoinfo " + flag):
                found = isoinfo(image, flag, "-f").splitlines()
                for relative, data in expected.items():
                    self.assertIn("/" + relative, found)
                    if data is not None:
                        self.assertEqual(isoinfo_file(image, flag, "/" + relative), data)
        # The plain tree keeps the depth too, as DOS sees it.
        plain = isoinfo(image, "-f").splitlines()
        self.assertIn("/DEEP/LEVEL1/LEVEL2/LEVEL3/LEVEL4/LEVEL5/LEVEL6/LEVEL7/LEVEL8/LEVEL9/"
                      "LEVEL10/F10.TXT;1", plain)
        self.assertFalse(any(line.count("/") == 1 and "LEVEL" in line for line in plain), plain)

    def test_the_listings_have_their_own_names_in_every_tree(self):
        directory = self.shop()
        result = katalog(directory, "narudzba.ta4", "--masters", "masters", "-o",
                         "out/narudzba.iso")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        image = os.path.join(directory, "out/narudzba.iso")
        # Distinct in 8.3 form, so DOS sees both names as they stand.
        for flag, names in (("", ["/NARUDZBA.TXT;1", "/NAR_UTF8.TXT;1"]),
                            ("-J", ["/NARUDZBA.TXT", "/NAR_UTF8.TXT"]),
                            ("-R", ["/NARUDZBA.TXT", "/NAR_UTF8.TXT"])):
            with self.subTest(tree=flag or "ISO 9660"):
                found = isoinfo(image, *([flag] if flag else []), "-f").splitlines()
                at_root = sorted(line for line in found if line.count("/") == 1
                                 and "NAR" in line)
                self.assertEqual(at_root, names)
                data = [isoinfo_file(image, *([flag] if flag else []), name) for name in names]
                self.assertTrue(data[0].decode("cp437").startswith("Narudzba: narudzba\r\n"))
                self.assertEqual(data[0].decode("cp437").replace("\r\n", "\n"),
                                 data[1].decode("utf-8"))

    def test_files_from_a_genisoimage_master_and_the_listings_are_each_their_own(self):
        directory = self.shop()
        with open(os.path.join(directory, "gen.ta4"), "wb") as out:
            out.write(tag_file([(2, 4), (2, 5)]))
        result = katalog(directory, "gen.ta4", "--masters", "masters", "-o", "out/gen.iso",
                         "--verify")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        image = os.path.join(directory, "out/gen.iso")
        expected = tree(self.genisoimage_source)
        listings = {name: isoinfo_file(image, "-R", "/" + name) for name in LISTINGS}
        expected.update(listings)
        self.assertTrue(listings["NARUDZBA.TXT"].startswith(b"Narudzba: gen\r\n"))
        # One Rock Ridge serial number for two files makes bsdtar extract the second as a
        # hard link to the first (NARUDZBA.TXT with GOLDENR/Sub/g.txt's bytes).
        for name, command in (("bsdtar", ["bsdtar", "-xf", image, "-C"]),
                              ("7z", ["7z", "x", "-y", image])):
            with self.subTest(reader=name):
                target = os.path.join(directory, "by-" + name)
                os.makedirs(target)
                command = command + [target] if name == "bsdtar" else command + ["-o" + target]
                ran = subprocess.run(command, capture_output=True, check=False)
                self.assertEqual(ran.returncode, 0, ran.stderr.decode())
                self.assertEqual(tree(target), expected)

    def test_a_linked_title_directory_is_followed_as_the_dry_run_shows(self):
        directory = self.shop()
        with open(os.path.join(directory, "linked.ta4"), "wb") as out:
            out.write(tag_file([(2, 3)]))
        plan = katalog(directory, "linked.ta4", "--masters", "masters", "-o", "out/l.iso",
                       "--dry-run")
        self.assertEqual(plan.returncode, 0, plan.stderr.decode())
        self.assertIn("masters/78/LINKED -> /LINKED  1 kB", plan.stdout.decode())
        warning = (b"linked.ta4: warning: Povezani (Aplikacije, update 3): masters/78/LINKED/"
                   b"Alias.EXE is neither a file nor a directory: left out")
        self.assertIn(warning, plan.stderr)
        # The xorriso line names the folder the link stands for, not the link.
        self.assertIn(" /LINKED=" + os.path.realpath(os.path.join(self.base, "elsewhere",
                                                                  "LINKED")) + "\n",
                      plan.stdout.decode())
        # Written as the folder the dry run shows: a link node with files under it
        # crashes libisofs.
        result = katalog(directory, "linked.ta4", "--masters", "masters", "-o", "out/l.iso",
                         "--verify")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn(warning, result.stderr)
        self.assertIn(b"verified out/l.iso: 4 files", result.stdout)
        extracted = os.path.join(directory, "l")
        extract(os.path.join(directory, "out/l.iso"), extracted)
        self.assertEqual(tree(extracted, leave_out=LISTINGS),
                         {"LINKED": None, "LINKED/Run.EXE": b"run\r\n", "LINKED/Sub": None,
                          "LINKED/Sub/Data.BIN": bytes(range(256))})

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
                deadline = time.monotonic() + 30
                while not any(os.path.getsize(work) > 0 for work in work_files(directory)):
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
        with BarePane([ARGS.katalog, "image", "huge.ta4", "--masters", "masters", "-o",
                       "out/huge.iso", "--capacity", "3000000"], directory) as pane:
            lines = pane.wait_for(lambda ls: any("MB/s" in l and "left" in l for l in ls), 30,
                                  "the progress bar")
            bar = next(l for l in lines if "MB/s" in l)
            self.assertRegex(bar, r"^\[[#.]{20}\] +\d+%  [\d.]+ of [\d.]+ MB  [\d.]+ MB/s  "
                                  r"\d+:\d\d left$")
            self.assertEqual(len(work_files(directory)), 1)
            pane.send("C-c")
            self.assertEqual(pane.exit_status(30), 128 + signal.SIGINT)
            self.assertIn("out/huge.iso: stopped by signal 2; nothing written",
                          "".join(pane.lines()))
        self.assertEqual(names_and_sizes(directory), before)

    def test_verify_on_a_terminal_draws_the_bar_as_the_writing_does(self):
        directory = self.shop()
        with BarePane([ARGS.katalog, "image", "narudzba.ta4", "--masters", "masters", "-o",
                       "out/v.iso", "--verify"], directory) as pane:
            self.assertEqual(pane.exit_status(30), 0)
            # With the pane's history: tmux's line for the dead pane scrolls the first away.
            lines = pane.history()
        bars = [line for line in lines if line.startswith("[")]
        # The writing's bar, then the read-back's, each ended at 100%.
        self.assertEqual(len(bars), 2, lines)
        for bar in bars:
            self.assertRegex(bar, r"^\[#{20}\] 100%  [\d.]+ of [\d.]+ MB")
        self.assertTrue(any(line.startswith("verified out/v.iso: 9 files") for line in lines),
                        lines)


def isoinfo(image, *flags):
    ran = subprocess.run(["isoinfo", "-i", image] + list(flags), capture_output=True,
                         check=False)
    if ran.returncode != 0:
        raise AssertionError("isoinfo %s: %s" % (" ".join(flags), ran.stderr.decode()))
    return ran.stdout.decode()


# Masters made alike: every title of every master holds files of the same sizes under the
# same names, so each master has its files on the same blocks as the others.
TWIN_FILE_BYTES = {"DATA.BIN": 100 * 1024, "Docs/ReadMe.TXT": 3000, "Docs/Empty.TXT": 0}
TWIN_MASTERS = (("CD041.iso", "genisoimage"), ("CD042.iso", "genisoimage"),
                ("CD043.iso", "genisoimage"), ("CD044.iso", "xorriso"),
                ("CD045.iso", "xorriso"))
TWIN_TITLES_PER_MASTER = 4


class TwinMasters(unittest.TestCase):
    """Titles from masters whose files sit at the same places, without --verify: each file
    of the image is read back by every reader with its own master's bytes."""

    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="korv-twins-")
        cls.shop = os.path.join(cls.base, "shop")
        masters = os.path.join(cls.shop, "masters")
        os.makedirs(masters)
        os.makedirs(os.path.join(cls.shop, "out"))
        cls.sources = {}
        records = []
        for number, (master, maker) in enumerate(TWIN_MASTERS, start=41):
            source = os.path.join(cls.base, "cd%d" % number)
            for title in range(TWIN_TITLES_PER_MASTER):
                name = "T%d%d" % (number, title)
                write_tree(os.path.join(source, name),
                           {path: os.urandom(size) for path, size in TWIN_FILE_BYTES.items()})
                cls.sources[name] = os.path.join(source, name)
                records.append(Record(name=b"Naslov " + name.encode(), size_kb=104,
                                      cd_number=b"%d" % number,
                                      directory=b"\\" + name.encode(),
                                      update=len(records) + 1))
            output = os.path.join(masters, master)
            if maker == "genisoimage":
                command = ["genisoimage", "-quiet", "-R", "-J", "-o", output, source]
            else:
                command = ["xorriso", "-as", "mkisofs", "-R", "-J", "-o", output, source]
            subprocess.run(command, capture_output=True, check=True)
        write_category(cls.shop, 1, records)
        write_category(cls.shop, 2, [])
        write_category(cls.shop, 3, [])
        with open(os.path.join(cls.shop, "twins.ta4"), "wb") as out:
            out.write(tag_file([(1, update) for update in range(1, len(records) + 1)],
                               customer=("Ana", "Ilica 2", "0911234567", "twins")))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def test_masters_made_alike_share_places(self):
        # The fixture's point: the same blocks hold a different file in each master.
        places = {}
        for master, _ in TWIN_MASTERS:
            listed = subprocess.run(["isoinfo", "-l", "-i",
                                     os.path.join(self.shop, "masters", master)],
                                    capture_output=True, check=True).stdout.decode()
            for line in listed.splitlines():
                if "DATA.BIN" in line:
                    places.setdefault(line.split("[")[1].split()[0], set()).add(master)
        self.assertTrue(any(len(found) > 1 for found in places.values()), places)

    def test_each_title_holds_its_own_masters_bytes_in_every_reader(self):
        result = katalog(self.shop, "twins.ta4", "--masters", "masters", "-o",
                         "out/twins.iso")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        image = os.path.join(self.shop, "out/twins.iso")
        expected = expected_tree(self.sources)
        file_bytes = sum(len(data) for data in expected.values() if data is not None)
        self.assertGreater(os.path.getsize(image), file_bytes)
        reported_kb = int(result.stdout.decode().split(" kB")[0].rsplit(" ", 1)[1])
        self.assertGreater(reported_kb * 1024, file_bytes, result.stdout.decode())
        readers = (("bsdtar", lambda target: ["bsdtar", "-xf", image, "-C", target]),
                   ("7z", lambda target: ["7z", "x", "-y", image, "-o" + target]),
                   ("xorriso", None))
        for name, command in readers:
            with self.subTest(reader=name):
                target = os.path.join(self.base, "by-" + name)
                if command is None:
                    extract(image, target)
                else:
                    os.makedirs(target)
                    ran = subprocess.run(command(target), capture_output=True, check=False)
                    self.assertEqual(ran.returncode, 0, ran.stderr.decode())
                got = tree(target, leave_out=LISTINGS)
                wrong = sorted(path for path in expected if got.get(path) != expected[path])
                self.assertEqual(wrong, [])
                self.assertEqual(set(got), set(expected))
        with self.subTest(reader="isoinfo"):
            for path, data in expected.items():
                if data is not None:
                    self.assertEqual(isoinfo_file(image, "-R", "/" + path), data, path)


def isoinfo_file(image, *flags_and_path):
    """The bytes of one file as isoinfo extracts it (-x)."""
    *flags, path = flags_and_path
    ran = subprocess.run(["isoinfo", "-i", image] + flags + ["-x", path], capture_output=True,
                         check=False)
    if ran.returncode != 0:
        raise AssertionError("isoinfo -x %s: %s" % (path, ran.stderr.decode()))
    return ran.stdout


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
