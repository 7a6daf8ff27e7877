"""Every command of the key table on a pseudo-terminal read through a terminal emulator,
with the keys sent as each terminal's terminfo entry says it sends them: an xterm, the
Linux console (8 colours), and both again without UTF-8, where lines come from the
terminal's line set and other glyphs from ASCII."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (  # noqa: E402
    CommandTests, PtyKeyboard, PtyTerminal, parse_arguments, terminfo_colours)

ARGS, UNITTEST_ARGV = parse_arguments()

WITHOUT_UTF8 = {"LANG": "C", "LC_ALL": "C"}


class OnXterm(CommandTests, unittest.TestCase):
    term = "xterm-256color"
    colours = terminfo_colours(term)
    env = None

    def launch(self, directory, env=None):
        environment = dict(self.env or {}, **(env or {}))
        terminal = PtyTerminal([ARGS.binary], directory, env=environment, term=self.term,
                               utf8=self.utf8)
        self.addCleanup(terminal.close)
        return PtyKeyboard(terminal, self.term)


class OnLinuxConsole(OnXterm):
    term = "linux"
    colours = terminfo_colours(term)


class OnXtermWithoutUtf8(OnXterm):
    env = WITHOUT_UTF8
    utf8 = False
    mark = ">"


class OnLinuxConsoleWithoutUtf8(OnLinuxConsole):
    env = WITHOUT_UTF8
    utf8 = False
    mark = ">"


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
