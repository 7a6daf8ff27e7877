#!/usr/bin/python3
"""katalog on what a shop's folder may hold besides regular files, and on outputs that fail.

An output that is a device, a FIFO, a socket, a link or a folder is refused before any work
and left as it is; a standard output that cannot be written is a failure; a FIFO in place of
any file katalog reads is refused at once (each run has a timeout of its own, so a hang is a
failure, not a stuck test); a killed image's work file is removed by the next run only when
its owner is gone; a file name beginning with "-" is taken after "--".

    refusals.py --katalog build/katalog
"""

import argparse
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import tag_file  # noqa: E402

HANG = 10  # seconds: far more than any refusal takes, even under a sanitizer
TAG_SIZE = 12133
FULL = "katalog: error: cannot write the standard output: no space left on the device"


def describe(path):
    """What stands at a path, for telling that nothing there changed."""
    st = os.lstat(path)
    return stat.S_IFMT(st.st_mode), st.st_ino, st.st_size, st.st_mtime_ns


def gone_process():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="korv-refusals-")
        cls.shop = os.path.join(cls.base, "shop")
        ran = cls.katalog("demo", cls.shop)
        assert ran.returncode == 0, ran.stderr
        # The order: the first game, with a folder master holding its directory.
        first = json.loads(cls.katalog("export", "--category", "1", "--dir", cls.shop,
                                       "--format", "json").stdout.decode().splitlines()[0])
        with open(os.path.join(cls.shop, "narudzba.ta4"), "wb") as out:
            out.write(tag_file([(1, first["update"])], ("Ana Kovac", "Ilica 2", "0911234567", "narudzba")))
        cls.master = os.path.join(cls.shop, "masters", first["cd"])
        title = os.path.join(cls.master, first["directory"].strip("\\"))
        os.makedirs(title)
        with open(os.path.join(title, "GAME.EXE"), "wb") as out:
            out.write(b"MZ" + bytes(3000))
        exported = cls.katalog("export", "--category", "1", "--dir", cls.shop)
        cls.csv = os.path.join(cls.base, "games.csv")
        with open(cls.csv, "wb") as out:
            out.write(exported.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    @staticmethod
    def katalog(*arguments, stdout=subprocess.PIPE, cwd=None):
        return subprocess.run([ARGS.katalog] + list(arguments), stdout=stdout,
                              stderr=subprocess.PIPE, cwd=cwd, timeout=HANG, check=False)

    def folder(self):
        return tempfile.mkdtemp(dir=self.base)

    def kinds(self, folder, name):
        """Each kind of file that is not a regular one, made at folder/name in turn: the
        kind's words and a function that makes it (and keeps what must stay open)."""
        path = os.path.join(folder, name)
        target = os.path.join(folder, "target.bin")
        with open(target, "wb") as out:
            out.write(b"keep")

        def device():
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))

        def bound_socket():
            server = socket.socket(socket.AF_UNIX)
            server.bind(path)
            self.addCleanup(server.close)

        made = [("a FIFO", lambda: os.mkfifo(path)),
                ("a socket", bound_socket),
                ("a symbolic link", lambda: os.symlink(target, path)),
                ("a directory", lambda: os.mkdir(path))]
        if os.geteuid() == 0:
            made.append(("a character device", device))
        for words, make in made:
            if os.path.lexists(path):
                if os.path.isdir(path) and not os.path.islink(path):
                    os.rmdir(path)
                else:
                    os.unlink(path)
            make()
            yield words, path

    def test_an_output_that_is_no_regular_file_is_refused_and_left_alone(self):
        for command in ("image", "import", "demo"):
            folder = self.folder()
            shutil.copytree(self.shop, os.path.join(folder, "shop"))
            shop = os.path.join(folder, "shop")
            name = {"image": "out.iso", "import": "data1a.cd", "demo": "data1a.cd"}[command]
            place = folder if command == "image" else shop
            if command != "image":
                os.unlink(os.path.join(shop, name))
            for words, path in self.kinds(place, name):
                with self.subTest(command=command, kind=words):
                    before = describe(path)
                    if command == "image":
                        ran = self.katalog("image", "narudzba.ta4", "--masters", "masters",
                                           "-o", path, cwd=shop)
                    elif command == "import":
                        ran = self.katalog("import", self.csv, "--category", "1", "--dir", shop)
                    else:
                        ran = self.katalog("demo", shop, "--force")
                    self.assertEqual(ran.returncode, 1, ran.stderr.decode())
                    first = ran.stderr.decode().splitlines()[0]
                    self.assertIn(path if command != "import" else name, first)
                    if words == "a directory" and command == "image":
                        self.assertIn("names a folder", first)
                    else:
                        self.assertIn("is %s, not a regular file" % words, first)
                    self.assertEqual(describe(path), before)
                    self.assertEqual(ran.stdout, b"")
                    self.assertEqual([n for n in os.listdir(place) if ".work" in n
                                      or n.endswith(".part")], [])

    def test_a_standard_output_that_cannot_be_written_is_a_failure(self):
        commands = {
            "export": ["export", "--category", "1", "--dir", self.shop],
            "export json": ["export", "--category", "1", "--dir", self.shop, "--format", "json"],
            "check": ["check", self.shop],
            "order": ["order", "--dir", self.shop, os.path.join(self.shop, "narudzba.ta4")],
            "picklist": ["order", "--dir", self.shop, "--picklist",
                         os.path.join(self.shop, "narudzba.ta4")],
            "image dry run": ["image", "narudzba.ta4", "--masters", "masters", "-o", "x.iso",
                              "--dry-run"],
        }
        for name, arguments in commands.items():
            with self.subTest(command=name), open("/dev/full", "wb") as full:
                ran = self.katalog(*arguments, stdout=full, cwd=self.shop)
                self.assertEqual(ran.returncode, 1, ran.stderr.decode())
                self.assertEqual(ran.stderr.decode().splitlines()[-1], FULL)

    def test_a_full_disk_under_the_standard_output_is_a_failure(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs takes root")
        mount = os.path.join(self.base, "small")
        os.makedirs(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", mount],
                          capture_output=True, check=False).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", mount], check=False)
        with open(os.path.join(mount, "out.csv"), "wb") as out:
            ran = self.katalog("export", "--category", "1", "--dir", self.shop, stdout=out)
        self.assertEqual(ran.returncode, 1, ran.stderr.decode())
        self.assertEqual(ran.stderr.decode().splitlines()[-1], FULL)
        self.assertLess(os.path.getsize(os.path.join(mount, "out.csv")), len(
            self.katalog("export", "--category", "1", "--dir", self.shop).stdout))

    def test_a_fifo_in_place_of_any_file_read_is_refused_at_once(self):
        cases = {
            "data1a.cd by check": ("data1a.cd", ["check", "."]),
            "data1a.cd by export": ("data1a.cd", ["export", "--category", "1"]),
            "data1a.cd by order": ("data1a.cd", ["order", "narudzba.ta4"]),
            "data1a.cd by image": ("data1a.cd", ["image", "narudzba.ta4", "--masters",
                                                 "masters", "-o", "x.iso"]),
            "the order by order": ("narudzba.ta4", ["order", "narudzba.ta4"]),
            "the order by image": ("narudzba.ta4", ["image", "narudzba.ta4", "--masters",
                                                    "masters", "-o", "x.iso"]),
            "the CSV by import": ("games.csv", ["import", "games.csv", "--category", "1"]),
            "a file to export": ("other.cd", ["export", "other.cd"]),
        }
        for name, (fifo, arguments) in cases.items():
            with self.subTest(case=name):
                folder = self.folder()
                shop = os.path.join(folder, "shop")
                shutil.copytree(self.shop, shop)
                if os.path.exists(os.path.join(shop, fifo)):
                    os.unlink(os.path.join(shop, fifo))
                os.mkfifo(os.path.join(shop, fifo))
                try:
                    ran = self.katalog(*arguments, cwd=shop)
                except subprocess.TimeoutExpired:
                    self.fail("katalog %s waited on the FIFO %s" % (" ".join(arguments), fifo))
                said = (ran.stdout + ran.stderr).decode()
                self.assertEqual(ran.returncode, 1, said)
                self.assertIn("%s: error: cannot open: is a FIFO, not a regular file" % fifo,
                              said)

    def test_a_fifo_master_image_is_refused_at_once(self):
        folder = self.folder()
        shop = os.path.join(folder, "shop")
        shutil.copytree(self.shop, shop)
        number = os.path.basename(self.master)
        shutil.rmtree(os.path.join(shop, "masters", number))
        os.mkfifo(os.path.join(shop, "masters", "CD%s.iso" % number))
        ran = self.katalog("image", "narudzba.ta4", "--masters", "masters", "-o", "x.iso",
                           cwd=shop)
        self.assertEqual(ran.returncode, 1, ran.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(shop, "x.iso")))

    def test_an_image_work_file_goes_only_when_its_owner_is_gone(self):
        folder = self.folder()
        shop = os.path.join(folder, "shop")
        shutil.copytree(self.shop, shop)
        out = os.path.join(folder, "out")
        os.makedirs(out)
        dead = ".katalog-0badcafe-%d.part" % gone_process()
        live = ".katalog-0badcafe-%d.part" % os.getpid()
        young = ".katalog-0badcaff-%d.part" % gone_process()
        other = ".incoming-%d-1.part" % gone_process()
        hour_ago = time.time() - 3600
        for name in (dead, live, young, other):
            with open(os.path.join(out, name), "wb") as work:
                work.write(b"half an image")
            if name != young:
                os.utime(os.path.join(out, name), (hour_ago, hour_ago))
        ran = self.katalog("image", "narudzba.ta4", "--masters", "masters", "-o",
                           os.path.join(out, "n.iso"), cwd=shop)
        self.assertEqual(ran.returncode, 0, ran.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), sorted(["n.iso", live, young, other]))

    def test_a_name_beginning_with_a_dash_is_taken_after_two_dashes(self):
        folder = self.folder()
        shop = os.path.join(folder, "shop")
        shutil.copytree(self.shop, shop)
        shutil.copy(os.path.join(shop, "narudzba.ta4"), os.path.join(shop, "-rf.ta4"))
        ran = self.katalog("order", "--", "-rf.ta4", cwd=shop)
        self.assertIn(b"Order file:  -rf.ta4", ran.stdout)
        shutil.copy(os.path.join(shop, "data1a.cd"), os.path.join(shop, "--help.cd"))
        ran = self.katalog("export", "--", "--help.cd", cwd=shop)
        self.assertEqual(ran.returncode, 0, ran.stderr.decode())
        self.assertTrue(ran.stdout.startswith(b"name,code,disks,size_kb,cd,directory,update"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--katalog", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.katalog = os.path.abspath(ARGS.katalog)
    unittest.main(argv=[sys.argv[0]] + rest)
