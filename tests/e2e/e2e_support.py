"""Shared pieces of the end-to-end tests.

The real binaries run either in a tmux pane of 80 x 25 (keys sent with send-keys, the pane
read with capture-pane, as text and with colours) or on a pseudo-terminal read through pyte
(exact bytes in and out). Catalogue fixtures are written byte by byte, as the shop's files
are: records of 113 bytes.
"""

import argparse
import dataclasses
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import uuid

import pyte

COLUMNS = 80
ROWS = 25
DEFAULT_TIMEOUT = 10.0
UTF8_ENV = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def parse_arguments():
    """The arguments ctest gives every e2e script; the rest goes to unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--katalog", required=False)
    known, rest = parser.parse_known_args()
    known.binary = os.path.abspath(known.binary)
    if known.katalog:
        known.katalog = os.path.abspath(known.katalog)
    return known, [sys.argv[0]] + rest


# ---- catalogue fixtures ------------------------------------------------------------------

# name Text<40>, code Text<8>, disks int16, sizeKb int32, 4 unused bytes, cdNumber Text<15>,
# directory Text<34>, update int16; little-endian, no padding.
RECORD = struct.Struct("<B40sB8shi4sB15sB34sh")
assert RECORD.size == 113


# How the console draws each byte: code page 437, with the pictures for the control bytes.
CONTROL_PICTURES = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyphs(data):
    """Bytes as the console shows them."""
    return "".join(CONTROL_PICTURES[b] if b < 32 else "⌂" if b == 127
                   else bytes([b]).decode("cp437") for b in data)


@dataclasses.dataclass
class Record:
    name: bytes
    code: bytes = b"CODE"
    disks: int = 1
    size_kb: int = 700
    cd_number: bytes = b"12"
    directory: bytes = b"DIR"
    update: int = 1

    def pack(self):
        return RECORD.pack(
            len(self.name), self.name, len(self.code), self.code, self.disks, self.size_kb,
            b"\0" * 4, len(self.cd_number), self.cd_number, len(self.directory),
            self.directory, self.update)

    def row_text(self):
        """The row as the list shows it after the mark column (fields left-aligned)."""
        def field(value, width):
            text = glyphs(value) if isinstance(value, bytes) else str(value)
            return text.ljust(width)
        return (field(self.name, 41) + field(self.code, 8) + field(self.disks, 5)
                + field(self.size_kb, 8) + field(self.cd_number, 5) + field(self.directory, 10))


def sample_records(category, count):
    """`count` plain records of one category: names "Igra 01"... with distinct updates."""
    stem = {1: b"Igra", 2: b"Program", 3: b"CD naslov"}[category]
    return [Record(name=b"%s %02d" % (stem, i + 1), code=b"C%d%02d" % (category, i + 1),
                   disks=1 + i % 3, size_kb=100 * (i + 1), cd_number=b"%d" % (10 + i % 5),
                   directory=b"D%02d" % (i + 1), update=i + 1)
            for i in range(count)]


def write_category(directory, category, records):
    with open(os.path.join(directory, "data%da.cd" % category), "wb") as out:
        for record in records:
            out.write(record.pack())


def make_catalogue(directory, counts=(40, 20, 20)):
    """Writes data1a.cd..data3a.cd; returns the records of each category by number."""
    catalogue = {}
    for category, count in enumerate(counts, start=1):
        catalogue[category] = sample_records(category, count)
        write_category(directory, category, catalogue[category])
    return catalogue


class Fixture:
    """A temporary directory to run a binary in, removed at the end."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="korv-e2e-")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


# ---- colours -----------------------------------------------------------------------------

# ANSI colour numbers to the console's (PC) numbering: 1 red is the console's 4, and so on.
ANSI_TO_CONSOLE = [0, 4, 2, 6, 1, 5, 3, 7]


@dataclasses.dataclass(frozen=True)
class Cell:
    char: str
    fg: object  # console colour 0..15, or None for the terminal's default
    bg: object  # console colour 0..7, or None for the terminal's default
    bold: bool = False


def _apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            state.update(fg=None, bg=None, bold=False)
        elif code == 1:
            state["bold"] = True
        elif code == 22:
            state["bold"] = False
        elif 30 <= code <= 37:
            state["fg"] = ANSI_TO_CONSOLE[code - 30]
        elif 90 <= code <= 97:
            state["fg"] = ANSI_TO_CONSOLE[code - 90] + 8
        elif code == 39:
            state["fg"] = None
        elif 40 <= code <= 47:
            state["bg"] = ANSI_TO_CONSOLE[code - 40]
        elif 100 <= code <= 107:
            state["bg"] = ANSI_TO_CONSOLE[code - 100] + 8
        elif code == 49:
            state["bg"] = None
        elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            value = (ANSI_TO_CONSOLE[n % 8] + (8 if n >= 8 else 0)) if n < 16 else n
            state["fg" if code == 38 else "bg"] = value
            i += 2
        i += 1


_CSI = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")


# The line set a terminal without UTF-8 draws boxes from, as tmux marks it in a capture:
# shift-out, the set's letters, shift-in.
DEC_LINE_SET = {"l": "┌", "k": "┐", "m": "└", "j": "┘", "q": "─", "x": "│", "w": "┬",
                "v": "┴", "t": "├", "u": "┤", "n": "┼", "a": "▒", "0": "█"}
SHIFT_OUT, SHIFT_IN = "\x0e", "\x0f"


def parse_styled_capture(text, width=COLUMNS):
    """`capture-pane -e` output as rows of `width` Cells. The colours set on one row hold
    on the rows after it until changed; line-set letters become the lines they draw."""
    state = {"fg": None, "bg": None, "bold": False, "lines": False}
    rows = []

    def plain(segment, cells):
        for ch in segment:
            if ch in (SHIFT_OUT, SHIFT_IN):
                state["lines"] = ch == SHIFT_OUT
                continue
            if state["lines"]:
                ch = DEC_LINE_SET.get(ch, ch)
            cells.append(Cell(ch, state["fg"], state["bg"], state["bold"]))

    for line in text.split("\n"):
        cells = []
        pos = 0
        for match in _CSI.finditer(line):
            plain(line[pos:match.start()], cells)
            if match.group(2) == "m":
                _apply_sgr(match.group(1), state)
            pos = match.end()
        plain(line[pos:], cells)
        cells.extend(Cell(" ", state["fg"], state["bg"], state["bold"])
                     for _ in range(width - len(cells)))
        rows.append(cells[:width])
    return rows


def text_of(rows):
    """Rows of Cells as text lines, trailing blanks dropped."""
    return ["".join(cell.char for cell in row).rstrip() for row in rows]


def colours_of(cells, first, last):
    """The set of (fg, bg) pairs of 1-based columns first..last."""
    return {(c.fg, c.bg) for c in cells[first - 1:last]}


# ---- tmux --------------------------------------------------------------------------------

class TmuxPane:
    """A program in the only pane of a private tmux server of 80 x 25.

    The command runs under `sh -c` and its exit status is printed as "EXIT:<n>" on the line
    after whatever it left, so a test sees both where the shell would go on and how the
    program ended.
    """

    def __init__(self, command, cwd, env=None, width=COLUMNS, height=ROWS,
                 term="tmux-256color"):
        self.socket = "korv-e2e-" + uuid.uuid4().hex[:12]
        self.config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.config.write('set -g default-terminal "%s"\n' % term)
        self.config.write("set -g status off\n")
        self.config.close()
        quoted = " ".join(shlex.quote(str(part)) for part in command)
        # The shell stays after the program, idle, so nothing else lands in the pane.
        script = '%s; echo "EXIT:$?"; exec sleep 86400' % quoted
        environment = dict(os.environ)
        environment.update(UTF8_ENV)
        environment.update(env or {})
        environment.pop("TMUX", None)
        exports = " ".join("%s=%s" % (k, shlex.quote(str(v))) for k, v in (env or {}).items())
        if exports:
            script = "export %s; %s" % (exports, script)
        self._tmux("-f", self.config.name, "new-session", "-d", "-s", "e2e", "-x", str(width),
                   "-y", str(height), "-c", cwd, "sh", "-c", script, environment=environment)

    def _tmux(self, *args, environment=None, check=True):
        result = subprocess.run(["tmux", "-u", "-L", self.socket] + list(args),
                                capture_output=True, text=True, env=environment,
                                check=False)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (args[0], result.stderr.strip()))
        return result.stdout

    def send(self, *keys):
        """Keys in send-keys' names: "Down", "F1", "Escape", "C-c", "Enter", "x"."""
        self._tmux("send-keys", "-t", "e2e", *keys)

    def type(self, text):
        self._tmux("send-keys", "-t", "e2e", "-l", text)

    def resize(self, width, height):
        self._tmux("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))

    def lines(self):
        """The pane as text, one string per row, trailing blanks dropped."""
        out = self._tmux("capture-pane", "-t", "e2e", "-p")
        rows = out.split("\n")[:-1] if out.endswith("\n") else out.split("\n")
        rows = [row.rstrip() for row in rows]
        return rows + [""] * (ROWS - len(rows))

    def styled(self):
        """The pane as rows of Cells with their colours."""
        out = self._tmux("capture-pane", "-t", "e2e", "-p", "-e", "-N")
        return parse_styled_capture(out)[:ROWS]

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="the expected screen"):
        """Waits until predicate(lines) holds; returns the lines. A string means: some line
        contains it."""
        check = predicate
        if isinstance(predicate, str):
            check = lambda lines: any(predicate in line for line in lines)
        deadline = time.monotonic() + timeout
        lines = self.lines()
        while not check(lines):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the pane shows:\n%s"
                                     % (what, "\n".join(lines)))
            time.sleep(0.05)
            lines = self.lines()
        return lines

    def wait_stable(self, settle=0.3, timeout=DEFAULT_TIMEOUT):
        """Waits until the pane stops changing for `settle` seconds."""
        deadline = time.monotonic() + timeout
        last = self.lines()
        since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.lines()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= settle:
                return now
        return last

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The program's exit status, from the "EXIT:<n>" line the wrapper prints."""
        lines = self.wait_for(lambda ls: any(l.startswith("EXIT:") for l in ls), timeout,
                              "the program to end")
        return int(next(l for l in lines if l.startswith("EXIT:"))[5:])

    def close(self):
        self._tmux("kill-server", check=False)
        os.unlink(self.config.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---- pseudo-terminal + pyte ----------------------------------------------------------------

class PtyTerminal:
    """A program on a pseudo-terminal of its own, its output fed to a pyte screen.

    Every byte the program writes is kept (`output`), so a test can count or inspect them;
    keys are sent as the exact bytes a terminal of TERM would send.
    """

    def __init__(self, argv, cwd, env=None, width=COLUMNS, height=ROWS,
                 term="xterm-256color"):
        environment = dict(os.environ)
        environment.update(UTF8_ENV)
        environment["TERM"] = term
        environment.pop("TMUX", None)
        environment.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        self._set_size(width, height)
        self.screen = ColourScreen(width, height)
        self.stream = XtermByteStream(self.screen)
        self.output = bytearray()
        self.status = None

    def _set_size(self, width, height):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))

    def resize(self, width, height):
        """Changes the terminal's size; the kernel tells the program with SIGWINCH."""
        self._set_size(width, height)
        self.screen.resize(height, width)

    def send(self, data):
        os.write(self.fd, data)

    def pump(self, timeout=0.05):
        """Reads what the program has written within `timeout`; returns the new bytes."""
        got = bytearray()
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.fd], [], [], max(remaining, 0))
            if not ready:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
        self.output += got
        self.stream.feed(bytes(got))
        return bytes(got)

    def settle(self, quiet=0.3, timeout=DEFAULT_TIMEOUT):
        """Reads until the program has been silent for `quiet` seconds; returns the bytes."""
        got = bytearray()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            chunk = self.pump(quiet)
            if not chunk:
                break
            got += chunk
        return bytes(got)

    def lines(self):
        return [line.rstrip() for line in self.screen.display]

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="the expected screen"):
        """Reads until predicate(lines) holds; returns the lines. A string means: some line
        contains it."""
        check = predicate
        if isinstance(predicate, str):
            check = lambda lines: any(predicate in line for line in lines)
        deadline = time.monotonic() + timeout
        while not check(self.lines()):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen shows:\n%s"
                                     % (what if not isinstance(predicate, str)
                                        else repr(predicate), "\n".join(self.lines())))
            self.pump(0.05)
        return self.lines()

    def wait_stopped(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the program has stopped itself (Ctrl+Z)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.02)
            pid, status = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED)
            if pid and os.WIFSTOPPED(status):
                return True
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                return False
        return False

    def resume(self):
        os.kill(self.pid, signal.SIGCONT)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status (negative: killed by that signal)."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            self.pump(0.02)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
            elif time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen shows:\n%s"
                                     % "\n".join(self.lines()))
        self.pump(0.05)
        return self.status

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# Bytes an xterm sends for keys, in the keypad-transmit mode the program turns on.
XTERM_KEYS = {
    "Up": b"\x1bOA", "Down": b"\x1bOB", "Right": b"\x1bOC", "Left": b"\x1bOD",
    "Home": b"\x1bOH", "End": b"\x1bOF", "PageUp": b"\x1b[5~", "PageDown": b"\x1b[6~",
    "F1": b"\x1bOP", "Escape": b"\x1b", "Enter": b"\r",
}

_PYTE_COLOURS = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1, "magenta": 5,
                 "cyan": 3, "white": 7}


class ColourScreen(pyte.Screen):
    """A pyte screen that keeps a bright foreground (SGR 90..97) apart from its plain colour;
    pyte itself shows both as the same colour name, the bright one with bold set. It also
    erases the whole screen with the current colours, as xterm does (pyte skips the cells
    nothing was ever written to)."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(
            how, range(self.lines))
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs

    def select_graphic_rendition(self, *attrs):
        super().select_graphic_rendition(*attrs)
        fg = None
        codes = list(attrs) or [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code in (38, 48):
                i += 3 if i + 1 < len(codes) and codes[i + 1] == 5 else 5
                continue
            if code == 0 or code == 39:
                fg = "default"
            elif 30 <= code <= 37:
                fg = pyte.graphics.FG_ANSI[code]
            elif 90 <= code <= 97:
                fg = "bright" + pyte.graphics.FG_AIXTERM[code]
            i += 1
        if fg is not None:
            self.cursor.attrs = self.cursor.attrs._replace(fg=fg)


    def scroll_up(self, count=None):
        """CSI n S: the lines within the margins move up by n."""
        self._scroll(count, self.index, lambda margins: margins.bottom)

    def scroll_down(self, count=None):
        """CSI n T: the lines within the margins move down by n."""
        self._scroll(count, self.reverse_index, lambda margins: margins.top)

    def _scroll(self, count, step, edge):
        margins = self.margins or pyte.screens.Margins(0, self.lines - 1)
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = edge(margins)
        for _ in range(count or 1):
            step()
        self.cursor.x, self.cursor.y = x, y


class XtermByteStream(pyte.ByteStream):
    """pyte's byte stream with xterm's scroll-up and scroll-down sequences, which curses uses
    to move a page by a few lines."""

    csi = dict(pyte.ByteStream.csi, S="scroll_up", T="scroll_down")


def pyte_rows(screen):
    """A ColourScreen as rows of Cells in console colours."""
    rows = []
    for y in range(screen.lines):
        row = []
        for x in range(screen.columns):
            char = screen.buffer[y][x]
            name = char.fg
            bright = name.startswith("bright")
            fg = _PYTE_COLOURS.get(name[6:] if bright else name)
            if fg is not None and bright:
                fg += 8
            row.append(Cell(char.data, fg, _PYTE_COLOURS.get(char.bg), char.bold))
        rows.append(row)
    return rows


# ---- the browser's screens ---------------------------------------------------------------

CATEGORY_NAMES = {1: "Igre", 2: "Aplikacije", 3: "CD aplikacije/igre"}
FRAME_TOP = "┌" + "─" * 39 + "┬" + "─" * 7 + "┬" + "─" * 4 + "┬" + "─" * 7 + "┬" + "─" * 4 \
    + "┬" + "─" * 10 + "┐"
FRAME_BOTTOM = FRAME_TOP.replace("┌", "└").replace("┬", "┴").replace("┐", "┘")
COLUMN_TITLES = "│ IME" + " " * 35 + "│(IME)  │DISK│NA CD-U│BROJ│" + " " * 10 + "│"


def list_screen(records, category, top, row, used=0, sort_name="Imenu        ", marked=()):
    """The 24 lines the list screen draws, trailing blanks dropped."""
    lines = [FRAME_TOP,
             "│" + CATEGORY_NAMES[category].rjust(20)
             + "                   │SIFRA  │BROJ│ZAUZIMA│ CD │DIREKTORIJ│",
             COLUMN_TITLES, FRAME_BOTTOM]
    for k in range(18):
        record = records[top + k]
        mark = "»" if record.update in marked else " "
        lines.append(mark + record.row_text())
    cursor = records[top + row - 1]
    lines.append("  REDNI BROJ:%5d; OSTALO MJESTA NA CD-U:%8d kB;    KORVANDELIS V4.5"
                 % (top + row - 1, 650000 - used))
    lines.append("  UPDATE: %5d        Sort po: %s       F1 - HELP                 "
                 % (cursor.update, sort_name))
    return [line.rstrip() for line in lines]


TITLE_SCREEN_TOP = [
    "",
    " " * 31 + "KORVANDELIS V4.5",
    "", "", "",
    " " * 30 + "KORVA V4.5 GROMAR",
    "",
    "Otvaranje datoteke........ok",
    "Ukupno podataka:",
]

HELP_LINES = [
    "┌─────────────────F1 - POMOC─────────────────┐",
    "│  S - SNIMI         ESC - IZADI             │",
    "│  A - SNIMI KAO     SPACE - OBILJEZI        │",
    "│  F - NADI          1 - IGRE                │",
    "│  L - UCITAJ        2 - PROGRAMI            │",
    "│  C - RESETIRAJ     3 - CD APLIKACIJE/IGRE  │",
    "│  X - TIP SORTA     Z - SORTIRAJ            │",
    "│     W - ISPIS SVIH IZABRANIH I/P/C         │",
    "└────────────────────────────────────────────┘",
]


def title_screen(counts):
    lines = list(TITLE_SCREEN_TOP)
    lines += ["data%d...%d" % (k, n) for k, n in enumerate(counts, start=1)]
    lines += ["Inicijalizacija varijabli....ok", "Max podataka MAXP:........4000",
              "PRITISNITE BILO KOJU TIPKU......."]
    return lines


def with_help(lines):
    """A screen with the help window drawn over it (columns 10..56 of rows 7..15)."""
    out = list(lines)
    for i, help_line in enumerate(HELP_LINES):
        y = 6 + i
        base = out[y].ljust(80)
        out[y] = (base[:9] + help_line + " " + base[56:]).rstrip()
    return out
