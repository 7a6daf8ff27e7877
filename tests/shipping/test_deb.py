"""The Debian package: cpack builds it from this build tree; its Depends line names runtime
libraries only; unpacked into a scratch root it holds both programs, their man pages, the
bash completion and the README, and both programs run from there."""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

parser = argparse.ArgumentParser()
parser.add_argument("--build-dir", required=True)
parser.add_argument("--version", required=True)
ARGS, REST = parser.parse_known_args()

FILES = ["usr/bin/korvandelis", "usr/bin/katalog", "usr/share/man/man1/korvandelis.1",
         "usr/share/man/man1/katalog.1", "usr/share/bash-completion/completions/katalog",
         "usr/share/doc/korvandelis/README.md"]


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, check=False,
                          **kwargs)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korv-deb-")
        made = run(["cpack", "-G", "DEB", "-B", cls.dir,
                    "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake")])
        if made.returncode != 0:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = glob.glob(os.path.join(cls.dir, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def field(self, name):
        result = run(["dpkg-deb", "--field", self.deb, name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_it_depends_on_the_runtime_libraries_only(self):
        self.assertEqual(self.field("Package"), "korvandelis")
        self.assertEqual(self.field("Version"), ARGS.version)
        depends = [part.strip().split(" ")[0] for part in self.field("Depends").split(",")]
        for library in ("libc6", "libstdc++6", "libncursesw6", "libtinfo6", "libcsv3", "libisofs6"):
            self.assertIn(library, depends)
        for package in depends:
            self.assertFalse(package.endswith("-dev"), package)
            self.assertFalse(package.startswith(("libgtest", "libgmock", "libbenchmark",
                                                 "cmake", "libcli11")), package)

    def test_unpacked_into_a_scratch_root_both_programs_run(self):
        root = os.path.join(self.dir, "root")
        unpacked = run(["dpkg", "-x", self.deb, root])
        self.assertEqual(unpacked.returncode, 0, unpacked.stderr)
        for path in FILES:
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        for program in ("korvandelis", "katalog"):
            with self.subTest(program=program):
                shown = run([os.path.join(root, "usr/bin", program), "--version"])
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertEqual(shown.stdout, "%s %s\n" % (program, ARGS.version))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + REST)
