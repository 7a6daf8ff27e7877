"""The man pages: each renders with man at 80 columns without one warning, has the
conventional sections, and names every option the programs' --help shows; the bash
completion offers the same commands and options."""

import argparse
import os
import re
import subprocess
import sys
import unittest

parser = argparse.ArgumentParser()
parser.add_argument("--man-dir", required=True)
parser.add_argument("--korvandelis", required=True)
parser.add_argument("--katalog", required=True)
parser.add_argument("--completion", required=True)
ARGS, REST = parser.parse_known_args()

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "ENVIRONMENT", "EXIT STATUS",
            "EXAMPLES", "SEE ALSO"]
# The section that lists what the program is driven by.
DRIVEN_BY = {"korvandelis.1": "KEYS", "katalog.1": "COMMANDS"}


def render(page):
    return subprocess.run(["man", "--warnings", "-l", page],
                          env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="",
                                   LANG="C.UTF-8", LC_ALL="C.UTF-8"),
                          capture_output=True, text=True, timeout=60, check=False)


def long_options(help_text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text))


def help_of(*argv):
    return subprocess.run(list(argv) + ["--help"], capture_output=True, text=True,
                          timeout=30, check=True).stdout


def katalog_commands():
    """The commands katalog's --help lists under "Subcommands:"."""
    listed = help_of(ARGS.katalog).split("Subcommands:", 1)[1]
    return [line.split()[0] for line in listed.splitlines() if line.startswith("  ")]


def completions(*words):
    """What the completion offers after `katalog WORDS...`, the last word being completed."""
    line = " ".join(("katalog",) + words)
    script = """
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<< "$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _katalog katalog "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf '%s\\n' "${COMPREPLY[@]}"
    """
    out = subprocess.run(["bash", "-c", script, "bash", ARGS.completion, line],
                         capture_output=True, text=True, timeout=30, check=True).stdout
    return set(out.split())


class ManPages(unittest.TestCase):
    def page(self, name):
        return os.path.join(ARGS.man_dir, name)

    def test_each_page_renders_without_a_warning_in_the_conventional_sections(self):
        for name, driven_by in DRIVEN_BY.items():
            with self.subTest(page=name):
                result = render(self.page(name))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "", "man warned")
                headings = [line for line in result.stdout.splitlines()
                            if line and not line[0].isspace()][1:-1]
                wanted = SECTIONS[:3] + [driven_by] + SECTIONS[3:]
                self.assertEqual([h for h in headings if h in wanted], wanted)
                too_wide = [line for line in result.stdout.splitlines() if len(line) > 80]
                self.assertEqual(too_wide, [])

    def test_each_page_names_every_option_of_the_programs_help(self):
        korvandelis = render(self.page("korvandelis.1")).stdout
        for option in long_options(help_of(ARGS.korvandelis)):
            self.assertIn(option, korvandelis)
        katalog = render(self.page("katalog.1")).stdout
        self.assertGreater(len(long_options(help_of(ARGS.katalog))), 1)
        for option in long_options(help_of(ARGS.katalog)):
            self.assertIn(option, katalog)
        commands = katalog_commands()
        self.assertIn("import", commands)
        for command in commands:
            # The man page's block for a command runs to the next command's.
            block = re.search(r"^ {7}%s\b.*?(?=^ {7}\S|\Z)" % command, katalog,
                              re.MULTILINE | re.DOTALL)
            self.assertIsNotNone(block, command)
            for option in long_options(help_of(ARGS.katalog, command)) - {"--help"}:
                with self.subTest(command=command, option=option):
                    self.assertIn(option, block.group(0))


class BashCompletion(unittest.TestCase):
    def test_it_offers_the_commands_and_each_commands_options(self):
        commands = katalog_commands()
        self.assertEqual(completions(""), set(commands))
        self.assertEqual(completions("--"), long_options(help_of(ARGS.katalog)))
        for command in commands:
            with self.subTest(command=command):
                self.assertEqual(completions(command, "--"),
                                 long_options(help_of(ARGS.katalog, command)))

    def test_it_offers_the_values_an_option_takes(self):
        cases = [(("import", "--category", ""), {"1", "2", "3"}),
                 (("export", "--format", ""), {"csv", "json"}),
                 (("order", "--format", ""), {"text", "csv", "json"})]
        for words, values in cases:
            with self.subTest(words=words):
                self.assertEqual(completions(*words), values)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + REST)
