#!/usr/bin/env python3
"""ifsmorph-export in pipelines, as a shell user strings it: `-` as the input
(a parameter file or a list on standard input, and `--check -`), `-o -` for a
picture or a streamed video on standard output, `--` before an input named
like an option, and a reader that goes away before the end.

usage: pipes_test.py PATH/TO/ifsmorph-export
"""

import io
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import struct
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
SAMPLES = os.path.join(ROOT, "samples")
sys.path.insert(0, HERE)
from export_test import read_bytes, read_png  # noqa: E402
from waits import scaled  # noqa: E402

EXPORT = None  # the built program, from the command line
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def pixels(path):
    """A PNG's header and its rows as they are stored, inflated."""
    data = read_bytes(path)
    at, header, idat = 8, b"", b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            header = data[at + 8:at + 8 + length]
        elif kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    return header, zlib.decompress(idat)


class Pipes(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-pipes-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.tmp = tempfile.mkdtemp(prefix="ifsmorph-pipes-tmp-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def export(self, *args, stdin=b"", cwd=None):
        # A TMPDIR of the test's own, to see what is left in it.
        env = dict(os.environ, TMPDIR=self.tmp)
        return subprocess.run([EXPORT, *args], input=stdin, capture_output=True, timeout=scaled(300), cwd=cwd or self.dir,
                              env=env)

    def shell(self, line):
        """A pipeline as written, with ifsmorph-export the built one, run from the sources' root."""
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        if not os.path.exists(os.path.join(bin_dir, "ifsmorph-export")):
            os.symlink(EXPORT, os.path.join(bin_dir, "ifsmorph-export"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        return subprocess.run(["bash", "-o", "pipefail", "-c", line], capture_output=True, text=True, timeout=scaled(300),
                              cwd=ROOT, env=env, stdin=subprocess.DEVNULL)

    def test_a_parameter_set_piped_in_draws_as_its_file_does(self):
        # The example of the man page, as written.
        piped, kept = os.path.join(self.dir, "f.png"), os.path.join(self.dir, "kept.png")
        done = self.shell("ifsmorph-export --print-params --frame 250 samples/list.txt | "
                          f"ifsmorph-export - --quality 500 -o {shlex.quote(piped)}")
        self.assertEqual(done.returncode, 0, done.stderr)
        params = self.export("--print-params", "--frame", "250", os.path.join(SAMPLES, "list.txt")).stdout
        with open(os.path.join(self.dir, "f250.ifs"), "wb") as f:
            f.write(params)
        done = self.export("f250.ifs", "--quality", "500", "-o", kept)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(pixels(piped), pixels(kept))

    def test_a_list_piped_in_names_files_of_the_working_folder(self):
        for name in ["levy.ifs", "spiral.ifs"]:
            shutil.copy(os.path.join(SAMPLES, name), self.dir)
        with open(os.path.join(self.dir, "keys.txt"), "w") as f:
            f.write("levy.ifs\nspiral.ifs\n")
        listed = self.export("keys.txt", "--frame", "50", "-o", "listed.png")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        for stdin in [b"levy.ifs\nspiral.ifs\n", b"# two keys\nlevy.ifs\r\nspiral.ifs"]:
            with self.subTest(stdin=stdin):
                done = self.export("-", "--frame", "50", "-o", "piped.png", stdin=stdin)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(read_png(os.path.join(self.dir, "piped.png")),
                                 read_png(os.path.join(self.dir, "listed.png")))
        # The names are not of the list's own folder, which it has none of.
        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        done = self.export("-", "-o", "x.png", stdin=b"levy.ifs\n", cwd=elsewhere)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "Error: -:1: './levy.ifs': cannot open: No such file or directory\n")

    def test_check_reads_standard_input(self):
        levy = read_bytes(os.path.join(SAMPLES, "levy.ifs"))
        broken = levy.replace(b"0.707107", b"0.7o7107")
        for stdin, status, out in [(levy, 0, "1 file: 0 errors, 0 warnings"),
                                   (b"levy.ifs\nspiral.ifs\n", 0, "1 file: 0 errors, 0 warnings"),
                                   (b"levy.ifs\nnone.ifs\n", 1, "1 file: 1 error, 0 warnings"),
                                   (broken, 1, "1 file: 1 error, 1 warning")]:
            with self.subTest(stdin=stdin[:20]):
                done = self.export("--check", "-", stdin=stdin, cwd=SAMPLES)
                self.assertEqual((done.returncode, done.stdout.decode().splitlines()[-1]), (status, out), done.stderr)
                if status:
                    self.assertRegex(done.stderr.decode(), r"^Error: -:\d+: ")

    def test_standard_output_gets_the_picture_and_nothing_else(self):
        levy = os.path.join(SAMPLES, "levy.ifs")
        for args, fmt, name in [([], [], "f.png"), ([], ["--format", "png"], "f.png"),
                                (["--quality", "5"], [], "f.png"),
                                (["--quality", "5"], ["--format", "exr"], "f.exr"),
                                (["--quality", "5"], ["--format", "npz"], "f.npz")]:
            with self.subTest(args=args + fmt):
                piped = self.export(levy, *args, *fmt, "-o", "-")
                self.assertEqual((piped.returncode, piped.stderr), (0, b""))
                filed = self.export(levy, *args, "-o", name)
                self.assertEqual(filed.returncode, 0, filed.stderr)
                if name.endswith(".png"):
                    self.assertTrue(piped.stdout.startswith(PNG_SIGNATURE))
                    self.assertEqual(piped.stdout, read_bytes(os.path.join(self.dir, name)))  # the same file
                elif name.endswith(".exr"):
                    with open(os.path.join(self.dir, "piped.exr"), "wb") as f:
                        f.write(piped.stdout)
                    self.assertEqual(self.export("--params-of", "piped.exr").stdout,
                                     self.export("--params-of", name).stdout)
                    os.remove(os.path.join(self.dir, "piped.exr"))
                else:
                    with zipfile.ZipFile(io.BytesIO(piped.stdout)) as ours, \
                            zipfile.ZipFile(os.path.join(self.dir, name)) as theirs:
                        self.assertEqual(ours.namelist(), theirs.namelist())
                        self.assertEqual(ours.read("cells.npy"), theirs.read("cells.npy"))
                self.assertEqual(sorted(os.listdir(self.dir)), [name])  # no temporary left beside it
                self.assertEqual(os.listdir(self.tmp), [])  # nor where it was made
                os.remove(os.path.join(self.dir, name))

    def test_a_streamed_video_plays_and_says_how_it_was_made(self):
        for fmt, codec in [("mkv", "ffv1"), ("webm", "vp9"), ("nut", "ffv1"), ("y4m", "rawvideo")]:
            with self.subTest(format=fmt):
                done = self.shell(f"ifsmorph-export samples/list.txt --frames 0-11 --size 64x48 --format {fmt} -o - "
                                  f"> {shlex.quote(os.path.join(self.dir, 'v'))}")
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                        "stream=codec_name,width,height,nb_read_frames:format_tags",
                                        "-of", "default=noprint_wrappers=1", os.path.join(self.dir, "v")],
                                       capture_output=True, text=True, check=True).stdout
                self.assertIn(f"codec_name={codec}\nwidth=64\nheight=48\nnb_read_frames=12\n", probe)
                if fmt != "y4m":  # YUV4MPEG has no place for tags
                    # The command that draws the first frame as a PNG.
                    self.assertRegex(probe, r"TAG:(comment|COMMENT)=ifsmorph-export samples/list.txt --frame 0 --size 64x48")

    def test_what_cannot_be_written_to_standard_output_is_refused(self):
        levy = os.path.join(SAMPLES, "levy.ifs")
        for args, error in [(["--format", "mp4", "-o", "-"], "--format mp4: wants png, exr, npz, mkv, webm, nut or y4m"),
                            (["--format", "png", "-o", "f.png"], "--format: only for -o -, standard output"),
                            (["--frames", "0-3", "-o", "-"],
                             "-: --frames writes one PNG a frame into a folder: give a folder or a video"),
                            (["--skip-existing", "--format", "mkv", "-o", "-"],
                             "--skip-existing: standard output holds no frames")]:
            with self.subTest(args=args):
                done = self.export(levy, *args)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual((done.stdout, done.stderr.decode()), (b"", f"Error: {error}\n"))

    def test_a_terminal_gets_no_picture(self):
        import pty
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        proc = subprocess.Popen([EXPORT, os.path.join(SAMPLES, "levy.ifs"), "-o", "-"], stdout=follower,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        os.close(follower)
        _, stderr = proc.communicate(timeout=scaled(60))
        self.assertEqual((proc.returncode, stderr.decode()),
                         (1, "Error: -: standard output is a terminal: send it to a file or a pipe "
                             "(> f.png, | ffplay -)\n"))

    def test_a_closed_pipe_ends_the_run_with_one_error_line(self):
        levy = os.path.join(SAMPLES, "levy.ifs")
        for args in [["--size", "2000x2000"], ["--frames", "0-599", "--format", "nut"]]:
            with self.subTest(args=args):
                read, write = os.pipe()
                os.close(read)  # the reader has gone before the first byte
                proc = subprocess.Popen([EXPORT, levy, *args, "-o", "-"], stdout=write, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
                os.close(write)
                _, stderr = proc.communicate(timeout=scaled(300))
                self.assertEqual((proc.returncode, stderr.decode()),
                                 (1, "Error: -: cannot write to standard output: Broken pipe\n"))

    def test_double_dash_ends_the_options(self):
        with open(os.path.join(self.dir, "-x.txt"), "w") as f:
            f.write(os.path.join(SAMPLES, "levy.ifs") + "\n" + os.path.join(SAMPLES, "spiral.ifs") + "\n")
        shutil.copy(os.path.join(self.dir, "-x.txt"), os.path.join(self.dir, "x.txt"))
        for args, status in [(["-o", "a.png", "--frame", "30", "--", "-x.txt"], 0),
                             (["-o", "b.png", "--frame", "30", "x.txt"], 0),
                             (["-o", "c.png", "--frame", "30", "-x.txt"], None),
                             (["-o", "d.png", "--", "-x.txt", "x.txt"], None)]:
            with self.subTest(args=args):
                done = self.export(*args)
                if status == 0:
                    self.assertEqual(done.returncode, 0, done.stderr)
                else:
                    self.assertNotEqual(done.returncode, 0)
                    self.assertRegex(done.stderr.decode(), r"^Error: (-x\.txt: unknown option|x\.txt: only one input)")
        self.assertEqual(read_png(os.path.join(self.dir, "a.png")), read_png(os.path.join(self.dir, "b.png")))


if __name__ == "__main__":
    EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
