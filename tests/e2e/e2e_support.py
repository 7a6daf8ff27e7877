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


SCRAMBLE_ADDEND = 0x5B
ORDER_CUSTOMER = ("Ivana Horvat", "Ilica 1", "0915551234", "narudzba")


def tag_file(marks, customer=ORDER_CUSTOMER):
    """An order as the browser saves it: the marks as (category, update) and the customer as
    (name, address, telephone, file name), for the orders no test needs to type."""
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
    reverse: bool = False


def _apply_sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            state.update(fg=None, bg=None, bold=False, reverse=False)
        elif code == 1:
            state["bold"] = True
        elif code == 7:
            state["reverse"] = True
        elif code == 27:
            state["reverse"] = False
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
    state = {"fg": None, "bg": None, "bold": False, "reverse": False, "lines": False}
    rows = []

    def plain(segment, cells):
        for ch in segment:
            if ch in (SHIFT_OUT, SHIFT_IN):
                state["lines"] = ch == SHIFT_OUT
                continue
            if state["lines"]:
                ch = DEC_LINE_SET.get(ch, ch)
            cells.append(Cell(ch, state["fg"], state["bg"], state["bold"], state["reverse"]))

    for line in text.split("\n"):
        cells = []
        pos = 0
        for match in _CSI.finditer(line):
            plain(line[pos:match.start()], cells)
            if match.group(2) == "m":
                _apply_sgr(match.group(1), state)
            pos = match.end()
        plain(line[pos:], cells)
        cells.extend(Cell(" ", state["fg"], state["bg"], state["bold"], state["reverse"])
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

    def send_then_type_later(self, key, text, delay):
        """Sends `key`, then types `text` `delay` seconds later. The tmux server keeps the
        time between the two, so the gap does not depend on how fast a client starts."""
        self._tmux("send-keys", "-t", "e2e", key, ";", "run-shell", "-d", str(delay), "-C",
                   "send-keys -t e2e -l " + shlex.quote(text))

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

    def wait_for_styled(self, predicate, timeout=DEFAULT_TIMEOUT, what="the expected screen"):
        """Waits until predicate(rows of Cells) holds; returns the rows."""
        deadline = time.monotonic() + timeout
        rows = self.styled()
        while not predicate(rows):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the pane shows:\n%s"
                                     % (what, "\n".join(text_of(rows))))
            time.sleep(0.05)
            rows = self.styled()
        return rows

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
                 term="xterm-256color", utf8=True):
        environment = dict(os.environ)
        environment.update(UTF8_ENV)
        environment["TERM"] = term
        environment.pop("TMUX", None)
        environment.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                # The size is the terminal's before the program starts, as a terminal
                # emulator sets it before its shell: set only from the parent, a busy
                # machine could let the program read the pty's size before it is known.
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
                os.chdir(cwd)
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        self._set_size(width, height)
        self.screen = ColourScreen(width, height)
        self.stream = XtermByteStream(self.screen)
        # A terminal without UTF-8 takes each byte as a character and honours the line set
        # that shift-out or a charset designation selects.
        self.stream.use_utf8 = utf8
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

    def wait_cursor(self, x, y, timeout=DEFAULT_TIMEOUT):
        """Reads until the cursor stands at (x, y), 0-based: a frame ends by putting it
        there."""
        deadline = time.monotonic() + timeout
        while (self.screen.cursor.x, self.screen.cursor.y) != (x, y):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for the cursor at %r; it is at %r"
                                     % ((x, y), (self.screen.cursor.x, self.screen.cursor.y)))
            self.pump(0.05)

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
    pyte itself shows both as the same colour name, the bright one with bold set. Bold comes
    from SGR 1 alone, as on a real terminal. It also
    erases the whole screen with the current colours, as xterm does (pyte skips the cells
    nothing was ever written to), and so fills the lines a scroll brings in."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(
            how, range(self.lines))
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs

    def select_graphic_rendition(self, *attrs):
        # Bold is what SGR 1 sets and 0 or 22 clears, as on xterm; pyte would also set it for
        # a bright colour and keep it when the next colour is a plain one.
        bold = self.cursor.attrs.bold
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
            if code in (0, 22):
                bold = False
            elif code == 1:
                bold = True
            i += 1
        self.cursor.attrs = self.cursor.attrs._replace(bold=bold)
        if fg is not None:
            self.cursor.attrs = self.cursor.attrs._replace(fg=fg)

    def draw(self, data):
        if data:
            self._last_drawn = data[-1]
        super().draw(data)

    def repeat_last(self, count=None, **_):
        """CSI n b: the character drawn last, n times more (curses sends it for runs of one
        character, for instance a frame's lines, when the terminal is not in UTF-8)."""
        last = getattr(self, "_last_drawn", None)
        if last is not None:
            super().draw(last * (count or 1))

    # Lines that scrolling or line insertion and deletion bring in are blank in the current
    # colours, as on a terminal with back-colour erase (xterm, the Linux console); pyte would
    # leave them in the terminal's default colours.
    def _fill_new_lines(self):
        margins = self.margins or pyte.screens.Margins(0, self.lines - 1)
        for y in range(margins.top, margins.bottom + 1):
            if y not in self.buffer:
                line = self.buffer[y]
                for x in range(self.columns):
                    line[x] = self.cursor.attrs

    def index(self):
        super().index()
        self._fill_new_lines()

    def reverse_index(self):
        super().reverse_index()
        self._fill_new_lines()

    def insert_lines(self, count=None):
        super().insert_lines(count)
        self._fill_new_lines()

    def delete_lines(self, count=None):
        super().delete_lines(count)
        self._fill_new_lines()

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
    to move a page by a few lines, and its repeat of the last character."""

    csi = dict(pyte.ByteStream.csi, S="scroll_up", T="scroll_down", b="repeat_last")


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


# ---- terminals by their terminfo entries ------------------------------------------------

# Key names to the terminfo capability that holds what the terminal sends for the key.
KEY_CAPABILITIES = {
    "Up": "kcuu1", "Down": "kcud1", "Left": "kcub1", "Right": "kcuf1", "Home": "khome",
    "End": "kend", "PageUp": "kpp", "PageDown": "knp", "Insert": "kich1", "Delete": "kdch1",
    "F1": "kf1", "Backspace": "kbs", "KeypadEnter": "kent",
}
# Keys every terminal sends the same way; the keypad's Enter only where terminfo has no kent.
PLAIN_KEYS = {"Enter": b"\r", "Escape": b"\x1b", "Space": b" ", "KeypadEnter": b"\r"}


def terminfo_string(term, capability):
    """A string capability of TERM's terminfo entry, as bytes; b"" when it has none."""
    result = subprocess.run(["tput", "-T", term, capability], capture_output=True, check=False)
    return result.stdout if result.returncode == 0 else b""


def terminfo_colours(term):
    """How many colours TERM's terminfo entry says the terminal has."""
    result = subprocess.run(["tput", "-T", term, "colors"], capture_output=True, text=True,
                            check=False)
    return int(result.stdout.strip() or 0) if result.returncode == 0 else 0


def terminfo_keys(term):
    """What a terminal of TERM sends for each named key, from its terminfo entry."""
    keys = dict(PLAIN_KEYS)
    for name, capability in KEY_CAPABILITIES.items():
        sequence = terminfo_string(term, capability)
        if sequence:
            keys[name] = sequence
    return keys


# tmux's names for the keys that it spells differently.
TMUX_KEY_NAMES = {"Delete": "DC", "Insert": "IC", "Backspace": "BSpace",
                  "KeypadEnter": "KPEnter"}


class TmuxKeyboard:
    """A TmuxPane behind the calls every command test makes: named keys, typed text, the
    screen as text and as Cells, waits."""

    def __init__(self, pane, line_set=False):
        """`line_set`: the program draws lines from the terminal's line set (no UTF-8), which
        a plain capture shows as the set's letters; the lines are then read from the capture
        with its shifts."""
        self.pane = pane
        self.line_set = line_set

    def press(self, *names):
        self.pane.send(*(TMUX_KEY_NAMES.get(name, name) for name in names))

    def type(self, text):
        self.pane.type(text)

    def lines(self):
        return text_of(self.pane.styled()) if self.line_set else self.pane.lines()

    def cells(self):
        return self.pane.styled()

    def cursor(self):
        """The terminal's cursor, 1-based (column, line)."""
        out = self.pane._tmux("display-message", "-p", "-t", "e2e", "#{cursor_x} #{cursor_y}")
        x, y = out.split()
        return int(x) + 1, int(y) + 1

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="the expected screen"):
        if not self.line_set:
            return self.pane.wait_for(predicate, timeout, what)
        check = predicate
        if isinstance(predicate, str):
            check = lambda lines: any(predicate in line for line in lines)
        deadline = time.monotonic() + timeout
        while not check(self.lines()):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the pane shows:\n%s"
                                     % (what, "\n".join(self.lines())))
            time.sleep(0.05)
        return self.lines()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.pane.wait_exit(timeout)

    def output_bytes(self):
        return None  # tmux keeps the bytes to itself


class PtyKeyboard:
    """A PtyTerminal behind the same calls, sending each key as TERM's terminfo entry says
    that terminal sends it."""

    def __init__(self, terminal, term):
        self.terminal = terminal
        self.keys = terminfo_keys(term)

    def press(self, *names):
        for name in names:
            self.terminal.send(self.keys[name] if name in self.keys else name.encode())

    def type(self, text):
        self.terminal.send(text.encode("ascii"))

    def lines(self):
        self.terminal.pump(0)
        return self.terminal.lines()

    def cells(self):
        self.terminal.settle(0.1)
        return pyte_rows(self.terminal.screen)

    def cursor(self):
        """The terminal's cursor, 1-based (column, line)."""
        self.terminal.settle(0.1)
        return self.terminal.screen.cursor.x + 1, self.terminal.screen.cursor.y + 1

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="the expected screen"):
        # Short reads, so that a screen is seen soon after it is complete.
        check = predicate
        if isinstance(predicate, str):
            check = lambda lines: any(predicate in line for line in lines)
        deadline = time.monotonic() + timeout
        while not check(self.lines()):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the screen shows:\n%s"
                                     % (what, "\n".join(self.terminal.lines())))
            self.terminal.pump(0.01)
        return self.terminal.lines()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.terminal.wait_exit(timeout)

    def output_bytes(self):
        return bytes(self.terminal.output)


def styles_of(cells, first, last):
    """The set of (fg, bg, bold) of 1-based columns first..last of one row of Cells."""
    return {(c.fg, c.bg, c.bold) for c in cells[first - 1:last]}


def console_style(fg, bg, colours):
    """How a terminal of `colours` colours shows console colour fg on bg: as itself on 16
    colours or more, as the plain colour in bold on 8."""
    if colours >= 16:
        return (fg, bg, False)
    return (fg & 7, bg, fg >= 8)


# Besides escape sequences a terminal may be sent printable characters, the line ends,
# backspace, tab, and shift-out and shift-in around the line set.
_ESCAPE_SEQUENCE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|[()*+][0-~]|[ -/]*[0-~])")
_PLAIN_CONTROLS = {"\b", "\t", "\n", "\r", "\x0e", "\x0f"}


def stray_output(output, utf8):
    """What of a program's output a terminal would not show as a character of its own or
    take as a sequence: control bytes on their own, and on a terminal without UTF-8 any byte
    above 127, on one with UTF-8 any byte that is not part of a well-formed character."""
    rest = _ESCAPE_SEQUENCE.sub(b"", output)
    text = rest.decode("utf-8", errors="replace") if utf8 else rest.decode("latin-1")
    return [ch for ch in text
            if ch == "\ufffd" or (ord(ch) < 32 and ch not in _PLAIN_CONTROLS)
            or 127 <= ord(ch) < 160 or (not utf8 and ord(ch) >= 128)]


# ---- screens drawn over the list ----------------------------------------------------------

def overlay(lines, x, y, text):
    """`lines` (rows 1..n, trailing blanks dropped) with `text` written from column x of row
    y, both 1-based."""
    out = list(lines)
    while len(out) < y:
        out.append("")
    base = out[y - 1].ljust(x - 1 + len(text))
    out[y - 1] = (base[:x - 1] + text + base[x - 1 + len(text):]).rstrip()
    return out


def box_column(text):
    """The left column of a message box for `text`."""
    return 38 - len(text) // 2


def with_box(lines, row, text):
    """`lines` with a message box for `text` drawn over them, its top line on `row`."""
    n = len(text)
    x = box_column(text)
    out = overlay(lines, x, row, "┌" + "─" * n + "┐")
    out = overlay(out, x, row + 1, "│" + text + "│")
    out = overlay(out, x, row + 2, "│" + " " * n + "│")
    return overlay(out, x, row + 3, "└" + "─" * n + "┘")


BLANK_SCREEN = [""] * 24

REFUSAL = " Nema vise mjesta na CD-u! "
RESET_QUESTION = " Da li zelite ponistiti izbor? (d/N) "
SORTING = "Pricekajte trenutak...sortiram..."
SEARCH_PROMPT = "Unesite podatak koji zelite traziti (ENTER trazi ponovo):"
SEARCHING = " Trazim, pricekajte trenutak "
NOT_FOUND = "  Podatak nije nadjen!  "
LISTING_PROMPT = " Pritisnite bilo koju tipku..."
SAVE_QUESTIONS = ["Upisite Vase ime i prezime..............:",
                  "Upisite Vasu adresu.....................:",
                  "Upisite Vas broj telefona...............:",
                  "Upisite ime datoteke u koju snimiti tag.:"]
SAVED = "TA4 uspjesno snimljen!"
NAME_TOO_SHORT = " Prekratko! Najmanje 8 znakova. "
LEAVE_QUESTION = " Narudzba nije snimljena! Izaci ipak? (d/N) "
SAVING_AGAIN = "Koristim prijasnje podatke...Snimam!"
LOAD_PROMPT = "Upisite ime datoteke koju zelite ucitati...:"
LOADED = "Datoteka uspjesno ucitana!"
NO_SUCH_FILE = "Datoteka pod tim imenom ne postoji!"
SORT_NAMES = ["Imenu        ", "Sifri        ", "CD broju     ", "Datum(update)"]


def listing_screen(records):
    """The one page of the listing of up to 21 marked records: their rows, then the prompt."""
    return [record.row_text().rstrip() for record in records] + [LISTING_PROMPT]


# ---- tag files ------------------------------------------------------------------------------

TAG_SIZE = 12133
TAG_CUSTOMER_FIELDS = {"customerName": 12021, "address": 12052, "phone": 12083}


def read_tag_file(path):
    """The fields of a tag file: header, marks as a set of (update, category), the stored
    bytes of the three customer texts, fileName, checksum, saved."""
    with open(path, "rb") as source:
        data = source.read()

    def text(offset, capacity):
        return data[offset + 1:offset + 1 + min(data[offset], capacity)]

    marks = {(u, c) for u in range(1, 4001) for c in (1, 2, 3)
             if data[21 + 3 * (u - 1) + (c - 1)] == 1}
    fields = {name: text(offset, 30) for name, offset in TAG_CUSTOMER_FIELDS.items()}
    return dict(size=len(data), header=text(0, 20), marks=marks, fileName=text(12114, 15),
                checksum=struct.unpack_from("<h", data, 12130)[0], saved=data[12132], **fields)


def scramble_addends(stored, plain):
    """The set of (stored − plain) mod 256 over the characters of a customer text: one value
    when the text was scrambled by adding one fixed byte."""
    return {(s - p) % 256 for s, p in zip(stored, plain)}


def phone_checksum(phone):
    return sum(phone) // len(phone)


# ---- every command of the key table, on whatever terminal a subclass runs it -------------

FAREWELL = " Have a nize (D)OS(2)!"


def showing_lines(expected):
    """A wait condition: the first len(expected) lines are exactly these."""
    return lambda lines: lines[:len(expected)] == expected


class CommandTests:
    """Every command of the key table once, the screens read back as text and colours.

    Mixed into a unittest.TestCase by a class that says which terminal: `launch(directory)`
    starts the program there and returns a TmuxKeyboard or PtyKeyboard; `colours` is how many
    colours the terminal has; `mark` how the terminal shows "»"; `utf8` whether it takes
    UTF-8.
    """

    colours = 16
    mark = "»"
    utf8 = True

    def launch(self, directory, env=None):
        raise NotImplementedError

    def setUp(self):
        self.fixture = Fixture()
        self.addCleanup(self.fixture.__exit__)
        self.dir = self.fixture.path

    # -- running and reading --------------------------------------------------------------

    def start(self, catalogue=None, env=None):
        """Starts the program on `catalogue` (records by category; 40, 20 and 20 plain
        records by default), with `env` added to its environment, and waits for the first
        page of the list."""
        if catalogue is None:
            catalogue = make_catalogue(self.dir, (40, 20, 20))
        else:
            for category, records in catalogue.items():
                write_category(self.dir, category, records)
        self.catalogue = catalogue
        keyboard = self.launch(self.dir, env)
        keyboard.wait_for("PRITISNITE", what="the title screen")
        keyboard.press("Enter")
        self.expect(keyboard, self.list(1, 0, 1), "the first page")
        return keyboard

    def list(self, category, top, row, used=0, sort_name=SORT_NAMES[0], marked=()):
        return list_screen(self.catalogue[category], category, top, row, used, sort_name,
                           marked)

    def expect(self, keyboard, lines, what):
        """Waits until the screen shows `lines` as this terminal draws them; returns them."""
        expected = [line.replace("»", self.mark) for line in lines]
        return keyboard.wait_for(showing_lines(expected), what=what)

    def finish(self, keyboard, unsaved=False):
        """Esc from the list: the program ends with status 0, and it sent the terminal
        nothing but characters and sequences. With marks not saved, Esc asks first and d
        answers."""
        keyboard.press("Escape")
        if unsaved:
            keyboard.wait_for(LEAVE_QUESTION.strip(), what="Esc's question")
            keyboard.type("d")
        self.assertEqual(keyboard.wait_exit(), 0)
        output = keyboard.output_bytes()
        if output is not None:
            self.assertEqual(stray_output(output, self.utf8), [])
            if self.utf8:
                # Lines go out as UTF-8 characters; a Linux console would map the letters
                # after a shift to the line set even in UTF-8.
                self.assertNotIn(b"\x0e", output)
                self.assertNotIn(b"\x1b(0", output)

    # -- colours ----------------------------------------------------------------------------

    def assertStyle(self, cells, y, first, last, fg, bg):
        self.assertEqual(styles_of(cells[y - 1], first, last),
                         {console_style(fg, bg, self.colours)},
                         "line %d, columns %d..%d" % (y, first, last))

    def assertListStyles(self, cells, cursor_row):
        for y in range(1, 5):
            self.assertStyle(cells, y, 1, 78, 15, 1)
        for k in range(1, 19):
            self.assertStyle(cells, 4 + k, 1, 78, *((15, 2) if k == cursor_row else (7, 0)))
        self.assertStyle(cells, 23, 1, 74, 7, 1)
        self.assertStyle(cells, 24, 1, 78, 7, 1)

    def assertBoxStyle(self, cells, row, text):
        """The box white on blue; of its blank line, where input goes, only the frame."""
        x = box_column(text)
        right = x + len(text) + 1
        for y in (row, row + 1, row + 3):
            self.assertStyle(cells, y, x, right, 15, 1)
        self.assertStyle(cells, row + 2, x, x, 15, 1)
        self.assertStyle(cells, row + 2, right, right, 15, 1)

    # -- the save's questions ------------------------------------------------------------

    def answer_questions(self, keyboard, under, answers):
        """Answers the save's four questions, each box drawn over `under`; returns the screen
        the last box and answer left."""
        for question, answer in zip(SAVE_QUESTIONS, answers):
            asked = with_box(under, 10, question)
            self.expect(keyboard, asked, "the question " + question)
            keyboard.type(answer)
            answered = overlay(asked, 19, 12, answer)
            self.expect(keyboard, answered, "the answer " + answer)
            keyboard.press("Enter")
        return answered

    def assertTagFile(self, name, answers, marks):
        customer, address, phone, file_name = (a.encode() for a in answers)
        tag = read_tag_file(os.path.join(self.dir, name))
        self.assertEqual(tag["size"], TAG_SIZE)
        self.assertEqual(tag["header"], b"Dont chnge file4.5")
        self.assertEqual(tag["marks"], set(marks))
        self.assertEqual(tag["fileName"], file_name)
        self.assertEqual(tag["checksum"], phone_checksum(phone))
        self.assertEqual(tag["saved"], 1)
        addends = set()
        for field, plain in (("customerName", customer), ("address", address),
                             ("phone", phone)):
            self.assertEqual(len(tag[field]), len(plain), field)
            addends |= scramble_addends(tag[field], plain)
        self.assertEqual(len(addends), 1, "one fixed byte added to every character")

    # -- the commands ------------------------------------------------------------------------

    def test_space_marks_a_title_and_refuses_one_that_does_not_fit(self):
        records = sample_records(1, 20)
        records[2].size_kb = 650000 - 300  # with the first two marked, exactly a whole CD
        keyboard = self.start({1: records, 2: sample_records(2, 20), 3: sample_records(3, 20)})

        keyboard.press("Space")
        self.expect(keyboard, self.list(1, 0, 2, used=100, marked={1}), "the first mark")
        cells = keyboard.cells()
        self.assertListStyles(cells, 2)
        self.assertEqual(cells[4][0].char, self.mark)
        keyboard.press("Space")
        marked_two = self.list(1, 0, 3, used=300, marked={1, 2})
        self.expect(keyboard, marked_two, "the second mark")

        keyboard.press("Space")
        self.expect(keyboard, with_box(marked_two, 13, REFUSAL), "the refusal")
        self.assertBoxStyle(keyboard.cells(), 13, REFUSAL)
        keyboard.press("Enter")
        self.expect(keyboard, self.list(1, 0, 4, used=300, marked={1, 2}),
                    "the cursor one row lower, nothing more marked")

        keyboard.press("Up", "Up", "Up")
        self.expect(keyboard, self.list(1, 0, 1, used=300, marked={1, 2}), "back on row 1")
        keyboard.press("Space")
        self.expect(keyboard, self.list(1, 0, 2, used=200, marked={2}), "the first unmarked")
        self.finish(keyboard, unsaved=True)

    def test_c_clears_the_order_after_d_and_keeps_it_after_n(self):
        keyboard = self.start()
        keyboard.press("Space", "Space")
        self.expect(keyboard, self.list(1, 0, 3, used=300, marked={1, 2}), "two marks")
        keyboard.type("2")
        keyboard.press("Space")
        self.expect(keyboard, self.list(2, 0, 2, used=400, marked={1}), "a mark in category 2")
        keyboard.type("1")
        marked = self.list(1, 0, 1, used=400, marked={1, 2})
        self.expect(keyboard, marked, "category 1 again")

        keyboard.type("C")
        self.expect(keyboard, with_box(marked, 10, RESET_QUESTION), "the reset question")
        self.assertBoxStyle(keyboard.cells(), 10, RESET_QUESTION)
        keyboard.type("n")
        self.expect(keyboard, marked, "the order kept after n")
        keyboard.type("c")
        self.expect(keyboard, with_box(marked, 10, RESET_QUESTION), "the question again")
        keyboard.type("d")
        self.expect(keyboard, self.list(1, 0, 1), "every mark cleared after d")
        keyboard.type("2")
        self.expect(keyboard, self.list(2, 0, 1), "category 2 cleared too")
        self.finish(keyboard)

    def test_x_steps_the_sort_key_through_its_four_names(self):
        keyboard = self.start()
        for presses, key in enumerate("xXx", start=1):
            keyboard.type(key)
            self.expect(keyboard, self.list(1, 0, 1, sort_name=SORT_NAMES[presses]),
                        "the sort key after %d presses" % presses)
        keyboard.type("2")
        self.expect(keyboard, self.list(2, 0, 1), "category 2 keeps its own key")
        keyboard.type("1")
        self.expect(keyboard, self.list(1, 0, 1, sort_name=SORT_NAMES[3]), "category 1's key")
        keyboard.type("X")
        self.expect(keyboard, self.list(1, 0, 1), "the fourth press back at the name")
        self.finish(keyboard)

    def test_z_sorts_the_file_by_the_key_and_keeps_the_page_and_the_marks(self):
        records = sample_records(1, 40)
        for i, record in enumerate(records):
            record.code = b"K%02d" % (40 - i)  # in name order, codes run backwards
        # Every file operation slowed down, so that the notice stays up while the sort runs.
        keyboard = self.start({1: records, 2: sample_records(2, 20), 3: sample_records(3, 20)},
                              env={"KORVANDELIS_TEST_OP_DELAY_US": "100000"})
        keyboard.press("PageDown", "Down", "Down", "Space")
        self.expect(keyboard, self.list(1, 18, 4, used=2100, marked={21}), "record 20 marked")
        keyboard.type("x")
        self.expect(keyboard, self.list(1, 18, 4, used=2100, sort_name=SORT_NAMES[1],
                                        marked={21}), "sort by code")

        keyboard.type("z")
        self.expect(keyboard, with_box(self.list(1, 18, 4, used=2100, sort_name=SORT_NAMES[1],
                                                 marked={21}), 10, SORTING),
                    "the notice while the sort runs")
        self.assertBoxStyle(keyboard.cells(), 10, SORTING)
        in_order = sorted(records, key=lambda record: record.code)
        self.catalogue[1] = in_order
        self.expect(keyboard, self.list(1, 18, 4, used=2100, sort_name=SORT_NAMES[1],
                                        marked={21}),
                    "the sorted file at the same page and row, the mark with its title")
        self.assertListStyles(keyboard.cells(), 4)
        with open(os.path.join(self.dir, "data1a.cd"), "rb") as sorted_file:
            self.assertEqual(sorted_file.read(), b"".join(r.pack() for r in in_order))
        self.assertEqual(sorted(os.listdir(self.dir)), ["data1a.cd", "data2a.cd", "data3a.cd"])
        self.finish(keyboard, unsaved=True)

    def test_f_finds_a_text_below_the_cursor_repeats_it_and_reports_a_miss(self):
        keyboard = self.start()
        keyboard.type("f")
        prompt = overlay(with_box(self.list(1, 0, 1), 13, SEARCH_PROMPT), 11, 15, "[]")
        self.expect(keyboard, prompt, "the search prompt")
        self.assertEqual(keyboard.cursor(), (13, 15), "the cursor after the brackets")
        cells = keyboard.cells()
        self.assertBoxStyle(cells, 13, SEARCH_PROMPT)
        self.assertStyle(cells, 15, 11, 12, 7, 0)
        keyboard.type("c11")
        self.expect(keyboard, overlay(prompt, 13, 15, "c11"), "the text typed")
        keyboard.press("Enter")
        self.expect(keyboard, self.list(1, 9, 1), "code C110 found, on row 1")
        self.assertListStyles(keyboard.cells(), 1)

        keyboard.type("F")
        self.expect(keyboard, overlay(with_box(self.list(1, 9, 1), 13, SEARCH_PROMPT), 11, 15,
                                      "[C11]"), "the last text, upper-cased, in brackets")
        keyboard.press("Enter")
        self.expect(keyboard, self.list(1, 10, 1), "Enter alone: the next one, C111")

        keyboard.press("End", "Up", "Up")
        self.expect(keyboard, self.list(1, 22, 16), "near the end")
        keyboard.type("f")
        keyboard.type("d")
        self.expect(keyboard, overlay(overlay(with_box(self.list(1, 22, 16), 13, SEARCH_PROMPT),
                                              11, 15, "[C11]"), 16, 15, "d"), "a new text")
        keyboard.type("40")
        keyboard.press("Enter")
        self.expect(keyboard, self.list(1, 22, 18), "D40 on the last row of the last page")
        self.assertListStyles(keyboard.cells(), 18)

        keyboard.press("Home")
        self.expect(keyboard, self.list(1, 0, 1), "the first page again")
        keyboard.type("f")
        keyboard.type("zzz")
        keyboard.press("Enter")
        missed = with_box(with_box(BLANK_SCREEN, 13, SEARCHING), 13, NOT_FOUND)
        self.expect(keyboard, missed + [""], "the miss, over a cleared screen")
        cells = keyboard.cells()
        self.assertBoxStyle(cells, 13, NOT_FOUND)
        self.assertEqual({c.bg for row in cells[:12] for c in row}, {0})
        keyboard.press("Enter")
        self.expect(keyboard, self.list(1, 0, 1), "the cursor where it was")
        self.finish(keyboard)

    def test_f1_shows_the_help_in_white_on_red(self):
        keyboard = self.start()
        keyboard.press("Down")
        self.expect(keyboard, self.list(1, 0, 2), "row 2")
        keyboard.press("F1")
        self.expect(keyboard, with_help(self.list(1, 0, 2)), "the help")
        cells = keyboard.cells()
        for y in range(7, 16):
            self.assertStyle(cells, y, 10, 55, 15, 4)
            self.assertStyle(cells, y, 56, 56, 7, 0)
        keyboard.press("Escape")  # the help's key wait takes it
        self.expect(keyboard, self.list(1, 0, 2), "the help closed")
        # A special key at the help's wait gives it only its first byte; the second comes
        # after F1's, so the arrow does not move the cursor.
        keyboard.press("F1")
        self.expect(keyboard, with_help(self.list(1, 0, 2)), "the help again")
        keyboard.press("Down")
        self.expect(keyboard, self.list(1, 0, 2), "the help closed by an arrow, row 2 still")
        keyboard.press("Down")
        self.expect(keyboard, self.list(1, 0, 3), "the next arrow moves the cursor")
        self.finish(keyboard)

    def test_w_lists_the_marked_titles_of_every_category(self):
        keyboard = self.start()
        keyboard.press("Space", "Down", "Space")
        keyboard.type("2")
        keyboard.press("Space")
        self.expect(keyboard, self.list(2, 0, 2, used=500, marked={1}), "three marks")
        keyboard.type("w")
        listed = [self.catalogue[1][0], self.catalogue[1][2], self.catalogue[2][0]]
        page = listing_screen(listed)
        self.expect(keyboard, page + [""] * (24 - len(page)), "the listing")
        cells = keyboard.cells()
        for y in range(1, 4):
            self.assertStyle(cells, y, 1, 77, 15, 0)
        self.assertStyle(cells, 4, 1, len(LISTING_PROMPT), 15, 0)
        self.assertEqual({c.bg for row in cells[:24] for c in row}, {0})
        keyboard.press("Enter")
        self.expect(keyboard, self.list(2, 0, 2, used=500, marked={1}), "the list again")
        self.finish(keyboard, unsaved=True)

    def test_s_asks_four_questions_and_writes_the_tag_file_then_s_reuses_them_and_a_asks(self):
        keyboard = self.start()
        keyboard.press("Space", "Space")
        marked = self.list(1, 0, 3, used=300, marked={1, 2})
        self.expect(keyboard, marked, "two marks")

        keyboard.type("s")
        first = with_box(marked, 10, SAVE_QUESTIONS[0])
        self.expect(keyboard, first, "the first question")
        cells = keyboard.cells()
        self.assertBoxStyle(cells, 10, SAVE_QUESTIONS[0])
        self.assertEqual(keyboard.cursor(), (19, 12), "the cursor in the box's blank line")
        keyboard.type("Ivanx")
        self.expect(keyboard, overlay(first, 19, 12, "Ivanx"), "a name of 5 letters")
        keyboard.press("Backspace")
        self.expect(keyboard, overlay(first, 19, 12, "Ivan"), "the last letter rubbed out")
        self.assertStyle(keyboard.cells(), 12, 19, 22, 7, 0)
        self.assertEqual(keyboard.cursor(), (23, 12), "the cursor after the text")
        keyboard.press("Enter")
        # A name under 8 characters is refused with a notice over the question.
        self.expect(keyboard, with_box(overlay(first, 19, 12, "Ivan"), 10, NAME_TOO_SHORT),
                    "the short name refused")
        keyboard.press("Enter")
        self.expect(keyboard, first, "the name asked again")
        answers = ["Ivan Horvat", "Ilica 1", "123456", "narudzba"]
        answered = self.answer_questions(keyboard, marked, answers)
        self.expect(keyboard, with_box(answered, 10, SAVED), "saved")
        self.assertBoxStyle(keyboard.cells(), 10, SAVED)
        keyboard.press("Enter")
        self.expect(keyboard, marked, "the list after the save")
        self.assertTagFile("narudzba.ta4", answers, {(1, 1), (2, 1)})

        keyboard.press("Space")
        marked = self.list(1, 0, 4, used=600, marked={1, 2, 3})
        self.expect(keyboard, marked, "a third mark")
        keyboard.type("S")
        self.expect(keyboard, with_box(with_box(marked, 10, SAVING_AGAIN), 10, SAVED),
                    "saved again with the same answers")
        keyboard.press("Enter")
        self.expect(keyboard, marked, "the list after the second save")
        self.assertTagFile("narudzba.ta4", answers, {(1, 1), (2, 1), (3, 1)})
        with open(os.path.join(self.dir, "narudzba.ta4"), "rb") as first_file:
            first_bytes = first_file.read()

        keyboard.type("a")
        again = ["Ana Kovacic", "Vukovarska 5", "7654321", "drugi"]
        answered = self.answer_questions(keyboard, marked, again)
        self.expect(keyboard, with_box(answered, 10, SAVED), "saved under a new name")
        keyboard.press("Enter")
        self.expect(keyboard, marked, "the list after save as")
        self.assertTagFile("drugi.ta4", again, {(1, 1), (2, 1), (3, 1)})
        with open(os.path.join(self.dir, "narudzba.ta4"), "rb") as first_file:
            self.assertEqual(first_file.read(), first_bytes, "the first file left alone")
        self.finish(keyboard)

    def test_l_loads_a_saved_order_back_and_names_a_missing_file(self):
        keyboard = self.start()
        keyboard.press("Space", "Space")
        marked = self.list(1, 0, 3, used=300, marked={1, 2})
        self.expect(keyboard, marked, "two marks")
        keyboard.type("s")
        answered = self.answer_questions(keyboard, marked,
                                         ["Ivan Horvat", "Ilica 1", "123456", "narudzba"])
        self.expect(keyboard, with_box(answered, 10, SAVED), "saved")
        keyboard.press("Enter")
        keyboard.type("c")
        self.expect(keyboard, with_box(marked, 10, RESET_QUESTION), "the reset question")
        keyboard.type("D")
        cleared = self.list(1, 0, 3)
        self.expect(keyboard, cleared, "the order cleared")

        keyboard.type("l")
        prompt = with_box(cleared, 10, LOAD_PROMPT)
        self.expect(keyboard, prompt, "the load prompt")
        self.assertBoxStyle(keyboard.cells(), 10, LOAD_PROMPT)
        self.assertEqual(keyboard.cursor(), (17, 12), "the cursor in the box's blank line")
        keyboard.type("nema")
        keyboard.press("Enter")
        self.expect(keyboard, with_box(overlay(prompt, 17, 12, "nema"), 10, NO_SUCH_FILE),
                    "no such file")
        keyboard.press("Enter")
        self.expect(keyboard, cleared, "nothing loaded")

        keyboard.type("L")
        self.expect(keyboard, prompt, "the load prompt again")
        keyboard.type("narudzba.ta4")
        keyboard.press("Enter")
        self.expect(keyboard, with_box(overlay(prompt, 17, 12, "narudzba.ta4"), 10, LOADED),
                    "loaded")
        self.assertBoxStyle(keyboard.cells(), 10, LOADED)
        keyboard.press("Enter")
        self.expect(keyboard, marked, "the marks and the free space back")
        self.finish(keyboard)

    def test_delete_in_the_list_saves_like_s(self):
        keyboard = self.start()
        keyboard.press("Delete")
        self.expect(keyboard, with_box(self.list(1, 0, 1), 10, SAVE_QUESTIONS[0]),
                    "the save's first question")
        keyboard.press("Escape")
        self.expect(keyboard, self.list(1, 0, 1), "the list, nothing saved")
        self.assertEqual(sorted(os.listdir(self.dir)), ["data1a.cd", "data2a.cd", "data3a.cd"])
        self.finish(keyboard)

    def test_delete_at_the_reset_question_keeps_the_order_and_then_saves(self):
        keyboard = self.start()
        keyboard.press("Space")
        marked = self.list(1, 0, 2, used=100, marked={1})
        self.expect(keyboard, marked, "a mark")
        keyboard.type("c")
        self.expect(keyboard, with_box(marked, 10, RESET_QUESTION), "the reset question")
        keyboard.press("Delete")
        answers = ["Ivan Horvat", "Ilica 1", "123456", "brisanje"]
        answered = self.answer_questions(keyboard, marked, answers)
        self.expect(keyboard, with_box(answered, 10, SAVED), "saved")
        keyboard.press("Enter")
        self.expect(keyboard, marked, "the mark still there")
        self.assertTagFile("brisanje.ta4", answers, {(1, 1)})
        self.finish(keyboard)

    def test_the_keypad_enter_ends_an_answer_like_enter(self):
        # In keypad mode tmux and screen send ESC O M for it, though their terminfo entries
        # name no such key; an "M" must not land in the answer.
        keyboard = self.start()
        keyboard.type("l")
        prompt = with_box(self.list(1, 0, 1), 10, LOAD_PROMPT)
        self.expect(keyboard, prompt, "the load prompt")
        keyboard.type("nema")
        keyboard.press("KeypadEnter")
        self.expect(keyboard, with_box(overlay(prompt, 17, 12, "nema"), 10, NO_SUCH_FILE),
                    "the name ended by the keypad's Enter")
        keyboard.press("KeypadEnter")
        self.expect(keyboard, self.list(1, 0, 1), "the list after one key")
        self.finish(keyboard)

    def test_esc_leaves_the_farewell_on_a_cleared_screen_with_status_0(self):
        keyboard = self.start()
        keyboard.press("Escape")
        self.assertEqual(keyboard.wait_exit(), 0)
        lines = keyboard.lines()
        self.assertEqual(lines[0], FAREWELL)
        self.assertEqual([line for line in lines[1:] if line and line != "EXIT:0"], [])
