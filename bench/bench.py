#!/usr/bin/env python3
"""Figures for the built checklist, run in an 80x24 pseudo-terminal of its own.

Each run starts the program with the pty's slave as its controlling terminal and measures: the
time to the first whole frame, the idle wakeups and CPU over 5 s, the latency and size of the
frame drawn for each cursor move, the peak resident memory, the time from "q" to the exit, and
whether the terminal mode comes back as it was. Figures are medians (and the worst) over 5 runs.

    bench/bench.py [path/to/checklist] [--json]
"""

import argparse
import fcntl
import glob
import json
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = 5
ROWS, COLUMNS = 24, 80
CURSOR_BACK = b"\x1b[%dD" % COLUMNS
# The pty turns the program's "\r\n" into "\r\r\n".
FIRST_FRAME_END = b"Press q to quit.\r\r\n" + CURSOR_BACK
SETTLE = 0.1  # seconds after the first frame before anything else
IDLE = 5.0
KEYS = "jk" * 25  # alternating, so that every key moves the cursor
KEY_PAUSE = 0.03
DEADLINE = 3.0  # longest wait for any one thing the program should do


class BenchError(Exception):
    pass


def end_of(marker, count=1):
    """The offset just past the `count`th `marker` in some data, or None before it."""

    def find(data):
        end = -1
        for _ in range(count):
            end = data.find(marker, end + 1)
            if end < 0:
                return None
        return end + len(marker)

    return find


class Spawned:
    """The spawned child: its pid, and how it ended."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)

    def wait(self):
        if self.returncode is None:
            self.returncode = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
        return self.returncode


class Run:
    """One run of the program, from exec to exit. Leaving it always reaps the child and closes
    the pty, whatever happened."""

    def __init__(self, binary):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.mode_before = termios.tcgetattr(self.slave)
        self.unread = b""  # read from the master but not yet part of any frame
        self.stray_bytes = 0  # output that belongs to no frame: idle redraws, extra writes
        # posix_spawn (a vfork, not a copy of this interpreter) in a new session; opening the
        # slave there makes it the child's controlling terminal.
        terminal = os.ttyname(self.slave)
        self.started = time.perf_counter()
        pid = os.posix_spawn(binary, [binary], os.environ, setsid=True, file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, terminal, os.O_RDWR, 0),
            (os.POSIX_SPAWN_DUP2, 0, 1),
            (os.POSIX_SPAWN_DUP2, 0, 2),
        ])
        self.process = Spawned(pid)
        self.pidfd = os.pidfd_open(pid)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.returncode is None:
            self.process.kill()
            self.process.wait()
        for fd in (self.pidfd, self.master, self.slave):
            os.close(fd)

    def read_chunk(self, what):
        chunk = os.read(self.master, 65536)
        if not chunk:
            raise BenchError(f"the terminal closed while waiting for {what}")
        return chunk

    def read_until(self, end, what):
        """Reads the master until `end(data)` finds the end of `what`; returns `what`."""
        data, self.unread = self.unread, b""
        deadline = time.monotonic() + DEADLINE
        while (stop := end(data)) is None:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                exited = self.process.poll()
                status = "running" if exited is None else f"exited with status {exited}"
                raise BenchError(
                    f"no {what} after {DEADLINE:.0f} s (program {status}); "
                    f"last bytes received: {data[-160:]!r}"
                )
            data += self.read_chunk(what)
        self.unread = data[stop:]
        return data[:stop]

    def wait_collecting(self, seconds):
        """Lets `seconds` pass; whatever the program writes meanwhile is stray output."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.master], [], [], left)[0]:
                self.unread += self.read_chunk("the end of a pause")
        self.stray_bytes += len(self.unread)
        self.unread = b""

    def first_frame(self):
        """Seconds from just before exec to the whole first frame, cut to the width."""
        self.read_until(end_of(FIRST_FRAME_END), "first frame")
        return time.perf_counter() - self.started

    def context_switches(self):
        total = 0
        for path in glob.glob(f"/proc/{self.process.pid}/task/*/status"):
            try:
                with open(path) as status:
                    lines = status.read().splitlines()
            except FileNotFoundError:  # the thread ended meanwhile
                continue
            total += sum(
                int(line.split()[1])
                for line in lines
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"))
            )
        return total

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()  # from field 3, the state
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime

    def idle(self):
        """Wakeups per second and CPU seconds per second, over IDLE seconds without input."""
        start, switches, cpu = time.perf_counter(), self.context_switches(), self.cpu_seconds()
        self.wait_collecting(IDLE)
        elapsed = time.perf_counter() - start
        return (
            (self.context_switches() - switches) / elapsed,
            (self.cpu_seconds() - cpu) / elapsed,
        )

    def key_frames(self):
        """Seconds from each key to the end of its frame, and the sizes of the frames for "j"."""
        latencies, sizes = [], []
        for key in KEYS:
            self.wait_collecting(KEY_PAUSE)
            sent = time.perf_counter()
            os.write(self.master, key.encode())
            # A redraw goes back to column 1 of the old frame's first line, then ends in column 1.
            frame = self.read_until(end_of(CURSOR_BACK, 2), f"frame for {key!r}")
            latencies.append(time.perf_counter() - sent)
            if key == "j":
                sizes.append(len(frame))
        return latencies, sizes

    def memory(self, field):
        """A size that /proc/<pid>/status gives in kB (VmHWM, VmRSS), in bytes."""
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        raise BenchError(f"no {field} in /proc/<pid>/status")

    def peak_memory(self):
        """VmHWM, in bytes."""
        return self.memory("VmHWM")

    def quit(self):
        """Seconds from writing "q" to the program having exited."""
        sent = time.perf_counter()
        os.write(self.master, b"q")
        if not select.select([self.pidfd], [], [], DEADLINE)[0]:
            raise BenchError(f"the program has not exited {DEADLINE:.0f} s after 'q'")
        _, status = os.waitpid(self.process.pid, 0)
        exited = time.perf_counter() - sent
        self.process.returncode = os.waitstatus_to_exitcode(status)
        if self.process.returncode != 0:
            raise BenchError(f"the program exited with status {self.process.returncode}")
        return exited

    def mode_restored(self):
        return termios.tcgetattr(self.slave) == self.mode_before


def one_run(binary):
    with Run(binary) as run:
        figures = {"first_frame": run.first_frame()}
        run.wait_collecting(SETTLE)
        figures["idle_wakeups"], figures["idle_cpu"] = run.idle()
        figures["key_latencies"], figures["move_sizes"] = run.key_frames()
        figures["peak_memory"] = run.peak_memory()
        figures["quit"] = run.quit()
        figures["mode_restored"] = run.mode_restored()
        figures["stray_bytes"] = run.stray_bytes
        return figures


def summarise(runs):
    """Rows of (key, name, unit, median, worst); key latencies and frame sizes are pooled."""

    def every(name):
        return [run[name] for run in runs]

    def pooled(name):
        return [value for run in runs for value in run[name]]

    latencies = [s * 1e3 for s in pooled("key_latencies")]
    rows = [
        ("first_frame", "time to first frame", "ms", [s * 1e3 for s in every("first_frame")]),
        ("key_to_frame", f"key-to-frame ({len(KEYS)} keys/run)", "ms", latencies),
        ("bytes_per_move", "bytes per cursor move", "bytes", pooled("move_sizes")),
        ("idle_wakeups", f"idle wakeups ({IDLE:.0f} s)", "wakeups/s", every("idle_wakeups")),
        ("idle_cpu", f"idle CPU ({IDLE:.0f} s)", "CPU %", [c * 100 for c in every("idle_cpu")]),
        ("peak_memory", "peak resident memory", "MiB", [b / 2**20 for b in every("peak_memory")]),
        ("quit_to_exit", "quit-to-exit", "ms", [s * 1e3 for s in every("quit")]),
        ("stray_output", "output outside frames", "bytes", every("stray_bytes")),
    ]
    return [(key, name, unit, statistics.median(v), max(v)) for key, name, unit, v in rows]


def print_table(rows, restored):
    formats = {"ms": ".3f", "bytes": ".0f", "wakeups/s": ".1f", "CPU %": ".2f", "MiB": ".2f"}
    print(f"checklist in an {COLUMNS}x{ROWS} pty, {RUNS} runs")
    print(f"{'figure':<28} {'unit':<10} {'median':>9} {'worst':>9}")
    for _, name, unit, median, worst in rows:
        number_format = formats[unit]
        print(f"{name:<28} {unit:<10} {median:>9{number_format}} {worst:>9{number_format}}")
    print(f"{'terminal mode restored':<28} {'runs':<10} {f'{restored}/{RUNS}':>9}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "checklist"))
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    arguments = parser.parse_args()
    if not os.access(arguments.binary, os.X_OK):
        sys.exit(f"bench: no program at {arguments.binary}; build it first")
    try:
        runs = [one_run(arguments.binary) for _ in range(RUNS)]
    except BenchError as failure:
        sys.exit(f"bench: {failure}")
    rows = summarise(runs)
    restored = sum(run["mode_restored"] for run in runs)
    if arguments.json:
        figures = {key: {"unit": unit, "median": m, "worst": w} for key, _, unit, m, w in rows}
        figures["mode_restored"] = {"runs": RUNS, "restored": restored}
        print(json.dumps(figures, indent=2))
    else:
        print_table(rows, restored)


if __name__ == "__main__":
    main()
