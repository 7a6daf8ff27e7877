"""Job control in an interactive shell in tmux: Ctrl+Z gives the shell back the terminal and
`fg` brings the screen back, for the browser started by itself and under `make run`, where
the shell's job is make and the browser only one of its processes."""

import os
import shlex
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import TmuxPane, make_catalogue, parse_arguments  # noqa: E402

ARGS, UNITTEST_ARGV = parse_arguments()
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Every program lands at the top of the build tree.
BUILD_DIR = os.path.dirname(ARGS.binary)
PROMPT = "$ "
FAREWELL = "Have a nize (D)OS(2)!"


def last_line(lines):
    shown = [line for line in lines if line]
    return shown[-1] if shown else ""


class CtrlZInAShell(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korv-e2e-jobs-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.shell = TmuxPane(["bash", "--norc", "--noprofile", "-i"], self.dir,
                              env={"PS1": PROMPT, "HISTFILE": "/dev/null"})
        self.addCleanup(self.shell.close)
        self.shell.wait_for(lambda lines: last_line(lines) == PROMPT.strip(), what="the prompt")

    def command(self, text):
        self.shell.type(text)
        self.shell.send("Enter")

    def mouse_flags(self):
        return self.shell._tmux("display-message", "-p", "-t", "e2e",
                                "#{mouse_any_flag}#{mouse_sgr_flag}").strip()

    def suspend_and_resume(self, started):
        """From the command that starts the browser to its exit: the list, Ctrl+Z, the shell
        at work, `fg`, the same list, a key that still works, Esc."""
        self.command(started)
        self.shell.wait_for("PRITISNITE", timeout=60, what="the title screen")
        # The demo catalogue has a welcome text after the title; a key passes each.
        self.shell.send("Enter")
        shown = self.shell.wait_for(
            lambda lines: "F1 - HELP" in "\n".join(lines) or "Dobro dosli" in "\n".join(lines),
            what="the welcome text or the list")
        if "F1 - HELP" not in "\n".join(shown):
            self.shell.send("Enter")
        # The whole list: frame, 18 rows and both status lines, the last of which is drawn last.
        before = self.shell.wait_for(
            lambda ls: ls[0].startswith("┌") and ls[3].startswith("└")
            and "REDNI BROJ" in ls[22] and ls[23].rstrip().endswith("F1 - HELP"),
            what="the whole list")

        self.assertEqual(self.mouse_flags(), "11")
        self.shell.send("C-z")
        lines = self.shell.wait_for(lambda ls: any("Stopped" in line for line in ls)
                                    and last_line(ls) == PROMPT.strip(),
                                    what="the shell reporting the stopped job")
        # The shell has the mouse back while the program is stopped, and only then.
        self.assertEqual(self.mouse_flags(), "00")
        self.command("echo shell-has-the-terminal")
        self.shell.wait_for(lambda ls: "shell-has-the-terminal" in ls,
                            what="the shell running a command while the job is stopped")

        self.command("fg")
        self.shell.wait_for(lambda ls: ls == before, what="the same list after fg")
        self.assertEqual(self.mouse_flags(), "11")
        self.shell.send("Down")
        self.shell.wait_for(lambda ls: ls != before, what="the list answering a key")
        self.shell.send("Escape")
        self.shell.wait_for(FAREWELL, what="the farewell")
        self.command("echo EXIT:$?")
        lines = self.shell.wait_for(lambda ls: any(l.startswith("EXIT:") for l in ls),
                                    what="the exit status")
        self.assertIn("EXIT:0", lines)

    def test_the_browser_started_by_itself(self):
        make_catalogue(self.dir)
        self.suspend_and_resume(shlex.quote(ARGS.binary))

    def test_the_browser_under_make_run(self):
        demo = os.path.join(self.dir, "demo")
        self.suspend_and_resume("make -s -C %s run JOBS=2 BUILD=%s DEMO=%s" % (
            shlex.quote(SOURCE_DIR), shlex.quote(BUILD_DIR), shlex.quote(demo)))


if __name__ == "__main__":
    unittest.main(argv=UNITTEST_ARGV)
