"""A customer orders from katalog serve's page in Debian's chromium, and the shop takes it.

The same marks and answers are given to the terminal browser in tmux; the page's download
(by keyboard alone at 1280 px, by touch alone at 360 px) must be that tag file byte for byte,
the order sent to the inbox too, and `katalog order` and `katalog image` take it as they take
the terminal's. Lighthouse measures the page as a phone and as a desktop. The screenshots and
the reports stay in the artefacts folder.
"""

import argparse
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import Fixture, Record, TmuxPane, write_category  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--binary", required=True)
parser.add_argument("--katalog", required=True)
parser.add_argument("--node-dir", required=True)
parser.add_argument("--artefacts", required=True)
ARGS, REST = parser.parse_known_args()
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "customer.mjs")
LIGHTHOUSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lighthouse.mjs")

# Seven games of 100,000 kB: six fit on the CD, the seventh is refused.
GAMES = [Record(name=b"Igra %02d" % (i + 1), code=b"IGRA%02d" % (i + 1), size_kb=100000,
                cd_number=b"12", directory=b"\\IGRA%02d" % (i + 1), update=i + 1)
         for i in range(12)]
GAMES.insert(8, Record(name=b"<script>alert(1)</script>\x01", code=b"<b>", size_kb=5,
                       cd_number=b"13", directory=b"\\ZLO", update=40))
PROGRAMS = [Record(name=b"Zbirka", update=1), Record(name=b"M\x81ller Tools", update=2),
            Record(name=b"Carobnjak", update=3), Record(name=b"Abeceda", update=4)]
TITLES = [Record(name=b"CD jedan", update=1)]
CUSTOMER_AS_TYPED = ["Djurdjica Cacic", "Ilica 5, Zagreb", "01 234 567", "djurdjica"]


def make_catalogue(directory):
    write_category(directory, 1, GAMES)
    write_category(directory, 2, PROGRAMS)
    write_category(directory, 3, TITLES)


def terminal_order(directory):
    """The order as the terminal browser's S writes it after the same marks and answers."""
    with TmuxPane([ARGS.binary], directory) as pane:
        pane.wait_for("PRITISNITE BILO KOJU TIPKU", 30)
        pane.send("Enter")
        pane.wait_for("F1 - HELP", 30)
        pane.type("      ")
        pane.wait_for("OSTALO MJESTA NA CD-U:   50000", 30)
        pane.type(" ")
        pane.wait_for("Nema vise mjesta na CD-u!", 30)
        pane.send("Enter")
        pane.type("S")
        for answer in CUSTOMER_AS_TYPED:
            pane.type(answer)
            pane.send("Enter")
        pane.wait_for("TA4 uspjesno snimljen!", 30)
        pane.send("Enter")
        pane.send("Escape")
        if pane.wait_exit(30) != 0:
            raise AssertionError("the browser did not end with Esc")
    with open(os.path.join(directory, "djurdjica.ta4"), "rb") as tag:
        return tag.read()


class Server:
    """katalog serve on a free port of 127.0.0.1."""

    def __init__(self, directory, inbox=None):
        self.process = subprocess.Popen(
            [ARGS.katalog, "serve", "--dir", directory, "--listen", "127.0.0.1:0"]
            + (["--orders", inbox] if inbox else []),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("katalog serve: http://"):
            raise AssertionError("katalog serve said: %r %r" % (line, self.process.stderr.read()))
        self.url = line.split()[2]

    def stop(self):
        self.process.terminate()
        rest, _ = self.process.communicate(timeout=30)
        return self.process.returncode, rest


class WebCustomer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = Fixture()
        cls.root = cls.fixture.path
        for name in ("terminal", "shop", "inbox", "masters"):
            os.makedirs(os.path.join(cls.root, name))
        make_catalogue(os.path.join(cls.root, "terminal"))
        make_catalogue(os.path.join(cls.root, "shop"))
        for game in GAMES:
            folder = os.path.join(cls.root, "masters", "12", game.directory.decode().lstrip("\\"))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "IGRA.EXE"), "wb") as out:
                out.write(b"MZ" + game.name)
        cls.terminal = terminal_order(os.path.join(cls.root, "terminal"))
        os.makedirs(ARGS.artefacts, exist_ok=True)
        cls.server = Server(os.path.join(cls.root, "shop"), os.path.join(cls.root, "inbox"))

    @classmethod
    def tearDownClass(cls):
        status, said = cls.server.stop()
        cls.fixture.__exit__(None, None, None)
        if status != 0:
            raise AssertionError("katalog serve ended with %d: %s" % (status, said))

    def customer(self, scenario, width, server, send=False):
        downloads = os.path.join(self.root, "downloads-" + scenario)
        os.makedirs(downloads, exist_ok=True)
        command = ["node", SCRIPT, "--url", server.url, "--scenario", scenario,
                   "--width", str(width), "--downloads", downloads, "--artefacts", ARGS.artefacts,
                   "--node-dir", ARGS.node_dir] + (["--send", "--inbox"] if send else [])
        run = subprocess.run(command, capture_output=True, text=True, timeout=240, check=False)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        seen = json.loads(run.stdout.strip().splitlines()[-1])
        for name in seen["screenshots"]:
            self.assertTrue(os.path.getsize(os.path.join(ARGS.artefacts, name)) > 1000)
        with open(seen["download"], "rb") as tag:
            return tag.read(), seen

    def test_lighthouse_as_a_phone_and_as_a_desktop(self):
        run = subprocess.run(["node", LIGHTHOUSE, "--url", self.server.url, "--node-dir",
                              ARGS.node_dir, "--artefacts", ARGS.artefacts, "--check"],
                             capture_output=True, text=True, timeout=240, check=False)
        with open(os.path.join(ARGS.artefacts, "lighthouse.json"), "w", encoding="utf-8") as out:
            out.write(run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_by_keyboard_alone_at_a_desktops_width_the_download_is_the_terminals_tag_file(self):
        # A shop that takes no orders on the page: the download only.
        server = Server(os.path.join(self.root, "shop"))
        try:
            download, _ = self.customer("keyboard", 1280, server)
        finally:
            status, said = server.stop()
        self.assertEqual(status, 0, said)
        self.assertEqual(len(download), 12133)
        self.assertEqual(download, self.terminal)
        path = os.path.join(self.root, "keyboard.ta4")
        with open(path, "wb") as out:
            out.write(download)
        order = subprocess.run([ARGS.katalog, "order", path, "--dir",
                                os.path.join(self.root, "shop")],
                               capture_output=True, text=True, check=False)
        self.assertEqual(order.returncode, 0, order.stdout + order.stderr)
        self.assertIn("Djurdjica Cacic", order.stdout)
        for i in range(1, 7):
            self.assertIn("Igra %02d" % i, order.stdout)
        self.assertNotIn("Igra 07", order.stdout)
        image = os.path.join(self.root, "keyboard.iso")
        made = subprocess.run([ARGS.katalog, "image", path, "--dir",
                               os.path.join(self.root, "shop"), "--masters",
                               os.path.join(self.root, "masters"), "-o", image],
                              capture_output=True, text=True, check=False)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.assertTrue(os.path.getsize(image) > 0)

    def test_by_touch_alone_at_a_phones_width_and_sent_to_the_shop(self):
        download, seen = self.customer("touch", 360, self.server, send=True)
        self.assertEqual(download, self.terminal)
        self.assertIn("djurdjica.ta4", seen["receipt"])
        with open(os.path.join(self.root, "inbox", "djurdjica.ta4"), "rb") as sent:
            self.assertEqual(sent.read(), self.terminal)
        order = subprocess.run([ARGS.katalog, "order", "djurdjica.ta4", "--dir",
                                os.path.join(self.root, "shop")],
                               cwd=os.path.join(self.root, "inbox"),
                               capture_output=True, text=True, check=False)
        self.assertEqual(order.returncode, 0, order.stdout + order.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + REST)
