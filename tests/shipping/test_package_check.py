"""The Makefile's package check: given a package list naming packages that are not
installed, make asks apt-get to install exactly those of the groups the target needs,
directly as root, through sudo (said first) otherwise, and where neither can work prints one
line naming them and the command, and stops before any build. apt-get, sudo and id are stubs
that record their arguments; nothing is installed."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

parser = argparse.ArgumentParser()
parser.add_argument("--source-dir", required=True)
ARGS, REST = parser.parse_known_args()

# Installed on every machine that runs this test; the two others exist nowhere.
INSTALLED = "dpkg"
MISSING_BUILD = "korv-test-missing-build-package"
MISSING_TEST = "korv-test-missing-test-package"
# What make and the check itself use, and nothing else: no real apt-get or sudo.
TOOLS = ["make", "sh", "awk", "grep", "dpkg-query", "env", "cat", "nproc"]


class PackageCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korv-package-check-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for tool in TOOLS:
            found = shutil.which(tool)
            self.assertIsNotNone(found, tool)
            os.symlink(found, os.path.join(self.bin, tool))
        self.log = os.path.join(self.dir, "calls.log")
        open(self.log, "w").close()
        self.list = os.path.join(self.dir, "packages.txt")

    def stub(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as script:
            script.write("#!/bin/sh\n" + textwrap.dedent(body))
        os.chmod(path, 0o755)

    def arrange(self, uid, sudo, apt_status, packages):
        with open(self.list, "w") as listing:
            listing.write("# a list of the project's form\n\n")
            listing.writelines("%s %s\n" % pair for pair in packages)
        self.stub("id", 'if [ "$1" = -u ]; then echo %d; else echo id; fi\n' % uid)
        self.stub("apt-get", 'echo "apt-get $*" >> %s\nexit %d\n' % (self.log, apt_status))
        # A build must never start while packages are missing: cmake only records.
        self.stub("cmake", 'echo "cmake $*" >> %s\nexit 1\n' % self.log)
        if sudo:
            self.stub("sudo", 'echo "sudo $*" >> %s\nexec "$@"\n' % self.log)

    def make(self, target):
        result = subprocess.run(
            ["make", "--no-print-directory", "-C", ARGS.source_dir, target,
             "PACKAGE_LIST=" + self.list, "BUILD=" + os.path.join(self.dir, "build")],
            env={"PATH": self.bin, "HOME": self.dir, "LANG": "C"},
            capture_output=True, text=True, timeout=60, check=False)
        with open(self.log) as calls:
            return result, calls.read().splitlines()

    def test_each_target_asks_for_exactly_the_missing_packages_it_needs(self):
        packages = [("build", INSTALLED), ("build", MISSING_BUILD), ("test", MISSING_TEST),
                    ("test", INSTALLED)]
        both = MISSING_BUILD + " " + MISSING_TEST
        cases = [
            # target, uid, sudo there, apt-get status, status, calls, said first
            ("deps", 0, False, 0, 0,
             ["apt-get update -q",
              "apt-get install -y -q " + both],
             "Installing the missing Debian packages with apt-get: " + both),
            ("run", 0, False, 100, 2,
             ["apt-get update -q", "apt-get install -y -q " + MISSING_BUILD],
             "Installing the missing Debian packages with apt-get: " + MISSING_BUILD),
            ("test", 1000, True, 100, 2,
             ["sudo apt-get update -q", "apt-get update -q",
              "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q " + both,
              "apt-get install -y -q " + both],
             "with sudo apt-get (sudo may ask for your password): " + both),
            ("run", 1000, False, 0, 2, [],
             "Missing Debian packages: %s. Install them as root with: apt-get install %s"
             % (MISSING_BUILD, MISSING_BUILD)),
        ]
        for target, uid, sudo, apt_status, status, calls, said in cases:
            with self.subTest(target=target, uid=uid, sudo=sudo, apt_status=apt_status):
                self.setUp()
                self.arrange(uid, sudo, apt_status, packages)
                result, recorded = self.make(target)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, output)
                self.assertEqual(recorded, calls, output)
                self.assertIn(said, output)
                if status != 0:
                    # The one line naming the packages and the command, then make's own.
                    self.assertIn("Install them as root with: apt-get install", output)

    def test_nothing_missing_runs_no_apt_get_and_says_nothing(self):
        self.arrange(0, True, 0, [("build", INSTALLED), ("test", INSTALLED)])
        result, recorded = self.make("deps")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(recorded, [])
        self.assertEqual(result.stdout + result.stderr, "")

    def test_the_project_list_names_each_package_once_in_a_known_group(self):
        seen = {}
        with open(os.path.join(ARGS.source_dir, "deps", "packages.txt")) as listing:
            for number, line in enumerate(listing, 1):
                fields = line.split()
                if not fields or fields[0].startswith("#"):
                    continue
                self.assertEqual(len(fields), 2, "line %d: %r" % (number, line))
                # make package needs its own group, not the tests'.
                self.assertIn(fields[0], ("build", "test", "package"), "line %d" % number)
                self.assertNotIn(fields[1], seen, "line %d repeats a package" % number)
                seen[fields[1]] = fields[0]
        for needed in ("cmake", "g++", "libncurses-dev", "libcli11-dev", "libcsv-dev"):
            self.assertEqual(seen.get(needed), "build", needed)
        for needed in ("libgtest-dev", "libbenchmark-dev"):
            self.assertEqual(seen.get(needed), "test", needed)
        self.assertEqual(seen.get("dpkg-dev"), "package")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + REST)
