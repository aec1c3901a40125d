#!/usr/bin/env python3
"""make install into a staging folder, and the Debian package as a user gets
it: built once by CPack, unpacked into a folder of its own (dpkg-deb -x), both
programs run from there on the samples it installs, and lintian on it.

usage: deb_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "export"))
import export_test  # noqa: E402
import window_test  # noqa: E402
from window_test import Program, Xvfb, wait_for_picture  # noqa: E402
from waits import scaled  # noqa: E402

BUILD = None  # from the command line
SAMPLES = os.path.join(HERE, "..", "samples")


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=scaled(300), stdin=subprocess.DEVNULL,
                          **kwargs)


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="ifsmorph-deb-")
        done = run(["cpack", "-G", "DEB", "-B", cls.work, "--config",
                    os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD)
        assert done.returncode == 0, done.stdout + done.stderr
        debs = [name for name in os.listdir(cls.work) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.work, debs[0])
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=scaled(60))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_it_is_named_described_and_depends_on_what_the_programs_link(self):
        self.assertRegex(os.path.basename(self.deb), r"^ifsmorph_\d+\.\d+\.\d+-\d+_[a-z0-9]+\.deb$")
        self.assertEqual(self.field("Section"), "graphics")
        self.assertEqual(self.field("Recommends"), "ffmpeg")
        self.assertTrue(self.field("Maintainer"))
        self.assertIn("\n", self.field("Description"))  # a synopsis and a long description
        depends = self.field("Depends")
        for library in ["libc6", "libglut", "libglew", "zlib1g"]:
            self.assertIn(library, depends)
        self.assertNotIn("ffmpeg", depends)

    def test_it_holds_the_programs_samples_and_pages(self):
        usr = os.path.join(self.root, "usr")
        for program in ["ifsmorph", "ifsmorph-export"]:
            self.assertTrue(os.access(os.path.join(usr, "bin", program), os.X_OK), program)
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "man", "man1", program + ".1.gz")))
        installed = os.path.join(usr, "share", "ifsmorph", "samples")
        self.assertEqual(sorted(os.listdir(installed)), sorted(os.listdir(SAMPLES)))
        for name in os.listdir(SAMPLES):
            with open(os.path.join(SAMPLES, name), "rb") as ours, open(os.path.join(installed, name), "rb") as theirs:
                self.assertEqual(ours.read(), theirs.read(), name)
        for name in ["copyright", "changelog.Debian.gz"]:
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "doc", "ifsmorph", name)), name)

    def test_the_installed_exporter_draws_from_the_installed_samples(self):
        folder = tempfile.mkdtemp(prefix="ifsmorph-deb-run-")
        self.addCleanup(shutil.rmtree, folder, True)
        samples = os.path.join(self.root, "usr", "share", "ifsmorph", "samples")
        # Each run from its samples' folder, so that both are given the input alike.
        done = run([os.path.join(self.root, "usr", "bin", "ifsmorph-export"), "list.txt", "--frame", "7",
                    "-o", os.path.join(folder, "x.png")], cwd=samples)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        built = run([os.path.join(BUILD, "export", "ifsmorph-export"), "list.txt", "--frame", "7",
                     "-o", os.path.join(folder, "built.png")], cwd=SAMPLES)
        self.assertEqual(built.returncode, 0, built.stdout)
        # The same file, texts and all: they name the release, not the program's place.
        self.assertEqual(export_test.read_bytes(os.path.join(folder, "x.png")),
                         export_test.read_bytes(os.path.join(folder, "built.png")))

    def test_the_installed_viewer_shows_the_installed_samples(self):
        folder = tempfile.mkdtemp(prefix="ifsmorph-deb-run-")
        with Xvfb() as xvfb:
            viewer = Program(folder, [os.path.join(self.root, "usr", "bin", "ifsmorph")], xvfb.env())
            try:
                viewer.wait_for_size(500, 500, timeout=120)
                shown = os.path.join(self.root, "usr", "share", "ifsmorph", "samples", "list.txt")
                self.assertEqual(viewer.lines[0], f"Showing {shown}")
                self.assertEqual(viewer.lines[1:len(window_test.NORMAL_START) + 1], window_test.NORMAL_START)
                self.assertTrue(wait_for_picture(xvfb, 500, 500, bool))
            finally:
                viewer.close()

    def test_lintian_finds_no_error(self):
        done = run(["lintian", "--fail-on", "error", self.deb])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse([line for line in done.stdout.splitlines() if line.startswith("E: ")], done.stdout)


class Install(unittest.TestCase):
    def test_make_install_honours_prefix_and_destdir(self):
        stage = tempfile.mkdtemp(prefix="ifsmorph-install-")
        self.addCleanup(shutil.rmtree, stage, True)
        # -o build: the build is there already.
        done = run(["make", "--no-print-directory", "-C", os.path.join(HERE, ".."), "-o", "build", "install",
                    f"BUILD={BUILD}", "PREFIX=/opt/ifs", f"DESTDIR={stage}"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        prefix = os.path.join(stage, "opt", "ifs")
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))), ["ifsmorph", "ifsmorph-export"])
        elsewhere = os.path.join(stage, "elsewhere")
        os.makedirs(elsewhere)
        done = run([os.path.join(prefix, "bin", "ifsmorph-export"),
                    os.path.join(prefix, "share", "ifsmorph", "samples", "list.txt"), "--frame", "7", "-o", "x.png"],
                   cwd=elsewhere)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.path.getsize(os.path.join(elsewhere, "x.png")) > 0)
        with open(os.path.join(BUILD, "install_manifest.txt")) as manifest:
            self.assertIn("/opt/ifs/bin/ifsmorph-export", manifest.read().split())  # without DESTDIR


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
