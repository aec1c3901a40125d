"""How long the tests may wait for what they wait for (a line, a file, a
window, a process's end) on this machine as it is now.

Every deadline in the tests is written as the seconds the wait may take on
an idle machine, generously, and stretched by scaled(): by how much slower
than there this machine runs a short reference workload when the tests
start, or by the load on each core when that is higher (a CI machine shared
with other builds may get busier after the start). Nothing is timed against
a deadline to judge speed: a wait past its deadline is a hang.
"""

import os
import statistics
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
