#!/usr/bin/env python3
"""Writes videos of the bundled morph through video_driver and reads them back
with the real ffprobe and ffmpeg; stops the driver the ways a user does.

usage: video_test.py PATH/TO/video_driver [TEST ...]
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

DRIVER = None  # the built driver, from the command line
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "list.txt")


def probe(path):
    """What ffprobe says of the first video stream, counting the frames by decoding."""
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=codec_name,width,height,pix_fmt,r_frame_rate,"
                           "nb_read_frames", "-of", "default=noprint_wrappers=1", path],
                          capture_output=True, text=True, check=True)
    return dict(line.split("=", 1) for line in done.stdout.split())


def decode(path):
    """Every frame as rgb24 bytes, top row first."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                           "-"], capture_output=True, check=True).stdout


def pictures(words_file, width, height):
    """The pictures the window would show for the dumped pixel words: rows from
    the top (the buffer's last row), the red, green and blue bytes of each word."""
    with open(words_file, "rb") as f:
        data = f.read()
    size = width * height * 4
    frames = []
    for at in range(0, len(data), size):
        words = struct.unpack(f"<{width * height}I", data[at:at + size])
        rows = [words[y * width:(y + 1) * width] for y in range(height)]
        frames.append(b"".join(bytes((w >> 24, (w >> 16) & 255, (w >> 8) & 255))
                               for row in reversed(rows) for w in row))
    return frames


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def gone(pid):
    """Whether the process has ended (a zombie nobody has reaped yet has too)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class Video(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-video-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def start(self, name, width, height, fps, frames, *extra, env=None, cwd=None):
        return subprocess.Popen([DRIVER, SAMPLES, name if cwd else os.path.join(self.out, name),
                                 str(width), str(height), str(fps), str(frames), *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                stdin=subprocess.DEVNULL, env=env, cwd=cwd, start_new_session=True)

    def drive(self, *args, cwd=None):
        driver = self.start(*args, cwd=cwd)
        stdout, stderr = driver.communicate(timeout=120)
        self.assertEqual(driver.returncode, 0, stdout + stderr)
        return stdout

    def fake_ffmpeg(self, script):
        """PATH with a shell-script ffmpeg first."""
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        path = os.path.join(bin_dir, "ffmpeg")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)
        return dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])

    def test_each_format_has_the_frames_size_and_rate_asked_for(self):
        cases = [  # name, width, height, fps, frames, codec, pixel format, size in the file
            ("clip.mp4", 48, 32, 30, 9, "h264", "yuv420p", (48, 32)),
            ("odd.mp4", 33, 21, 25, 5, "h264", "yuv420p", (34, 22)),  # one black column and row more
            ("clip.webm", 33, 21, 24, 7, "vp9", "yuv420p", (33, 21)),
            ("clip.gif", 40, 30, 20, 6, "gif", "bgra", (40, 30)),
            ("clip.mkv", 31, 17, 60, 8, "ffv1", "bgr0", (31, 17)),
        ]
        for name, width, height, fps, frames, codec, pix_fmt, (w, h) in cases:
            with self.subTest(name=name):
                self.assertEqual(self.drive(name, width, height, fps, frames), "")
                self.assertEqual(os.listdir(self.out), [name])
                path = os.path.join(self.out, name)
                self.assertEqual(probe(path), {
                    "codec_name": codec, "width": str(w), "height": str(h), "pix_fmt": pix_fmt,
                    "r_frame_rate": f"{fps}/1", "nb_read_frames": str(frames)})
                os.remove(path)

    def test_names_ffmpeg_would_misread_are_only_names(self):
        for name in ["-dash.mp4", "proto:clip.mkv"]:  # an option, a protocol
            with self.subTest(name=name):
                self.drive(name, 16, 16, 30, 2, cwd=self.out)
                self.assertEqual(os.listdir(self.out), [name])
                self.assertEqual(probe(os.path.join(self.out, name))["nb_read_frames"], "2")
                os.remove(os.path.join(self.out, name))

    def test_the_gif_loops_for_ever(self):
        self.drive("loop.gif", 20, 20, 30, 3)
        with open(os.path.join(self.out, "loop.gif"), "rb") as f:
            data = f.read()
        # The application extension: NETSCAPE2.0, a sub-block of 3 bytes, 1, then the count 0.
        self.assertTrue(b"NETSCAPE2.0\x03\x01\x00\x00" in data, "no loop count 0")

    def test_mkv_decodes_to_exactly_the_frames_given(self):
        width, height, frames = 45, 31, 12
        words = os.path.join(self.dir, "words")
        self.drive("exact.mkv", width, height, 30, frames, words)
        expected = pictures(words, width, height)
        self.assertEqual(len(expected), frames)
        self.assertEqual(len(set(expected)), frames, "the frames must differ for this to mean much")
        self.assertTrue(all(any(frame) for frame in expected))
        decoded = decode(os.path.join(self.out, "exact.mkv"))
        size = width * height * 3
        self.assertEqual([decoded[i:i + size] for i in range(0, len(decoded), size)], expected)

    def test_lossy_formats_show_the_picture_the_right_way_up(self):
        width, height = 64, 48
        words = os.path.join(self.dir, "words")
        for name in ["up.mp4", "up.webm", "up.gif"]:
            with self.subTest(name=name):
                self.drive(name, width, height, 30, 4, words)
                expected = pictures(words, width, height)[-1]
                last = decode(os.path.join(self.out, name))[-width * height * 3:]
                row = width * 3
                flipped = b"".join(expected[y:y + row] for y in reversed(range(0, len(expected), row)))

                def distance(a, b):
                    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)
                self.assertLess(distance(last, expected), distance(last, flipped) / 2)

    def test_a_full_disk_fails_and_leaves_nothing(self):
        # A small file system of our own, in a mount namespace: no root needed.
        script = ('mount -t tmpfs -o size=16k tmpfs "$1" || exit 2\n'
                  '"$2" "$3" "$1/full.$4" 200 200 30 60; status=$?\n'
                  'echo "left: $(ls -A "$1")"; exit $status')
        namespace = ["unshare", "--user", "--map-root-user", "--mount"]
        probe_run = subprocess.run([*namespace, "sh", "-c", 'mount -t tmpfs tmpfs "$1"', "sh", self.out],
                                   capture_output=True, text=True)
        if probe_run.returncode != 0:
            self.skipTest("no mount namespace here: " + probe_run.stderr)
        for ext in ["mp4", "webm", "gif", "mkv"]:
            with self.subTest(ext=ext):
                done = subprocess.run([*namespace, "sh", "-c", script, "sh", self.out, DRIVER, SAMPLES,
                                       ext], capture_output=True, text=True, timeout=60)
                lines = done.stdout.splitlines()
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertEqual(lines[0], f"Error: {self.out}/full.{ext}: ffmpeg exited with status 1")
                self.assertTrue(any("No space left on device" in line for line in lines[1:-1]), lines)
                self.assertTrue(all(line.startswith("ffmpeg: ") for line in lines[1:-1]), lines)
                self.assertEqual(lines[-1], "left: ")

    def test_ctrl_c_at_the_terminal_leaves_nothing_and_no_ffmpeg(self):
        driver = self.start("long.mp4", 200, 200, 30, 100000)
        deadline = time.monotonic() + 30
        encoders = []
        while not encoders and time.monotonic() < deadline:
            time.sleep(0.05)
            encoders = children_of(driver.pid)
        self.assertEqual(len(encoders), 1)
        time.sleep(0.5)  # well into the stream
        self.assertNotEqual(os.getpgid(encoders[0]), os.getpgid(driver.pid))
        os.killpg(driver.pid, signal.SIGINT)  # what the terminal sends its foreground group
        stdout, _ = driver.communicate(timeout=30)
        self.assertEqual((driver.returncode, stdout),
                         (1, f"Error: {self.out}/long.mp4: interrupted\n"))
        self.assertEqual(os.listdir(self.out), [])
        self.assertTrue(gone(encoders[0]))

    def test_a_write_ffmpeg_does_not_read_ends_on_sigterm(self):
        pid_file = os.path.join(self.dir, "pid")
        env = self.fake_ffmpeg(f"echo $$ > {pid_file}; exec sleep 60")
        driver = self.start("stuck.webm", 300, 300, 30, 1000, env=env)
        time.sleep(1)  # the pipe is full long before this
        self.assertIsNone(driver.poll())
        driver.send_signal(signal.SIGTERM)
        stdout, _ = driver.communicate(timeout=10)
        self.assertEqual((driver.returncode, stdout),
                         (1, f"Error: {self.out}/stuck.webm: interrupted\n"))
        self.assertEqual(os.listdir(self.out), [])
        with open(pid_file) as f:
            self.assertTrue(gone(int(f.read())))

    def test_ffmpeg_goes_when_the_program_is_killed(self):
        pid_file = os.path.join(self.dir, "pid")
        env = self.fake_ffmpeg(f"echo $$ > {pid_file}; exec sleep 60")
        driver = self.start("killed.mkv", 300, 300, 30, 1000, env=env)
        time.sleep(1)
        driver.kill()
        driver.communicate(timeout=10)
        with open(pid_file) as f:
            pid = int(f.read())
        deadline = time.monotonic() + 10
        while not gone(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(gone(pid))


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
