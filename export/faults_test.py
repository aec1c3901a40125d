#!/usr/bin/env python3
"""Plants the failures a long export meets, from outside, in the real
ifsmorph-export: memory that runs out at each point after a file has been
started, threads the system will not start. Each must end in one Error: line
and status 1 with nothing half-written left, or in a whole result.

The faults come from a preloaded library (testsupport/faults.cpp); the
exporter has no switch for them.

usage: faults_test.py PATH/TO/ifsmorph-export PATH/TO/libifsmorph_faults.so [TEST ...]
"""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsupport"))
from waits import scaled  # noqa: E402
from density_test import bytes_needed  # noqa: E402

EXPORT = None  # the built program, from the command line
FAULTS = None  # the preloaded library
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "list.txt")
FRAME = re.compile(r"frame-\d+\.png")
PNG_END = b"IEND\xaeB`\x82"


def digests(folder, names):
    found = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = hashlib.sha256(f.read()).digest()
    return found


def whole_png(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(PNG_END)


class Faults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-faults-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.out = os.path.join(self.dir, "out")
        self.log = os.path.join(self.dir, "log")

    def run_export(self, args, fault=None, env=None, wrapper=(), writable=False, whole_args=False, keep=False):
        """The exporter with the fault planted, started through `wrapper`; what
        it did and what the library saw. `writable`: for any user;
        `whole_args`: the arguments include the input; `keep`: the output
        folder is as the test left it."""
        if not keep:
            shutil.rmtree(self.out, True)
            os.mkdir(self.out)
        with open(self.log, "w"):
            pass
        if writable:
            os.chmod(self.out, 0o777)
            os.chmod(self.log, 0o666)
        planted = [f"LD_PRELOAD={FAULTS}", f"IFSMORPH_FAULT_LOG={self.log}"]
        if fault:
            planted.append(f"IFSMORPH_FAULT={fault}")
        done = subprocess.run([*wrapper, "env", *planted, EXPORT, *([] if whole_args else [SAMPLES]), *args],
                              capture_output=True, text=True, timeout=scaled(120), env=env, stdin=subprocess.DEVNULL)
        with open(self.log) as f:
            return done, f.read().split()

    def assert_clean_failure(self, done, whole_frames_may_stay):
        """Status 1, one Error: line on standard error and nothing else, and no
        temporary, no part of a file."""
        lines = done.stderr.splitlines()
        self.assertEqual((done.returncode, done.stdout), (1, ""), lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Error: "), lines)
        left = sorted(os.listdir(self.out))
        if not whole_frames_may_stay:
            self.assertEqual(left, [], lines)
        for name in left:  # frames finished before the failure are whole
            self.assertTrue(FRAME.fullmatch(name) and whole_png(os.path.join(self.out, name)), left)

    def assert_whole(self, done, names):
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(sorted(os.listdir(self.out)), names)

    def test_memory_that_runs_out_at_each_allocation_is_one_error_line(self):
        # Every allocation in turn in the window between two events fails
        # once, until the window holds no more allocations.
        frames = [f"frame-{n:06d}.png" for n in range(6)]
        cases = [  # what, arguments, the window, what a whole run leaves, whether frames may stay,
            # the file the error line names, when it is the file's error
            ("after the PNG temporary exists", ["--size", "64x64", "-o", "out/one.png"], "part:commit",
             ["one.png"], False, "out/one.png: "),
            ("after ffmpeg has started: buffers, threads, the workers' copies",
             ["--frames", "0-2", "--size", "32x32", "--jobs", "2", "-o", "out/clip.mkv"], "fork:commit",
             ["clip.mkv"], False, ""),
            ("in the workers' copies before the first frame",
             ["--frames", "0-5", "--size", "32x32", "--jobs", "3", "-o", "out"], "thread:part",
             frames, True, ""),
        ]
        for what, args, window, whole, frames_may_stay, named in cases:
            with self.subTest(what):
                failures = 0
                # How many allocations a window holds depends on how far the
                # other threads got in it: more than 200 in some runs.
                for k in range(1, 1000):
                    done, seen = self.run_export([self.dir + "/" + a if a.startswith("out") else a
                                                  for a in args], f"alloc:{window}:{k}")
                    if "fired" not in seen:
                        break  # past the window's last allocation
                    if done.returncode == 0:  # a failure that was worked around
                        self.assert_whole(done, whole)
                    else:
                        self.assert_clean_failure(done, frames_may_stay)
                        if named:
                            self.assertIn("Error: " + self.dir + "/" + named, done.stderr)
                        failures += 1
                else:
                    self.fail("the window never ended")
                self.assertGreater(failures, 0)

    def test_threads_that_cannot_start_mean_fewer_workers_or_the_calling_thread_alone(self):
        # Every thread start after the first N is refused: the sampling,
        # tone map, estimator, PNG stripes, encoder, OpenEXR's pool and the
        # frames' workers go on with the threads they have, down to none.
        drawing = ["--quality", "4", "--estimator", "2", "--jobs", "6"]
        density = [*drawing, "--size", "48x40"]
        window = ["--size", "40x40", "--jobs", "200"]
        parts = [os.path.join(self.dir, f"p{i}.npz") for i in (1, 2)]
        for i, part in enumerate(parts, 1):
            made = subprocess.run([EXPORT, SAMPLES, *density, "--part", f"{i}/2", "-o", part],
                                  capture_output=True, text=True, timeout=scaled(120))
            self.assertEqual(made.returncode, 0, made.stderr)
        strips = [*drawing, "--size", "160x120", "--supersample", "2"]
        limit = self.memory_for_strips(strips)
        cases = [  # what, the arguments after the input (None: no input), what is written
            ("window frames", [*window, "--frames", "0-3", "-o", self.out], [f"frame-{n:06d}.png" for n in range(4)]),
            ("window video", [*window, "--frames", "0-3", "-o", os.path.join(self.out, "v.mkv")], ["v.mkv"]),
            ("density still", [*density, "-o", os.path.join(self.out, "one.png")], ["one.png"]),
            ("density EXR", [*density, "-o", os.path.join(self.out, "one.exr")], ["one.exr"]),
            ("density range", [*density, "--frames", "0-2", "-o", self.out], [f"frame-{n:06d}.png" for n in range(3)]),
            ("density part", [*density, "--part", "1/2", "-o", os.path.join(self.out, "p.npz")], ["p.npz"]),
            ("merge", ["--merge", *parts, "--jobs", "6", "-o", os.path.join(self.out, "m.png")], ["m.png"]),
            ("strips", [*strips, "--memory", limit, "-o", os.path.join(self.out, "s.png")], ["s.png"]),
        ]
        for what, args, names in cases:
            given = args if args[0] == "--merge" else [SAMPLES, *args]
            plain, seen = self.run_export(given, whole_args=True)
            self.assert_whole(plain, names)
            if what == "window frames":  # no more workers than frames, however many jobs
                self.assertEqual(seen.count("thread"), 4)
            if what == "strips":
                self.assertIn(" strips of ", plain.stderr)
            expected = digests(self.out, names)
            for allowed in (0, 1, 2):
                with self.subTest(what, threads=allowed):
                    done, seen = self.run_export(given, f"threads:{allowed}", whole_args=True)
                    self.assertIn("refused", seen)
                    if what.startswith("window"):  # one fan, which asks no more once refused
                        self.assertEqual(seen.count("refused"), 1)
                    self.assert_whole(done, names)
                    if not names[0].endswith(".mkv"):  # the same file on fewer threads
                        self.assertEqual(digests(self.out, names), expected)

    def memory_for_strips(self, args):
        """A --memory a little above what a strip of one row takes: well below
        one pass, in copies or in the shared bands, whatever the process holds."""
        done, _ = self.run_export([SAMPLES, *args, "--memory", "1K", "-o", os.path.join(self.out, "x.png")],
                                  whole_args=True)
        return "%dK" % (1.1 * bytes_needed(self, done.stderr, "for a strip of one row") // 1024)

    def test_a_signal_while_a_file_is_written_keeps_the_old_one_and_after_its_rename_the_new(self):
        # SIGTERM as the temporary is made: the picture is drawn and written
        # whole, then dropped, and the file of that name stays as it was. Just
        # after the rename: the run is whole, its status 0.
        density = ["--quality", "2", "--size", "32x24", "-o"]
        for name in ("still.png", "still.exr", "cells.npz"):
            target = os.path.join(self.out, name)
            for event, status in (("part", -signal.SIGTERM), ("commit", 0)):
                with self.subTest(name, signal_at=event):
                    os.mkdir(self.out)
                    with open(target, "wb") as f:
                        f.write(b"the user's old file")
                    done, _ = self.run_export([SAMPLES, *density, target], f"signal:{event}", whole_args=True,
                                              keep=True)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertEqual(os.listdir(self.out), [name])
                    with open(target, "rb") as f:
                        kept = f.read()
                    self.assertEqual(kept == b"the user's old file", event == "part")
                    if event == "commit":
                        self.assertTrue(kept.startswith((b"\x89PNG", b"v/1\x01", b"PK\x03\x04")), kept[:8])
                    shutil.rmtree(self.out)

    def test_many_jobs_under_a_process_limit_draw_everything_on_the_threads_there_are(self):
        # 16 tasks at most, threads included, in a user namespace of its own,
        # where the limit counts only this run. Root is not held to the limit:
        # it runs as nobody, in files nobody may write.
        wrapper = ["unshare", "--user", "prlimit", "--nproc=16:16"]
        if os.geteuid() == 0:
            wrapper = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *wrapper]
            os.chmod(self.dir, 0o755)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir, 0o755)
        # ffmpeg's own threads would count too. The stand-in execs cat rather
        # than forking it: the exporter's workers may have taken every task
        # left by then.
        with open(os.path.join(bin_dir, "ffmpeg"), "w") as f:
            f.write('#!/bin/sh\nfor a; do out=$a; done\nexec cat > "${out#file:}"\n')
        os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
        cases = [
            (["-o", self.out], [f"frame-{n:06d}.png" for n in range(300)]),
            (["-o", os.path.join(self.out, "v.mkv")], ["v.mkv"]),
        ]
        for out, names in cases:
            with self.subTest(out=names[0]):
                # Frames large enough that the workers started first are still
                # at work when the limit is met: 64 x 64 ones could all be done
                # by fewer than 16 threads alive at once on a quiet machine.
                done, seen = self.run_export(["--frames", "0-299", "--size", "192x192", "--jobs", "200", *out],
                                             env=env, wrapper=wrapper, writable=True)
                self.assertEqual(seen.count("refused"), 1, seen)  # the limit was met
                self.assert_whole(done, names)
        size = os.path.getsize(os.path.join(self.out, "v.mkv"))
        self.assertEqual(size, 300 * 192 * 192 * 3)  # every frame reached ffmpeg


if __name__ == "__main__":
    EXPORT = os.path.abspath(sys.argv[1])
    FAULTS = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
