#!/usr/bin/python3
"""The browser in tmux as a customer uses it: SGR mouse reports written to the pane (the
wheel, a click, a double-click, a click on a wait and on "F1 - HELP"), --no-mouse, letters
typed in UTF-8 and stored as their plain forms, and the folder argument."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import TmuxPane, make_catalogue, parse_arguments  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

TITLE_PROMPT = "PRITISNITE BILO KOJU TIPKU"
LIST_STATUS = "F1 - HELP"
HELP_TITLE = "F1 - POMOC"


def report(pane, body):
    """An xterm SGR mouse report: ESC [ < body."""
    data = b"\x1b[<" + body.encode()
    pane._tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in data])


def press_and_release(pane, column, row, button=0):
    report(pane, "%d;%d;%dM" % (button, column, row))
    report(pane, "%d;%d;%dm" % (button, column, row))


def reports_in_one_read(pane, *bodies):
    """SGR reports written to the pane together, as over ssh or from a loaded machine."""
    data = b"".join(b"\x1b[<" + body.encode() for body in bodies)
    pane._tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in data])


def status_number(lines):
    for line in lines:
        if "REDNI BROJ:" in line:
            return int(line.split("REDNI BROJ:")[1].split(";")[0])
    return None


class MouseAndLetters(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korv-e2e-mouse-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        make_catalogue(self.dir)

    def start(self, args=(), cwd=None, env=None):
        pane = TmuxPane([ARGS.binary, *args], cwd or self.dir, term="xterm-256color", env=env)
        self.addCleanup(pane.close)
        pane.wait_for(TITLE_PROMPT)
        return pane

    def test_the_wheel_a_click_a_double_click_and_the_waits(self):
        pane = self.start()
        press_and_release(pane, 40, 20)  # answers the title screen
        pane.wait_for(LIST_STATUS)
        report(pane, "65;30;10M")  # the wheel down: three rows
        pane.wait_for(lambda lines: status_number(lines) == 3, what="three rows down")
        press_and_release(pane, 30, 12)  # list row 8
        pane.wait_for(lambda lines: status_number(lines) == 7, what="the cursor on row 8")
        press_and_release(pane, 30, 12)  # the second click: a double-click marks it
        lines = pane.wait_for(lambda lines: lines[11].startswith("»"), what="row 8 marked")
        self.assertEqual(status_number(lines), 8, "a row on, as after Space")
        press_and_release(pane, 56, 24)  # "F1 - HELP"
        pane.wait_for(HELP_TITLE)
        press_and_release(pane, 5, 5)  # a click closes the help
        pane.wait_for(lambda lines: not any(HELP_TITLE in line for line in lines),
                      what="the help closed")
        pane.send("Escape")
        pane.wait_for("Narudzba nije snimljena!")
        pane.type("d")
        self.assertEqual(pane.wait_exit(), 0)

    def test_reports_written_in_one_read(self):
        # Where the terminal's description names SGR reports curses reads them and counts
        # those that come together into clicks (xterm-256color); elsewhere the program reads
        # them itself (tmux-256color). A press and release together move the cursor, four
        # reports together are a double-click, and a report beyond any screen is ignored.
        for term in ("xterm-256color", "tmux-256color"):
            with self.subTest(term=term):
                pane = TmuxPane([ARGS.binary], self.dir, term=term)
                self.addCleanup(pane.close)
                pane.wait_for(TITLE_PROMPT)
                pane.send("Enter")
                pane.wait_for(LIST_STATUS)
                reports_in_one_read(pane, "0;20;12M", "0;20;12m")
                pane.wait_for(lambda lines: status_number(lines) == 7, what="the cursor on row 8")
                reports_in_one_read(pane, "0;20;14M", "0;20;14m", "0;20;14M", "0;20;14m")
                lines = pane.wait_for(lambda lines: lines[13].startswith("»"),
                                      what="row 10 marked")
                self.assertEqual(status_number(lines), 10, "a row on, as after Space")
                reports_in_one_read(pane, "0;2147483648;1M", "0;2147483648;1m",
                                    "0;1;2147483648M", "0;1;2147483648m")
                press_and_release(pane, 20, 6)  # after them the mouse still answers
                pane.wait_for(lambda lines: status_number(lines) == 1, what="the cursor on row 2")
                # An Esc and a click in one read are no Alt+click: Esc asks about the mark,
                # and the click answers the question as Enter does, keeping the program.
                data = b"\x1b" + b"\x1b[<0;20;6M\x1b[<0;20;6m"
                pane._tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in data])
                time.sleep(0.5)
                lines = pane.wait_for(LIST_STATUS)
                self.assertFalse(any("Narudzba nije snimljena!" in line for line in lines))
                self.assertFalse(any(line.startswith("EXIT:") for line in lines))
                pane.send("Escape")
                pane.wait_for("Narudzba nije snimljena!")
                pane.type("d")
                self.assertEqual(pane.wait_exit(), 0)

    def test_no_mouse_leaves_clicks_to_the_terminal(self):
        for args, env in (((), {"KORVANDELIS_MOUSE": "0"}), (("--no-mouse",), None)):
            with self.subTest(args=args, env=env):
                pane = self.start(args, env=env)
                pane.send("Enter")
                pane.wait_for(LIST_STATUS)
                press_and_release(pane, 30, 12)
                time.sleep(0.5)
                self.assertEqual(status_number(pane.lines()), 0)
                pane.send("Escape")
                self.assertEqual(pane.wait_exit(), 0)

    def test_a_croatian_name_is_stored_in_plain_letters_from_another_folder(self):
        elsewhere = tempfile.mkdtemp(prefix="korv-e2e-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        pane = self.start((self.dir,), cwd=elsewhere)
        pane.send("Enter")
        pane.wait_for(LIST_STATUS)
        pane.type(" S")
        pane.wait_for("Upisite Vase ime i prezime")
        pane.type("Đurđica Čačić")
        pane.wait_for("Djurdjica Cacic")
        pane.send("Enter")
        for answer in ("Šetalište 3", "01 234 5678", "narudžba"):
            pane.type(answer)
            pane.send("Enter")
            time.sleep(0.2)
        pane.wait_for("TA4 uspjesno snimljen!")
        pane.send("Enter")
        pane.send("Escape")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(os.listdir(elsewhere), [])
        with open(os.path.join(self.dir, "narudzba.ta4"), "rb") as tag:
            block = tag.read()
        name = bytes((b - 0x5B) & 0xFF for b in block[12022:12022 + block[12021]])
        self.assertEqual(name, b"Djurdjica Cacic")


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
