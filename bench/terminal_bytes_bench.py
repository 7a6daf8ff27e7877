#!/usr/bin/python3
"""What the program sends to an 80 x 25 xterm-256color pseudo-terminal (UTF-8) for each of
the common actions, against the least a terminal program could send for the same change.

For every action the table shows the bytes that came out, the write(2) calls that carried
them (from strace; without strace, the reads that came back with data on the pty side, which
can only undercount), and a lower bound computed from the two screens, before and after, as
pyte read them: the cells that changed, their UTF-8 bytes, the shortest cursor moves between
them, the least colour changes, and cheap erases (ECH, EL) for blank runs; gaps of unchanged
cells are either jumped over or written again, whichever is cheaper. Scrolling is not part of
the bound, so a ratio below 1 is possible where the terminal scrolls.

    /usr/bin/python3 bench/terminal_bytes_bench.py --binary build/korvandelis \
        [--katalog build/katalog] [--no-strace]

The catalogue is the shop's demo one (`katalog demo`), whose titles vary in length as a real
catalogue's do.

Exit status 1 when a target is missed.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from e2e_support import RECORD, XTERM_KEYS, Fixture, PtyTerminal  # noqa: E402

QUIET = 0.25

# Targets: bytes at most, ratio to the bound at most, write calls at most.
MAX_WRITES = 2
BYTE_TARGETS = {"Down in mid-page": 200, "a typed character": 12}
RATIO_TARGETS = {"Page Down": 1.1, "a search hit": 1.25}


# ---- the lower bound ------------------------------------------------------------------------

def _digits(n):
    return len(str(n))


def _csi_count(n):
    """ESC [ n X with the count left out when it is 1."""
    return 3 if n == 1 else 3 + _digits(n)


def move_cost(r0, c0, r1, c1):
    """The fewest bytes that take the cursor from (r0, c0) to (r1, c1), 0-based."""
    if (r0, c0) == (r1, c1):
        return 0
    if (r1, c1) == (0, 0):
        best = 3  # ESC [ H
    elif c1 == 0:
        best = 3 + _digits(r1 + 1)  # ESC [ r H
    else:
        best = 4 + _digits(r1 + 1) + _digits(c1 + 1)  # ESC [ r ; c H
    dy = r1 - r0
    vertical = [0] if dy == 0 else [3 + _digits(r1 + 1), _csi_count(abs(dy))]
    if dy > 0:
        vertical.append(dy)  # line feeds
    dx = c1 - c0
    horizontal = [0] if dx == 0 else [3 + _digits(c1 + 1), _csi_count(abs(dx))]
    if c1 == 0:
        horizontal.append(1)  # carriage return
    elif dx != 0:
        horizontal.append(1 + _csi_count(c1))  # carriage return, then forward
    if dx < 0:
        horizontal.append(-dx)  # backspaces
    return min(best, min(vertical) + min(horizontal))


def _attrs(char):
    return (char.fg, char.bg, bool(char.bold), bool(char.reverse))


_DEFAULT_ATTRS = ("default", "default", False, False)


def _sgr_params(changes):
    return 3 + sum(changes) + len(changes) - 1 if changes else 0


def sgr_cost(a, b):
    """The fewest bytes of one SGR sequence that turn rendition a into b."""
    if a == b:
        return 0

    def needed(frm, to):
        changes = []
        if frm[0] != to[0]:
            changes.append(2)
        if frm[1] != to[1]:
            changes.append(2)
        if frm[2] != to[2]:
            changes.append(1 if to[2] else 2)
        if frm[3] != to[3]:
            changes.append(1 if to[3] else 2)
        return changes

    direct = _sgr_params(needed(a, b))
    from_reset = needed(_DEFAULT_ATTRS, b)
    reset = 3 if not from_reset else _sgr_params(from_reset) + 1  # ESC [ ; ... m
    return min(direct, reset)


def _row_bound(before, after, row, columns, state):
    """The cheapest way to bring one row from `before` to `after`, entering with `state`
    (cost, cursor row, cursor column, rendition); returns the state it leaves in."""
    changed = [c for c in range(columns) if before[c] != after[c]]
    if not changed:
        return state
    target = [after[c] for c in range(columns)]
    attrs = [_attrs(cell) for cell in target]
    width = [len(cell.data.encode("utf-8")) or 1 for cell in target]
    # Bytes to write columns a..b: their characters and the colour changes between them.
    written = [0] * (columns + 1)
    switches = [0] * (columns + 1)
    for c in range(columns):
        written[c + 1] = written[c] + width[c]
        switches[c + 1] = switches[c] + (sgr_cost(attrs[c - 1], attrs[c]) if c > 0 else 0)
    # The end of the run of blanks of one rendition that starts at each column.
    blank_end = [-1] * (columns + 1)
    for c in range(columns - 1, -1, -1):
        if target[c].data == " ":
            blank_end[c] = blank_end[c + 1] if (c + 1 < columns and target[c + 1].data == " "
                                                and attrs[c + 1] == attrs[c]) else c
    m = len(changed)
    # states[k]: {(cursor column, rendition): cost} with changed cells before k done.
    states = [dict() for _ in range(m + 1)]
    cost0, r0, c0, a0 = state
    states[0][(None, a0)] = cost0

    def offer(k, column, rendition, cost):
        key = (column, rendition)
        if cost < states[k].get(key, 1 << 60):
            states[k][key] = cost

    for i in range(m):
        start = changed[i]
        for (column, rendition), cost in states[i].items():
            if column is None:
                move = move_cost(r0, c0, row, start)
            else:
                move = move_cost(row, column, row, start)
            base = cost + move
            for j in range(i + 1, m + 1):
                end = changed[j - 1]
                span = (sgr_cost(rendition, attrs[start]) + written[end + 1] - written[start]
                        + switches[end + 1] - switches[start + 1])
                offer(j, min(end + 1, columns - 1), attrs[end], base + span)
                if blank_end[start] >= end:
                    erase = sgr_cost(rendition, attrs[start])
                    if blank_end[start] == columns - 1:
                        offer(m, start, attrs[start], base + erase + 3)  # ESC [ K
                    offer(j, start, attrs[start], base + erase + _csi_count(end - start + 1))
    (column, rendition), cost = min(states[m].items(), key=lambda item: item[1])
    return cost, row, column, rendition


def bound(before, after):
    """The least bytes for the change from one snapshot to the next."""
    cells_before, cursor_before, hidden_before, attrs_before = before
    cells_after, cursor_after, hidden_after, _ = after
    state = (0, cursor_before[1], cursor_before[0], attrs_before)
    for row in range(len(cells_after)):
        state = _row_bound(cells_before[row], cells_after[row], row, len(cells_after[row]), state)
    cost, r, c, _ = state
    if not hidden_after:
        cost += move_cost(r, c, cursor_after[1], cursor_after[0])
    if hidden_after != hidden_before:
        cost += 6  # ESC [ ? 2 5 h or l
    return cost


def snapshot(screen):
    cells = [[screen.buffer[y][x] for x in range(screen.columns)] for y in range(screen.lines)]
    cursor = (min(screen.cursor.x, screen.columns - 1), screen.cursor.y)
    return cells, cursor, bool(screen.cursor.hidden), _attrs(screen.cursor.attrs)


# ---- the actions ----------------------------------------------------------------------------

def key(name):
    return XTERM_KEYS.get(name, name.encode())


# (label or None when only a step on the way, keys); each step's output is read to silence.
# <first> and <rest> are the first letter and the rest of a code the search finds.
ACTIONS = [
    (None, ["Down", "Down"]),
    ("Down in mid-page", ["Down"]),
    ("Page Down", ["PageDown"]),
    ("End", ["End"]),
    ("category 2", ["2"]),
    ("category 3", ["3"]),
    ("category 1", ["1"]),
    ("F1 (help)", ["F1"]),
    ("help closed", ["Escape"]),
    ("F (the search box)", ["f"]),
    ("a typed character", ["<first>"]),
    (None, ["<rest>"]),
    ("a search hit", ["Enter"]),
    (None, ["Home", "f", "z", "z", "z"]),
    ("a search miss", ["Enter"]),
    ("the miss closed", ["Enter"]),
    (None, [" ", "Down", " ", "2", " ", "1"]),
    ("W (first page)", ["w"]),
    ("W closed", ["Enter"]),
]


def read_to_silence(term):
    """Reads what the program writes until it is quiet; returns the bytes and how many reads
    came back with data (each at least one write(2) of the program's)."""
    got = bytearray()
    chunks = 0
    while True:
        ready, _, _ = select.select([term.fd], [], [], QUIET)
        if not ready:
            break
        try:
            chunk = os.read(term.fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        chunks += 1
        got += chunk
        term.output += chunk
        term.stream.feed(chunk)
    return bytes(got), chunks


class WriteCounter:
    """Counts the program's write(2) calls to the terminal from an strace log."""

    def __init__(self, path):
        self.path = path
        self.seen = 0

    def _count(self):
        try:
            with open(self.path, errors="replace") as log:
                return sum(1 for line in log if "write(1," in line)
        except FileNotFoundError:
            return 0

    def mark(self):
        self.seen = self._count()

    def since_mark(self):
        return self._count() - self.seen


def demo_catalogue(katalog, directory):
    """The shop's demo catalogue (titles of many lengths, as a real one has); returns a code
    that first appears further down category 1, for the search to find."""
    subprocess.run([katalog, "demo", directory], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(directory, "data1a.cd"), "rb") as data:
        raw = data.read()
    records = [RECORD.unpack_from(raw, at) for at in range(0, len(raw) - RECORD.size + 1,
                                                            RECORD.size)]
    seen = set()
    for index, fields in enumerate(records):
        name = fields[1][:fields[0]]
        code = fields[3][:fields[2]]
        if index >= 40 and code.isalpha() and not any(code in text for text in seen):
            return code.decode("ascii")
        seen.add(name.upper() + b" " + code)
    raise SystemExit("no code to search for in the demo catalogue")


def run(binary, katalog, use_strace):
    rows = []
    workdir = tempfile.mkdtemp(prefix="korv-bytes-")
    log = os.path.join(workdir, "strace.log")
    argv = [os.path.abspath(binary)]
    if use_strace:
        argv = [shutil.which("strace"), "-f", "-qq", "-e", "trace=write", "-e", "signal=none",
                "-o", log] + argv
    counter = WriteCounter(log)
    try:
        with Fixture() as fixture:
            wanted = demo_catalogue(katalog, fixture.path)
            with PtyTerminal(argv, fixture.path) as term:
                term.wait_for("PRITISNITE")
                while not any("F1 - HELP" in line for line in term.lines()):
                    term.send(XTERM_KEYS["Enter"])  # the title, then the shop's message
                    term.settle(quiet=QUIET)
                for label, keys in ACTIONS:
                    before = snapshot(term.screen)
                    counter.mark()
                    out = bytearray()
                    reads = 0
                    for name in keys:
                        term.send(key(name.replace("<first>", wanted[0].lower())
                                     .replace("<rest>", wanted[1:].lower())))
                        got, chunks = read_to_silence(term)
                        out += got
                        reads += chunks
                    if label is None:
                        continue
                    writes = counter.since_mark() if use_strace else reads
                    rows.append((label, len(out), writes, bound(before, snapshot(term.screen))))
                # A title is marked and not saved: Esc asks, and d leaves.
                term.send(XTERM_KEYS["Escape"])
                read_to_silence(term)
                term.send(b"d")
                term.wait_exit()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return rows, wanted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--katalog", help="makes the demo catalogue (default: beside --binary)")
    parser.add_argument("--no-strace", action="store_true",
                        help="count reads on the pty side instead of write calls")
    args = parser.parse_args()
    use_strace = not args.no_strace and shutil.which("strace") is not None
    katalog = args.katalog or os.path.join(os.path.dirname(os.path.abspath(args.binary)), "katalog")
    rows, wanted = run(args.binary, katalog, use_strace)
    missed = []
    print("the demo catalogue, 80 x 25 xterm-256color, UTF-8; the search finds %s" % wanted)
    print("%-20s %7s %7s %7s %6s" % ("action", "bytes", "writes" if use_strace else "reads",
                                      "bound", "ratio"))
    for label, size, writes, least in rows:
        ratio = size / least if least else float("inf") if size else 1.0
        notes = []
        if label in BYTE_TARGETS and size > BYTE_TARGETS[label]:
            notes.append("over %d B" % BYTE_TARGETS[label])
        if label in RATIO_TARGETS and ratio > RATIO_TARGETS[label]:
            notes.append("over %.2fx" % RATIO_TARGETS[label])
        if writes > MAX_WRITES:
            notes.append("over %d writes" % MAX_WRITES)
        missed += notes
        print("%-20s %7d %7d %7d %6.2f  %s" % (label, size, writes, least, ratio,
                                               "; ".join(notes)))
    print("targets: Down <= %d B, a typed character <= %d B, Page Down <= %.2fx, a search hit "
          "<= %.2fx, at most %d writes per key press: %s"
          % (BYTE_TARGETS["Down in mid-page"], BYTE_TARGETS["a typed character"],
             RATIO_TARGETS["Page Down"], RATIO_TARGETS["a search hit"], MAX_WRITES,
             "all met" if not missed else "%d missed" % len(missed)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
