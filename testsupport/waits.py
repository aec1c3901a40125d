"""What the tests wait for besides lines, files and windows (a process at
work, a full pipe), and how long they may wait for anything on
this machine as it is now.

Every deadline in the tests is written as the seconds the wait may take on
an idle machine, generously, and stretched by scaled(): by how much slower
than there this machine runs a short reference workload when the tests
start, or by the load on each core when that is higher (a CI machine shared
with other builds may get busier after the start). Nothing is timed against
a deadline to judge speed: a wait past its deadline is a hang.
"""

import fcntl
import os
import statistics
import struct
import termios
import time

# The reference workload's time on an idle development machine (3 GHz, 2026).
REFERENCE_SECONDS = 0.011


def _reference_workload():
    x = 1
    for _ in range(200_000):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    return x


def _measured_slowdown():
    """The median of a few runs of the workload against its idle time:
    a busy machine gives this process a share of a core, and each run waits
    its turn several times."""
    times = []
    for _ in range(7):
        start = time.perf_counter()
        _reference_workload()
        times.append(time.perf_counter() - start)
    return statistics.median(times) / REFERENCE_SECONDS


SLOWDOWN = max(1.0, _measured_slowdown())


def slowdown():
    """What deadlines are multiplied by now: the slowdown measured at the
    start, or the load average per core when the machine got busier."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    return max(SLOWDOWN, os.getloadavg()[0] / cores)


def scaled(seconds):
    """A deadline of `seconds` on an idle machine, for this one now."""
    return seconds * slowdown()


class Deadline:
    """A moment `seconds` (scaled) from now."""

    def __init__(self, seconds):
        self.seconds = scaled(seconds)
        self.end = time.monotonic() + self.seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())

    def passed(self):
        return time.monotonic() >= self.end


def wait_until(condition, seconds, what, poll=0.02):
    """Calls condition() every `poll` seconds until it returns something
    true, and returns that; raises AssertionError naming `what` (a string,
    or a function giving one) once the scaled deadline has passed."""
    deadline = Deadline(seconds)
    while True:
        found = condition()
        if found:
            return found
        if deadline.passed():
            said = what() if callable(what) else what
            raise AssertionError(f"{said} (waited {deadline.seconds:.0f} s)")
        time.sleep(min(poll, deadline.left()))


def cpu_seconds(pid):
    """The processor time the process has used so far, its threads' together."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pipe_is_full(pid, fd):
    """Whether the pipe that process `pid` reads as its file `fd` holds all
    it can, but for part of a page (it keeps data in whole pages): a writer
    into it waits."""
    pipe = os.open(f"/proc/{pid}/fd/{fd}", os.O_RDONLY | os.O_NONBLOCK)
    try:
        queued = struct.unpack("i", fcntl.ioctl(pipe, termios.FIONREAD, b"\0" * 4))[0]
        return fcntl.fcntl(pipe, fcntl.F_GETPIPE_SZ) - queued < os.sysconf("SC_PAGE_SIZE")
    finally:
        os.close(pipe)
