"""Every command of the key table in a tmux pane, under tmux's own terminal types: one with
256 colours, one with 8, where the bright colours come out bold, and once without UTF-8,
where lines come from the terminal's line set."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (  # noqa: E402
    CommandTests, TmuxKeyboard, TmuxPane, parse_arguments, terminfo_colours)

ARGS, UNITTEST_ARGV = parse_arguments()


class InTmux(CommandTests, unittest.TestCase):
    term = "tmux-256color"
    colours = terminfo_colours(term)
    env = None

    def launch(self, directory, env=None):
        environment = dict(self.env or {}, **(env or {}))
        pane = TmuxPane([ARGS.binary], directory, env=environment, term=self.term)
        self.addCleanup(pane.close)
        return TmuxKeyboard(pane, line_set=not self.utf8)


class InTmuxAsScreen(InTmux):
    term = "screen"
    colours = terminfo_colours(term)


class InTmuxWithoutUtf8(InTmux):
    env = {"LANG": "C", "LC_ALL": "C"}
    utf8 = False
    mark = ">"


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
