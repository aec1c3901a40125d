#!/usr/bin/env python3
"""Runs the real viewer in an X server of its own (Xvfb, Mesa's software GL)
and checks what a user sees: the console through a pipe, the picture through
screenshots, the picture again after the window is resized, the end of the
program when the window is closed, and what bad or hostile files do.

usage: window_test.py PATH/TO/ifsmorph [TestClass ...]
"""

import collections
import ctypes
import ctypes.util
import errno
import glob
import itertools
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXE = None  # the built viewer, from the command line
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testsupport"))
from waits import Deadline, scaled, wait_until  # noqa: E402

# IFSMORPH_WRAPPER runs the viewer under another program (valgrind, say);
# IFSMORPH_SANITIZED=1 says the viewer was built with the sanitizers.
WRAPPER = os.environ.get("IFSMORPH_WRAPPER", "").split()
SANITIZED = os.environ.get("IFSMORPH_SANITIZED") == "1"
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def fixed_point_file(x, y):
    """A keyframe whose two maps send every point to (x, y), shown in
    x in [0, 2], y in [0, 1]: all 65535 hits land on one pixel."""
    return f"1 0 0 0 0 {x!r} {y!r} 0.5\n2 0 0 0 0 {x!r} {y!r} 0.5\n0 0 0 1 2\n"


FIXED_POINT = "# both maps send every point to (0.5, 0.75)\n" + fixed_point_file(0.5, 0.75)
# 65535 hits of 0x000FFFFF wrap to 0xFFEF0001, shown as RGBA 8-8-8-8.
HIT_COLOUR = (0xFF, 0xEF, 0x00)


def pixel_of(x, y, w, h):
    """Screen position of the point (x, y) of [0, 2] x [0, 1] in a w x h window
    at (0, 0): the buffer's row 0 is the window's bottom row."""
    column, row = int(x / 2 * w), int(y / 1 * h)
    return column, h - 1 - row


def own_errors(errors):
    """Standard error less the list of suppressions LeakSanitizer used."""
    return re.sub(r"-+\nSuppressions used:\n.*?\n-+\n\n?", "", errors, flags=re.S)


# What the checker says of FIXED_POINT, on standard error, each time a viewer starts with it.
FIXED_POINT_WARNING = re.compile(r"^\S*/fp\.ifs:4: warning: the picture fills under a tenth of the rectangle each way: "
                                 r"the picture spans x 0\.5 to 0\.5, y 0\.75 to 0\.75; bounds that frame it: .*\n", re.M)


def unwarned(errors):
    """Standard error less LeakSanitizer's list and the warning about FIXED_POINT."""
    return FIXED_POINT_WARNING.sub("", own_errors(errors))


def sanitizer_env():
    """LeakSanitizer can only name Mesa's leaks while the driver is still
    loaded at exit: preload it, and suppress it and nothing else."""
    env = {"ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=1",
           "LSAN_OPTIONS": "suppressions=" + os.path.join(HERE, "lsan.supp"),
           "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1"}
    drivers = glob.glob("/usr/lib/*/dri/swrast_dri.so") + glob.glob("/usr/lib*/dri/swrast_dri.so")
    if drivers:
        env["LD_PRELOAD"] = drivers[0]
    return env


class Xvfb:
    """An X server on a free display, with GLX, for the length of a test.
    It keeps serving through the moment its last client leaves, when it would
    otherwise reset and refuse connections for a while: a test's xdotool that
    looks for a window before the viewer has connected is such a client."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
             "-br", "-nolisten", "tcp", "+extension", "GLX", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *_):
        self.proc.terminate()
        self.proc.wait(timeout=scaled(10))

    def env(self):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), check=True,
                              capture_output=True, text=True, timeout=scaled(60)).stdout

    def screenshot(self):
        dump = subprocess.run(["xwd", "-root", "-silent"], env=self.env(), check=True,
                              capture_output=True, timeout=scaled(30)).stdout
        return Screenshot(dump)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs


def xlib():
    """libX11 through ctypes, the types of the functions the tests call declared."""
    lib = ctypes.CDLL(ctypes.util.find_library("X11"))
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    for name in ("XFlush", "XCloseDisplay", "XPending", "XConnectionNumber", "XDefaultRootWindow"):
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    return lib


class XClient:
    """A connection of the test's own to the X server."""

    def __init__(self, display):
        self.x = xlib()
        self.connection = self.x.XOpenDisplay(display.encode())
        assert self.connection, f"cannot open {display}"

    def close(self):
        self.x.XCloseDisplay(self.connection)

    def destroy(self, window):
        """Destroys the window, and returns once the server has."""
        self.x.XDestroyWindow(self.connection, window)
        self.x.XSync(self.connection, 0)


def send_close_request(display, window):
    """What a window manager sends when the user closes a window: a
    WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Xvfb has no window
    manager, so the test sends it through Xlib itself."""
    client = XClient(display)
    x, connection = client.x, client.connection
    event = XClientMessageEvent(type=33, window=window, format=32,  # 33: ClientMessage
                                message_type=x.XInternAtom(connection, b"WM_PROTOCOLS", 0))
    event.data[0] = x.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x.XFlush(connection)
    client.close()


class XEvent(ctypes.Structure):
    """The fields of an XEvent the tests read: after the common ones, the
    first two words, which are (parent, window) of a CreateNotify or a
    MapRequest and (window, atom) of a PropertyNotify."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("first", ctypes.c_ulong), ("second", ctypes.c_ulong),
                ("pad", ctypes.c_long * 18)]


CREATE_NOTIFY, MAP_NOTIFY, MAP_REQUEST, PROPERTY_NOTIFY = 16, 19, 20, 28
SUBSTRUCTURE_NOTIFY, SUBSTRUCTURE_REDIRECT, PROPERTY_CHANGE = 1 << 19, 1 << 20, 1 << 22


class Destroyer(XClient):
    """Another client that destroys the next top-level window at a moment
    before it is mapped: as soon as the server has made it ("made"), once
    its last property before the map is set ("named"), or, as a window
    manager would hold it, when it asks to be mapped ("mapping")."""

    def __init__(self, display, moment):
        super().__init__(display)
        self.moment = moment
        self.last_property = self.x.XInternAtom(self.connection, b"WM_PROTOCOLS", 0)
        mask = SUBSTRUCTURE_REDIRECT if moment == "mapping" else SUBSTRUCTURE_NOTIFY
        self.x.XSelectInput(self.connection, self.x.XDefaultRootWindow(self.connection), mask)
        self.x.XSync(self.connection, 0)

    def destroy_next(self, seconds):
        """Waits for the moment, `seconds` at most (scaled); returns whether it came."""
        deadline, event = Deadline(seconds), XEvent()
        while not deadline.passed():
            while self.x.XPending(self.connection):
                self.x.XNextEvent(self.connection, ctypes.byref(event))
                if event.type == CREATE_NOTIFY and self.moment == "named":
                    self.x.XSelectInput(self.connection, event.second, PROPERTY_CHANGE)
                    self.x.XFlush(self.connection)
                # Named before it could be watched: destroyed when mapped, a moment too late.
                elif ((event.type, self.moment) in [(CREATE_NOTIFY, "made"), (MAP_REQUEST, "mapping"),
                                                    (MAP_NOTIFY, "named")] or
                      (event.type, event.second, self.moment) == (PROPERTY_NOTIFY, self.last_property, "named")):
                    window = event.first if event.type == PROPERTY_NOTIFY else event.second
                    self.destroy(window)
                    return True
            select.select([self.x.XConnectionNumber(self.connection)], [], [], deadline.left())
        return False


class Screenshot:
    """A parsed XWD dump of a TrueColor screen."""

    def __init__(self, dump):
        fields = struct.unpack(">25I", dump[:100])
        header_size, ncolors = fields[0], fields[19]
        self.width, self.height = fields[4], fields[5]
        self.lsb_first = fields[7] == 0
        self.bytes_per_pixel = fields[11] // 8
        self.bytes_per_line = fields[12]
        self.masks = fields[14:17]
        self.pixels = dump[header_size + 12 * ncolors:]

    def rgb(self, x, y):
        at = y * self.bytes_per_line + x * self.bytes_per_pixel
        raw = self.pixels[at:at + self.bytes_per_pixel]
        value = int.from_bytes(raw, "little" if self.lsb_first else "big")
        return tuple((value & mask) >> (mask & -mask).bit_length() - 1 for mask in self.masks)

    def lit(self, w, h):
        """Every pixel of the w x h region at (0, 0) that is not black."""
        return {(x, y): self.rgb(x, y) for y in range(h) for x in range(w)
                if self.rgb(x, y) != (0, 0, 0)}


class Viewer:
    """The executable copied into a folder of its own beside a list and its
    keyframes, started from another working folder, its console read through
    a pipe."""

    def __init__(self, xvfb, files, through_path=False, before_start=None, env=None, args=(), wrapper=()):
        self.xvfb = xvfb
        self.root = tempfile.mkdtemp(prefix="ifsmorph-window-")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        self.exe = os.path.join(self.bin, "ifsmorph")
        shutil.copy(EXE, self.exe)
        for name, text in files.items():
            path = os.path.join(self.bin, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        if before_start:
            before_start(self.bin)
        elsewhere = self.cwd = os.path.join(self.root, "elsewhere")
        os.makedirs(elsewhere)
        extra, env = env or {}, xvfb.env()
        if SANITIZED:
            env.update(sanitizer_env())
        for name, value in extra.items():  # a library to preload goes before the sanitizers'
            env[name] = " ".join(filter(None, [value, env.get(name)])) if name == "LD_PRELOAD" else value
        if through_path:
            env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")
            argv = ["ifsmorph", *args]
        else:
            argv = [self.exe, *args]
        # A child forked meanwhile by another thread of the test holds the copy
        # open for writing until it runs its own program: the copy is busy.
        for attempt in itertools.count():
            try:
                self.proc = subprocess.Popen([*wrapper, *(WRAPPER + argv if WRAPPER else argv)], cwd=elsewhere, env=env,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True)
                break
            except OSError as failure:
                if failure.errno != errno.ETXTBSY or attempt == 50:
                    raise
                time.sleep(0.01)
        self.lines = []
        self.ended = False  # the console closed: the process is gone
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def wait_for_line(self, line, after=0, timeout=120):
        """Waits until `line` is printed at index `after` or later, `timeout`
        seconds of an idle machine at most (testsupport/waits.py); returns its index."""
        deadline = Deadline(timeout)
        with self.changed:
            while True:
                if line in self.lines[after:]:
                    return self.lines.index(line, after)
                left = deadline.left()
                if left <= 0 or self.ended:
                    raise AssertionError(f"no line {line!r} after {after}; console: {self.lines}")
                self.changed.wait(min(left, 0.5))

    def wait_for_size(self, w, h, after=0, timeout=120):
        at = self.wait_for_line(f"dataw = {w}", after, timeout)
        return self.wait_for_line(f"datah = {h}", at, timeout)

    def window(self, timeout=120, poll=0.1, shown=False):
        """The viewer's window, found by its title (the program path), looked
        for every `poll` seconds; with `shown`, only once it is on the screen.
        A viewer that has ended has none: that fails at once, with its console."""
        deadline = Deadline(timeout)
        while True:
            found = subprocess.run(["xdotool", "search", *(["--onlyvisible"] if shown else []),
                                    "--name", "ifsmorph$"],
                                   env=self.xvfb.env(), capture_output=True, text=True)
            ids = found.stdout.split()
            gone = self.proc.poll() is not None
            if ids or gone or deadline.passed():
                assert len(ids) == 1, (f"windows: {ids}; viewer status {self.proc.poll()}; "
                                       f"console: {self.lines}")
                return ids[0]
            time.sleep(poll)

    def resize(self, w, h):
        self.xvfb.xdotool("windowsize", self.window(), str(w), str(h))

    def key(self, *names):
        """Presses each key in turn in the viewer's window, as a user does."""
        self.xvfb.xdotool("windowfocus", self.window(), "key", "--delay", "1", *names)

    def geometry(self):
        found = re.search(r"Geometry: (\d+)x(\d+)", self.xvfb.xdotool("getwindowgeometry", self.window()))
        return int(found.group(1)), int(found.group(2))

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as status:
            return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=scaled(10))
        self.proc.stdout.close()
        self.proc.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)


def wait_for_picture(xvfb, w, h, accept, timeout=30):
    """Screenshots until `accept` takes the window's lit pixels; returns them."""
    deadline = Deadline(timeout)
    while True:
        lit = xvfb.screenshot().lit(w, h)
        if accept(lit) or deadline.passed():
            return lit
        time.sleep(0.1)


class ViewerTest(unittest.TestCase):
    def start(self, files, **kwargs):
        xvfb = Xvfb().__enter__()
        self.addCleanup(xvfb.__exit__)
        viewer = Viewer(xvfb, files, **kwargs)
        self.addCleanup(viewer.close)
        return xvfb, viewer


NORMAL_START = ["Starting GLUT:", "\tExtensions: No error", "dataw = 100", "datah = 100",
                "Main Loop", "dataw = 500", "datah = 500"]


class Console(ViewerTest):
    def test_a_normal_start_prints_its_lines_in_order(self):
        _, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT})
        viewer.wait_for_size(500, 500)
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)

    def test_the_checkers_warnings_go_to_standard_error_and_leave_the_console_as_it_was(self):
        far = "1 0 0 0 0 5 5 0.5\n2 0 0 0 0 5 5 0.5\n0 0 0 1 2\n"  # the point (5, 5) is off the picture
        xvfb, viewer = self.start({"list.txt": "# keys\nfp.ifs\n\nfar.ifs\n", "fp.ifs": FIXED_POINT})
        self.assertEqual(viewer.proc.wait(timeout=scaled(30)), 1)  # a blank line before a name is still refused
        self.assertEqual(viewer.proc.stderr.read(), "")
        xvfb, viewer = self.start({"list.txt": "# keys\r\nfp.ifs\r\n  # far off\r\nfar.ifs\r\n\r\n",
                                   "fp.ifs": FIXED_POINT, "far.ifs": far})
        viewer.wait_for_size(500, 500)
        send_close_request(xvfb.display, int(viewer.window()))
        self.assertEqual(viewer.proc.wait(timeout=scaled(60)), 0)
        with viewer.changed:
            while not viewer.ended:
                viewer.changed.wait(1)
        self.assertEqual(viewer.lines, NORMAL_START)
        warnings = own_errors(viewer.proc.stderr.read()).splitlines()
        self.assertEqual(len(warnings), 2, warnings)
        self.assertRegex(warnings[0] + "\n", FIXED_POINT_WARNING)
        self.assertEqual(warnings[1], f"{viewer.bin}/far.ifs:3: warning: the rectangle misses 100% of the points: "
                                      "the picture spans x 5 to 5, y 5 to 5; bounds that frame it: 0 4.45 4.45 5.55 5.55")

    def test_started_through_path_it_finds_the_list_beside_itself(self):
        _, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT}, through_path=True)
        viewer.wait_for_size(500, 500)
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)


class Picture(ViewerTest):
    def test_a_fixed_point_lights_one_pixel_in_the_colour_of_its_hits(self):
        xvfb, viewer = self.start({"list.txt": "keys/fp.ifs\n", "keys/fp.ifs": FIXED_POINT})
        viewer.wait_for_size(500, 500)
        expected = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected), expected)

    def test_the_morph_moves_through_every_blend_and_back(self):
        # Two keyframes: the point goes from A to B and back. Every picture
        # shows it at one of the 200 blends, computed as the program does.
        a, b = (0.5, 0.75), (1.5, 0.25)
        blends = set()
        for frame in range(200):
            k, t = divmod(frame, 100)
            t /= 100
            first, second = (a, b) if k == 0 else (b, a)
            x, y = (first[i] * (1 - t) + second[i] * t for i in range(2))
            blends.add(pixel_of(x, y, 500, 500))
        xvfb, viewer = self.start({"list.txt": "a.ifs\nb.ifs\n", "a.ifs": fixed_point_file(*a),
                                   "b.ifs": fixed_point_file(*b)})
        viewer.wait_for_size(500, 500)
        seen = set()
        deadline = Deadline(30)
        while len(seen) < 5 and not deadline.passed():
            lit = xvfb.screenshot().lit(500, 500)
            if lit:  # a picture between a reshape and its first render is black
                self.assertEqual(len(lit), 1, lit)
                (where, colour), = lit.items()
                self.assertIn(where, blends)
                self.assertEqual(colour, HIT_COLOUR)
                seen.add(where)
        self.assertGreaterEqual(len(seen), 5, "the picture did not move")


class Resize(ViewerTest):
    def test_the_picture_follows_the_window_size(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT})
        after = viewer.wait_for_size(500, 500)
        # X allows no zero size: one row or column is the least, and gets no hits.
        for w, h in [(300, 200), (640, 480), (400, 1), (1, 300), (500, 500)]:
            with self.subTest(size=(w, h)):
                viewer.resize(w, h)
                after = viewer.wait_for_size(w, h, after)
                expected = {pixel_of(0.5, 0.75, w, h): HIT_COLOUR} if min(w, h) > 1 else {}
                lit = wait_for_picture(xvfb, 800, 600, lambda found, e=expected: found == e)
                self.assertEqual(lit, expected)
        self.assertIsNone(viewer.proc.poll())

    def test_memory_stays_flat_over_many_resizes(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT})
        after = viewer.wait_for_size(500, 500)
        window = viewer.window()

        def resize_many(count, last):
            sizes = [(700, 500), (500, 700)] * (count // 2) + [last]
            args = []
            for w, h in sizes:
                args += ["windowsize", window, str(w), str(h)]
            xvfb.xdotool(*args)
            return viewer.wait_for_size(*last, after)

        after = resize_many(20, (321, 123))  # let the GL driver settle first
        before = viewer.rss_kib()
        resize_many(300, (322, 124))
        grown = viewer.rss_kib() - before
        # a leaked 700 x 500 buffer per resize would be 1.4 MB each
        self.assertLess(grown, 20 * 1024, f"RSS grew by {grown} KiB over 300 resizes")


class Close(ViewerTest):
    def test_a_close_request_ends_the_viewer_with_status_0(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT})
        after = viewer.wait_for_size(500, 500)
        for w, h in [(300, 200), (500, 400)]:
            viewer.resize(w, h)
            after = viewer.wait_for_size(w, h, after)
        expected = {pixel_of(0.5, 0.75, 500, 400): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 400, lambda lit: lit == expected, 120), expected)
        send_close_request(xvfb.display, int(viewer.window()))
        status = viewer.proc.wait(timeout=scaled(300))
        errors = viewer.proc.stderr.read()
        self.assertEqual(status, 0, errors)
        self.assertFalse([r for r in SANITIZER_REPORTS if r in errors], errors)


class ClosedFromOutside(ViewerTest):
    """The window destroyed by another client, or the X server gone."""

    def test_a_window_destroyed_by_another_client_ends_the_viewer_with_status_0(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT})
        viewer.wait_for_size(500, 500)
        expected = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected, 120), expected)
        xvfb.xdotool("windowclose", viewer.window())  # XDestroyWindow
        status = viewer.proc.wait(timeout=scaled(300))
        errors = viewer.proc.stderr.read()
        self.assertEqual(status, 0, errors)
        self.assertNotIn("X Error", errors)
        self.assertFalse([r for r in SANITIZER_REPORTS if r in errors], errors)
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)
        self.assertFalse([line for line in viewer.lines if line.startswith("Error")])

    def test_an_x_server_that_goes_away_ends_the_viewer_with_one_line(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT})
        viewer.wait_for_size(500, 500)
        xvfb.proc.kill()
        xvfb.proc.wait(timeout=scaled(10))
        status = viewer.proc.wait(timeout=scaled(300))
        errors = viewer.proc.stderr.read()
        self.assertEqual(status, 1, errors)  # a signal (a crash, a core) would be negative
        viewer.wait_for_line(f"Error: lost the connection to the X server {xvfb.display}")
        self.assertEqual(viewer.lines[len(NORMAL_START):],
                         [f"Error: lost the connection to the X server {xvfb.display}"])
        self.assertFalse([r for r in SANITIZER_REPORTS if r in errors], errors)

    def test_a_viewer_another_client_kills_says_its_connection_was_closed(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT})
        viewer.wait_for_size(500, 500)
        xvfb.xdotool("windowkill", viewer.window())  # XKillClient: the server drops it
        status = viewer.proc.wait(timeout=scaled(300))
        errors = viewer.proc.stderr.read()
        self.assertEqual(status, 1, errors)
        line = f"Error: the X server {xvfb.display} closed the connection"
        viewer.wait_for_line(line)
        self.assertEqual(viewer.lines[len(NORMAL_START):], [line])
        self.assertFalse([r for r in SANITIZER_REPORTS if r in errors], errors)


class TooLarge(ViewerTest):
    """A window larger than the GL can draw, or than the memory the viewer may
    use: one line and status 1, before anything is allocated for it."""

    def resized_to_its_end(self, xvfb, w, h, pattern, wrapper=()):
        """The viewer resized to w x h: it must end with status 1 and one line
        past its normal start, which matches `pattern`; returns the match."""
        viewer = Viewer(xvfb, {"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT}, wrapper=wrapper)
        try:
            viewer.wait_for_size(500, 500)
            viewer.resize(w, h)
            status = viewer.proc.wait(timeout=scaled(120))
            errors = viewer.proc.stderr.read()
            self.assertEqual(status, 1, errors)
            self.assertEqual(unwarned(errors), "")
            said = viewer.lines[len(NORMAL_START):]
            self.assertEqual(len(said), 1, viewer.lines)
            found = re.fullmatch(pattern, said[0])
            self.assertIsNotNone(found, said)
            return found
        finally:
            viewer.close()

    def test_a_window_past_the_largest_viewport_ends_the_viewer_with_one_line(self):
        pattern = r"Error: a window of (\d+) x (\d+) is larger than the GL can draw \(at most (\d+) x (\d+)\)"
        sizes = [(32767, 32767)]  # the largest X allows; then just past the limit, one side at a time
        with Xvfb() as xvfb:
            while sizes:
                w, h = sizes.pop(0)
                with self.subTest(size=(w, h)):
                    found = self.resized_to_its_end(xvfb, w, h, pattern)
                    self.assertEqual(found.group(1, 2), (str(w), str(h)))
                    most_w, most_h = int(found.group(3)), int(found.group(4))
                    if (w, h) == (32767, 32767):
                        sizes += [(most_w + 1, 100), (100, most_h + 1)]

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than any limit here")
    def test_a_window_past_the_memory_the_viewer_may_use_ends_it_with_one_line(self):
        # 16000 x 16000 takes about 6 GB; the viewer is held to 4 GiB of
        # address space, of which Mesa's threads reserve much at the start.
        limit = 4 * 1024**3
        with Xvfb() as xvfb:
            found = self.resized_to_its_end(
                xvfb, 16000, 16000,
                r"Error: a window of 16000 x 16000 needs about (\d+) MiB, and this process may use (\d+) MiB",
                wrapper=["prlimit", f"--as={limit}"])
        self.assertEqual(int(found.group(1)), 24 * 16000 * 16000 // 1024**2)
        self.assertLess(int(found.group(2)), limit // 1024**2)


class Races(unittest.TestCase):
    """The window closed while the viewer is still starting, many times over:
    each run ends with status 0 and prints nothing past its normal start."""

    SERVERS = 6  # runs go in parallel, a few to each X server of its own

    def run_many(self, runs, close=None, env=None, destroyed=None):
        """Starts the viewer `runs` times (with `env` added to its environment);
        `close(xvfb, viewer, window)` ends each once its window is shown, or
        else a Destroyer destroys it at the moment `destroyed` names. Fails
        unless every run is clean."""
        def one(xvfb):
            destroyer = Destroyer(xvfb.display, destroyed) if destroyed else None
            viewer = Viewer(xvfb, {"list.txt": "fp.ifs", "fp.ifs": FIXED_POINT}, env=env)
            try:
                if destroyer:
                    if not destroyer.destroy_next(60):
                        return f"no window {destroyed}: status {viewer.proc.poll()}"
                else:
                    try:
                        window = viewer.window(timeout=60, poll=0.005, shown=True)
                    except AssertionError:
                        viewer.proc.kill()
                        return f"no window: status {viewer.proc.wait()}: {viewer.proc.stderr.read()[:300]}"
                    close(xvfb, viewer, window)
                try:
                    status = viewer.proc.wait(timeout=scaled(30))
                except subprocess.TimeoutExpired:
                    return "still running"
                errors = unwarned(viewer.proc.stderr.read())
                with viewer.changed:
                    while not viewer.ended:
                        viewer.changed.wait(1)
                lines = viewer.lines
                if status != 0 or errors or lines != NORMAL_START[:len(lines)]:
                    said = errors.splitlines()[:3] or [l for l in lines if l not in NORMAL_START][:1]
                    return f"status {status}: {' / '.join(said)}"
                return None
            finally:
                viewer.close()
                if destroyer:
                    destroyer.close()

        def serve(count, outcomes):
            try:
                with Xvfb() as xvfb:  # one viewer after another
                    for _ in range(count):
                        outcomes.append(one(xvfb))
            except Exception as failure:  # the X server, say: counted as a failed run
                outcomes.append(f"{type(failure).__name__}: {failure}")

        outcomes = []
        threads = [threading.Thread(target=serve, args=(len(range(i, runs, self.SERVERS)), outcomes))
                   for i in range(self.SERVERS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        failed = collections.Counter(outcome for outcome in outcomes if outcome)
        self.assertFalse(failed, f"{sum(failed.values())} of {runs} runs: {dict(failed)}")
        self.assertEqual(len(outcomes), runs)

    def test_a_window_closed_as_soon_as_it_appears(self):
        def close(xvfb, viewer, window):
            xvfb.xdotool("windowclose", window)

        self.run_many(30, close)

    def test_a_window_closed_while_the_viewer_is_stopped(self):
        def close(xvfb, viewer, window):
            viewer.proc.send_signal(signal.SIGSTOP)
            client = XClient(xvfb.display)
            try:
                client.destroy(int(window))  # destroyed before the viewer runs on
            finally:
                client.close()
                viewer.proc.send_signal(signal.SIGCONT)

        self.run_many(20, close)

    def test_a_window_destroyed_before_it_is_mapped(self):
        # GLUT waits for its window to be mapped before glutCreateWindow returns.
        for moment in ["made", "named", "mapping"]:
            with self.subTest(moment=moment):
                self.run_many(12, destroyed=moment)

    def test_a_window_closed_before_the_viewer_watches_it(self):
        # The viewer is held back before it selects the window's events.
        spy = os.path.join(os.path.dirname(EXE), "late_watch.so")
        self.assertTrue(os.path.exists(spy), f"no {spy}: build the late_watch target")

        def close(xvfb, viewer, window):
            xvfb.xdotool("windowclose", window)

        self.run_many(6, close, env={"LD_PRELOAD": spy, "IFSMORPH_SELECT_DELAY_MS": "300"})


class Errors(unittest.TestCase):
    """Bad lists and keyframes: one "Error: " line, status 1, and no window."""

    def test_each_bad_start_says_why_in_one_line(self):
        good = FIXED_POINT
        cases = [
            ({}, "Error: could not open file list in list.txt"),
            ({"list.txt": ""}, "Error: {bin}/list.txt: the list names no parameter files"),
            ({"list.txt": "fp.ifs\nmissing.ifs\n", "fp.ifs": good},
             "Error: {bin}/list.txt:2: '{bin}/missing.ifs': cannot open: No such file or directory"),
            ({"list.txt": "fp.ifs\n\nfp.ifs\n", "fp.ifs": good}, "Error: {bin}/list.txt:2: blank line"),
            ({"list.txt": "# keys\nfp.ifs\n   \nfp.ifs\n\n", "fp.ifs": good}, "Error: {bin}/list.txt:3: blank line"),
            ({"list.txt": "fp.ifs\nfp.ifs\0.bak\n", "fp.ifs": good},
             "Error: {bin}/list.txt:2: '{bin}/fp.ifs\\x00.bak': a file name cannot hold a NUL byte"),
            ({"list.txt": "bad.ifs\n", "bad.ifs": "1 0 0 0 0 .5 .5 .5\n2 0 0 0 0 .5 .5 .5\n"},
             "Error: {bin}/bad.ifs:2: no bounds entry: the file ends after 2 maps"),
            ({"list.txt": "one.ifs\r\n", "one.ifs": "1 0 0 0 0 .5 .5 .5\n0 0 0 1 1\n"},
             "Error: {bin}/one.ifs:2: fewer than 2 maps: the bounds entry began at line 2 with the word '0'"),
        ]
        with Xvfb() as xvfb:
            for files, line in cases:
                with self.subTest(line=line):
                    viewer = Viewer(xvfb, files)
                    try:
                        status = viewer.proc.wait(timeout=scaled(30))
                        viewer.wait_for_line(line.format(bin=viewer.bin))
                        self.assertEqual(viewer.lines, [line.format(bin=viewer.bin)])
                        self.assertEqual(status, 1)
                    finally:
                        viewer.close()

    def test_without_a_display_the_toolkit_says_so(self):
        root = tempfile.mkdtemp(prefix="ifsmorph-nodisplay-")
        self.addCleanup(shutil.rmtree, root, True)
        exe = os.path.join(root, "ifsmorph")
        shutil.copy(EXE, exe)
        for name, text in {"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT}.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        if SANITIZED:
            env.update(sanitizer_env())
        done = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=scaled(60),
                              stdin=subprocess.DEVNULL)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout.splitlines(), ["Starting GLUT:"])
        self.assertIn("failed to open display", done.stderr)


class Faults(unittest.TestCase):
    """Hostile lists and keyframes: each gives one "Error: " line or the right
    picture, quickly, and never a crash or a hang."""

    def test_hostile_input_is_refused_or_drawn(self):
        maps = "1 0 0 0 0 0.5 0.75 0.5\n2 0 0 0 0 0.5 0.75 0.5\n"
        picture = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        long_name = "d" * 5000 + ".ifs"

        def long_name_line(bin_dir):
            path = f"{bin_dir}/{long_name}"
            return f"Error: {bin_dir}/list.txt:1: '{path[:77]}[...]{path[-77:]}': cannot open: File name too long"
        cases = [
            ("list is a directory", {"list.txt/x": ""}, "Error: could not open file list in list.txt"),
            ("keyframe is a FIFO", {"list.txt": "fifo.ifs\n", "fifo.ifs": None},
             "Error: {bin}/list.txt:1: '{bin}/fifo.ifs': not a regular file"),
            ("50 MB of comments", {"list.txt": "big.ifs", "big.ifs": ("# " + "c" * 78 + "\n") * 625000
                                   + FIXED_POINT}, picture),
            ("50 MB of digits", {"list.txt": "big.ifs", "big.ifs": "1" * 50_000_000},
             "Error: {bin}/big.ifs:1: no bounds entry: the file ends after 1 map"),
            ("NUL bytes", {"list.txt": "nul.ifs", "nul.ifs": "\0" * 4096},
             "Error: {bin}/nul.ifs:1: bounds entry has 0 of its 4 numbers: the file ends"),
            ("a token of 100 000 characters", {"list.txt": "long.ifs", "long.ifs": maps + "w" * 100_000
                                               + " 0 0 1 2\n"}, picture),
            ("10^6 list lines", {"list.txt": "missing.ifs\n" * 1_000_000},
             "Error: {bin}/list.txt:1: '{bin}/missing.ifs': cannot open: No such file or directory"),
            ("1e999", {"list.txt": "huge.ifs", "huge.ifs": maps + "3 1e999 0 0 0 0 0 0\n0 0 0 1 2\n"},
             "Error: {bin}/huge.ifs:3: not a finite number in map 3: '1e999'"),
            ("-nan", {"list.txt": "nan.ifs", "nan.ifs": maps + "0 0 0 -nan 2\n"},
             "Error: {bin}/nan.ifs:3: not a finite number in the bounds entry: '-nan'"),
            # A name is shown by its start and end, the cut marked.
            ("a path of 5000 characters", {"list.txt": long_name + "\n"},
             long_name_line),
        ]
        with Xvfb() as xvfb:
            for name, files, expected in cases:
                with self.subTest(name):
                    special = [n for n, text in files.items() if text is None]
                    viewer = Viewer(xvfb, {n: t for n, t in files.items() if t is not None},
                                    before_start=lambda bin_dir, s=special: [
                                        os.mkfifo(os.path.join(bin_dir, n)) for n in s])
                    try:
                        if isinstance(expected, str) or callable(expected):
                            line = expected(viewer.bin) if callable(expected) else expected.format(bin=viewer.bin)
                            self.assertEqual(viewer.proc.wait(timeout=scaled(30)), 1)
                            viewer.wait_for_line(line)
                            self.assertEqual(viewer.lines, [line])
                        else:
                            viewer.wait_for_size(500, 500)
                            self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit, e=expected: lit == e),
                                             expected)
                    finally:
                        viewer.close()


class Cycle(ViewerTest):
    """Every picture the window shows, in order, through the display spy."""

    # Three fixed-point keyframes at the corners of a triangle: on windows of
    # 300 pixels or more each of the 300 frames puts its point on a pixel of its own.
    CORNERS = [(0.25, 0.25), (1.75, 0.25), (1.0, 0.875)]

    def frame_pixels(self, w, h):
        """Buffer index of each frame's point, with the blend A * (1 - t) + B * t."""
        where = {}
        for frame in range(300):
            k, step = divmod(frame, 100)
            t = step / 100
            first, second = self.CORNERS[k], self.CORNERS[(k + 1) % 3]
            x, y = (first[i] * (1 - t) + second[i] * t for i in range(2))
            where.setdefault(int(y * h) * w + int(x / 2 * w), set()).add(frame)
        return where

    def start_spied(self, files):
        """The viewer with the display spy; returns it and the spy's log."""
        spy = os.path.join(os.path.dirname(EXE), "display_spy.so")
        self.assertTrue(os.path.exists(spy), f"no {spy}: build the display_spy target")
        folder = tempfile.mkdtemp(prefix="ifsmorph-cycle-")
        self.addCleanup(shutil.rmtree, folder, True)
        log_path = os.path.join(folder, "displays.log")
        _, viewer = self.start(files, env={"LD_PRELOAD": spy, "IFSMORPH_DISPLAY_LOG": log_path})
        return viewer, log_path

    def pictures(self, log_path):
        """Per picture shown: its width, height and words that are not zero."""
        if not os.path.exists(log_path):  # made at the first picture
            return []
        with open(log_path) as log:
            lines = log.read().split("\n")[:-1]  # the last may be cut short
        pictures = []
        for line in lines:
            w, h, lit, *words = line.split()
            self.assertEqual(len(words), min(int(lit), 4), line)
            pictures.append((int(w), int(h), {int(at): int(word, 16) for at, word in
                                              (word.split(":") for word in words)}))
        return pictures

    def wait_for_pictures(self, log_path, w, h, count):
        """Waits until the last `count` pictures shown are w x h and lit."""
        def last_ones():
            last = self.pictures(log_path)[-count:]
            return len(last) == count and all(p[:2] == (w, h) and p[2] for p in last)
        wait_until(last_ones, 60, lambda: f"no {count} lit pictures of {w} x {h} in a row")

    def shown(self, log_path):
        """Per picture shown: None when all black, else the frames its one
        lit pixel could belong to."""
        pixels, shown = {}, []
        for w, h, words in self.pictures(log_path):
            if not words:
                shown.append(None)
                continue
            self.assertEqual(len(words), 1, words)
            (at, word), = words.items()
            self.assertEqual(word, 0xFFEF0001, words)  # a fresh render: 65535 hits
            if (w, h) not in pixels:
                pixels[w, h] = self.frame_pixels(w, h)
            self.assertIn(at, pixels[w, h], words)
            shown.append(pixels[w, h][at])
        return shown

    def test_each_frame_is_rendered_then_shown_twice_and_a_reshape_does_not_move_the_morph_on(self):
        files = {"list.txt": "a.ifs\nb.ifs\nc.ifs\n"}
        files.update({name + ".ifs": fixed_point_file(*corner)
                      for name, corner in zip("abc", self.CORNERS)})
        viewer, log_path = self.start_spied(files)
        after = viewer.wait_for_size(500, 500)
        # Each size shows a render, shown again after the morph moves on, and
        # the next before the window is resized again.
        self.wait_for_pictures(log_path, 500, 500, 3)
        for w, h in [(400, 300), (500, 500)] * 4 + [(300, 400)]:
            viewer.resize(w, h)
            after = viewer.wait_for_size(w, h, after)
            self.wait_for_pictures(log_path, w, h, 3)
        shown = self.shown(log_path)

        # The first picture is frame 0: render first, then move the morph on.
        first = next(frames for frames in shown if frames)
        self.assertIn(0, first)

        # Pictures between black ones. The first, small buffer is too coarse
        # to tell every frame apart: None stands for a picture of two frames.
        segments = [[next(iter(f)) if len(f) == 1 else None for f in group]
                    for black, group in itertools.groupby(shown, lambda f: f is None) if not black]
        self.assertGreaterEqual(len(segments), 10, "too few reshapes seen")
        last = None  # the last frame shown before the black picture, if known
        for number, frames in enumerate(segments):
            with self.subTest(frames=frames[:6]):
                # A reshape shows a black picture, then renders the frame after
                # the last one shown: the morph does not move on meanwhile.
                if last is not None and frames[0] is not None:
                    self.assertEqual(frames[0], (last + 1) % 300, f"after frame {last}")
                # Each frame is shown after its render and again after the
                # morph moves on; a reshape may cut the last one short, and
                # before the first black picture the first may be seen once.
                known = frames[max((i + 1 for i, f in enumerate(frames) if f is None), default=0):]
                groups = [(frame, len(list(same))) for frame, same in itertools.groupby(known)]
                for at, ((frame, count), (next_frame, _)) in enumerate(zip(groups, groups[1:])):
                    first_seen = number == 0 and at == 0 and shown[0] is not None
                    self.assertIn(count, (1, 2) if first_seen else (2,), f"frame {frame} in {known}")
                    self.assertEqual(next_frame, (frame + 1) % 300, known)
                if groups:
                    self.assertIn(groups[-1][1], (1, 2), known)
            last = frames[-1]

    def test_renders_draw_on_from_the_unseeded_generator(self):
        # Map 0 sends every point to (0.51, 0.501), map 1 to (1.51, 0.501).
        # The hits of each are the draws of a render below 16384 and the rest;
        # for the first three renders of a fresh, never seeded process they
        # were counted beforehand: 32473 and 33062, 32719 and 32816, 32690 and
        # 32845, which make these words.
        words = [(0xED8F8127, 0x125F7EDA), (0xFCEF8031, 0x02FF7FD0), (0xFB1F804E, 0x04CF7FB3)]
        viewer, log_path = self.start_spied({
            "list.txt": "two.ifs\n",
            "two.ifs": "1 0 0 0 0 0.51 0.501 0.5\n2 0 0 0 0 1.51 0.501 0.5\n0 0 0 1 2\n"})
        viewer.wait_for_size(500, 500)

        def renders():  # each render is shown twice
            found = []
            for w, h, lit in self.pictures(log_path):
                if lit and (not found or lit != found[-1][2]):
                    found.append((w, h, lit))
            return found
        wait_until(lambda: len(renders()) >= 3, 60, "fewer than 3 renders shown")
        renders = renders()
        for (w, h, lit), (first, second) in zip(renders, words):
            row = int(0.501 * h) * w
            self.assertEqual(lit, {row + int(0.51 / 2 * w): first, row + int(1.51 / 2 * w): second})


def exporter():
    """The exporter built beside the viewer (the key tests compare with it)."""
    path = os.environ.get("IFSMORPH_EXPORT")
    if not path:
        raise unittest.SkipTest("no exporter given (IFSMORPH_EXPORT)")
    return path


def exporter_help():
    return subprocess.run([exporter(), "--help"], capture_output=True, text=True, timeout=60, check=True).stdout


def export_frame(viewer, frame, w, h, out):
    """The exporter's file of the frame the viewer shows, from the list the
    viewer was started with: the file the viewer saves, texts and all."""
    done = subprocess.run([exporter(), os.path.join(viewer.bin, "list.txt"), "--frame", str(frame),
                           "--size", f"{w}x{h}", "-o", out],
                          capture_output=True, text=True, timeout=scaled(120), stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stdout + done.stderr
    with open(out, "rb") as f:
        return f.read()


def samples():
    folder = os.path.join(HERE, "..", "samples")
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name)) as f:
            files[name] = f.read()
    return files


# Two keyframes whose one lit pixel moves every frame.
MOVING = {"list.txt": "a.ifs\nb.ifs\n", "a.ifs": fixed_point_file(0.5, 0.75),
          "b.ifs": fixed_point_file(1.5, 0.25)}


class Keys(ViewerTest):
    """The keys a user presses in the window."""

    def test_q_and_esc_end_the_viewer_with_status_0(self):
        for key in ["q", "Escape"]:
            with self.subTest(key=key):
                _, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT})
                viewer.wait_for_size(500, 500)
                viewer.key(key)
                status = viewer.proc.wait(timeout=scaled(120))
                errors = viewer.proc.stderr.read()
                self.assertEqual(status, 0, errors)
                self.assertFalse([r for r in SANITIZER_REPORTS if r in errors], errors)
                self.assertEqual(viewer.lines, NORMAL_START)

    def test_space_stops_the_morph_and_starts_it_again(self):
        xvfb, viewer = self.start(MOVING)
        viewer.wait_for_size(500, 500)
        wait_for_picture(xvfb, 500, 500, lambda lit: len(lit) == 1)
        viewer.key("space")
        # A redisplay asked for before the key may still come; then the
        # picture must stay for what would be many frames of a running viewer.
        time.sleep(scaled(0.3))
        paused = xvfb.screenshot().lit(500, 500)
        time.sleep(scaled(1))
        self.assertEqual(len(paused), 1, paused)
        self.assertEqual(xvfb.screenshot().lit(500, 500), paused)
        viewer.key("space")
        moved = wait_for_picture(xvfb, 500, 500, lambda lit: len(lit) == 1 and lit != paused)
        self.assertNotEqual(moved, paused)
        self.assertIsNone(viewer.proc.poll())
        self.assertEqual(viewer.lines, NORMAL_START)

    def saved(self, viewer, after):
        """The frame of the next "Saved ..." line and the file's bytes."""
        at = len(viewer.lines)
        deadline = Deadline(60)
        while not any(line.startswith("Saved ") for line in viewer.lines[after:]):
            self.assertFalse(deadline.passed(), viewer.lines)
            time.sleep(0.05)
        line = next(line for line in viewer.lines[after:] if line.startswith("Saved "))
        name = line[len("Saved "):]
        self.assertRegex(name, r"^ifsmorph-\d{6,}\.png$")
        with open(os.path.join(viewer.cwd, name), "rb") as f:
            return int(name[9:-4]), f.read(), max(at, viewer.lines.index(line, after) + 1)

    def test_steps_and_saves_draw_the_exporters_frames(self):
        from window_match_test import screen_bytes  # noqa: E402  (export/, on sys.path)
        from export_test import fast_picture_bytes  # noqa: E402
        xvfb, viewer = self.start(samples())
        after = viewer.wait_for_size(500, 500) + 1
        out = os.path.join(viewer.root, "export.png")
        # Paused in step with the exporter, as a fresh viewer is, whether the
        # key came after a render or after the morph moved on (by chance: a
        # few times over).
        for _ in range(6):
            viewer.key("space", "s")
            paused, picture, after = self.saved(viewer, after)
            self.assertEqual(picture, export_frame(viewer, paused, 500, 500, out))
            viewer.key("space")
        viewer.key("space", "s")
        paused, picture, after = self.saved(viewer, after)
        self.assertEqual(picture, export_frame(viewer, paused, 500, 500, out))
        for key, frame in [("Right", paused + 1), ("Right", paused + 2), ("Left", paused + 1)]:
            with self.subTest(key=key, frame=frame):
                viewer.key(key, "s")
                saved, picture, after = self.saved(viewer, after)
                self.assertEqual(saved, frame)
                self.assertEqual(picture, export_frame(viewer, frame, 500, 500, out))
                shot = wait_for_picture(xvfb, 500, 500, lambda _: True)  # drawn at once
                self.assertTrue(shot)
                self.assertEqual(screen_bytes(xvfb.screenshot(), 500, 500), fast_picture_bytes(out))
        # Going on from a step, the window stays in step with the exporter.
        stepped = xvfb.screenshot().lit(500, 500)
        viewer.key("space")
        wait_for_picture(xvfb, 500, 500, lambda lit: lit != stepped)
        viewer.key("space", "s")
        saved, picture, after = self.saved(viewer, after)
        self.assertGreater(saved, paused + 1)
        self.assertEqual(picture, export_frame(viewer, saved, 500, 500, out))
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)

    def test_left_at_frame_0_stays_there(self):
        _, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT})
        after = viewer.wait_for_size(500, 500) + 1
        viewer.key("space", "s")
        paused, _, after = self.saved(viewer, after)
        viewer.key(*["Left"] * (paused + 3), "s")
        saved, _, _ = self.saved(viewer, after)
        self.assertEqual(saved, 0)

    def test_f_toggles_full_screen(self):
        _, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT})
        after = viewer.wait_for_size(500, 500)
        for size in [(800, 600), (500, 500)]:  # the screen, then the window as it was
            with self.subTest(size=size):
                viewer.key("f")
                after = viewer.wait_for_size(*size, after)
                self.assertEqual(viewer.geometry(), size)
        self.assertIsNone(viewer.proc.poll())

    def test_a_paused_window_draws_its_frame_again_at_a_new_size(self):
        _, viewer = self.start(samples())
        after = viewer.wait_for_size(500, 500) + 1
        viewer.key("space", "f")
        after = viewer.wait_for_size(800, 600, after)
        viewer.key("s")
        frame, picture, _ = self.saved(viewer, after)
        self.assertEqual(picture, export_frame(viewer, frame, 800, 600, os.path.join(viewer.root, "export.png")))


def wait_for_match(viewer, pattern, after=0, timeout=120):
    """Waits for a console line at index `after` or later that matches
    `pattern`; returns its index and the match."""
    deadline = Deadline(timeout)
    with viewer.changed:
        while True:
            for at in range(after, len(viewer.lines)):
                found = re.fullmatch(pattern, viewer.lines[at])
                if found:
                    return at, found
            left = deadline.left()
            if left <= 0 or viewer.ended:
                raise AssertionError(f"no line like {pattern!r} after {after}; console: {viewer.lines}")
            viewer.changed.wait(min(left, 0.5))


def distance(lit, other):
    """The mean difference of two pictures' channels over the pixels lit in either."""
    pixels = set(lit) | set(other)
    return sum(abs(a - b) for p in pixels for a, b in zip(lit.get(p, (0, 0, 0)), other.get(p, (0, 0, 0)))) / max(
        1, len(pixels))


SHARPENED = r"Density: (\d+) samples a pixel(, sharp)?"


class Density(ViewerTest):
    """The density view, which the d key brings up over the window's picture."""

    def test_d_shows_the_palette_over_many_more_pixels_and_d_again_the_windows_own_picture(self):
        # On one core the view is still sharpening when d takes it away.
        xvfb, viewer = self.start(samples(), wrapper=["taskset", "-c", "0"])
        after = viewer.wait_for_size(500, 500) + 1
        viewer.key("space")
        window = wait_for_picture(xvfb, 500, 500, lambda lit: len(lit) > 1000)
        viewer.key("d")
        after = viewer.wait_for_line("Density view", after) + 1
        wait_for_match(viewer, SHARPENED, after)
        density = wait_for_picture(xvfb, 500, 500, lambda lit: len(lit) > 1.5 * len(window))
        self.assertGreater(len(density), 1.5 * len(window))
        # The window's colours are its hit counts; the palette's many more, and none of those.
        self.assertGreater(len(set(density.values())), 10 * len(set(window.values())))
        viewer.key("d")
        viewer.wait_for_line("Window view", after)
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == window), window)
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)
        said = viewer.lines[len(NORMAL_START):]
        self.assertEqual([said[0], said[-1]], ["Density view", "Window view"], said)
        self.assertTrue(all(re.fullmatch(SHARPENED, line) for line in said[1:-1]), said)

    def test_without_d_its_keys_leave_the_console_as_it_was(self):
        xvfb, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT})
        viewer.wait_for_size(500, 500)
        viewer.key("c", "plus", "minus", "space", "c", "plus", "minus", "q")
        self.assertEqual(viewer.proc.wait(timeout=scaled(120)), 0)
        self.assertEqual(viewer.lines, NORMAL_START)

    def test_paused_it_sharpens_and_s_saves_what_the_exporters_command_draws(self):
        # On one core the sharpening takes long enough to see it.
        xvfb, viewer = self.start(samples(), wrapper=["taskset", "-c", "0"])
        after = viewer.wait_for_size(500, 500) + 1
        viewer.key("d")
        after = viewer.wait_for_line("Density view", after) + 1
        viewer.key("space")
        # Screenshots as the console says the samples grow: each nearer the sharp picture.
        shots, counts, last = [], [], None
        while not last or not last.group(2):
            at, last = wait_for_match(viewer, SHARPENED, at + 1 if last else after)
            shots.append(xvfb.screenshot().lit(500, 500))
            counts.append(int(last.group(1)))
        self.assertEqual(counts, sorted(counts))
        self.assertGreaterEqual(len(counts), 2)
        self.assertLess(counts[0], 100)
        sharp = shots[-1]
        # A fast walk may say only the first picture and the sharp one.
        self.assertGreater(distance(shots[0], sharp), 2 * distance(shots[-2], sharp) if len(shots) > 2 else 0)
        # Each key says its new value, and the command draws the file again.
        viewer.key("c")
        at, palette = wait_for_match(viewer, r"Palette (\S+)", at)
        viewer.key("plus")
        at, bright = wait_for_match(viewer, r"Brightness (\S+)", at)
        # A half stop above the exporter's default, at the three digits the console shows.
        default = re.search(r"--brightness B.*?\(default (\S+)\)", exporter_help(), re.S).group(1)
        self.assertAlmostEqual(float(bright.group(1)), float(default) * 2 ** 0.5, delta=0.005)
        at, _ = wait_for_match(viewer, SHARPENED, at)  # toned again
        viewer.key("s")
        at, saved = wait_for_match(viewer, r"Saved (ifsmorph-\d{6}\.png)", at)
        at, command = wait_for_match(viewer, r"ifsmorph-export .* -o (ifsmorph-\d{6}\.png)", at)
        self.assertEqual(command.group(1), saved.group(1))
        self.assertIn(f" --palette {palette.group(1)} ", command.group(0))
        self.assertIn(f" --brightness {bright.group(1)} ", command.group(0))
        self.assertIn("--quality 2000 ", command.group(0))
        self.assert_drawn_again(viewer, command.group(0), saved.group(1))

    def assert_drawn_again(self, viewer, command, name):
        """Runs the command the viewer printed, split as a shell reads it
        but with no shell, in a folder of its own: its file is the one the
        viewer saved, byte for byte, texts and all."""
        words = shlex.split(command)
        self.assertEqual(words[0], "ifsmorph-export")
        again = tempfile.mkdtemp(dir=viewer.root)
        done = subprocess.run([exporter(), *words[1:]], cwd=again, capture_output=True, text=True, timeout=scaled(120),
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr)
        same = subprocess.run(["cmp", os.path.join(viewer.cwd, name), os.path.join(again, name)], capture_output=True,
                              text=True, timeout=scaled(60))
        self.assertEqual(same.returncode, 0, same.stdout + same.stderr)

    def test_playing_each_frame_is_a_density_picture_and_the_morph_moves_on(self):
        xvfb, viewer = self.start(samples())
        after = viewer.wait_for_size(500, 500) + 1
        viewer.key("d")
        at = viewer.wait_for_line("Density view", after)
        frames = []
        for _ in range(2):
            shown = wait_for_picture(xvfb, 500, 500, lambda lit: len(lit) > 1000 and len(set(lit.values())) > 100)
            self.assertNotEqual(wait_for_picture(xvfb, 500, 500, lambda lit, s=shown: lit != s), shown)
            viewer.key("s")
            at, command = wait_for_match(viewer, r"ifsmorph-export .* --frame (\d+) .*--quality (\S+) .*", at + 1)
            frames.append(int(command.group(1)))
            self.assertGreater(float(command.group(2)), 0)
        self.assertGreater(frames[1], frames[0])
        said = viewer.lines[len(NORMAL_START):]
        self.assertEqual(said[0], "Density view")  # nothing said of the frames played
        self.assertTrue(all(line.startswith(("Saved ", "ifsmorph-export ")) for line in said[1:]), said)

    def test_a_step_or_a_resize_starts_the_sharpening_again(self):
        xvfb, viewer = self.start(samples())
        after = viewer.wait_for_size(500, 500) + 1
        viewer.key("space", "d")
        at, _ = wait_for_match(viewer, SHARPENED + "$", after)
        for press, size in [("Right", (500, 500)), ("Left", (500, 500)), ("f", (800, 600))]:
            with self.subTest(press=press):
                while not re.fullmatch(SHARPENED, viewer.lines[at]) or not viewer.lines[at].endswith("sharp"):
                    at, _ = wait_for_match(viewer, SHARPENED, at + 1)
                viewer.key(press)
                at, again = wait_for_match(viewer, SHARPENED, at + 1)
                self.assertIsNone(again.group(2), viewer.lines)  # from its first batches
                viewer.key("s")
                at, command = wait_for_match(viewer, r"ifsmorph-export .* -o (ifsmorph-\d{6}\.png)", at)
                self.assertIn(f"--size {size[0]}x{size[1]} ", command.group(0))
                self.assert_drawn_again(viewer, command.group(0), command.group(1))


class Arguments(ViewerTest):
    """What the viewer shows for the arguments it is given."""

    # The list beside the viewer, not to be shown, and another one.
    OTHER = {"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT,
             "other/list.txt": "keys/b.ifs\n", "other/keys/b.ifs": fixed_point_file(1.5, 0.25)}

    def test_a_list_a_folder_or_a_file_is_shown_instead_of_the_list_beside_it(self):
        # Started in a folder beside bin/: relative names are the working folder's.
        for args, (w, h) in [(["../bin/other/list.txt"], (500, 500)), (["../bin/other"], (500, 500)),
                             (["../bin/other/"], (500, 500)), (["../bin/other/keys/b.ifs"], (500, 500)),
                             (["-geometry", "300x200+0+0", "../bin/other"], (300, 200)),
                             (["../bin/other", "-geometry", "300x200+0+0"], (300, 200))]:
            with self.subTest(args=args):
                xvfb, viewer = self.start(self.OTHER, args=args)
                viewer.wait_for_size(w, h)
                start = NORMAL_START[:-2] + [f"dataw = {w}", f"datah = {h}"]
                self.assertEqual(viewer.lines[:len(start)], start)
                expected = {pixel_of(1.5, 0.25, w, h): HIT_COLOUR}
                self.assertEqual(wait_for_picture(xvfb, w, h, lambda lit, e=expected: lit == e), expected)

    def test_the_installed_samples_serve_when_no_list_is_beside_it(self):
        share = "../share/ifsmorph/samples/"
        installed = {share + "list.txt": "keys/b.ifs\n", share + "keys/b.ifs": fixed_point_file(1.5, 0.25)}
        xvfb, viewer = self.start(installed)
        viewer.wait_for_size(500, 500)
        shown = os.path.join(viewer.root, "share", "ifsmorph", "samples", "list.txt")
        self.assertEqual(viewer.lines[:len(NORMAL_START) + 1], [f"Showing {shown}"] + NORMAL_START)
        expected = {pixel_of(1.5, 0.25, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected), expected)
        # A list beside it wins, and nothing is said.
        xvfb, viewer = self.start(dict(installed, **{"list.txt": "fp.ifs\n", "fp.ifs": FIXED_POINT}))
        viewer.wait_for_size(500, 500)
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)
        expected = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected), expected)

    def run_without_display(self, args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        if SANITIZED:
            env.update(sanitizer_env())
        return subprocess.run([EXE, *args], env=env, capture_output=True, text=True, timeout=scaled(60),
                              stdin=subprocess.DEVNULL, cwd=tempfile.gettempdir())

    def test_help_and_version_print_and_end_without_a_display(self):
        for args in [["--help"], ["-h"], ["other.txt", "--help"]]:
            with self.subTest(args=args):
                done = self.run_without_display(args)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith("Usage: ifsmorph "), done.stdout)
                for key in ["space", "right, left", "s ", "f ", "q, Esc"]:
                    self.assertIn(f"\n  {key}", done.stdout)
        done = self.run_without_display(["--version"])
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertRegex(done.stdout, r"^ifsmorph \d+\.\d+\.\d+( \(git [0-9a-f]+\))?\n$")

    def test_arguments_it_cannot_take_are_one_error_line(self):
        for args, line in [(["-x"], "Error: unknown option '-x' (ifsmorph --help lists the options)"),
                           (["--list"], "Error: unknown option '--list' (ifsmorph --help lists the options)"),
                           (["a.txt", "b.txt"], "Error: one list at a time: 'a.txt' and 'b.txt'"),
                           (["missing.txt"], "Error: missing.txt: cannot open: No such file or directory"),
                           (["missing"], "Error: missing: cannot open: No such file or directory")]:
            with self.subTest(args=args):
                done = self.run_without_display(args)
                self.assertEqual((done.returncode, done.stdout.splitlines()), (1, [line]))


class Program(Viewer):
    """A program started exactly as given, in a folder of the test's own that
    close() removes, its console read as the viewer's is."""

    def __init__(self, root, argv, env, executable=None, preexec_fn=None):
        self.root = root
        self.proc = subprocess.Popen(argv, executable=executable, cwd=root, env=env,
                                     preexec_fn=preexec_fn, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.ended = False
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()


class Folders(ViewerTest):
    """Where the viewer looks for its list, and keyframes kept in a folder of one's own."""

    def env(self, xvfb=None):
        env = xvfb.env() if xvfb else dict(os.environ)
        if SANITIZED:
            env.update(sanitizer_env())
        return env

    def start_with_address_space(self, prefix, write_files, limit):
        """The viewer in a folder of its own that `write_files` fills, held to
        `limit` bytes of address space; returns the folder and the program."""
        import resource
        root = tempfile.mkdtemp(prefix=prefix)
        shutil.copy(EXE, os.path.join(root, "ifsmorph"))
        write_files(root)

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        program = Program(root, [os.path.join(root, "ifsmorph")], self.env(), preexec_fn=limited)
        self.addCleanup(program.close)
        return root, program

    def test_a_link_on_path_reads_the_list_beside_the_link(self):
        a, b = (0.5, 0.75), (1.5, 0.25)

        def link(bin_dir):  # the executable elsewhere, beside another list
            real = os.path.join(os.path.dirname(bin_dir), "real")
            os.makedirs(real)
            os.rename(os.path.join(bin_dir, "ifsmorph"), os.path.join(real, "ifsmorph"))
            os.symlink(os.path.join(real, "ifsmorph"), os.path.join(bin_dir, "ifsmorph"))
            for name, text in {"list.txt": "fp.ifs\n", "fp.ifs": fixed_point_file(*b)}.items():
                with open(os.path.join(real, name), "w") as f:
                    f.write(text)

        xvfb, viewer = self.start({"list.txt": "fp.ifs\n", "fp.ifs": fixed_point_file(*a)},
                                  through_path=True, before_start=link)
        viewer.wait_for_size(500, 500)
        self.assertEqual(viewer.lines[:len(NORMAL_START)], NORMAL_START)
        expected = {pixel_of(*a, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected), expected)

    def test_a_name_not_on_path_takes_the_executables_folder_without_an_error(self):
        root = tempfile.mkdtemp(prefix="ifsmorph-exe-")
        shutil.copy(EXE, os.path.join(root, "ifsmorph"))
        with open(os.path.join(root, "list.txt"), "w"):
            pass
        env = self.env()
        env["PATH"] = "/nonexistent"
        program = Program(root, ["ifsmorph"], env, executable=os.path.join(root, "ifsmorph"))
        self.addCleanup(program.close)
        self.assertEqual(program.proc.wait(timeout=scaled(30)), 1)
        program.wait_for_line(f"Error: {root}/list.txt: the list names no parameter files")
        self.assertEqual(len(program.lines), 1, program.lines)

    def test_make_folder_gives_a_viewer_of_ones_own(self):
        xvfb = Xvfb().__enter__()
        self.addCleanup(xvfb.__exit__)
        root = tempfile.mkdtemp(prefix="ifsmorph-folder-")
        self.addCleanup(shutil.rmtree, root, True)
        exe = os.path.join(root, "build", "ifsmorph")
        os.makedirs(os.path.dirname(exe))
        shutil.copy(EXE, exe)
        exporter = os.path.join(root, "build", "ifsmorph-export")  # a stand-in: only linked
        shutil.copy(EXE, exporter)
        own = os.path.join(root, "my morph")
        make = [os.path.join(HERE, "..", "scripts", "make-folder.sh"), exe, own, exporter]
        subprocess.run(make, check=True, capture_output=True, timeout=scaled(60))
        samples = os.path.join(HERE, "..", "samples")
        self.assertEqual(os.readlink(os.path.join(own, "ifsmorph")), exe)
        self.assertEqual(os.readlink(os.path.join(own, "ifsmorph-export")), exporter)
        self.assertEqual(sorted(os.listdir(own)), sorted(os.listdir(samples) + ["ifsmorph", "ifsmorph-export"]))
        with open(os.path.join(own, "list.txt")) as mine, open(os.path.join(samples, "list.txt")) as theirs:
            self.assertEqual(mine.read(), theirs.read())

        # Edits stay: running it again keeps them, and the viewer reads them.
        with open(os.path.join(own, "list.txt"), "w") as f:
            f.write("keys/fp.ifs\n")
        os.makedirs(os.path.join(own, "keys"))
        with open(os.path.join(own, "keys", "fp.ifs"), "w") as f:
            f.write(FIXED_POINT)
        subprocess.run(make, check=True, capture_output=True, timeout=scaled(60))
        with open(os.path.join(own, "list.txt")) as f:
            self.assertEqual(f.read(), "keys/fp.ifs\n")
        viewer = Program(root, [os.path.join(own, "ifsmorph")], self.env(xvfb))
        self.addCleanup(viewer.close)
        viewer.wait_for_size(500, 500)
        expected = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected), expected)

    def test_keyframes_with_a_mark_named_by_an_absolute_line_are_drawn(self):
        keys = tempfile.mkdtemp(prefix="ifsmorph-keys-")
        self.addCleanup(shutil.rmtree, keys, True)
        with open(os.path.join(keys, "fp.ifs"), "w", encoding="utf-8-sig") as f:
            f.write(FIXED_POINT)
        xvfb, viewer = self.start({"list.txt": "\ufeff" + os.path.join(keys, "fp.ifs") + "\n"})
        viewer.wait_for_size(500, 500)
        expected = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        self.assertEqual(wait_for_picture(xvfb, 500, 500, lambda lit: lit == expected), expected)

    @unittest.skipIf(SANITIZED or WRAPPER, "the sanitizers and valgrind need more address space")
    def test_a_list_of_20_mb_of_blank_lines_stops_at_its_first_in_little_memory(self):
        def write(root):
            with open(os.path.join(root, "list.txt"), "w") as f:
                f.write("\n" * 20_000_000 + "fp.ifs\n")

        # The list is read a line at a time, and the blank lines ahead of a
        # name as runs: far less than a byte a line.
        root, program = self.start_with_address_space("ifsmorph-blank-", write, 256 << 20)
        self.assertEqual(program.proc.wait(timeout=scaled(30)), 1)
        line = f"Error: {root}/list.txt:1: blank line"
        program.wait_for_line(line)
        self.assertEqual(program.lines, [line])

    @unittest.skipIf(SANITIZED or WRAPPER, "the sanitizers and valgrind need more address space")
    def test_running_out_of_memory_is_one_error_line(self):
        def write(root):
            with open(os.path.join(root, "list.txt"), "w") as f:
                f.write("huge.ifs\n")
            with open(os.path.join(root, "huge.ifs"), "wb") as f:
                f.truncate(4 << 30)  # 4 GB of NUL bytes, one word, in no space on disk

        root, program = self.start_with_address_space("ifsmorph-memory-", write, 1 << 30)
        self.assertEqual(program.proc.wait(timeout=scaled(60)), 1)
        line = f"Error: {root}/huge.ifs:1: out of memory"
        program.wait_for_line(line)
        self.assertEqual(program.lines, [line])
        self.assertEqual(program.proc.stderr.read(), "")


class FolderNames(unittest.TestCase):
    """make folder and its script take any folder name as one path, unchanged,
    and run nothing in it."""

    # Each would do harm if expanded, split, quoted or read as an option; the
    # commands would leave a file named "ran".
    NAMES = ["mine$HOME", "mine`touch ran`", "mine$(touch ran)", "x\"q", "x'q", "-x", "--", "-",
             "a b", "spaced  ", "semi;touch ran", "back\\slash", "*", "p%sq", "$$", "~"]

    def make_in(self, folder, name, command):
        """Runs `command` in `folder`; checks the one folder it made is `name`
        (beside the "scripts" link, if any) with the viewer linked in it."""
        done = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=scaled(120),
                              env=dict(os.environ, HOME=os.path.join(folder, "home")))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(set(os.listdir(folder)) - {"scripts", "home"}), [name])
        self.assertEqual(os.path.realpath(os.path.join(folder, name, "ifsmorph")), os.path.realpath(EXE))
        if "make" in command:  # which links the exporter too
            exporter = os.path.join(os.path.dirname(os.path.dirname(EXE)), "export", "ifsmorph-export")
            self.assertEqual(os.path.realpath(os.path.join(folder, name, "ifsmorph-export")),
                             os.path.realpath(exporter))
        self.assertTrue(os.path.isfile(os.path.join(folder, name, "list.txt")))
        self.assertIn(f"{name}/ifsmorph shows the files {name}/list.txt names", done.stdout)

    def temporary(self):
        folder = tempfile.mkdtemp(prefix="ifsmorph-names-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_the_script_makes_exactly_the_folder_named(self):
        script = os.path.join(HERE, "..", "scripts", "make-folder.sh")
        for name in self.NAMES + ["new\nline", "  leading"]:  # make drops leading blanks itself
            with self.subTest(name=name):
                self.make_in(self.temporary(), name, [script, EXE, name])

    def test_make_folder_passes_the_name_through_unchanged(self):
        # Run in a temporary folder with the repository's scripts linked in, so
        # that relative names land there; -o build: the build is there already.
        build = os.path.dirname(os.path.dirname(EXE))
        for name in self.NAMES:
            with self.subTest(name=name):
                folder = self.temporary()
                os.symlink(os.path.join(HERE, "..", "scripts"), os.path.join(folder, "scripts"))
                self.make_in(folder, name, ["make", "--no-print-directory", "-f",
                                            os.path.join(HERE, "..", "Makefile"), "-o", "build",
                                            "folder", f"BUILD={build}", f"DIR={name}"])

    def test_make_folder_takes_a_leading_tilde_as_the_home_folder(self):
        # dash, unlike bash, hands make a ~/ as typed
        folder = self.temporary()
        os.makedirs(os.path.join(folder, "home"))
        os.symlink(os.path.join(HERE, "..", "scripts"), os.path.join(folder, "scripts"))
        build = os.path.dirname(os.path.dirname(EXE))
        done = subprocess.run(["make", "--no-print-directory", "-f", os.path.join(HERE, "..", "Makefile"),
                               "-o", "build", "folder", f"BUILD={build}", "DIR=~/my morph"],
                              cwd=folder, capture_output=True, text=True, timeout=scaled(120),
                              env=dict(os.environ, HOME=os.path.join(folder, "home")))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(folder)), ["home", "scripts"])
        self.assertEqual(os.listdir(os.path.join(folder, "home")), ["my morph"])
        self.assertEqual(os.path.realpath(os.path.join(folder, "home", "my morph", "ifsmorph")),
                         os.path.realpath(EXE))


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
