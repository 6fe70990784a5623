#!/usr/bin/env python3
"""Figures for a long list of the user's own, beside fzf --multi --height=20 on the same items.

Both programs read the lines of `seq N` from a pipe that this script fills, in an 80x24
pseudo-terminal of their own whose keys they read from /dev/tty, and are measured the way
bench/peers.py measures its peers: a frame is done once the output has been quiet for
peers.QUIET seconds, at the time its last byte was read. At 3 and at 1,000,000 items: the time
from the end of the input (the pipe's write end closed) to the first frame that settles after
it; the time from each Down key, after a pause, to its frame; the time from a tick to its frame
on the first item and, after a key to the last item, on the last; the same for the keys that
tick every item (or none) and that invert the ticks, where the program has them; the peak
resident memory (VmHWM) at the end. Then a session of 100,000 keys on 100,000 items, moving down
and back up the list a page and a row at a time and ticking on the way, with the resident memory
(VmRSS) read every 1,000 keys once the output is quiet. Last, once each, the first frame and the
peak memory at sizes whose text is past a power of two (8 MiB, 32 MiB), where a text that grows
by doubling costs the most. Each figure is the median over 5 runs (latencies pooled over the
runs, with the worst too); the session and the last sizes run once for each program. The
programs take turns run by run, from a private copy of ours, and the goals that ours has are
checked at the end.

    bench/list_scale.py [path/to/checklist] [--before path/to/earlier/checklist] [--json]

With --before, an earlier build of ours runs too, beside the others, so that a change is
measured before and after in the same run.
"""

import dataclasses
import glob
import json
import os
import select
import shutil
import statistics
import sys
import tempfile
import threading
import time

import bench
import peers

RUNS = bench.RUNS
SIZES = [3, 1_000_000]
PAST_POWERS_OF_TWO = [1_200_000, 5_000_000]  # seq's text: 8.1 MiB and 37.1 MiB
TICKS = 10  # ticks measured per run on each of the two items, each undoing the one before
SESSION_ITEMS = 100_000
SESSION_KEYS = 100_000
SAMPLE_EVERY = 1_000  # keys between two readings of VmRSS
LEG = 1_000  # keys down the list, then as many back up
INPUT_DEADLINE = 30.0  # longest wait for a program to read its items and draw them
# The goals of ours: the first frame after the end of the input, a key at the largest size
# against three items, a tick on the last item against the first, and its peak memory.
FIRST_FRAME_GOAL = 0.150  # seconds
KEY_GOAL = 1.2
TICK_GOAL = 1.2
MEMORY_GOAL = (2, 8 * 2**20)  # times the input's bytes, plus bytes
FLAT_GOAL = 0.25  # MiB that VmRSS may grow over the session once it has run 10 samples

KEYS = {"PgDn": b"\x1b[6~", "PgUp": b"\x1b[5~", "Space": b" ", "Tab": b"\t", "G": b"G", "a": b"a",
        "i": b"i"}


@dataclasses.dataclass
class Lister:
    """A program that shows a list read from standard input, and the names of its keys: each
    name is one of peers.CURSOR_KEYS or of KEYS."""

    name: str
    command: list  # the first word is looked up in PATH; ours runs from its private copy
    up_first: bool  # as in peers.Peer: the cursor starts on the lowest line of the screen
    forward: str  # one item further from the first
    back: str
    page_forward: str
    page_back: str
    tick: str  # ticks or unticks the item under the cursor
    last: str | None  # to the last item, when a key does that without a binding of the user's
    tick_all: str | None  # ticks every item, or none when all are ticked
    invert: str | None  # ticks the items that are not ticked, and unticks the others
    quit_key: bytes
    version: object


LISTERS = [
    Lister(name="checklist", command=["build/checklist", "--stdin"], up_first=False,
           forward="Down", back="Up", page_forward="PgDn", page_back="PgUp", tick="Space",
           last="G", tick_all="a", invert="i", quit_key=b"q", version=peers.OURS.version),
    # fzf lists its first item at the bottom: further into the list is up the screen, and Tab
    # ticks the item and moves one row down, back towards the first.
    Lister(name="fzf", command=["fzf", "--multi", "--height=20"], up_first=True,
           forward="Up", back="Down", page_forward="PgUp", page_back="PgDn", tick="Tab",
           last=None, tick_all=None, invert=None, quit_key=peers.CTRL_C,
           version=[peer for peer in peers.PEERS if peer.name == "fzf"][0].version),
]
OURS = LISTERS[0]


def lines_of_seq(count):
    return "".join(f"{n}\n" for n in range(1, count + 1)).encode()


def key_bytes(run, name):
    if name in peers.CURSOR_KEYS:
        return peers.CURSOR_KEYS[name][run.application_cursor]
    return KEYS[name]


class ListRun(peers.PtyRun):
    """One run of a program whose items come from a pipe: the run fills the pipe on a thread of
    its own while it drains the terminal, and notes when the pipe is closed."""

    def __init__(self, command, items):
        read_end, self.write_end = os.pipe()
        try:
            super().__init__(command, read_end)
        except BaseException:
            os.close(self.write_end)
            raise
        finally:
            os.close(read_end)
        self.input_ended = None
        self.filler = threading.Thread(target=self.fill, args=(items,), daemon=True)
        self.filler.start()

    def fill(self, items):
        try:
            view = memoryview(items)
            while view:
                view = view[os.write(self.write_end, view):]
        except OSError:
            pass  # the program stopped reading: its run fails on its own
        finally:
            os.close(self.write_end)
            self.input_ended = time.perf_counter()

    def __exit__(self, *details):
        super().__exit__(*details)  # the program's end ends the filler's write
        self.filler.join()

    def first_frame_after_input(self):
        """Seconds from the end of the input to the last byte of the first frame that settles
        after it. Output drawn while the items still come is drained and belongs to no frame."""
        deadline = time.monotonic() + INPUT_DEADLINE
        while self.filler.is_alive():
            if select.select([self.master], [], [], 0.01)[0]:
                self.read_chunk("the items being read")
            if time.monotonic() > deadline:
                raise bench.BenchError(f"the items were not read within {INPUT_DEADLINE:.0f} s")
        self.filler.join()
        while True:
            if select.select([self.master], [], [], peers.QUIET)[0]:
                self.read_chunk("the first frame")
            elif self.last_read_at is not None and self.last_read_at > self.input_ended:
                return self.last_read_at - self.input_ended
            elif time.monotonic() > deadline:
                raise bench.BenchError(f"no frame {INPUT_DEADLINE:.0f} s after the items")

    def cpu_time(self):
        """Seconds that the program's threads have run, to the nanosecond (schedstat)."""
        total = 0
        for path in glob.glob(f"/proc/{self.process.pid}/task/*/schedstat"):
            try:
                with open(path) as schedstat:
                    total += int(schedstat.read().split()[0])
            except FileNotFoundError:  # the thread ended meanwhile
                continue
        return total / 1e9

    def settle(self):
        """Reads until the output has been quiet for peers.QUIET seconds."""
        while select.select([self.master], [], [], peers.QUIET)[0]:
            self.read_chunk("the output to settle")

    def type_keys(self, keys):
        """Writes `keys` as fast as the terminal takes them, draining the output meanwhile so
        that neither side waits on the other, then lets the output settle."""
        blocking = os.get_blocking(self.master)
        os.set_blocking(self.master, False)
        try:
            view = memoryview(keys)
            while view:
                readable, writable, _ = select.select([self.master], [self.master], [], 1.0)
                if readable:
                    try:
                        self.read_chunk("frames while keys are typed")
                    except BlockingIOError:
                        pass
                if writable:
                    try:
                        view = view[os.write(self.master, view[:4096]):]
                    except BlockingIOError:
                        pass
        finally:
            os.set_blocking(self.master, blocking)
        self.settle()


def presses(run, name):
    """Seconds from each of TICKS presses of one key to its frame: an even number, so that a key
    that toggles leaves the list as it found it."""
    return [run.press_bytes(key_bytes(run, name), name)[0] for _ in range(TICKS)]


def with_cpu(run, figures, name, measure, keys):
    """Keeps the latencies that `measure` gives under `name`, and the CPU each of its `keys`
    keys took, from key to frame, under `name`_cpu: a figure that the scheduling of a loaded
    machine moves less than a latency."""
    cpu = run.cpu_time()
    figures[name] = measure()
    figures[name + "_cpu"] = [(run.cpu_time() - cpu) / keys]


def one_run(lister, command, items):
    with ListRun(command, items) as run:
        figures = {"first_frame": run.first_frame_after_input()}
        with_cpu(run, figures, "key_latencies", lambda: run.moves(lister.up_first)[0],
                 2 * peers.MOVES)  # a Down and an Up each time
        with_cpu(run, figures, "tick_first", lambda: presses(run, lister.tick), TICKS)
        if lister.last:
            run.press_bytes(key_bytes(run, lister.last), lister.last)
            with_cpu(run, figures, "tick_last", lambda: presses(run, lister.tick), TICKS)
        for figure, name in (("tick_all", lister.tick_all), ("invert", lister.invert)):
            if name:
                with_cpu(run, figures, figure, lambda key=name: presses(run, key), TICKS)
        figures["peak_memory"] = run.peak_memory()
        run.quit_with(lister.quit_key)
        return figures


def session_keys(run, lister):
    """SESSION_KEYS keys: legs of LEG keys down the list, each followed by one that retraces it
    back up, so that the cursor ends each pair of legs where it began and each tick is undone."""
    down = [lister.page_forward, lister.forward, lister.tick, lister.forward]
    up = [lister.back, lister.tick, lister.back, lister.page_back]
    names = []
    while len(names) < SESSION_KEYS:
        names += down * (LEG // len(down)) + up * (LEG // len(up))
    return [key_bytes(run, name) for name in names[:SESSION_KEYS]]


def session(lister, command, items):
    """VmRSS after every SAMPLE_EVERY keys, and VmHWM at the end, in bytes."""
    with ListRun(command, items) as run:
        run.first_frame_after_input()
        keys = session_keys(run, lister)
        resident = []
        for start in range(0, len(keys), SAMPLE_EVERY):
            run.type_keys(b"".join(keys[start:start + SAMPLE_EVERY]))
            resident.append(run.memory("VmRSS"))
        peak = run.peak_memory()
        run.quit_with(lister.quit_key)
        return {"resident": resident, "peak_memory": peak}


def memory_run(lister, command, items):
    """The first frame after the input, in seconds, and VmHWM once it is drawn, in bytes."""
    with ListRun(command, items) as run:
        figures = {"first_frame": run.first_frame_after_input(), "peak_memory": run.peak_memory()}
        run.quit_with(lister.quit_key)
        return figures


def measure(binary):
    with tempfile.TemporaryDirectory(prefix="checklist-list-scale-") as private:
        ours = os.path.join(private, "checklist")
        shutil.copy2(binary, ours)
        commands = {
            lister.name: [ours if lister is OURS else shutil.which(lister.command[0])]
            + lister.command[1:]
            for lister in LISTERS
        }
        inputs = {size: lines_of_seq(size) for size in SIZES + [SESSION_ITEMS]
                  + PAST_POWERS_OF_TWO}
        runs = {(lister.name, size): [] for lister in LISTERS for size in SIZES}
        for number in range(1, RUNS + 1):
            for size in SIZES:
                for lister in LISTERS:
                    print(f"list_scale: run {number}/{RUNS}: {lister.name}, {size} items",
                          file=sys.stderr)
                    try:
                        runs[lister.name, size].append(
                            one_run(lister, commands[lister.name], inputs[size]))
                    except bench.BenchError as failure:
                        raise bench.BenchError(f"{lister.name}, {size} items: {failure}") from None
        sessions = {}
        for lister in LISTERS:
            print(f"list_scale: session: {lister.name}", file=sys.stderr)
            try:
                sessions[lister.name] = session(lister, commands[lister.name],
                                                inputs[SESSION_ITEMS])
            except bench.BenchError as failure:
                raise bench.BenchError(f"{lister.name}, session: {failure}") from None
        largest = {}
        for size in PAST_POWERS_OF_TWO:
            for lister in LISTERS:
                print(f"list_scale: memory: {lister.name}, {size} items", file=sys.stderr)
                try:
                    largest[lister.name, size] = memory_run(lister, commands[lister.name],
                                                            inputs[size])
                except bench.BenchError as failure:
                    raise bench.BenchError(f"{lister.name}, {size} items: {failure}") from None
        sizes = {size: len(inputs[size]) for size in SIZES + PAST_POWERS_OF_TWO}
        return runs, sessions, largest, sizes


def pooled(runs, name):
    return [value for run in runs for value in run.get(name, [])]


def median_ms(name):
    """The median of a latency pooled over the runs, in ms; None where a program has no key."""
    return lambda runs: (statistics.median(s * 1e3 for s in pooled(runs, name))
                         if pooled(runs, name) else None)


def median_us(name):
    """The median over the runs of a CPU time per key, in µs; None where a program has no key."""
    return lambda runs: (statistics.median(s * 1e6 for s in pooled(runs, name))
                         if pooled(runs, name) else None)


# (key, name, unit, how the runs make the value, None where a program has no such figure)
FIGURES = [
    ("first_frame", "first frame after the input", "ms",
     lambda runs: statistics.median(run["first_frame"] * 1e3 for run in runs)),
    ("key_to_frame", "key-to-frame median", "ms", median_ms("key_latencies")),
    ("key_to_frame_worst", "key-to-frame worst", "ms",
     lambda runs: max(s * 1e3 for s in pooled(runs, "key_latencies"))),
    ("tick_first", "tick on the first item", "ms", median_ms("tick_first")),
    ("tick_last", "tick on the last item", "ms", median_ms("tick_last")),
    ("tick_all", "tick all or none", "ms", median_ms("tick_all")),
    ("invert", "invert the ticks", "ms", median_ms("invert")),
    ("key_cpu", "CPU per Down or Up key", "us", median_us("key_latencies_cpu")),
    ("tick_first_cpu", "CPU per tick on the first item", "us", median_us("tick_first_cpu")),
    ("tick_last_cpu", "CPU per tick on the last item", "us", median_us("tick_last_cpu")),
    ("tick_all_cpu", "CPU per tick all or none", "us", median_us("tick_all_cpu")),
    ("invert_cpu", "CPU per invert", "us", median_us("invert_cpu")),
    ("peak_memory", "peak resident memory", "MiB",
     lambda runs: statistics.median(run["peak_memory"] / 2**20 for run in runs)),
]
FORMATS = {"ms": ".3f", "us": ".1f", "MiB": ".2f"}


def summarise(runs, sessions, largest, input_bytes):
    columns = {
        f"{name} {size}": {key: value(runs[name, size]) for key, _, _, value in FIGURES}
        for name, size in runs
    }
    session_figures = {}
    for name, ran in sessions.items():
        resident = [size / 2**20 for size in ran["resident"]]
        session_figures[name] = {
            "first_sample": resident[0],
            "tenth_sample": resident[9],
            "last_sample": resident[-1],
            "highest_sample": max(resident),
            "growth_after_tenth": resident[-1] - resident[9],
            "peak_memory": ran["peak_memory"] / 2**20,
        }
    past_powers = {
        f"{name} {size}": {"first_frame": ran["first_frame"] * 1e3,
                           "peak_memory": ran["peak_memory"] / 2**20}
        for (name, size), ran in largest.items()
    }
    return {"columns": columns, "session": session_figures, "past_powers_of_two": past_powers,
            "input_bytes": input_bytes}


def memory_limit(summary, size):
    """The most memory ours may take for `size` items, in MiB."""
    times, plus = MEMORY_GOAL
    return (times * summary["input_bytes"][size] + plus) / 2**20


def goals(summary):
    """Each goal of ours: what it is, the figure, and whether the figure meets it."""
    largest, smallest = max(SIZES), min(SIZES)
    at = summary["columns"][f"{OURS.name} {largest}"]
    small = summary["columns"][f"{OURS.name} {smallest}"]
    met = [(f"first frame within {FIRST_FRAME_GOAL * 1e3:.0f} ms of the end of {largest} items",
            f"{at['first_frame']:.3f} ms", at["first_frame"] <= FIRST_FRAME_GOAL * 1e3)]
    for key, what, unit in (("key_to_frame", "a Down key", "ms"),
                            ("tick_all", "tick all or none", "ms"), ("invert", "invert", "ms"),
                            ("key_cpu", "the CPU of a Down or Up key", "us"),
                            ("tick_all_cpu", "the CPU of tick all or none", "us"),
                            ("invert_cpu", "the CPU of invert", "us")):
        ratio = at[key] / small[key]
        met.append((f"{what} at {largest} items within {KEY_GOAL}x of {smallest} items",
                    f"{at[key]:{FORMATS[unit]}} / {small[key]:{FORMATS[unit]}} {unit} = "
                    f"{ratio:.2f}x", ratio <= KEY_GOAL))
    for first, last, what in (("tick_first", "tick_last", "a tick"),
                              ("tick_first_cpu", "tick_last_cpu", "the CPU of a tick")):
        ratio = at[last] / at[first]
        met.append((f"{what} on item {largest} within {TICK_GOAL}x of item 1",
                    f"{ratio:.2f}x", ratio <= TICK_GOAL))
    times, plus = MEMORY_GOAL
    peaks = {largest: at["peak_memory"]} | {
        size: summary["past_powers_of_two"][f"{OURS.name} {size}"]["peak_memory"]
        for size in PAST_POWERS_OF_TWO
    }
    for size, peak in peaks.items():
        limit = memory_limit(summary, size)
        met.append((f"peak memory at {size} items within {times}x the input + "
                    f"{plus // 2**20} MiB = {limit:.2f} MiB", f"{peak:.2f} MiB", peak <= limit))
    growth = summary["session"][OURS.name]["growth_after_tenth"]
    met.append((f"VmRSS from {10 * SAMPLE_EVERY} to {SESSION_KEYS} keys of the session grows by "
                f"at most {FLAT_GOAL} MiB", f"{growth:+.2f} MiB", growth <= FLAT_GOAL))
    return met


def print_table(summary, found):
    label, cell = 34, 12
    names = list(summary["columns"])

    def row(title, cells):
        print(f"{title:<{label}}" + "".join(f"{c:>{cell}}" for c in cells))

    print(f"seq N on a pipe, {peers.COLUMNS}x{peers.ROWS} pty, {RUNS} runs, medians; "
          f"key-to-frame over {RUNS * peers.MOVES} Down keys, ticks over {RUNS * TICKS}; "
          f"a frame is done after {peers.QUIET * 1e3:.0f} ms of quiet")
    row("", [name.split()[0] for name in names])
    row("items", [name.split()[1] for name in names])
    for key, title, unit, _ in FIGURES:
        values = [summary["columns"][name][key] for name in names]
        row(f"{title} ({unit})",
            ["n/a" if value is None else f"{value:{FORMATS[unit]}}" for value in values])
    print()
    print(f"session: {SESSION_KEYS} keys on {SESSION_ITEMS} items, VmRSS every "
          f"{SAMPLE_EVERY} keys (MiB)")
    sessions = summary["session"]
    row("", list(sessions))
    for key, title in [("first_sample", f"after {SAMPLE_EVERY} keys"),
                       ("tenth_sample", f"after {10 * SAMPLE_EVERY} keys"),
                       ("last_sample", f"after {SESSION_KEYS} keys"),
                       ("highest_sample", "highest"),
                       ("growth_after_tenth", f"growth after {10 * SAMPLE_EVERY} keys"),
                       ("peak_memory", "VmHWM at the end")]:
        row(title, [f"{figures[key]:.2f}" for figures in sessions.values()])
    print()
    print("once each, at sizes past a power of two")
    row("", [lister.name for lister in LISTERS])
    for size in PAST_POWERS_OF_TWO:
        ran = [summary["past_powers_of_two"][f"{lister.name} {size}"] for lister in LISTERS]
        mib = summary["input_bytes"][size] / 2**20
        row(f"{size} items ({mib:.1f} MiB)", [""] * len(LISTERS))
        row("  first frame after the input (ms)", [f"{r['first_frame']:.3f}" for r in ran])
        row("  peak resident memory (MiB)", [f"{r['peak_memory']:.2f}" for r in ran])
    print()
    for goal, figure, met in goals(summary):
        print(f"{'met   ' if met else 'missed'} {goal}: {figure}")
    print()
    for lister in LISTERS:
        print(f"{lister.name}: {found[lister.name]}; {' '.join(lister.command)}")


def main():
    arguments = peers.command_line(__doc__.splitlines()[0])
    for program in (arguments.binary, arguments.before):
        if program and not os.access(program, os.X_OK):
            sys.exit(f"list_scale: no program at {program}; build it first")
    if arguments.before:
        LISTERS.insert(1, dataclasses.replace(
            OURS, name="before", command=[os.path.abspath(arguments.before), "--stdin"],
            version=lambda: f"{arguments.before}, an earlier build of ours"))
    if not shutil.which("fzf"):
        peers.run_quietly(["apt-get", "update"], "installing fzf")
        peers.run_quietly(["apt-get", "install", "-y", "fzf"], "installing fzf")
    try:
        runs, sessions, largest, input_bytes = measure(arguments.binary)
    except bench.BenchError as failure:
        sys.exit(f"list_scale: {failure}")
    summary = summarise(runs, sessions, largest, input_bytes)
    found = {lister.name: lister.version() for lister in LISTERS}
    if arguments.json:
        summary["goals"] = [{"goal": g, "figure": f, "met": m} for g, f, m in goals(summary)]
        summary["versions"] = found
        print(json.dumps(summary, indent=2))
    else:
        print_table(summary, found)


if __name__ == "__main__":
    main()
