"""The browser on the terminals it meets, in tmux and on a pseudo-terminal: End and Home as
the keyboards of vt220, xterm-mono and rxvt-unicode send them, a lone Esc leaving on every
terminal, a terminal that cannot move the cursor or has no description refused before
anything is drawn, TERM with control bytes told visibly, NO_COLOR drawn without colours,
and the mouse: its SGR reports taken, never typed, and its mode given back on the way out."""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import PtyTerminal, TmuxPane, make_catalogue, parse_arguments  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()

TITLE_PROMPT = "PRITISNITE BILO KOJU TIPKU"
LIST_STATUS = "F1 - HELP"
FIND_PROMPT = "Unesite podatak koji zelite traziti"
# The first category has 40 titles: the status line counts them from 0.
FIRST = "REDNI BROJ:    0;"
LAST = "REDNI BROJ:   39;"
# What the keyboards of these terminals send for Home and End (the same as tmux, screen,
# the Linux console and PuTTY), which their descriptions name Find and Select.
HOME_KEY = "1b5b317e"
END_KEY = "1b5b347e"


def status_line(lines):
    return next((line for line in lines if "REDNI BROJ" in line), "")


def send_bytes(pane, hex_bytes):
    pane._tmux("send-keys", "-t", "e2e", "-H",
               *[hex_bytes[i:i + 2] for i in range(0, len(hex_bytes), 2)])


def flag(pane, name):
    return pane._tmux("display-message", "-p", "-t", "e2e", "#{%s}" % name).strip()


def run_refused(binary, directory, term):
    """The program on a pseudo-terminal of its own under `term`: its exit status, what it
    wrote on the terminal, and what it wrote on stderr."""
    master, slave = pty.openpty()
    env = dict(os.environ, TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    process = subprocess.Popen([binary], cwd=directory, env=env, stdin=slave, stdout=slave,
                               stderr=subprocess.PIPE)
    os.close(slave)
    _, stderr = process.communicate(timeout=10)
    shown = b""
    while select.select([master], [], [], 0.1)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return process.returncode, shown, stderr


class Terminals(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korv-e2e-terminals-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        make_catalogue(self.dir)

    def pane(self, term, env=None):
        pane = TmuxPane([ARGS.binary], self.dir, term=term, env=env)
        self.addCleanup(pane.close)
        pane.wait_for(TITLE_PROMPT)
        pane.send("Enter")
        pane.wait_for(LIST_STATUS)
        return pane

    def test_find_and_select_are_home_and_end(self):
        for term in ("vt220", "xterm-mono", "rxvt-unicode"):
            with self.subTest(term=term):
                pane = self.pane(term)
                send_bytes(pane, END_KEY)
                pane.wait_for(lambda ls: LAST in status_line(ls), what="End")
                send_bytes(pane, HOME_KEY)
                pane.wait_for(lambda ls: FIRST in status_line(ls), what="Home")

    def test_a_lone_esc_leaves_on_every_terminal(self):
        for term in ("vt52", "vt100", "vt220", "xterm-mono", "rxvt-unicode", "tmux-256color"):
            with self.subTest(term=term):
                pane = self.pane(term)
                pane.send("Escape")
                self.assertEqual(pane.wait_exit(timeout=3), 0)

    def test_a_terminal_that_cannot_draw_the_screen_is_refused_untouched(self):
        cases = (("dumb", "the terminal cannot move the cursor (TERM=dumb)"),
                 ("no-such-terminal", "no description of the terminal (TERM=no-such-terminal)"))
        for term, told in cases:
            with self.subTest(term=term):
                status, shown, stderr = run_refused(ARGS.binary, self.dir, term)
                self.assertEqual(status, 1)
                self.assertEqual(shown, b"")
                self.assertEqual(stderr.decode(), "korvandelis: %s\n" % told)

    def test_control_bytes_in_term_are_told_visibly_and_never_sent(self):
        hostile = "xterm\x1b]0;PWN\x07\x9b"
        status, shown, stderr = run_refused(ARGS.binary, self.dir, hostile)
        self.assertEqual(status, 1)
        self.assertEqual(shown, b"")
        self.assertNotIn(b"\x1b", stderr)
        self.assertNotIn(b"\x07", stderr)
        self.assertIn(b"TERM=xterm\\e]0;PWN\\a", stderr)

    def test_no_color_draws_in_reverse_without_colours(self):
        with PtyTerminal([ARGS.binary], self.dir, env={"NO_COLOR": "1"}) as term:
            term.wait_for(TITLE_PROMPT)
            term.send(b"\r")
            term.wait_for(LIST_STATUS)
            term.settle()
            colour = re.compile(rb"\x1b\[[0-9;]*(3[0-9]|4[0-9]|9[0-7]|10[0-7])[;m]")
            self.assertIsNone(colour.search(bytes(term.output)))
            bar = term.screen.buffer[4]
            self.assertTrue(all(bar[x].reverse for x in range(1, 78)))
            self.assertFalse(term.screen.buffer[5][1].reverse)

    def test_the_bar_without_colours_is_reverse_video_over_the_whole_row(self):
        # What each terminal without colours is sent, read back as tmux shows it: the bar
        # moved down twice lies in reverse video over the mark and the whole row text, its
        # blanks too, and the row it left is plain again.
        for term, env in (("xterm-256color", {"NO_COLOR": "1"}), ("vt220", None),
                          ("xterm-mono", None)):
            with self.subTest(term=term):
                pane = TmuxPane([ARGS.binary], self.dir, term=term, env=env)
                self.addCleanup(pane.close)
                pane.wait_for(TITLE_PROMPT)
                pane.send("Enter")
                pane.wait_for(LIST_STATUS)
                pane.send("Down")
                pane.send("Down")
                rows = pane.wait_for_styled(
                    lambda rows: all(cell.reverse for cell in rows[6]) and
                    not any(cell.reverse for cell in rows[4]),
                    what="the bar on row 7 over the whole row")
                self.assertIn("Igra 03", "".join(cell.char for cell in rows[6]))
                self.assertFalse(any(cell.reverse for cell in rows[5]))
                self.assertFalse(any(cell.fg is not None or cell.bg is not None
                                     for row in rows for cell in row))

    def test_an_empty_no_color_keeps_the_colours(self):
        with PtyTerminal([ARGS.binary], self.dir, env={"NO_COLOR": ""}) as term:
            term.wait_for(TITLE_PROMPT)
            term.send(b"\r")
            term.wait_for(LIST_STATUS)
            term.settle()
            self.assertNotEqual(term.screen.buffer[4][1].bg, "default")

    def test_mouse_reports_are_read_and_the_mode_is_given_back(self):
        for term in ("tmux-256color", "xterm-256color"):
            with self.subTest(term=term):
                pane = self.pane(term)
                self.assertEqual(flag(pane, "mouse_any_flag"), "1")
                self.assertEqual(flag(pane, "mouse_sgr_flag"), "1")
                pane.type("f")
                before = pane.wait_for(FIND_PROMPT)
                # A press and release on row 7, a wheel turn, a motion report: none of their
                # bytes may land in the search box as typed text.
                for report in ("0;10;7M", "0;10;7m", "65;3;9M", "35;4;4M"):
                    send_bytes(pane, "1b5b3c" + report.encode().hex())
                time.sleep(0.3)
                self.assertEqual(pane.lines(), before)
                pane.send("Escape")
                pane.wait_for(LIST_STATUS)
                pane.send("Escape")
                self.assertEqual(pane.wait_exit(), 0)
                self.assertEqual(flag(pane, "mouse_any_flag"), "0")
                self.assertEqual(flag(pane, "mouse_sgr_flag"), "0")

    def test_a_vt52_is_sent_its_own_strings_only_also_when_a_signal_ends_the_program(self):
        for name in ("SIGTERM", "SIGQUIT"):
            with self.subTest(signal=name):
                with PtyTerminal([ARGS.binary], self.dir, term="vt52", utf8=False,
                                 env={"LANG": "C", "LC_ALL": "C"}) as term:
                    term.wait_for(TITLE_PROMPT)
                    term.send(b"\r")
                    term.wait_for(LIST_STATUS)
                    term.settle()
                    os.kill(term.pid, getattr(signal, name))
                    self.assertEqual(term.wait_exit(), -getattr(signal, name))
                    # vt52 knows no ANSI control sequence: none may reach it, the restore's
                    # included.
                    self.assertNotIn(b"\x1b[", bytes(term.output))

    def test_a_terminal_without_a_mouse_is_never_asked_for_one(self):
        pane = self.pane("vt220")
        self.assertEqual(flag(pane, "mouse_any_flag"), "0")


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
