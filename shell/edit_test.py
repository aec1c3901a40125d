#!/usr/bin/env python3
"""Edit mode as a user works in it: the viewer in Xvfb, its keys and the
pointer through xdotool, its console through a pipe, and the files it
writes read back.

usage: edit_test.py PATH/TO/ifsmorph
"""

import os
import subprocess
import sys
import time
import unittest

import window_test
from window_test import NORMAL_START, ViewerTest, exporter, export_frame, wait_for_picture
from waits import Deadline, scaled  # noqa: E402

# Two maps halving the plane towards (0, 0) and (1, 1): the diagonal between,
# shown in [-0.5, 1.5] x [-0.5, 1.5].
KEY = "# two halves\n1 0.5 0 0 0.5 0 0 0.5\n2 0.5 0 0 0.5 0.5 0.5 0.5\n0 -0.5 -0.5 1.5 1.5\n"
LOW, HIGH = -0.5, 1.5
ONE_KEY = {"list.txt": "a.ifs\n", "a.ifs": KEY}
# The first map's outline, bright while it is selected.
OUTLINE = (255, 64, 64)


def read_set(path):
    """The maps (a, b, c, d, e, f, p) and the bounds line's numbers of a parameter file."""
    maps, bounds = [], None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "0":
                bounds = [float(w) for w in words[1:]]
            else:
                maps.append([float(w) for w in words[1:]])
    return maps, bounds


def image(m, x, y):
    a, b, c, d, e, f = m[:6]
    return a * x + c * y + e, b * x + d * y + f


def pixel(x, y, w, h):
    """The window pixel (from the top-left) that shows plane point (x, y)."""
    column = int((x - LOW) / (HIGH - LOW) * w)
    row = int((y - LOW) / (HIGH - LOW) * h)
    return column, h - 1 - row


def plane(px, py, w, h):
    """The middle of window pixel (px, py) in the plane."""
    return LOW + (px + 0.5) / w * (HIGH - LOW), LOW + (h - 1 - py + 0.5) / h * (HIGH - LOW)


class Edit(ViewerTest):

    def editing(self, files=ONE_KEY, size=(500, 500)):
        xvfb, viewer = self.start(files)
        after = viewer.wait_for_size(500, 500)
        if size != (500, 500):
            viewer.resize(*size)
            after = viewer.wait_for_size(*size, after)
        viewer.key("e")
        viewer.wait_for_line(f"Editing {viewer.bin}/a.ifs (keyframe 1)")
        return xvfb, viewer

    def drag(self, xvfb, viewer, start, end):
        window = viewer.window()
        xvfb.xdotool("mousemove", "--window", window, str(start[0]), str(start[1]), "mousedown", "1",
                     "mousemove", "--window", window, str((start[0] + end[0]) // 2), str((start[1] + end[1]) // 2),
                     "mousemove", "--window", window, str(end[0]), str(end[1]), "mouseup", "1")

    def written(self, viewer, *keys):
        """Presses the keys then w, and reads the keyframe back once the console says it is written."""
        at = len(viewer.lines)
        viewer.key(*keys, "w")
        viewer.wait_for_line(f"Wrote {viewer.bin}/a.ifs", at)
        return read_set(os.path.join(viewer.bin, "a.ifs"))

    def test_a_dragged_corner_goes_to_the_pointer_and_its_neighbours_stay_at_any_size(self):
        for w, h in [(500, 500), (320, 240)]:
            with self.subTest(size=(w, h)):
                xvfb, viewer = self.editing(size=(w, h))
                original, _ = read_set(os.path.join(viewer.bin, "a.ifs"))
                corner = image(original[0], HIGH, HIGH)  # the top-right corner's image, (0.75, 0.75)
                start = pixel(*corner, w, h)
                end = (start[0] + 40, start[1] - 30)
                self.drag(xvfb, viewer, start, end)
                maps, bounds = self.written(viewer)
                self.assertEqual(bounds, [LOW, LOW, HIGH, HIGH])
                x, y = image(maps[0], HIGH, HIGH)
                want = plane(*end, w, h)
                self.assertAlmostEqual(x, want[0], delta=(HIGH - LOW) / w)
                self.assertAlmostEqual(y, want[1], delta=(HIGH - LOW) / h)
                for side in [(LOW, HIGH), (HIGH, LOW)]:  # the corners beside it
                    for moved, was in zip(image(maps[0], *side), image(original[0], *side)):
                        self.assertAlmostEqual(moved, was, places=12)
                self.assertEqual(maps[1], original[1])
                viewer.close()

    def test_a_drag_inside_moves_e_and_f_and_u_writes_the_numbers_back(self):
        xvfb, viewer = self.editing()
        original, bounds = read_set(os.path.join(viewer.bin, "a.ifs"))
        viewer.key("Tab")  # map 2, the next
        start = pixel(*image(original[1], 0.5, 0.5), 500, 500)  # the middle of map 2's square
        self.drag(xvfb, viewer, start, (start[0] + 50, start[1] + 25))
        maps, _ = self.written(viewer)
        self.assertEqual(maps[0], original[0])
        self.assertEqual(maps[1][:4] + maps[1][6:], original[1][:4] + original[1][6:])
        self.assertAlmostEqual(maps[1][4] - original[1][4], 50 * (HIGH - LOW) / 500, places=12)
        self.assertAlmostEqual(maps[1][5] - original[1][5], -25 * (HIGH - LOW) / 500, places=12)
        self.assertEqual(self.written(viewer, "u"), (original, bounds))
        self.assertEqual(self.written(viewer, "U")[0], maps)

    def test_weights_copies_and_removal_change_the_written_file(self):
        _, viewer = self.editing()
        original, _ = read_set(os.path.join(viewer.bin, "a.ifs"))
        maps, _ = self.written(viewer, "bracketright")
        self.assertAlmostEqual(maps[0][6], 0.6, places=15)
        maps, _ = self.written(viewer, "bracketleft", "bracketleft")
        self.assertAlmostEqual(maps[0][6], 0.4, places=15)
        # A copy of map 1 at half its size about its middle (0.25, 0.25), of the mean weight.
        maps, _ = self.written(viewer, "n")
        self.assertEqual(len(maps), 3)
        self.assertEqual(maps[2][:4], [0.25, 0, 0, 0.25])
        self.assertEqual(image(maps[2], 0.5, 0.5), (0.25, 0.25))
        self.assertAlmostEqual(maps[2][6], (maps[0][6] + maps[1][6]) / 2, places=15)
        # Map 2 removed: maps 1 and 3 are left.
        removed, _ = self.written(viewer, "2", "x")
        self.assertEqual(removed, [maps[0], maps[2]])
        # Never the last map.
        last, _ = self.written(viewer, "x", "x", "x")
        self.assertEqual(len(last), 1)
        self.assertEqual(self.written(viewer, *["u"] * 9)[0], original)

    def test_a_adds_the_frame_shown_as_a_keyframe_after_the_current_one(self):
        files = {"list.txt": "a.ifs\nb.ifs\n", "a.ifs": KEY, "b.ifs": KEY}
        _, viewer = self.editing(files)
        maps, _ = self.written(viewer, "bracketright")
        at = len(viewer.lines)
        viewer.key("a")
        viewer.wait_for_line(f"Added it to {viewer.bin}/list.txt after keyframe 1", at)
        self.assertEqual(viewer.lines[at], f"Wrote {viewer.bin}/key-001.ifs")
        with open(os.path.join(viewer.bin, "list.txt")) as f:
            self.assertEqual(f.read(), "a.ifs\nkey-001.ifs\nb.ifs\n")
        self.assertEqual(read_set(os.path.join(viewer.bin, "key-001.ifs"))[0], maps)
        viewer.key("a")
        viewer.wait_for_line(f"Wrote {viewer.bin}/key-002.ifs", at)
        with open(os.path.join(viewer.bin, "list.txt")) as f:
            self.assertEqual(f.read(), "a.ifs\nkey-002.ifs\nkey-001.ifs\nb.ifs\n")
        done = subprocess.run([exporter(), "--check", os.path.join(viewer.bin, "list.txt")],
                              capture_output=True, text=True, timeout=scaled(120))
        self.assertEqual((done.returncode, done.stdout), (0, "1 file: 0 errors, 0 warnings\n"))

    def test_a_outside_edit_mode_adds_the_blend_shown(self):
        other = KEY.replace("0.5 0.5 0.5\n0", "0.5 -0.5 0.5\n0")
        files = {"list.txt": "a.ifs\nb.ifs\n", "same.txt": "a.ifs\nb.ifs\n", "a.ifs": KEY, "b.ifs": other}
        _, viewer = self.start(files)
        at = viewer.wait_for_size(500, 500)
        viewer.key("space", "s")
        frame = int(self.line_after(viewer, "Saved ifsmorph-", at)[:-len(".png")])
        key = frame // 100 % 2
        viewer.key("a")
        viewer.wait_for_line(f"Added it to {viewer.bin}/list.txt after keyframe {key + 1}", at)
        with open(os.path.join(viewer.bin, "list.txt")) as f:
            self.assertEqual(f.read(), ["a.ifs\nkey-001.ifs\nb.ifs\n", "a.ifs\nb.ifs\nkey-001.ifs\n"][key])
        printed = subprocess.run([exporter(), os.path.join(viewer.bin, "same.txt"), "--frame", str(frame),
                                  "--print-params"], capture_output=True, text=True, timeout=scaled(120))
        self.assertEqual(printed.returncode, 0, printed.stderr)
        blend = os.path.join(viewer.root, "blend.ifs")
        with open(blend, "w") as f:
            f.write(printed.stdout)
        self.assertEqual(read_set(os.path.join(viewer.bin, "key-001.ifs")), read_set(blend))

    def test_r_names_a_seed_whose_export_writes_the_same_bytes_as_w(self):
        _, viewer = self.editing()
        for key in ["r", "R"]:
            with self.subTest(key=key):
                at = len(viewer.lines)
                viewer.key(key)
                seed = int(self.line_after(viewer, "Random set ", at))
                self.written(viewer)
                out = os.path.join(viewer.root, f"{seed}.ifs")
                done = subprocess.run([exporter(), "--random", str(seed), "-o", out],
                                      capture_output=True, text=True, timeout=scaled(120))
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out, "rb") as exported, open(os.path.join(viewer.bin, "a.ifs"), "rb") as written:
                    self.assertEqual(written.read(), exported.read())
                # The window draws the set as the exporter draws the file.
                at = len(viewer.lines)
                viewer.key("s")
                viewer.wait_for_line("Saved ifsmorph-000000.png", at)
                with open(os.path.join(viewer.cwd, "ifsmorph-000000.png"), "rb") as f:
                    self.assertEqual(f.read(), export_frame(viewer, 0, 500, 500, os.path.join(viewer.root, "x.png")))

    def test_outlines_show_in_the_window_and_never_in_a_saved_picture(self):
        xvfb, viewer = self.editing()
        # Map 1's square [-0.25, 0.75]^2: its left side is column 62.
        shown = wait_for_picture(xvfb, 500, 500, lambda lit: OUTLINE in lit.values())
        self.assertIn(OUTLINE, shown.values())
        self.assertEqual(shown.get(pixel(-0.25, 0.25, 500, 500)), OUTLINE)
        at = len(viewer.lines)
        viewer.key("s")
        viewer.wait_for_line("Saved ifsmorph-000000.png", at)
        with open(os.path.join(viewer.cwd, "ifsmorph-000000.png"), "rb") as f:
            saved = f.read()
        self.assertEqual(saved, export_frame(viewer, 0, 500, 500, os.path.join(viewer.root, "export.png")))
        # Esc leaves edit mode, and the outlines go; outside it, Esc quits.
        viewer.key("Escape")
        wait_for_picture(xvfb, 500, 500, lambda lit: OUTLINE not in lit.values())
        self.assertIsNone(viewer.proc.poll())
        viewer.key("Escape")
        self.assertEqual(viewer.proc.wait(timeout=scaled(120)), 0)
        self.assertEqual(viewer.lines, NORMAL_START + [f"Editing {viewer.bin}/a.ifs (keyframe 1)",
                                                       "Saved ifsmorph-000000.png"])

    def test_in_the_density_view_the_outlines_lie_over_it_and_a_change_sharpens_it_again(self):
        xvfb, viewer = self.editing()
        exact = wait_for_picture(xvfb, 500, 500, lambda lit: OUTLINE in lit.values())
        at = len(viewer.lines)
        viewer.key("d")
        viewer.wait_for_line("Density view", at)
        # The density picture's palette, which the window's picture does not have, under the same outlines.
        def new_colours(lit):
            return set(lit.values()) - set(exact.values())
        shown = wait_for_picture(xvfb, 500, 500, lambda lit: OUTLINE in lit.values() and len(new_colours(lit)) > 50)
        self.assertIn(OUTLINE, shown.values())
        self.assertGreater(len(new_colours(shown)), 50)
        self.assertEqual(shown.get(pixel(-0.25, 0.25, 500, 500)), OUTLINE)
        at = len(viewer.lines)
        viewer.key("bracketright")
        self.line_after(viewer, "Density: ", at)  # drawn again for the changed set

    def test_the_pointer_and_the_edit_keys_do_nothing_outside_edit_mode(self):
        xvfb, viewer = self.start(ONE_KEY)
        viewer.wait_for_size(500, 500)
        self.drag(xvfb, viewer, (250, 250), (300, 200))
        viewer.key("1", "Tab", "bracketright", "n", "x", "u", "U", "w", "r", "R", "m", "q")
        self.assertEqual(viewer.proc.wait(timeout=scaled(120)), 0)
        self.assertEqual(viewer.lines, NORMAL_START)
        with open(os.path.join(viewer.bin, "a.ifs")) as f:
            self.assertEqual(f.read(), KEY)

    def test_a_file_that_cannot_be_written_is_one_line_and_editing_goes_on(self):
        _, viewer = self.editing()
        # A folder in the file's place, which no one can write a file over, root included.
        path = os.path.join(viewer.bin, "a.ifs")
        os.remove(path)
        os.makedirs(os.path.join(path, "in the way"))
        at = len(viewer.lines)
        viewer.key("bracketright", "w")
        viewer.wait_for_line(f"Error: {path}: cannot write: Is a directory", at)
        self.assertEqual(sorted(os.listdir(viewer.bin)), ["a.ifs", "ifsmorph", "list.txt"])  # nothing half-written
        os.rmdir(os.path.join(path, "in the way"))
        os.rmdir(path)
        maps, _ = self.written(viewer)
        self.assertAlmostEqual(maps[0][6], 0.6, places=15)
        self.assertEqual(len(viewer.lines), at + 2)

    def test_m_changes_the_selected_map_a_little_from_the_seed_it_names(self):
        _, viewer = self.editing()
        original, _ = read_set(os.path.join(viewer.bin, "a.ifs"))
        at = len(viewer.lines)
        maps, _ = self.written(viewer, "2", "m")
        self.assertRegex(viewer.lines[at], r"^Mutated map 2 with seed \d+$")
        self.assertEqual(maps[0], original[0])
        self.assertNotEqual(maps[1], original[1])
        for moved, was in zip(maps[1], original[1]):
            self.assertAlmostEqual(moved, was, delta=0.1)

    def line_after(self, viewer, start, at):
        """The rest of the first console line from `at` on that begins with `start`, once it is there."""
        deadline = Deadline(120)
        while True:
            found = [line for line in viewer.lines[at:] if line.startswith(start)]
            if found:
                return found[0][len(start):]
            self.assertFalse(deadline.passed(), viewer.lines)
            time.sleep(0.05)


if __name__ == "__main__":
    window_test.EXE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
