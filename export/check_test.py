#!/usr/bin/env python3
"""Runs the exporter's --check as a user would: it reads a parameter file or
a list as the viewer does, prints PATH:LINE: lines, and exits 0 for warnings
only, 1 for a file the viewer would refuse.

usage: check_test.py PATH/TO/EXPORTER
"""

import os
import re
import sys
import unittest

import export_test
from export_test import ExporterTest

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
MAPS = "1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.25 0.5\n"  # the segment (0, 0) to (1, 0.5)


class Check(ExporterTest):

    def test_the_bundled_morph_is_clean(self):
        done = self.run_export("--check", os.path.join(SAMPLES, "list.txt"))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))

    def test_a_list_with_typos_is_refused_with_every_fault_at_its_line(self):
        self.write("good.ifs", MAPS + "0 -1 -2 1 2\n")
        typo = self.write("typo.ifs", "1 0.5 0 0 0.6o6218 0 0 0.5\n" + MAPS + "0 -1 -2 1 2\n")
        listed = self.write("list.txt", "good.ifs\ntypo.ifs\ngood.ifs \n")
        done = self.run_export("--check", listed)
        self.assertEqual(done.returncode, 1)
        # Findings on standard output, the files refused on standard error.
        self.assertEqual(done.stdout.splitlines(), [
            f"{typo}:1: warning: map 1 has 4 of its 7 numbers: 'o6218' is not a number; the rest are 0",
        ])
        self.assertEqual(done.stderr.splitlines(), [
            f"Error: {typo}:1: fewer than 2 maps: the bounds entry began at line 1 with the word "
            "'o6218', which cut map 1 short after 4 numbers",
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
        self.assertEqual([line.split(":")[0] for line in done.stdout.splitlines()], [off])
        self.assertEqual(done.stderr.splitlines(), [f"Error: {short}:1: no bounds entry: the file ends after 1 map"])
        clean = self.run_export("--check", good, good)
        self.assertEqual((clean.returncode, clean.stdout, clean.stderr), (0, "", ""))

    def test_the_bounds_it_suggests_frame_the_picture(self):
        key = self.write("key.ifs", MAPS + "0 2 2 3 3\n")
        done = self.run_export("--check", key)
        self.assertEqual(done.returncode, 0, done.stdout)
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(f"{key}:3: warning: the rectangle misses 100% of the points"))
        suggested = re.search(r"bounds that frame it: (0 \S+ \S+ \S+ \S+)$", lines[0]).group(1)
        self.write("key.ifs", MAPS + suggested + "\n")
        again = self.run_export("--check", key)
        self.assertEqual((again.returncode, again.stdout), (0, ""))

    def test_check_wants_a_file(self):
        done = self.run_export("--check")
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(done.stderr.splitlines(), ["Error: --check: 1 required FILE... missing"])
        self.assertIn("--check FILE", self.run_export("--help").stdout)


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
