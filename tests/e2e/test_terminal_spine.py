"""The program on a real terminal: the screens as the user sees them, in text and colours,
the keys as a terminal sends them, and how the terminal is left when the program ends."""

import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (  # noqa: E402
    XTERM_KEYS, Fixture, PtyTerminal, Record, TmuxPane, colours_of, list_screen,
    make_catalogue, parse_arguments, pyte_rows, text_of, title_screen, with_help, write_category)

ARGS, UNITTEST_ARGV = parse_arguments()

FAREWELL = " Have a nize (D)OS(2)!"
WHITE_ON_BLUE, GREY_ON_BLACK, WHITE_ON_GREEN, GREY_ON_BLUE = (15, 1), (7, 0), (15, 2), (7, 1)
WHITE_ON_RED, WHITE_ON_GREY = (15, 4), (15, 7)


def showing(expected):
    """A wait condition: the first len(expected) lines are exactly these."""
    return lambda lines: lines[:len(expected)] == expected


class ScreenAssertions(unittest.TestCase):
    def assertColours(self, rows, y, first, last, expected):
        self.assertEqual(colours_of(rows[y - 1], first, last), {expected},
                         "line %d, columns %d..%d" % (y, first, last))

    def assertListColours(self, rows, cursor_row):
        for y in range(1, 5):
            self.assertColours(rows, y, 1, 78, WHITE_ON_BLUE)
        for k in range(1, 19):
            self.assertColours(rows, 4 + k, 1, 78,
                               WHITE_ON_GREEN if k == cursor_row else GREY_ON_BLACK)
        self.assertColours(rows, 23, 1, 74, GREY_ON_BLUE)
        self.assertColours(rows, 24, 1, 78, GREY_ON_BLUE)
        # Beyond the drawing the screen keeps the explicit black of the start-up's clearing.
        self.assertColours(rows, 1, 79, 80, GREY_ON_BLACK)
        self.assertColours(rows, 25, 1, 80, GREY_ON_BLACK)


class InTmux(ScreenAssertions):
    def setUp(self):
        self.fixture = Fixture()
        self.addCleanup(self.fixture.__exit__)
        self.dir = self.fixture.path

    def start(self):
        pane = TmuxPane([ARGS.binary], self.dir)
        self.addCleanup(pane.close)
        return pane

    def test_keys_walk_the_screens_and_esc_leaves_the_farewell(self):
        records = make_catalogue(self.dir, (40, 20, 20))[1]
        with open(os.path.join(self.dir, "poruka.dat"), "wb") as out:
            out.write(b"Dobrodosli u katalog\r\nNovi naslovi: 3\r\n")
        pane = self.start()

        title = title_screen((40, 20, 20))
        pane.wait_for(showing(title), what="the title screen")
        rows = pane.styled()
        self.assertColours(rows, 2, 1, 80, GREY_ON_BLACK)
        self.assertColours(rows, 6, 1, 79, WHITE_ON_RED)
        self.assertColours(rows, 6, 80, 80, GREY_ON_BLACK)
        self.assertColours(rows, 15, 1, 33, WHITE_ON_GREY)
        self.assertColours(rows, 15, 34, 80, GREY_ON_BLACK)

        pane.send("Enter")
        message = ["Dobrodosli u katalog", "Novi naslovi: 3"]
        pane.wait_for(showing(message), what="the message file")

        pane.send("Enter")
        pane.wait_for(showing(list_screen(records, 1, 0, 1)), what="the first page")
        self.assertListColours(pane.styled(), 1)

        steps = [("Down", 0, 2), ("End", 22, 18), ("Home", 0, 1), ("PageDown", 18, 1)]
        for key, top, row in steps:
            pane.send(key)
            pane.wait_for(showing(list_screen(records, 1, top, row)),
                          what="the list after %s" % key)
            self.assertListColours(pane.styled(), row)

        pane.send("F1")
        pane.wait_for(showing(with_help(list_screen(records, 1, 18, 1))), what="the help")
        rows = pane.styled()
        for y in range(7, 16):
            self.assertColours(rows, y, 10, 55, WHITE_ON_RED)
            self.assertColours(rows, y, 56, 56, GREY_ON_BLACK)

        pane.send("Escape")  # closes the help
        pane.wait_for(showing(list_screen(records, 1, 18, 1)), what="the list after the help")
        pane.send("Escape")
        self.assertEqual(pane.wait_exit(), 0)
        lines = pane.lines()
        self.assertEqual(lines[0], FAREWELL)
        self.assertEqual(lines[1], "EXIT:0", "the shell goes on right below the farewell")
        self.assertEqual(lines[2:], [""] * 23)

    def test_ctrl_c_ends_with_caret_c_and_status_255(self):
        records = make_catalogue(self.dir, (30, 20, 20))[1]
        pane = self.start()
        pane.wait_for("PRITISNITE")
        pane.send("Enter")
        pane.wait_for(showing(list_screen(records, 1, 0, 1)))
        pane.send("C-c")
        self.assertEqual(pane.wait_exit(), 255)
        self.assertEqual(pane.lines()[:2], ["^C", "EXIT:255"])

    def test_a_missing_category_file_leaves_the_runtime_error_line_and_status_2(self):
        make_catalogue(self.dir, (30, 20, 20))
        os.unlink(os.path.join(self.dir, "data2a.cd"))
        pane = self.start()
        self.assertEqual(pane.wait_exit(), 2)
        self.assertEqual(pane.lines()[:2], ["Runtime error 2 at open data2a.cd.", "EXIT:2"])

    def start_list(self, records, env=None, escdelay=None):
        """The program on its first page, ESCDELAY unset unless given."""
        with mock.patch.dict(os.environ):
            os.environ.pop("ESCDELAY", None)
            if escdelay is not None:
                os.environ["ESCDELAY"] = escdelay
            pane = TmuxPane([ARGS.binary], self.dir, env=env)
        self.addCleanup(pane.close)
        pane.wait_for("PRITISNITE")
        pane.send("Enter")
        pane.wait_for(showing(list_screen(records, 1, 0, 1)), what="the first page")
        return pane

    def test_an_arrow_whose_bytes_come_60_ms_apart_moves_the_cursor(self):
        # Over ssh the bytes of one arrow key can arrive tens of milliseconds apart; the
        # program waits 100 ms for the rest of an escape sequence, so this is Down, not Esc.
        records = make_catalogue(self.dir, (40, 20, 20))[1]
        pane = self.start_list(records)
        for row in (2, 3):
            pane.send_then_type_later("Escape", "[B", 0.06)
            pane.wait_for(showing(list_screen(records, 1, 0, row)),
                          what="the cursor on row %d" % row)
            self.assertListColours(pane.styled(), row)
        # Still running, with nothing of the arrow left over: the next key is a key of its own.
        pane.send("Up")
        lines = pane.wait_for(showing(list_screen(records, 1, 0, 2)),
                              what="the cursor back on row 2")
        self.assertFalse(any(line.startswith("EXIT:") for line in lines), "still running")
        # A lone Esc still ends the program once the wait is over.
        pane.send("Escape")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.lines()[0], FAREWELL)

    def test_escdelay_sets_the_wait_for_the_rest_of_an_escape_sequence(self):
        records = make_catalogue(self.dir, (40, 20, 20))[1]
        # A wait of 400 ms takes an arrow whose bytes come 200 ms apart...
        pane = self.start_list(records, escdelay="400")
        pane.send_then_type_later("Escape", "[B", 0.2)
        pane.wait_for(showing(list_screen(records, 1, 0, 2)), what="the cursor on row 2")
        pane.send("Escape")
        self.assertEqual(pane.wait_exit(), 0)
        # ...and one of 10 ms reads the Esc of an arrow 60 ms apart alone: the program ends.
        pane = self.start_list(records, escdelay="10")
        pane.send_then_type_later("Escape", "[B", 0.06)
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.lines()[0], FAREWELL)

    def test_a_folder_without_a_catalogue_ends_with_the_error_and_a_hint_on_stderr(self):
        pane = self.start()
        self.assertEqual(pane.wait_exit(), 2)
        lines = pane.lines()
        # The error line stays where the terminal was restored; the hint follows it.
        self.assertEqual(lines[0], "Runtime error 2 at open data1a.cd.")
        self.assertEqual(lines[2], "EXIT:2")
        self.assertTrue(lines[1].startswith("korvandelis: no catalogue"), lines[1])
        self.assertIn('"katalog demo ."', lines[1])
        self.assertIn('"katalog import"', lines[1])
        self.assertEqual(lines[3:], [""] * 22, "the hint fits on one row")

    def test_a_terminal_of_80_by_24_shows_the_whole_list(self):
        records = make_catalogue(self.dir, (30, 20, 20))[1]
        pane = TmuxPane([ARGS.binary], self.dir, height=24)
        self.addCleanup(pane.close)
        pane.wait_for("PRITISNITE")
        pane.send("Enter")
        pane.wait_for(showing(list_screen(records, 1, 0, 1)), what="24 lines of the list")
        pane.send("Escape")
        self.assertEqual(pane.wait_exit(), 0)

    def test_without_utf8_lines_come_from_the_line_set_and_letters_from_ascii(self):
        records = [Record(name=b"Caf\x82 \xaf\x01", update=i + 1) for i in range(20)]
        for category in (1, 2, 3):
            write_category(self.dir, category, records)
        pane = TmuxPane([ARGS.binary], self.dir, env={"LANG": "C", "LC_ALL": "C"})
        self.addCleanup(pane.close)
        pane.wait_for("PRITISNITE")
        pane.send("Enter")
        expected = list_screen(records, 1, 0, 1)
        expected[4:22] = [" Cafe >@" + line[8:] for line in expected[4:22]]
        rows = pane.wait_for_styled(lambda rows: text_of(rows)[:24] == expected,
                                    what="the list in the line set")
        self.assertEqual(text_of(rows)[:24], expected)
        self.assertListColours(rows, 1)
    def test_on_an_8_colour_terminal_bright_colours_are_bold(self):
        records = make_catalogue(self.dir, (30, 20, 20))[1]
        pane = TmuxPane([ARGS.binary], self.dir, term="screen")
        self.addCleanup(pane.close)
        pane.wait_for("PRITISNITE")
        pane.send("Enter")
        pane.wait_for(showing(list_screen(records, 1, 0, 1)))
        styles = lambda rows, y, first, last: {(c.fg, c.bg, c.bold)
                                               for c in rows[y - 1][first - 1:last]}
        expected = [(1, {(7, 1, True)}, "white on blue"), (5, {(7, 2, True)}, "white on green"),
                    (6, {(7, 0, False)}, "light grey on black")]
        rows = pane.wait_for_styled(
            lambda rows: all(styles(rows, y, 1, 78) == want for y, want, _ in expected),
            what="the list's colours")
        for y, want, name in expected:
            self.assertEqual(styles(rows, y, 1, 78), want, name)


class WithoutTerminal(unittest.TestCase):
    def run_binary(self, *args, stdin=subprocess.DEVNULL):
        return subprocess.run([ARGS.binary, *args], stdin=stdin, capture_output=True,
                              text=True, timeout=10, check=False)

    def test_without_a_terminal_it_says_so_in_one_line_and_exits_1(self):
        with Fixture() as fixture:
            make_catalogue(fixture.path, (30, 20, 20))
            result = subprocess.run([ARGS.binary], stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=10,
                                    cwd=fixture.path, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("terminal", result.stderr)

    def test_the_hint_of_a_folder_without_a_catalogue_is_one_line_on_stderr(self):
        # On a pseudo-terminal, to tell stderr from what the terminal shows.
        with Fixture() as fixture:
            master, slave = pty.openpty()
            try:
                result = subprocess.run([ARGS.binary], stdin=slave, stdout=slave,
                                        stderr=subprocess.PIPE, text=True, timeout=10,
                                        cwd=fixture.path, check=False,
                                        env=dict(os.environ, TERM="xterm"))
            finally:
                os.close(slave)
                os.close(master)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertTrue(result.stderr.endswith("\n"))
        self.assertIn('"katalog demo ."', result.stderr)
        self.assertIn('"katalog import"', result.stderr)

    def test_a_terminal_that_goes_away_without_a_hangup_signal_ends_it_by_sighup(self):
        # A terminal that is not the program's controlling one sends no SIGHUP when it
        # closes; the program notices the hang-up while it waits for a key and ends the way
        # a SIGHUP ends it.
        with Fixture() as fixture:
            make_catalogue(fixture.path, (30, 20, 20))
            master, slave = pty.openpty()
            env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
            process = subprocess.Popen([ARGS.binary], stdin=slave, stdout=slave,
                                       stderr=subprocess.PIPE, cwd=fixture.path, env=env,
                                       start_new_session=True)
            os.close(slave)
            shown = b""
            deadline = time.monotonic() + 10
            while b"PRITISNITE" not in shown and time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    shown += os.read(master, 65536)
            self.assertIn(b"PRITISNITE", shown, "the title screen")
            os.close(master)
            self.assertEqual(process.wait(timeout=10), -signal.SIGHUP)
            self.assertEqual(process.stderr.read(), b"")
            process.stderr.close()

    def test_arguments(self):
        # A file is no folder to work in: an error naming it, not a usage line.
        cases = [(["--help"], 0, "korvandelis"), (["-h"], 0, "man korvandelis"),
                 (["--version"], 0, "4.5"),
                 (["--bogus"], 2, "korvandelis: --bogus is not an option"),
                 (["x", "-q", "--bogus"], 2, "korvandelis: -q is not an option"),
                 (["--bogus\x1b[2J"], 2, "korvandelis: --bogus\\e[2J is not an option"),
                 (["a", "b"], 2, None),
                 (["--help", "x"], 2, None), (["data1a.cd"], 1, "data1a.cd"),
                 (["no-such-folder"], 1, "no-such-folder")]
        for args, status, text in cases:
            with self.subTest(args=args):
                result = self.run_binary(*args)
                self.assertEqual(result.returncode, status)
                if status == 0:
                    self.assertIn(text, result.stdout)
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertIn(text or "usage", result.stderr if text else
                                  result.stderr.lower())


class OnXterm(ScreenAssertions):
    """The bytes of an xterm-256color terminal, through a pseudo-terminal and pyte."""

    def setUp(self):
        self.fixture = Fixture()
        self.addCleanup(self.fixture.__exit__)
        self.dir = self.fixture.path

    def start(self, records=None, width=80, height=25, env=None):
        if records is None:
            records = make_catalogue(self.dir, (40, 20, 20))[1]
        term = PtyTerminal([ARGS.binary], self.dir, width=width, height=height, env=env)
        self.addCleanup(term.close)
        term.wait_for("PRITISNITE")
        term.send(XTERM_KEYS["Enter"])
        term.wait_for(showing(list_screen(records, 1, 0, 1)), what="the first page")
        # The list leaves the console's cursor at the start of line 25.
        term.wait_cursor(0, 24)
        return term, records

    def test_keys_boxes_and_colours_of_an_xterm(self):
        term, records = self.start()
        self.assertEqual(term.lines()[:24], list_screen(records, 1, 0, 1))
        self.assertListColours(pyte_rows(term.screen), 1)
        for key, top, row in [("Down", 0, 2), ("PageDown", 18, 1), ("Up", 17, 1),
                              ("End", 22, 18), ("Home", 0, 1)]:
            term.send(XTERM_KEYS[key])
            term.wait_for(showing(list_screen(records, 1, top, row)), what="the list after " + key)
        # An xterm outside the keypad mode sends its cursor keys another way; they still
        # decode, and no stray "[" or "B" reaches the program.
        for sequence, top, row in [(b"\x1b[B", 0, 2), (b"\x1b[A", 0, 1)]:
            term.send(sequence)
            term.wait_for(showing(list_screen(records, 1, top, row)), what=repr(sequence))
        term.send(XTERM_KEYS["F1"])
        term.wait_for(showing(with_help(list_screen(records, 1, 0, 1))), what="the help")
        # The help's last line is written without a line end: the cursor stands after it,
        # in the window's 47th column (screen column 56) of line 15.
        term.wait_cursor(55, 14)
        term.send(XTERM_KEYS["Escape"])
        term.wait_for(showing(list_screen(records, 1, 0, 1)), what="the help closed")
        term.send(XTERM_KEYS["Escape"])
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(term.lines()[0], FAREWELL)

    def test_typed_letters_never_load_icu(self):
        # A typed letter is looked up in a table made from ICU when the program is built:
        # neither the start nor a letter maps ICU's libraries, which would cost every start.
        term, _ = self.start()
        term.send(b"f")
        term.wait_for("Unesite podatak")
        term.send("é".encode())
        term.wait_for(lambda lines: any("]e" in line for line in lines), what="é typed as e")
        with open("/proc/%d/maps" % term.pid) as maps:
            icu = sorted({line.split()[-1] for line in maps if "libicu" in line})
        self.assertEqual(icu, [])
        term.send(XTERM_KEYS["Escape"])
        term.send(XTERM_KEYS["Escape"])
        self.assertEqual(term.wait_exit(), 0)

    def test_control_bytes_in_a_title_are_glyphs_never_controls(self):
        records = [Record(name=b"Caf\x82 \x1b]0;PWNED\x07 \x01\x7f\x1b[2J", update=i + 1)
                   for i in range(20)]
        for category in (1, 2, 3):
            write_category(self.dir, category, records)
        term, _ = self.start(records)
        shown = "Café ←]0;PWNED• ☺⌂←[2J"
        self.assertEqual(term.lines()[4], " " + shown.ljust(41) + "CODE    1    700     12   DIR")
        self.assertNotIn(b"\x1b]0;PWNED", bytes(term.output))
        self.assertNotIn(b"\x07", bytes(term.output))

    def test_ctrl_z_suspends_and_fg_resumes_with_the_arrow_keys_working(self):
        records = make_catalogue(self.dir, (40, 20, 20))[1]
        shell = PtyTerminal(["/bin/bash", "--norc", "--noprofile", "-i"], self.dir,
                            env={"PS1": "$ ", "HISTFILE": "/dev/null"})
        self.addCleanup(shell.close)
        shell.wait_for("$")
        shell.send(b"%s\r" % ARGS.binary.encode())
        shell.wait_for("PRITISNITE")
        shell.send(b"\r")
        shell.wait_for(showing(list_screen(records, 1, 0, 1)), what="the first page")
        shell.wait_cursor(0, 24)
        shell.output.clear()
        shell.send(b"\x1a")
        # The shell reports the stop only after the program has given the terminal back.
        shell.wait_for("Stopped", what="the shell's report of the stop")
        left = bytes(shell.output)
        self.assertIn(b"\x1b[?1l", left, "keypad mode given back to the shell")
        shell.output.clear()
        shell.send(b"fg\r")
        shell.wait_for(showing(list_screen(records, 1, 0, 1)), what="the list redrawn")
        shell.send(XTERM_KEYS["Down"])
        shell.wait_for(showing(list_screen(records, 1, 0, 2)), what="the first arrow decoded")
        # The keypad mode went on before the program read the arrow.
        self.assertIn(b"\x1b[?1h", bytes(shell.output), "keypad mode on again")
        shell.send(XTERM_KEYS["Escape"])
        shell.wait_for(FAREWELL)
        shell.send(b"echo EXIT:$?\r")
        shell.wait_for("EXIT:0")

    def test_a_small_terminal_shows_a_notice_until_it_is_resized(self):
        term, records = self.start()
        term.resize(70, 20)
        lines = term.wait_for("80 x 24", what="the notice")
        self.assertEqual([line for line in lines[1:] if line], [])
        term.send(XTERM_KEYS["Down"])  # typed blind: dropped
        term.settle()
        term.resize(80, 24)
        term.wait_for(showing(list_screen(records, 1, 0, 1)), what="the list on 80 x 24")
        term.resize(80, 25)
        term.send(XTERM_KEYS["Down"])
        term.wait_for(showing(list_screen(records, 1, 0, 2)), what="the list after Down")

    def test_sigterm_and_sighup_restore_the_terminal_modes(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                term, _ = self.start()
                iflag, _, _, lflag = termios.tcgetattr(term.fd)[:4]
                self.assertFalse(lflag & (termios.ECHO | termios.ICANON | termios.ISIG))
                self.assertFalse(iflag & termios.IXON, "Ctrl+S and Ctrl+Q are keys")
                os.kill(term.pid, sig)
                self.assertEqual(term.wait_exit(), -sig)
                lflag = termios.tcgetattr(term.fd)[3]
                self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON)
                self.assertIn(b"\x1b[?1049l", bytes(term.output), "the shell's screen is back")

    def test_sigterm_ends_the_program_in_the_middle_of_long_work(self):
        # Every file operation takes 0.2 s, so the sort of 40 records runs for many seconds
        # without reading a key.
        term, _ = self.start(env={"KORVANDELIS_TEST_OP_DELAY_US": "200000"})
        term.send(b"z")
        term.wait_for("sortiram")
        os.kill(term.pid, signal.SIGTERM)
        sent = time.monotonic()
        self.assertEqual(term.wait_exit(timeout=30), -signal.SIGTERM)
        self.assertLess(time.monotonic() - sent, 3.0, "ended at once, not after the sort")
        lflag = termios.tcgetattr(term.fd)[3]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON)
        self.assertIn(b"\x1b[?1049l", bytes(term.output))


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
