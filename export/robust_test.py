#!/usr/bin/env python3
"""What a hostile or careless user does to the real ifsmorph-export: lists of
a million lines, frames larger than memory, names as long as the file system
takes, a full standard output, signals. Each case checks the status, the line
and that nothing is left behind.

usage: robust_test.py PATH/TO/ifsmorph-export [TEST ...]
"""

import json
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from export_test import on_a_small_disk

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsupport"))
from waits import scaled  # noqa: E402

EXPORT = None  # the built program, from the command line
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
LEVY = os.path.join(SAMPLES, "levy.ifs")
# The sanitizers reserve terabytes of address space: no address space limit there.
SANITIZED = os.environ.get("IFSMORPH_SANITIZED") == "1"


def under_address_limit(limit):
    return ["prlimit", f"--as={limit}"]


def archive(test, name, render_text=None, change=lambda render: None):
    """A real archive of a small still, its render.json changed by `change`
    (which edits the dict) or replaced by `render_text`."""
    made = test.path("made.npz")
    done = test.run_export([LEVY, "--quality", "1", "--size", "16x12", "-o", made])
    test.assertEqual(done.returncode, 0, done.stderr)
    with zipfile.ZipFile(made) as z:
        render = json.loads(z.read("render.json"))
        cells = z.read("cells.npy")
    os.remove(made)
    change(render)
    out = test.path(name)
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("render.json", json.dumps(render) if render_text is None else render_text)
        z.writestr("cells.npy", cells)
    return out


def png_chunk(kind, body, length=None):
    return struct.pack(">I", len(body) if length is None else length) + kind + body + \
        struct.pack(">I", zlib.crc32(kind + body))


class Exporter(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-robust-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def run_export(self, args, wrapper=(), **kwargs):
        return subprocess.run([*wrapper, EXPORT, *args], capture_output=True, text=True, timeout=scaled(120),
                              stdin=subprocess.DEVNULL, **kwargs)

    def assert_error(self, done, start, status=1):
        """`status` (1, a failure; 2, a usage error), one Error: line beginning `start`, nothing on standard output."""
        lines = done.stderr.splitlines()
        self.assertEqual((done.returncode, done.stdout), (status, ""), lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Error: " + start), lines)

    def assert_only(self, folder, names):
        self.assertEqual(sorted(os.listdir(folder)), sorted(names))


@unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit an address space limit")
class Memory(Exporter):
    def test_a_long_list_on_many_jobs_takes_the_memory_of_one(self):
        # 300 000 keyframes take some 500 MB, and all the program's threads
        # 200 MB more of address space; a second copy, let alone one for each
        # of 8 workers, would not fit in the limit.
        listed = self.path("list.txt")
        shutil.copy(LEVY, self.path("levy.ifs"))
        with open(listed, "w") as f:
            f.write("levy.ifs\n" * 300000)
        out = self.path("frames")
        done = self.run_export([listed, "--frames", "0-15", "--size", "64x64", "-j", "8", "-q", "-o", out],
                               wrapper=under_address_limit(10**9))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        self.assert_only(out, [f"frame-{n:06d}.png" for n in range(16)])

    def test_jobs_are_as_many_as_the_frames_memory_holds(self):
        # Six 8192 x 8192 frames at once need 3 GiB; the limit holds two.
        out = self.path("frames")
        done = self.run_export([LEVY, "--frames", "0-5", "--size", "8192x8192", "-j", "6", "-o", out],
                               wrapper=under_address_limit(1500 * 10**6))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(done.stdout.startswith("wrote 6 frames to "), done.stdout)
        self.assert_only(out, [f"frame-{n:06d}.png" for n in range(6)])

    def test_check_takes_a_huge_ignored_word_after_the_bounds_as_the_export_does(self):
        key = self.path("long.ifs")
        with open(key, "w") as f:
            f.write("1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0 0.5\n0 0 0 1 1\n" + "w" * 150000000 + "\n")
        limit = under_address_limit(300 * 10**6)
        done = self.run_export(["--check", key], wrapper=limit)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(done.stdout, f"{key}:4: warning: '{'w' * 40}' (150000000 characters) and all after it is "
                         "ignored: the bounds entry at line 3 ends the file\n1 file: 0 errors, 1 warning\n")
        drawn = self.run_export([key, "--size", "16x16", "-q", "-o", self.path("x.png")], wrapper=limit)
        # Drawn, after the same warning on standard error.
        self.assertEqual((drawn.returncode, drawn.stderr), (0, done.stdout.splitlines()[0] + "\n"))

    def test_a_frame_larger_than_memory_is_one_line_before_anything_is_made(self):
        # A video's frame within what ffmpeg takes, (width + 128) x (height + 128) under 2^28.
        for output, size, needs in [("big.png", "16384x16384", 2048), ("frames", "16384x16384", 2048),
                                    ("big.mkv", "8000x8000", 488)]:
            with self.subTest(output):
                args = [LEVY, "--size", size, "-o", self.path(output)]
                if output == "frames":
                    args += ["--frames", "0-3"]
                done = self.run_export(args, wrapper=under_address_limit(500 * 10**6))
                self.assert_error(done, f"a frame of {size.replace('x', ' x ')} needs {needs} MiB, and this process may use ")
                self.assert_only(self.dir, [])

    def test_a_file_that_claims_more_than_it_holds_takes_memory_in_proportion_to_the_file(self):
        # Each claims 2 GB, which the limit does not hold: "out of memory" would
        # be the program believing the claim.
        png = self.path("claims.png")
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
                    struct.pack(">I", 2**31 - 1) + b"iTXtifsmorph parameters\0\0\0")
        exr = self.path("claims.exr")
        with open(exr, "wb") as f:
            f.write(b"v/1\x01\x02\0\0\0ifsmorphParameters\0string\0" + struct.pack("<i", 2**31 - 1) + b"x" * 800)
        huge = archive(self, "huge.npz", change=lambda render: render.update(size="16384x16384"))
        cases = [
            (["--params-of", png], f"{png}: damaged: it ends before its IEND chunk"),
            (["--params-of", exr], f"{exr}: not a readable OpenEXR file: damaged: attribute 'ifsmorphParameters' "
                                   f"claims {2**31 - 1} bytes, more than the file holds"),
            (["--merge", huge, "-o", self.path("x.png")],
             f"{huge}: cells.npy is not the 16384 x 16384 cells its render.json gives"),
        ]
        for args, error in cases:
            with self.subTest(args[0], file=os.path.basename(args[1])):
                done = self.run_export(args, wrapper=under_address_limit(1000 * 10**6))
                self.assert_error(done, error)
        self.assert_only(self.dir, ["claims.png", "claims.exr", "huge.npz"])


class Streams(Exporter):
    def test_a_full_standard_output_is_status_1_and_a_line(self):
        cases = [["--help"], ["--version"], ["--check", LEVY], [LEVY, "--size", "32x32", "-o", "still.png"]]
        for args in cases:
            with self.subTest(args[0]):
                with open("/dev/full", "w") as full:
                    done = subprocess.run([EXPORT, *args], stdout=full, stderr=subprocess.PIPE, text=True,
                                          timeout=scaled(60), cwd=self.dir, stdin=subprocess.DEVNULL)
                self.assertEqual((done.returncode, done.stderr),
                                 (1, "Error: standard output: cannot write: No space left on device\n"))

    def test_an_interrupt_ignored_at_the_start_stays_ignored(self):
        # trap '' INT: Ctrl-C meant for the shell's other jobs does not end the run.
        out = self.path("frames")
        proc = subprocess.Popen([EXPORT, LEVY, "--frames", "0-399", "--size", "1000x1000", "-j", "2", "-o", out],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        while not (os.path.isdir(out) and os.listdir(out)) and proc.poll() is None:
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=scaled(120))
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(len(os.listdir(out)), 400)


class Files(Exporter):
    def test_every_reader_of_a_named_file_refuses_a_fifo_at_once(self):
        fifo = self.path("fifo.gpl")  # a name every reader takes
        os.mkfifo(fifo)
        out = self.path("x.png")
        cases = [
            [fifo, "-o", out],
            ["--list", fifo, "-o", out],
            ["--check", fifo],
            ["--merge", fifo, "-o", out],
            ["--params-of", fifo],
            ["--config", fifo],
            [LEVY, "--quality", "1", "--palette", fifo, "-o", out],
        ]
        for args in cases:
            with self.subTest(args=args[:-2] if "-o" in args else args):
                done = self.run_export(args)  # a reader that waited would not end
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"{fifo}: not a regular file", done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assert_only(self.dir, ["fifo.gpl"])

    def test_a_header_of_many_keys_is_read_in_little_time(self):
        # 80 000 keys and one twice: a pairwise check takes some 5 s of
        # processor time, which the limit does not allow.
        keys = "".join(f'"{i:07d}":0,' for i in range(80000))
        many = archive(self, "many.npz", render_text="{" + keys + '"0000000":1}')
        done = self.run_export(["--merge", many, "-o", self.path("x.png")], wrapper=["prlimit", "--cpu=2"])
        self.assert_error(done, f"{many}: not an archive of ifsmorph-export's cells: render.json: the key "
                          f"\"0000000\" twice at byte {len(keys) + 1}")

    def test_a_nul_from_a_file_is_shown_escaped_in_the_error_line(self):
        gpl = self.path("nul.gpl")
        with open(gpl, "wb") as f:
            f.write(b"GIMP Palette\n1 2 x\0yz\n")
        odd = archive(self, "odd.npz", change=lambda render: render.update(palette="a\0b\x1b[31m"))
        cases = [
            ([LEVY, "--quality", "1", "--palette", gpl, "-o", self.path("x.png")],
             f"{gpl}:2: a colour is three numbers 0 to 255 and a name, not '1 2 x\\x00yz'"),
            (["--merge", odd, "-o", self.path("x.png")],
             f"{odd}: render.json: --palette a\\x00b\\x1B[31m: not a built-in palette ("),
        ]
        for args, error in cases:
            with self.subTest(args[-3]):
                self.assert_error(self.run_export(args), error)

    def test_an_archive_or_exr_name_that_is_a_folder_is_refused(self):
        for name in ["x.npz", "x.exr", "X.NPZ"]:
            with self.subTest(name):
                os.mkdir(self.path(name))
                done = self.run_export([LEVY, "--quality", "1", "--size", "16x12", "-o", self.path(name)])
                self.assert_error(done, f"{self.path(name)}: is a folder")
                self.assert_only(self.path(name), [])
                os.rmdir(self.path(name))

    def test_a_full_disk_is_said_whatever_thread_wrote(self):
        # 64 KB of disk for a still of some 300 KB, written by 1 or 4 threads.
        for jobs in ["1", "4"]:
            with self.subTest(jobs=jobs):
                disk = self.path("disk")
                os.mkdir(disk)
                done = on_a_small_disk(self, disk, [EXPORT, LEVY, "--quality", "20", "--size", "600x600", "-j", jobs,
                                                    "-o", f"{disk}/still.png"])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "left: \n", f"Error: {disk}/still.png: cannot write: No space left on device\n"))
                os.rmdir(disk)


class Names(Exporter):
    def test_a_name_as_long_as_the_file_system_takes_is_written(self):
        cases = [("b" * 251 + ".png", []), ("v" * 240 + ".mkv", ["--frames", "0-2"])]
        for name, args in cases:
            if name.endswith(".mkv") and not shutil.which("ffmpeg"):
                continue
            with self.subTest(name[-4:]):
                out = self.path("out")
                os.mkdir(out)
                done = self.run_export([LEVY, "--size", "32x32", "-q", *args, "-o", os.path.join(out, name)])
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                self.assert_only(out, [name])
                shutil.rmtree(out)

    def test_an_error_line_cuts_a_long_name_and_marks_the_cut(self):
        huge = "k" * 100000  # a command line's argument is at most 128 KiB
        listed = self.path("list.txt")
        with open(listed, "w") as f:
            f.write(f"{huge}.ifs\n")
        cases = [([listed, "-o", self.path("x.png")], f"{listed}:1: '{self.path('kkk')}", 1),
                 ([LEVY, "-o", self.path(huge)], self.path("kkk"), 2)]
        for args, start, status in cases:
            with self.subTest(start):
                done = self.run_export(args)
                self.assert_error(done, start, status)
                self.assertLess(len(done.stderr), 400, done.stderr[:400])
                self.assertIn("k[...]k", done.stderr)
                self.assert_only(self.dir, ["list.txt"])

    def test_skip_existing_takes_only_a_png_of_the_size_for_a_frame(self):
        out = self.path("frames")
        os.mkdir(out)
        blocking = os.path.join(out, "frame-000002.png")
        os.mkdir(blocking)  # a folder of a frame's name is no frame, and stands in its way
        done = self.run_export([LEVY, "--frames", "0-3", "--size", "32x32", "--skip-existing", "-o", out])
        self.assert_error(done, f"{blocking}: cannot write: ")
        self.assertEqual([n for n in os.listdir(out) if n.endswith(".part")], [])
        self.assertTrue(os.path.isdir(blocking))

    def test_check_says_the_rectangle_misses_when_it_is_huge(self):
        with open(LEVY) as f:
            maps = [line for line in f if line[:1] in "12"]
        key = self.path("huge.ifs")
        with open(key, "w") as f:
            f.write("".join(maps) + "0 -1e300 -1e300 1e-300 1e-300\n")
        done = self.run_export(["--check", key])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"{key}:3: warning: the rectangle misses ", done.stdout)
        self.assertNotIn("runs off", done.stdout)


class CheckList(Exporter):
    def test_check_of_a_long_list_plays_each_distinct_chaos_game_once(self):
        # 100 000 lines, two files taking turns: a chaos game for each line
        # takes minutes, far past the limit of processor time.
        shutil.copy(LEVY, self.path("levy.ifs"))
        with open(LEVY) as f:
            maps = "".join(line for line in f if line[:1] in "12")
        with open(self.path("far.ifs"), "w") as f:
            f.write(maps + "0 10 10 11 11\n")
        listed = self.path("list.txt")
        with open(listed, "w") as f:
            f.write("levy.ifs\nfar.ifs\n" * 50000)
        done = self.run_export(["--check", listed], wrapper=["prlimit", "--cpu=30"])
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        # A file's own warnings are said once, at its first line in the list.
        self.assertEqual(lines[-1], "1 file: 0 errors, 1 warning")
        far = self.path("far.ifs")
        self.assertEqual({line.split(": warning: ")[0] for line in lines[:-1]}, {f"{far}:3"})
        self.assertTrue(all(": warning: the rectangle misses 100% of the points" in line for line in lines[:-1]))


class Progress(Exporter):
    def test_a_signal_says_what_is_kept_and_the_command_that_finishes(self):
        out = self.path("it's frames")
        args = [EXPORT, os.path.join(SAMPLES, "list.txt"), "--frames", "0-100000", "--size", "1000x1000", "-j", "2",
                "-o", out]
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                text=True)
        while not (os.path.isdir(out) and len(os.listdir(out)) >= 2) and proc.poll() is None:
            time.sleep(0.01)
        proc.send_signal(signal.SIGTERM)
        stdout, stderr = proc.communicate(timeout=scaled(60))
        self.assertEqual((proc.returncode, stdout), (-signal.SIGTERM, ""))
        kept = len(os.listdir(out))
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 1, lines)
        found = re.fullmatch(r"interrupted: this run wrote (\d+) frames?; (\d+) of the 100001 frames asked for are "
                             r"in (.*); to finish: (.*)", lines[0])
        self.assertTrue(found, lines[0])
        self.assertEqual((int(found[1]), int(found[2]), found[3]), (kept, kept, out))
        self.assertEqual(shlex.split(found[4]), args + ["--skip-existing"])

    def test_frames_from_a_to_the_end_of_its_cycle(self):
        # The samples' list: 6 keyframes of 100 frames, a cycle of 600.
        for first, last in [(590, 599), (1195, 1199), (600, 1199)]:
            with self.subTest(first):
                out = self.path(str(first))
                done = self.run_export([os.path.join(SAMPLES, "list.txt"), "--frames", f"{first}-", "--size", "8x8",
                                        "-q", "-o", out])
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assert_only(out, [f"frame-{n:06d}.png" for n in range(first, last + 1)])

    @unittest.skipUnless(shutil.which("ffprobe"), "ffprobe tells the frame rate")
    def test_a_video_takes_a_rate_that_is_no_whole_number(self):
        # 29.97, 23.976 and 59.94 are NTSC's rates, as ffmpeg's ntsc names; 29.5 is itself.
        for given, rate in [("29.97", "30000/1001"), ("23.976", "24000/1001"), ("59.94", "60000/1001"),
                            ("30000/1001", "30000/1001"), ("24", "24/1"), ("29.5", "59/2"), ("12.25", "49/4")]:
            with self.subTest(given):
                video = self.path("v.mp4")  # its time base holds the rate; Matroska's counts milliseconds
                done = self.run_export([LEVY, "--frames", "0-2", "--size", "16x16", "--fps", given, "-q", "-o", video])
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=r_frame_rate", "-of", "csv=p=0", video], capture_output=True, text=True)
                self.assertEqual(probe.stdout.strip(), rate)
                os.remove(video)
                self.assert_only(self.dir, [])


def main():
    global EXPORT
    EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)


if __name__ == "__main__":
    main()
