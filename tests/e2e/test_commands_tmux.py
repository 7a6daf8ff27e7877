"""Every command of the key table in a tmux pane, under tmux's own terminal types: one with
256 colours and one with 8, where the bright colours come out bold."""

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

    def launch(self, directory, env=None):
        pane = TmuxPane([ARGS.binary], directory, env=env, term=self.term)
        self.addCleanup(pane.close)
        return TmuxKeyboard(pane)


class InTmuxAsScreen(InTmux):
    term = "screen"
    colours = terminfo_colours(term)


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
