#!/usr/bin/env python3
"""What the command line of the real ifsmorph-export tells its user: a bad
value of any option is one line and status 2, a config file's fault names its
line and key, the progress line keeps to its pace on a terminal and in a log.

usage: usage_test.py PATH/TO/ifsmorph-export [TEST ...]
"""

import os
import re
import select
import signal
import subprocess
import sys
import time
import unittest

import export_test
from export_test import ExporterTest, fast_picture_bytes
from waits import scaled  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
LEVY = os.path.join(SAMPLES, "levy.ifs")
LIST = os.path.join(SAMPLES, "list.txt")
# A value that reads as a file name: an option taking one refuses "maybe" only when it opens it.
FILE_VALUES = {"FILE", "FILE...", "OUTPUT", "PICTURE"}
# Generous: the machine may be busy; nothing waits this long unless it is broken.
DEADLINE = 300


def help_options():
    """(name, value) of every option --help lists, value None for a flag."""
    text = subprocess.run([export_test.EXPORT, "--help"], capture_output=True, text=True, check=True).stdout
    options = []
    for line in text.split("\nExamples:")[0].splitlines():
        found = re.match(r"^  (?:-\w, )?(--[\w-]+)(?: (\S+))?", line)
        if found:
            options.append((found.group(1), found.group(2)))
    return options


class Exporter(ExporterTest):
    def path(self, *names):
        return os.path.join(self.dir, *names)

    def assert_refused(self, done, status, start):
        lines = done.stderr.splitlines()
        self.assertEqual((done.returncode, done.stdout), (status, ""), lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(start), lines)


class Values(Exporter):
    def test_every_option_given_a_word_is_one_line_and_no_abort(self):
        options = help_options()
        self.assertGreater(len(options), 40)  # the table, read from --help
        out = self.path("x.png")
        for name, value in options:
            if name in ("--help", "--version"):
                continue  # they print and stop whatever follows
            with self.subTest(name):
                # A file named "maybe" may be written (--save-config) or looked for: here.
                done = self.run_export(LEVY, "-o", out, f"{name}=maybe", cwd=self.dir)
                self.assertIn(done.returncode, (0, 1, 2), done.stderr)  # never 134, an abort
                if value not in FILE_VALUES:
                    self.assert_refused(done, 2, f"Error: {name}")
                elif done.returncode != 0:
                    self.assert_refused(done, done.returncode, "Error: ")
                for left in os.listdir(self.dir):
                    os.remove(self.path(left))

    def test_every_option_given_a_word_in_a_config_file_names_its_line(self):
        out = self.path("x.png")
        for name, value in help_options():
            if value in FILE_VALUES:
                continue
            with self.subTest(name):
                config = self.write("c.ini", f"# a config file\n{name[2:]}=maybe\n")
                done = self.run_export(LEVY, "-o", out, "--config", config)
                self.assert_refused(done, 2, f"Error: {config}:2: ")
                self.assertIn(name[2:], done.stderr)
                os.remove(config)
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_whole_number_is_wanted_whole(self):
        for value in ["2.9", "4xyz", "2junk", "2 ", "+2", "0x2"]:
            with self.subTest(value):
                done = self.run_export(LEVY, "--quality", "1", "--supersample", value, "-o", self.path("x.png"))
                self.assert_refused(done, 2, f"Error: --supersample {value}: wants a number from 1 to 4")
        done = self.run_export(LEVY, "--quality", "1", "--supersample", "2", "-o", self.path("x.png"))
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_an_unknown_option_names_the_one_it_is_close_to(self):
        cases = [(["--qualty", "5"], "Error: --qualty: unknown option; did you mean --quality?"),
                 (["--frmes=0-3"], "Error: --frmes=0-3: unknown option; did you mean --frames?"),
                 (["--xyzzy"], "Error: --xyzzy: unknown option (see --help)"),
                 (["--q"], "Error: --q: unknown option (see --help)"),
                 (["---"], "Error: ---: unknown option (see --help)")]
        for args, line in cases:
            with self.subTest(args):
                done = self.run_export(LEVY, "-o", self.path("x.png"), *args)
                self.assertEqual((done.returncode, done.stderr), (2, line + "\n"))
        config = self.write("c.ini", "gama=2\n")
        done = self.run_export(LEVY, "-o", self.path("x.png"), "--config", config)
        self.assertEqual((done.returncode, done.stderr),
                         (2, f"Error: {config}:1: 'gama': not an option of ifsmorph-export; did you mean gamma?\n"))

    def test_the_exit_statuses_are_those_help_ends_with(self):
        text = self.run_export("--help").stdout
        statuses = dict((words, int(code)) for code, words in
                        re.findall(r"^  (\d)  (a usage error|a failure while working)", text, re.M))
        self.assertEqual(len(statuses), 2, text[-400:])
        cases = [("a usage error", [LEVY, "--bogus", "-o", self.path("x.png")]),
                 ("a usage error", [LEVY, "--frame", "1", "--frames", "1-2", "-o", self.path("d")]),
                 ("a usage error", [LEVY, "--size", "0x0", "-o", self.path("x.png")]),
                 ("a failure while working", [self.path("gone.ifs"), "-o", self.path("x.png")]),
                 ("a failure while working", [LEVY, "-o", self.path("no", "x.png")])]
        for words, args in cases:
            with self.subTest(args):
                self.assertEqual(self.run_export(*args).returncode, statuses[words])


class Config(Exporter):
    def test_a_background_colour_goes_through_a_config_file(self):
        first, again = self.path("first.png"), self.path("again.png")
        saved = self.path("run.ini")
        args = [LEVY, "--quality", "5", "--size", "40x30", "--depth", "8"]
        done = self.run_export(*args, "--background", "#203040", "--save-config", saved, "-o", first)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(saved) as f:
            self.assertIn('background="203040"\n', f.read())
        done = self.run_export("--config", saved, "-o", again)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(fast_picture_bytes(again), fast_picture_bytes(first))
        # The colour is kept, not dropped for the default black.
        black = self.path("black.png")
        self.assertEqual(self.run_export(*args, "-o", black).returncode, 0)
        self.assertNotEqual(fast_picture_bytes(black), fast_picture_bytes(first))
        bare = self.path("bare.png")
        self.assertEqual(self.run_export(*args, "--background", "203040", "-o", bare).returncode, 0)
        self.assertEqual(fast_picture_bytes(bare), fast_picture_bytes(first))

    def test_a_byte_order_mark_starts_a_config_file(self):
        plain, marked = self.path("plain.png"), self.path("marked.png")
        text = f'input="{LEVY}"\nsize=24x16\n'
        for name, start in [("plain", ""), ("marked", "\ufeff")]:
            config = self.write(name + ".ini", start + text)
            done = self.run_export("--config", config, "-o", self.path(name + ".png"))
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(fast_picture_bytes(marked), fast_picture_bytes(plain))

    def test_a_config_files_faults_name_the_line_and_are_cut_short(self):
        huge = "k" * 50_000_000
        cases = [("size=24x16\ncolour=red\n", "2: 'colour': not an option of ifsmorph-export"),
                 ("quiet=maybe\n", "1: quiet='maybe': wants true or false"),
                 ("[render]\nsize=24x16\n", "1: '[render]': the options are not in sections"),
                 ("save-config=x.ini\n", "1: save-config: not taken from a config file"),
                 ("\n\nsize=0x0\n", "3: --size 0x0: wants WxH"),
                 (huge + "=1\n", "1: '" + "k" * 40 + "' (50000000 characters): not an option"),
                 ("gamma=" + huge + "\n", "1: --gamma k"),
                 ]
        for text, said in cases:
            with self.subTest(said[:40]):
                config = self.write("c.ini", text)
                done = self.run_export(LEVY, "-o", self.path("x.png"), "--config", config)
                self.assert_refused(done, 2, f"Error: {config}:{said}")
                self.assertLess(len(done.stderr), 400)
                os.remove(config)
        missing = self.path("gone.ini")
        done = self.run_export(LEVY, "-o", self.path("x.png"), "--config", missing)
        self.assertEqual((done.returncode, done.stderr),
                         (1, f"Error: --config: {missing}: cannot read: No such file or directory\n"))
        self.assertEqual(os.listdir(self.dir), [])


class Frames(Exporter):
    def test_a_frame_past_two_to_the_53_is_the_frame_given(self):
        # 9223372036854775806 = 600 k + 6: the cycle's frame 6, whatever a double would round it to.
        far = self.run_export(LIST, "--print-params", "--frame", "9223372036854775806")
        near = self.run_export(LIST, "--print-params", "--frame", "6")
        self.assertEqual((far.returncode, near.returncode), (0, 0), far.stderr + near.stderr)
        self.assertTrue(far.stdout.startswith("# frame 9223372036854775806 of a 600-frame cycle\n"), far.stdout)
        maps = [[line for line in done.stdout.splitlines() if not line.startswith("#")] for done in (far, near)]
        self.assertEqual(maps[0], maps[1])


class Progress(Exporter):
    # Many density frames, each a progress report: a redraw for each would be thousands.
    MANY = [LIST, "--quality", "1", "--size", "16x16", "--frames", "0-2999", "--jobs", "2"]

    def on_terminal(self, args, env=None):
        """What a terminal as standard error showed, and the seconds the run took."""
        start = time.monotonic()
        status, _, shown = self.run_on_terminal(*args, env=env)
        self.assertEqual(status, 0, shown[-400:])
        return shown, time.monotonic() - start

    def test_a_terminal_is_redrawn_at_most_ten_times_a_second(self):
        shown, seconds = self.on_terminal([*self.MANY, "-o", self.path("frames")])
        redraws = shown.count("\r") - 1  # the last one wipes the line
        self.assertGreater(redraws, 0, shown)
        self.assertLessEqual(redraws, 10 * seconds + 1, shown[-400:])
        self.assertRegex(shown.split("\r")[1], r"^\d+/3000 frames  \d+ fps  [\d. a-z]+ left\x1b\[K$")

    def test_a_dumb_terminal_gets_no_escapes(self):
        env = dict(os.environ, TERM="dumb")
        shown, _ = self.on_terminal([*self.MANY, "-o", self.path("frames")], env)
        self.assertNotIn("\x1b", shown)
        lines = shown.split("\r")
        self.assertGreater(len(lines), 2, shown)
        self.assertRegex(lines[1], r"^\d+/3000 frames  \d+ fps  [\d. a-z]+ left *$")
        self.assertEqual(lines[-1], "")
        self.assertEqual(set(lines[-2]), {" "})  # the line blanked at the end

    def test_a_log_gets_a_plain_line_now_and_then(self):
        # A range too long to finish: the test waits for its first line, then stops it.
        proc = subprocess.Popen([export_test.EXPORT, LEVY, "--size", "8x8", "--frames", "0-999999999", "-o", self.path("frames")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        started = time.monotonic()
        ready, _, _ = select.select([proc.stderr], [], [], scaled(DEADLINE))
        self.assertTrue(ready, "no progress line in a log")
        line = proc.stderr.readline().decode()
        waited = time.monotonic() - started
        self.assertRegex(line, r"^\d+/1000000000 frames  \d+ fps  [\d. a-z]+ left\n$")
        self.assertGreaterEqual(waited, 9)  # not on every frame: one in ten seconds
        proc.send_signal(signal.SIGTERM)
        _, rest = proc.communicate(timeout=scaled(DEADLINE))
        self.assertNotIn(b"\r", rest)
        self.assertNotIn(b"\x1b", rest)


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
