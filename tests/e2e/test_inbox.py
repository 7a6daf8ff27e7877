"""katalog inbox from a customer's order to a finished disc: orders sent through the web
server's API land in the inbox, `katalog inbox` lists them, `make` makes each one's image and
pick list (read back by bsdtar byte for byte against the masters) and moves the order into
made/ or failed/. A make killed with SIGKILL at random points, then run again, makes every
order exactly once with every image whole; two makes at once never make one order twice;
each bad input is one clear line with nothing lost."""

import json
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
import shutil
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import Record, parse_arguments, tag_file, write_category  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

UTC = dict(os.environ, TZ="UTC")
KB = 1024

# Master number -> title directory -> files (relative path -> size); the contents are made
# from the path, so each file's bytes are its own.
MASTERS = {
    "11": {"GAMES/RACER": {"RACER.EXE": 300 * KB, "DATA/LEVEL1.DAT": 200 * KB},
           "GAMES/DOOM": {"DOOM.WAD": 500 * KB, "README.TXT": 3000}},
    "12": {"UTIL/EDIT": {"EDIT.EXE": 120 * KB, "Help.txt": 900}},
    "13": {"DEMOS/SCENE": {"SCENE.EXE": 700 * KB, "music/a.mod": 60 * KB},
           "DEMOS/BIG": {"BIG.DAT": 12 * KB * KB}},  # long enough to be killed in
}
# Category 1: (name, cd, directory, update).
TITLES = [
    (b"Racer", b"11", b"\\GAMES\\RACER", 1),
    (b"Doom", b"CD11", b"\\GAMES\\DOOM", 2),
    (b"Editor", b"12", b"\\UTIL\\EDIT", 3),
    (b"Scene", b"013", b"\\DEMOS\\SCENE", 4),
    (b"Lost", b"14", b"\\GONE", 5),           # its master is not there
    (b"Huge", b"12", b"\\UTIL\\EDIT", 6),     # bigger than a CD by the catalogue
    (b"Big", b"13", b"\\DEMOS\\BIG", 7),
]
TITLE_DIRECTORY = {1: "GAMES/RACER", 2: "GAMES/DOOM", 3: "UTIL/EDIT", 4: "DEMOS/SCENE",
                   7: "DEMOS/BIG"}


def content(path, size):
    seed = path.encode()
    block = (seed * (4096 // len(seed) + 1))[:4096]
    return (block * (size // len(block) + 1))[:size]


def title_kb(directory):
    master = next(m for m in MASTERS.values() if directory in m)
    return sum(master[directory].values()) // KB + 1


def make_shop(root):
    shop = os.path.join(root, "shop")
    os.makedirs(shop)
    records = []
    for name, cd, directory, update in TITLES:
        relative = directory.decode().lstrip("\\").replace("\\", "/")
        size = title_kb(relative) if update in TITLE_DIRECTORY else 1000
        if name == b"Huge":
            size = 700000
        records.append(Record(name=name, size_kb=size, cd_number=cd, directory=directory,
                              update=update))
    write_category(shop, 1, records)
    write_category(shop, 2, [Record(name=b"Nothing", update=1, cd_number=b"12",
                                    directory=b"\\UTIL\\EDIT", size_kb=title_kb("UTIL/EDIT"))])
    write_category(shop, 3, [])
    masters = os.path.join(root, "masters")
    for number, titles in MASTERS.items():
        for directory, files in titles.items():
            for relative, size in files.items():
                path = os.path.join(masters, number, directory, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(content(number + directory + relative, size))
    return shop, masters


def katalog(*arguments, cwd=None):
    return subprocess.run([ARGS.katalog] + list(arguments), cwd=cwd, capture_output=True,
                          text=True, env=UTC, check=False, timeout=300)


class Server:
    """katalog serve on a free port of 127.0.0.1, taking orders into `inbox`."""

    def __init__(self, shop, inbox):
        self.process = subprocess.Popen(
            [ARGS.katalog, "serve", "--dir", shop, "--listen", "127.0.0.1:0", "--orders", inbox],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("katalog serve: http://"):
            raise AssertionError("katalog serve said: %r" % line)
        self.url = line.split()[2].rstrip("/")

    def send(self, customer, file_name, updates):
        body = json.dumps({"customerName": customer, "address": "Ilica 1",
                           "phone": "0915551234", "fileName": file_name,
                           "marks": {"1": updates}}).encode()
        request = urllib.request.Request(self.url + "/api/order/send", data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read())

    def stop(self):
        self.process.terminate()
        self.process.communicate(timeout=30)


class InboxTestCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="korv-inbox-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.shop, self.masters = make_shop(self.root)
        self.inbox = os.path.join(self.root, "inbox")
        self.discs = os.path.join(self.root, "discs")
        os.makedirs(self.inbox)

    def put_order(self, name, updates, customer="Ivana Horvat", arrived=None):
        path = os.path.join(self.inbox, name)
        with open(path, "wb") as out:
            out.write(tag_file([(1, update) for update in updates],
                               (customer, "Ilica 1", "0915551234", os.path.splitext(name)[0][:8])))
        if arrived is not None:
            os.utime(path, (arrived, arrived))
        return path

    def listing(self):
        run = katalog("inbox", "--orders", self.inbox, "--dir", self.shop, "--format", "json")
        self.assertEqual(run.returncode, 0, run.stderr)
        return {row["reference"]: row for row in map(json.loads, run.stdout.splitlines())}

    def make(self, *extra):
        return katalog("inbox", "make", "--orders", self.inbox, "--dir", self.shop,
                       "--masters", self.masters, "--out", self.discs, *extra)

    def assert_image_holds(self, stem, updates):
        """The image read back by bsdtar: each title's files byte for byte as on its master."""
        image = os.path.join(self.discs, stem + ".iso")
        out = os.path.join(self.root, "read-" + stem)
        os.makedirs(out)
        extracted = subprocess.run(["bsdtar", "-xf", image, "-C", out], capture_output=True,
                                   check=False)
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        for update in updates:
            directory = TITLE_DIRECTORY[update]
            number = next(n for n, m in MASTERS.items() if directory in m)
            top = os.path.basename(directory)
            for relative, size in MASTERS[number][directory].items():
                with open(os.path.join(out, top, relative), "rb") as written:
                    self.assertEqual(written.read(), content(number + directory + relative, size),
                                     "%s: %s/%s" % (stem, top, relative))
        self.assertTrue(os.path.exists(os.path.join(out, "NARUDZBA.TXT")))
        shutil.rmtree(out)

    def states(self):
        """Each order's name -> the folders it lies in."""
        found = {}
        for folder in ("", "made", "failed"):
            path = os.path.join(self.inbox, folder)
            if not os.path.isdir(path):
                continue
            for name in os.listdir(path):
                if name.endswith(".ta4"):
                    found.setdefault(name, []).append(folder or "new")
        return found


class FromTheServerToTheDisc(InboxTestCase):
    def test_orders_sent_listed_made_and_read_back(self):
        server = Server(self.shop, self.inbox)
        try:
            sent = [server.send("Ivana Horvat", "ivana", [1, 3]),
                    server.send("Marko Marić", "marko", [2, 4]),
                    server.send("Ana Ivić", "ivana", [3])]
        finally:
            server.stop()
        references = [answer["name"] for answer in sent]
        self.assertEqual(references, ["ivana.ta4", "marko.ta4", "ivana-2.ta4"])
        for answer in sent:
            self.assertIn(answer["name"], answer["notice"])
        for age, reference in enumerate(references):
            stamp = time.time() - 3600 + age * 60
            os.utime(os.path.join(self.inbox, reference), (stamp, stamp))

        text = katalog("inbox", "--orders", self.inbox, "--dir", self.shop)
        self.assertEqual(text.returncode, 0, text.stderr)
        lines = text.stdout.splitlines()
        self.assertTrue(lines[0].startswith("Arrived"))
        self.assertEqual([line.split()[2] for line in lines[1:4]], references)  # oldest first
        self.assertIn("Marko Maric", lines[2])  # the stored form
        self.assertEqual(lines[-1], "3 orders: 3 new, 0 made, 0 failed")
        before = self.listing()
        self.assertEqual(before["ivana.ta4"]["titles"], 2)
        self.assertEqual(before["ivana.ta4"]["total_kb"],
                         title_kb("GAMES/RACER") + title_kb("UTIL/EDIT"))
        self.assertEqual({row["state"] for row in before.values()}, {"new"})

        made = self.make("--verify")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.assertEqual(made.stdout.splitlines()[-1], "3 made, 0 failed")
        self.assertEqual(len([l for l in made.stdout.splitlines() if ": made: " in l]), 3)
        self.assert_image_holds("ivana", [1, 3])
        self.assert_image_holds("marko", [2, 4])
        self.assert_image_holds("ivana-2", [3])
        self.assertEqual(self.states(), {name: ["made"] for name in references})
        after = self.listing()
        self.assertEqual(after["marko.ta4"]["state"], "made")
        self.assertEqual(after["marko.ta4"]["image"], os.path.join(self.discs, "marko.iso"))
        # The pick list beside each image is katalog order's, word for word.
        picklist = katalog("order", "--dir", self.shop, "--picklist", "marko.ta4",
                           cwd=os.path.join(self.inbox, "made"))
        with open(os.path.join(self.discs, "marko.txt")) as beside:
            self.assertEqual(beside.read(), picklist.stdout)
        again = self.make()
        self.assertEqual(again.returncode, 0)
        self.assertIn("nothing to make", again.stdout)
        # A reference once given stays the order's: the next "ivana" is not ivana.ta4 again.
        server = Server(self.shop, self.inbox)
        try:
            self.assertEqual(server.send("Ivana Novak", "ivana", [1])["name"], "ivana-3.ta4")
        finally:
            server.stop()


class Interrupted(InboxTestCase):
    ORDERS = 10
    UPDATES = [[1, 7], [3, 4, 7], [1, 4], [2, 7], [2, 3, 7]]

    def put_orders(self):
        names = []
        for i in range(self.ORDERS):
            updates = self.UPDATES[i % 5]
            names.append("o%02d.ta4" % i)
            self.put_order(names[-1], updates, arrived=time.time() - 1000 + i)
        return names

    def made_lines(self, outputs):
        counts = {}
        for output in outputs:
            for line in output.splitlines():
                if ": made: " in line:
                    name = line.split("] ", 1)[1].split(":", 1)[0]
                    counts[name] = counts.get(name, 0) + 1
        return counts

    @staticmethod
    def owner_state(name):
        match = re.search(r"-(\d+)\.part$|\.work(\d+)-\d+$", name)
        if not match:
            return None
        try:
            with open("/proc/%s/stat" % (match.group(1) or match.group(2))) as stat:
                return stat.read()[:80]
        except OSError as e:
            return str(e)

    @staticmethod
    def unreaped(name):
        """Whether the work file's owner is a process killed but not reaped: the jobs of a
        killed run are left to init, which in some containers never reaps them."""
        match = re.search(r"-(\d+)\.part$|\.work(\d+)-\d+$", name)
        if not match:
            return False
        try:
            with open("/proc/%s/stat" % (match.group(1) or match.group(2))) as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return False

    def assert_all_made_once(self, names, outputs, unreaped=()):
        self.assertEqual(self.states(), {name: ["made"] for name in names})
        self.assertTrue(all(count == 1 for count in self.made_lines(outputs).values()),
                        self.made_lines(outputs))
        for i, name in enumerate(names):
            self.assert_image_holds(name[:-4], self.UPDATES[i % 5])
        for folder in (self.discs, os.path.join(self.inbox, "made")):
            left = [n for n in os.listdir(folder) if n.startswith(".") and n not in unreaped]
            self.assertEqual(left, [], [(n, self.owner_state(n)) for n in left])

    def test_killed_at_random_points_then_run_again(self):
        names = self.put_orders()
        rng = random.Random(30)
        outputs = []
        for _ in range(12):
            process = subprocess.Popen(
                [ARGS.katalog, "inbox", "make", "--orders", self.inbox, "--dir", self.shop,
                 "--masters", self.masters, "--out", self.discs,
                 "--jobs", str(rng.choice([1, 1, 3]))],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=UTC)
            time.sleep(rng.uniform(0.01, 0.1))
            process.send_signal(signal.SIGKILL)
            out, _ = process.communicate(timeout=60)
            outputs.append(out)
            # Never half: each order in one place, each made one's image and pick list there.
            for name, places in self.states().items():
                self.assertEqual(len(places), 1, (name, places))
                if places == ["made"]:
                    stem = name[:-4]
                    self.assertTrue(os.path.exists(os.path.join(self.discs, stem + ".iso")))
                    self.assertTrue(os.path.exists(os.path.join(self.discs, stem + ".txt")))
            time.sleep(0.05)  # the jobs of a killed run die with it
        # What the killed runs left is theirs; aged past any run's time, the last removes it.
        aged = time.time() - 3600
        unreaped = set()
        for folder in (self.discs, os.path.join(self.inbox, "made")):
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                if name.startswith("."):
                    os.utime(os.path.join(folder, name), (aged, aged))
                    if self.unreaped(name):
                        unreaped.add(name)
        last = self.make()
        self.assertEqual(last.returncode, 0, last.stdout + last.stderr)
        outputs.append(last.stdout)
        self.assert_all_made_once(names, outputs, unreaped)

    def test_a_full_disk_leaves_the_order_new_for_the_next_run(self):
        names = self.put_orders()

        def small_disk():
            # The file size limit stands in for a full disk: each write past it fails.
            resource.setrlimit(resource.RLIMIT_FSIZE, (4 * KB * KB, 4 * KB * KB))

        cut = subprocess.run(
            [ARGS.katalog, "inbox", "make", "--orders", self.inbox, "--dir", self.shop,
             "--masters", self.masters, "--out", self.discs],
            capture_output=True, text=True, env=UTC, preexec_fn=small_disk, check=False)
        self.assertEqual(cut.returncode, 1, cut.stdout + cut.stderr)
        waiting = [n for n, places in self.states().items() if places == ["new"]]
        # Every order with the 12 MB title waits; the small ones are made.
        self.assertEqual(sorted(waiting), [n for i, n in enumerate(names)
                                           if 7 in self.UPDATES[i % 5]])
        summary = cut.stdout.splitlines()[-1]
        self.assertIn("not made, waiting for the next run: ", summary)
        for name in waiting:
            self.assertIn(name, summary)
        self.assertIn("not made, it waits for the next run: ", cut.stdout)
        self.assertFalse(os.path.isdir(os.path.join(self.inbox, "failed")))
        rest = self.make()
        self.assertEqual(rest.returncode, 0, rest.stdout + rest.stderr)
        self.assertTrue(rest.stdout.endswith("%d made, 0 failed\n" % len(waiting)), rest.stdout)
        self.assert_all_made_once(names, [cut.stdout, rest.stdout])

    def test_a_stop_ends_the_run_and_the_next_takes_up_the_rest(self):
        names = self.put_orders()
        for jobs, stop in (("3", signal.SIGINT), ("1", signal.SIGTERM)):
            process = subprocess.Popen(
                [ARGS.katalog, "inbox", "make", "--orders", self.inbox, "--dir", self.shop,
                 "--masters", self.masters, "--out", self.discs, "--jobs", jobs],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=UTC)
            time.sleep(0.08)
            process.send_signal(stop)
            out, err = process.communicate(timeout=60)
            if process.returncode == 0:
                continue  # done before the stop came
            self.assertIn(process.returncode, (128 + stop, -stop), out + err)
            for name, places in self.states().items():
                self.assertEqual(len(places), 1, (name, places))
        last = self.make()
        self.assertIn(last.returncode, (0,), last.stdout + last.stderr)
        # A stop removes the work file of the image it stopped.
        self.assert_all_made_once(names, [last.stdout])

    def test_two_makes_at_once(self):
        names = self.put_orders()
        first = subprocess.Popen(
            [ARGS.katalog, "inbox", "make", "--orders", self.inbox, "--dir", self.shop,
             "--masters", self.masters, "--out", self.discs],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=UTC)
        second = subprocess.Popen(
            [ARGS.katalog, "inbox", "make", "--orders", self.inbox, "--dir", self.shop,
             "--masters", self.masters, "--out", self.discs, "--jobs", "3"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=UTC)
        outputs = [p.communicate(timeout=300)[0] for p in (first, second)]
        self.assertEqual((first.returncode, second.returncode), (0, 0), outputs)
        self.assertEqual(sum(self.made_lines(outputs).values()), self.ORDERS, outputs)
        self.assert_all_made_once(names, outputs)


class BadInput(InboxTestCase):
    def test_an_inbox_that_is_no_folder_and_a_made_that_is_a_link(self):
        afile = os.path.join(self.root, "afile")
        with open(afile, "w") as out:
            out.write("x")
        for arguments in (["inbox", "--orders", afile, "--dir", self.shop],
                          ["inbox", "make", "--orders", afile, "--dir", self.shop,
                           "--masters", self.masters, "--out", self.discs]):
            run = katalog(*arguments)
            self.assertEqual(run.returncode, 1)
            self.assertIn("is not a folder", run.stderr)
        self.put_order("ivana.ta4", [1])
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        os.symlink(elsewhere, os.path.join(self.inbox, "made"))
        run = self.make()
        self.assertEqual(run.returncode, 1)
        self.assertIn("made is a link", run.stderr)
        self.assertIn("nothing made", run.stderr)
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(self.states(), {"ivana.ta4": ["new"]})

    def test_each_bad_order_failed_with_its_reason_and_the_rest_made(self):
        now = time.time()
        self.put_order("a-lost.ta4", [5], arrived=now - 50)       # master 14 missing
        self.put_order("b-good.ta4", [1], arrived=now - 40)       # made after it
        self.put_order("c-huge.ta4", [6], arrived=now - 30)       # more than a CD
        self.put_order("d-gone.ta4", [3, 9], arrived=now - 20)    # update 9 is no more
        self.put_order("-rf.ta4", [3], arrived=now - 10)          # a name like an option
        with open(os.path.join(self.inbox, "e-junk.ta4"), "wb") as out:
            out.write(b"not an order")
        os.utime(os.path.join(self.inbox, "e-junk.ta4"), (now - 5, now - 5))
        os.mkfifo(os.path.join(self.inbox, "f-fifo.ta4"))       # would hold up a reader
        os.symlink(os.path.join(self.inbox, "b-good.ta4"), os.path.join(self.inbox, "g-link.ta4"))

        listed = self.listing()
        self.assertEqual(listed["e-junk.ta4"]["state"], "failed")
        self.assertTrue(listed["e-junk.ta4"]["reason"])
        self.assertEqual(listed["d-gone.ta4"]["state"], "failed")
        self.assertIn("update 9", listed["d-gone.ta4"]["reason"])
        self.assertEqual(listed["b-good.ta4"]["state"], "new")
        self.assertEqual(listed["f-fifo.ta4"]["reason"], "the order is a FIFO, not a file")
        self.assertEqual(listed["g-link.ta4"]["reason"],
                         "the order is a link, not a file of its own")

        run = self.make()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        lines = run.stdout.splitlines()
        summary = lines[-1]
        self.assertTrue(summary.startswith("2 made, 6 failed: "), summary)
        for name in ("a-lost.ta4", "c-huge.ta4", "d-gone.ta4", "e-junk.ta4", "f-fifo.ta4",
                     "g-link.ta4"):
            self.assertIn(name, summary)
        by_name = {line.split("] ", 1)[1].split(": ", 1)[0]: line for line in lines[:-1]}
        self.assertIn("no master CD 14", by_name["a-lost.ta4"])
        self.assertIn("650000 kB", by_name["c-huge.ta4"])
        self.assertIn("update 9 is marked in", by_name["d-gone.ta4"])
        self.assertIn(": made: ", by_name["b-good.ta4"])
        self.assertIn(": made: ", by_name["-rf.ta4"])
        self.assertTrue(os.path.exists(os.path.join(self.discs, "_-rf.iso")))
        self.assert_image_holds("b-good", [1])
        self.assertEqual(self.states(), {
            "a-lost.ta4": ["failed"], "b-good.ta4": ["made"], "c-huge.ta4": ["failed"],
            "d-gone.ta4": ["failed"], "-rf.ta4": ["made"], "e-junk.ta4": ["failed"],
            "f-fifo.ta4": ["failed"], "g-link.ta4": ["failed"]})
        self.assertTrue(os.path.islink(os.path.join(self.inbox, "failed", "g-link.ta4")))
        with open(os.path.join(self.inbox, "failed", "a-lost.reason")) as reason:
            self.assertIn("no master CD 14", reason.read())
        after = self.listing()
        self.assertIn("no master CD 14", after["a-lost.ta4"]["reason"])
        self.assertEqual(after["-rf.ta4"]["image"], os.path.join(self.discs, "_-rf.iso"))


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
