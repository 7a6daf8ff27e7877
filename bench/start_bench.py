#!/usr/bin/python3
"""How fast and how big the program starts on an 80 x 25 xterm-256color pseudo-terminal
(UTF-8), and what the first letter outside ASCII typed costs, beside a baseline build.

    /usr/bin/python3 bench/start_bench.py --binary build/korvandelis \
        [--baseline OTHER/korvandelis] [--runs 40]

For each binary, in turns so that the machine's load falls on both alike:
- exec to first frame: from just before the fork until the title screen's prompt has come
  out whole (the median of the runs);
- peak RSS of a start that types no letter: the title, the list, then VmHWM just before Esc
  (the median);
- the first letter outside ASCII: "é" typed into the search box (a letter the Croatian
  rule does not cover, so the general transliteration writes it), from the write of its
  bytes until its plain form "e" is echoed (the median), and the peak RSS of that run.

The baseline is a build the program is measured against, such as one that links no
transliteration at all. Targets: first frame and peak RSS within 1.05x of the baseline's,
the first letter outside ASCII under 1 ms. Exit status 1 when a target is missed.
"""

import argparse
import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from e2e_support import Fixture, make_catalogue  # noqa: E402

TITLE_PROMPT = b"PRITISNITE BILO KOJU TIPKU"
LIST_STATUS = b"F1 - HELP"
FIND_PROMPT = b"Unesite podatak"
TIMEOUT = 10.0

FRAME_RATIO = 1.05
RSS_RATIO = 1.05
LETTER_MS = 1.0


class Started:
    """One run of the program on a pseudo-terminal of its own."""

    def __init__(self, binary, directory):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        env.pop("NO_COLOR", None)
        self.output = bytearray()
        self.started = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.chdir(directory)
                os.execve(binary, [binary], env)
            finally:
                os._exit(127)

    def read_until(self, marker, since=0):
        """Reads until `marker` has come out after offset `since`; the time it came."""
        deadline = time.monotonic() + TIMEOUT
        while marker not in self.output[since:]:
            if time.monotonic() > deadline:
                raise SystemExit("timed out waiting for %r" % marker)
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                self.output += os.read(self.fd, 65536)
        return time.perf_counter()

    def settle(self, quiet=0.05):
        while select.select([self.fd], [], [], quiet)[0]:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # the program has ended and closed its side
                break
            if not chunk:
                break
            self.output += chunk

    def send(self, data):
        os.write(self.fd, data)

    def peak_rss(self):
        """The program's peak resident set in kB so far. The kernel's ru_maxrss would count
        the Python process forked before the exec too."""
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise SystemExit("no VmHWM for the program")

    def finish(self):
        """Leaves with Esc; the peak RSS in kB, taken just before."""
        peak = self.peak_rss()
        self.send(b"\x1b")
        deadline = time.monotonic() + TIMEOUT
        while True:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                break
            if time.monotonic() > deadline:
                raise SystemExit("the program did not end")
            self.settle(0.02)
        os.close(self.fd)
        return peak


def plain_start(binary, directory):
    """Exec to first frame in ms, and the peak RSS in kB of a start that types no letter."""
    run = Started(binary, directory)
    first = run.read_until(TITLE_PROMPT)
    run.settle()
    run.send(b"\r")
    run.read_until(LIST_STATUS)
    run.settle()
    return (first - run.started) * 1000, run.finish()


def first_letter(binary, directory):
    """The ms from typing "é" into the search box to its echo, and the run's peak RSS."""
    run = Started(binary, directory)
    run.read_until(TITLE_PROMPT)
    run.settle()
    run.send(b"\r")
    run.read_until(LIST_STATUS)
    run.settle()
    run.send(b"f")
    run.read_until(FIND_PROMPT)
    run.settle()
    since = len(run.output)
    typed = time.perf_counter()
    run.send("é".encode())
    echoed = run.read_until(b"e", since)
    run.settle()
    peak = run.peak_rss()
    run.send(b"\x1b")  # the search box
    run.settle()
    run.finish()
    return (echoed - typed) * 1000, peak


def measure(binaries, directory, runs):
    figures = {binary: {"frame": [], "rss": [], "letter": [], "letter_rss": []}
               for binary in binaries}
    for _ in range(runs):
        for binary in binaries:
            frame, rss = plain_start(binary, directory)
            kept = figures[binary]
            kept["frame"].append(frame)
            kept["rss"].append(rss)
            # A baseline without the transliteration refuses the letter: it has no echo.
            if binary == binaries[0]:
                letter, letter_rss = first_letter(binary, directory)
                kept["letter"].append(letter)
                kept["letter_rss"].append(letter_rss)
    return {binary: {name: statistics.median(values) if values else float("nan")
                     for name, values in kept.items()}
            for binary, kept in figures.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baseline", help="the build the program is measured against")
    parser.add_argument("--runs", type=int, default=40)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    binaries = [binary] + ([os.path.abspath(args.baseline)] if args.baseline else [])
    with Fixture() as fixture:
        make_catalogue(fixture.path)
        medians = measure(binaries, fixture.path, args.runs)
    print("80 x 25 xterm-256color, UTF-8; medians of %d runs" % args.runs)
    print("%-44s %10s %10s %10s %12s" % ("binary", "frame ms", "peak kB", "letter ms",
                                          "letter kB"))
    for name in binaries:
        m = medians[name]
        print("%-44s %10.2f %10d %10.3f %12.0f" % (os.path.relpath(name)[-44:], m["frame"],
                                                   m["rss"], m["letter"], m["letter_rss"]))
    missed = []
    ours = medians[binary]
    if ours["letter"] >= LETTER_MS:
        missed.append("the first letter outside ASCII %.3f ms, not under %.1f ms"
                      % (ours["letter"], LETTER_MS))
    if args.baseline:
        base = medians[binaries[1]]
        frame_ratio = ours["frame"] / base["frame"]
        rss_ratio = ours["rss"] / base["rss"]
        print("against the baseline: first frame %.3fx, peak RSS %.3fx" % (frame_ratio, rss_ratio))
        if frame_ratio > FRAME_RATIO:
            missed.append("first frame %.3fx the baseline's, over %.2fx" % (frame_ratio,
                                                                           FRAME_RATIO))
        if rss_ratio > RSS_RATIO:
            missed.append("peak RSS %.3fx the baseline's, over %.2fx" % (rss_ratio, RSS_RATIO))
    print("targets: first frame and peak RSS within %.2fx of the baseline, the first letter "
          "outside ASCII under %.1f ms: %s" % (FRAME_RATIO, LETTER_MS,
                                              "all met" if not missed else "; ".join(missed)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
