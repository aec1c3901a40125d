#!/usr/bin/env python3
"""Runs the exporter's --check as a user would: it reads a parameter file or
a list as the viewer does, prints PATH:LINE: warnings and a summary line on
standard output and Error: lines on standard error, and exits 0 for warnings
only, 1 for a file the viewer would refuse.

usage: check_test.py PATH/TO/EXPORTER
"""

import os
import re
import sys
import unittest

import export_test
from export_test import ExporterTest, lit

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
MAPS = "1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n"  # the segment (0, 0) to (1, 0.5)


class Check(ExporterTest):

    def test_the_bundled_morph_is_clean(self):
        done = self.run_export("--check", os.path.join(SAMPLES, "list.txt"))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "1 file: 0 errors, 0 warnings\n", ""))

    def test_a_list_with_typos_is_refused_with_every_fault_at_its_line(self):
        self.write("good.ifs", MAPS + "0 -1 -2 1 2\n")
        typo = self.write("typo.ifs", "1 0.5 0 0 0.6o6218 0 0 0.5\n" + MAPS + "0 -1 -2 1 2\n")
        listed = self.write("list.txt", "good.ifs\ntypo.ifs\ngood.ifs \n")
        done = self.run_export("--check", listed)
        self.assertEqual(done.returncode, 1)
        # Findings on standard output, the files refused on standard error.
        self.assertEqual(done.stdout.splitlines(), [
            f"{typo}:1: warning: map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero); the rest are 0",
            "1 file: 2 errors, 1 warning",
        ])
        self.assertEqual(done.stderr.splitlines(), [
            f"Error: {typo}:1: map 1 has 4 of its 7 numbers: '0.6o6218' has the letter o in it: type 0 (zero)",
            f"Error: {listed}:3: '{self.dir}/good.ifs ': cannot open: No such file or directory",
        ])
        # The exporter itself stops at the first of them with the same line.
        rendered = self.run_export(listed, "-o", os.path.join(self.dir, "out.png"))
        self.assertEqual((rendered.returncode, rendered.stdout), (1, ""))
        self.assertEqual(rendered.stderr.splitlines(), [done.stderr.splitlines()[0]])

    def test_several_files_are_each_checked(self):
        good = self.write("good.ifs", MAPS + "0 -1 -2 1 2\n")
        off = self.write("off.ifs", MAPS + "0 2 2 3 3\n")
        short = self.write("short.ifs", "1 0 0 0 0 .5 .5 .5\n")
        done = self.run_export("--check", off, short, good)
        self.assertEqual(done.returncode, 1)
        self.assertEqual([line.split(":")[0] for line in done.stdout.splitlines()[:-1]], [off])
        self.assertEqual(done.stdout.splitlines()[-1], "3 files: 1 error, 1 warning")
        self.assertEqual(done.stderr.splitlines(), [f"Error: {short}:1: no bounds entry: the file ends after 1 map"])
        clean = self.run_export("--check", good, good)
        self.assertEqual((clean.returncode, clean.stdout, clean.stderr), (0, "2 files: 0 errors, 0 warnings\n", ""))

    def test_the_bounds_it_suggests_frame_the_picture(self):
        pictures = [
            ("a segment", MAPS),
            # a thousandth wide near x = 12345.68: six digits would give bounds of no width
            ("near 12345.68", "1 0.5 0 0 0.5 6172.84 0.25 0.5\n2 0.5 0 0 0.5 6172.8405 0.25025 0.5\n"),
        ]
        for name, maps in pictures:
            with self.subTest(name):
                key = self.write("key.ifs", maps + "0 2 2 3 3\n")
                done = self.run_export("--check", key)
                self.assertEqual(done.returncode, 0, done.stdout)
                lines = done.stdout.splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertTrue(lines[0].startswith(f"{key}:3: warning: the rectangle misses 100% of the points"))
                self.assertEqual(lines[1], "1 file: 0 errors, 1 warning")
                suggested = re.search(r"bounds that frame it: (0 \S+ \S+ \S+ \S+)$", lines[0]).group(1)
                self.write("key.ifs", maps + suggested + "\n")
                again = self.run_export("--check", key)
                self.assertEqual((again.returncode, again.stdout), (0, "1 file: 0 errors, 0 warnings\n"))

    def test_a_map_that_stretches_is_drawn_when_the_pair_shrinks_on_average(self):
        # One map stretches by 1.2, the other shrinks to 0.3, half the time each.
        key = self.write("key.ifs", "1 1.2 0 0 1.2 0 0 0.5\n2 0.3 0 0 0.3 1 1 0.5\n0 -1 -1 40 40\n")
        done = self.run_export("--check", key)
        self.assertEqual(done.returncode, 0)
        self.assertNotIn("runs off", done.stdout)
        out = os.path.join(self.dir, "out.png")
        self.assertEqual(self.run_export(key, "--size", "100x100", "-o", out).returncode, 0)
        self.assertGreater(len(lit(out)), 10)
        # Both stretching, the points do run off.
        self.write("key.ifs", "1 1.5 0 0 1.5 0 0 0.5\n2 1.25 0 0 1.25 1 1 0.5\n0 -1 -1 40 40\n")
        self.assertIn(f"{key}:3: warning: the chaos game runs off to infinity",
                      self.run_export("--check", key).stdout)

    def test_a_list_that_cannot_be_opened_or_read_is_named_by_its_path(self):
        os.mkdir(os.path.join(self.dir, "folder.txt"))
        os.symlink("/proc/self/mem", os.path.join(self.dir, "unreadable.txt"))  # a read fails
        cases = [
            ("nothere.txt", f"Error: {self.dir}/nothere.txt: cannot open: No such file or directory"),
            ("folder.txt", f"Error: {self.dir}/folder.txt: is a directory"),
            ("unreadable.txt", f"Error: {self.dir}/unreadable.txt:1: cannot read: Input/output error"),
        ]
        out = os.path.join(self.dir, "out.png")
        for name, line in cases:
            with self.subTest(name):
                listed = os.path.join(self.dir, name)
                done = self.run_export("--check", listed)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "1 file: 1 error, 0 warnings\n", line + "\n"))
                rendered = self.run_export(listed, "-o", out)
                self.assertEqual((rendered.returncode, rendered.stdout, rendered.stderr), (1, "", line + "\n"))
                self.assertFalse(os.path.exists(out))

    def test_check_wants_a_file(self):
        done = self.run_export("--check")
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr.splitlines(), ["Error: --check: 1 required FILE... missing"])
        self.assertIn("--check FILE", self.run_export("--help").stdout)


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
