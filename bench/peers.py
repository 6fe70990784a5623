#!/usr/bin/env python3
"""Figures for the built checklist beside the programs a user would otherwise pick for a checklist.

Every program runs in an 80x24 pseudo-terminal of its own, with the same three items, the same
question where it shows one, the same environment and the same keys, and is measured the same
way. Each one draws differently, so a frame counts as done once the output has been quiet for
QUIET seconds, at the time the last byte before the quiet was read. The figures: the time to the
first frame, the latency and size of the frame drawn for each Down key, the idle wakeups, CPU
and output over 5 s, the peak resident memory, the time from the quit key to the exit, and
whether the terminal mode comes back as it was. Each figure is the median over 5 runs (latencies
and sizes pooled over the runs, with the worst latency too), and each peer's figure is also given
as a ratio to ours.

Beside the peers runs the floor of our own structure: bench/thread_floor.cpp, the same threads
waiting and handing over the same way and writing the same bytes, doing no other work, built
here as the release build links. Missing peers are installed first: fzf, dialog and whiptail from Debian's packages, and the npm
checkbox prompt into a scratch folder outside the repository (SCRATCH). The checklist is copied to
a private folder first, so that a rebuild of build/ during the run does not change what is run.

    bench/peers.py [path/to/checklist] [--before path/to/earlier/checklist] [--json]

With --before, an earlier build of ours runs too, as one more program beside the others, so that
a change is measured before and after in the same run.
"""

import argparse
import dataclasses
import fcntl
import json
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
from collections.abc import Callable

import bench

RUNS = bench.RUNS
ROWS, COLUMNS = bench.ROWS, bench.COLUMNS
QUIET = 0.05  # a frame is done once the output has been quiet this long
MOVES = 20  # Down keys measured per run; an Up key beside each brings the cursor back
MOVE_PAUSE = 0.05  # quiet time before each key, on top of QUIET
DEADLINE = bench.DEADLINE  # longest wait for any one thing a program should do
INSTALL_DEADLINE = 900.0
SCRATCH = os.path.join(tempfile.gettempdir(), "checklist-peers")
NPM_PROMPT = "@inquirer/checkbox"
NPM_PROMPT_VERSION = "5.3.2"

QUESTION = "What should we buy at the market?"
ITEMS = ["Buy carrots", "Buy celery", "Buy kohlrabi"]
PROMPT_SCRIPT = f"""\
import checkbox from "{NPM_PROMPT}";

try {{
  await checkbox({{message: {json.dumps(QUESTION)}, choices: {json.dumps(ITEMS)}}});
}} catch (error) {{
  if (error.name !== "ExitPromptError") throw error;  // Ctrl+C
}}
"""

# What every program gets: a terminal type that all of them know, a UTF-8 locale, and none of the
# settings that would change how one of them looks or behaves.
ENVIRONMENT = {
    name: value
    for name, value in os.environ.items()
    if not name.startswith(("LC_", "FZF_", "DIALOG", "NEWT_", "NODE_", "ESCDELAY"))
} | {"TERM": "xterm-256color", "LANG": "C.UTF-8"}

ESCAPE, CTRL_C = b"\x1b", b"\x03"
CURSOR_KEYS = {  # (normal, application cursor mode)
    "Down": (b"\x1b[B", b"\x1bOB"),
    "Up": (b"\x1b[A", b"\x1bOA"),
}
APPLICATION_CURSOR_ON, APPLICATION_CURSOR_OFF = b"\x1b[?1h", b"\x1b[?1l"
CURSOR_POSITION_QUERY = b"\x1b[6n"
CURSOR_POSITION_REPLY = b"\x1b[1;1R"  # as a terminal just cleared answers
LONGEST_WATCHED = max(len(APPLICATION_CURSOR_ON), len(CURSOR_POSITION_QUERY))

BenchError = bench.BenchError


@dataclasses.dataclass
class Peer:
    """A program to measure: how to start it, and its keys."""

    name: str
    command: list  # the first word is looked up in PATH; ours runs from its private copy
    items_on_stdin: bool  # else standard input is the terminal, like standard output and error
    up_first: bool  # the cursor starts on the lowest item, so each Down comes after an Up
    quit_key: bytes
    quit_key_why: str
    version: Callable[[], str]


def checklist_words(program):
    return [program, "--checklist", QUESTION, "0", "0", "0"] + [
        word for item in ITEMS for word in (item, "", "off")
    ]


def first_line(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=DEADLINE)
    except (OSError, subprocess.SubprocessError) as failure:
        return f"unknown ({failure})"
    return ((done.stdout or done.stderr).strip().splitlines() or ["unknown"])[0]


def npm_prompt_manifest():
    return os.path.join(SCRATCH, "node_modules", NPM_PROMPT, "package.json")


def npm_prompt_version():
    with open(npm_prompt_manifest()) as manifest:
        version = json.load(manifest)["version"]
    return f"{NPM_PROMPT} {version} on node {first_line(['node', '--version'])}"


PEERS = [
    Peer(name="checklist", command=["build/checklist"], items_on_stdin=False, up_first=False,
         quit_key=b"q", quit_key_why="q, its quit key",
         version=lambda: "commit " + first_line(["git", "-C", bench.ROOT, "describe", "--always",
                                                 "--dirty"])),
    Peer(name="floor", command=[os.path.join(SCRATCH, "thread-floor")], items_on_stdin=False,
         up_first=False, quit_key=b"q",
         quit_key_why="q: our threads and hand-offs doing no work, from bench/thread_floor.cpp",
         version=lambda: "built from bench/thread_floor.cpp as the release build links"),
    Peer(name="fzf", command=["fzf", "--multi", "--height", "40%"], items_on_stdin=True,
         up_first=True, quit_key=CTRL_C,
         quit_key_why="Ctrl+C: a lone Escape waits ~100 ms for the rest of a sequence",
         version=lambda: first_line(["fzf", "--version"])),
    Peer(name="dialog", command=checklist_words("dialog"), items_on_stdin=False, up_first=False,
         quit_key=CTRL_C,
         quit_key_why="Ctrl+C (SIGINT): a lone Escape waits ~1 s for the rest of a sequence",
         version=lambda: first_line(["dialog", "--version"])),
    Peer(name="whiptail", command=checklist_words("whiptail"), items_on_stdin=False,
         up_first=False, quit_key=ESCAPE,
         quit_key_why="Escape, waiting ~0.5 s for the rest of a sequence: Ctrl+C does nothing",
         version=lambda: first_line(["whiptail", "--version"])),
    Peer(name="inquirer", command=["node", os.path.join(SCRATCH, "checklist-prompt.mjs")],
         items_on_stdin=False, up_first=False, quit_key=CTRL_C,
         quit_key_why="Ctrl+C, its quit key: Escape does nothing", version=npm_prompt_version),
]
OURS = PEERS[0]
DEBIAN_PACKAGES = {"fzf": "fzf", "dialog": "dialog", "whiptail": "whiptail"}  # command: package


class PtyRun(bench.Run):
    """One run of any program, from spawn to exit, in a pseudo-terminal of its own that answers a
    cursor position query as a terminal does and notes whether the program asked for application
    cursor keys. The measures of /proc, the mode check and the ending come from bench.Run: leaving
    the run always kills and reaps the child and closes the pty, whatever happened."""

    def __init__(self, command, standard_input=None):
        """`standard_input`: a file's path, a pipe's read end (a descriptor), or None for the
        terminal."""
        self.master, self.slave = pty.openpty()
        try:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            self.mode_before = termios.tcgetattr(self.slave)
            self.unread = b""  # bench.Run's buffer for wait_collecting
            self.stray_bytes = 0  # output that belongs to no frame: idle redraws, late writes
            self.application_cursor = False
            self.last_read_at = None
            self.watched_tail = b""  # the end of the last read, for sequences cut in two
            # posix_spawn (a vfork, not a copy of this interpreter) in a new session; opening the
            # slave there makes it the child's controlling terminal, and /dev/tty for fzf.
            terminal = os.ttyname(self.slave)
            if isinstance(standard_input, int):
                input_action = (os.POSIX_SPAWN_DUP2, standard_input, 0)
            elif standard_input:
                input_action = (os.POSIX_SPAWN_OPEN, 0, standard_input, os.O_RDONLY, 0)
            else:
                input_action = (os.POSIX_SPAWN_DUP2, 1, 0)
            self.started = time.perf_counter()
            pid = os.posix_spawn(command[0], command, ENVIRONMENT, setsid=True, file_actions=[
                (os.POSIX_SPAWN_OPEN, 1, terminal, os.O_RDWR, 0),
                (os.POSIX_SPAWN_DUP2, 1, 2),
                input_action,
            ])
        except BaseException:
            os.close(self.master)
            os.close(self.slave)
            raise
        self.process = bench.Spawned(pid)
        self.pidfd = os.pidfd_open(pid)  # works on a zombie too, so cannot miss the exit

    def read_chunk(self, what):
        chunk = super().read_chunk(what)
        self.last_read_at = time.perf_counter()
        seen = self.watched_tail + chunk
        self.watched_tail = seen[-(LONGEST_WATCHED - 1):]
        for _ in range(seen.count(CURSOR_POSITION_QUERY)):
            os.write(self.master, CURSOR_POSITION_REPLY)
        on, off = seen.rfind(APPLICATION_CURSOR_ON), seen.rfind(APPLICATION_CURSOR_OFF)
        if on != off:  # one of them was found, or both and the later one wins
            self.application_cursor = on > off
        return chunk

    def read_frame(self, what):
        """Reads until some output has been followed by QUIET seconds of none. Returns the
        number of bytes and the time the last of them was read."""
        size, deadline = 0, time.monotonic() + DEADLINE
        while True:
            left = deadline - time.monotonic()
            wait = QUIET if size else left
            if left < wait:
                break
            if not select.select([self.master], [], [], wait)[0]:
                if size:
                    return size, self.last_read_at
                break
            size += len(self.read_chunk(what))
        exited = self.process.poll()
        status = "running" if exited is None else f"exited with status {exited}"
        quiet = "the output never went quiet" if size else "no output"
        raise BenchError(f"{what}: {quiet} within {DEADLINE:.0f} s (program {status})")

    def first_frame(self):
        """Seconds from just before the spawn to the last byte of the first settled frame."""
        _, drawn = self.read_frame("first frame")
        return drawn - self.started

    def press(self, key_name):
        """Seconds from a cursor key to the last byte of its frame, and the bytes drawn."""
        return self.press_bytes(CURSOR_KEYS[key_name][self.application_cursor], key_name)

    def press_bytes(self, key, key_name):
        """Seconds from the bytes of a key to the last byte of its frame, and the bytes drawn."""
        self.wait_collecting(MOVE_PAUSE)
        sent = time.perf_counter()
        os.write(self.master, key)
        size, drawn = self.read_frame(f"frame after {key_name} ({key!r})")
        return drawn - sent, size

    def moves(self, up_first):
        """Latencies and sizes of MOVES frames for Down, each with an Up before or after it."""
        latencies, sizes = [], []
        for _ in range(MOVES):
            if up_first:
                self.press("Up")
            latency, size = self.press("Down")
            latencies.append(latency)
            sizes.append(size)
            if not up_first:
                self.press("Up")
        return latencies, sizes

    def quit_with(self, key):
        """Seconds from the quit key to the process having exited, and its exit status. Output
        is drained meanwhile, so that a program writing its goodbye never blocks on a full pty."""
        sent = time.perf_counter()
        os.write(self.master, key)
        deadline = time.monotonic() + DEADLINE
        while (left := deadline - time.monotonic()) > 0:
            ready = select.select([self.pidfd, self.master], [], [], left)[0]
            if self.pidfd in ready:
                exited = time.perf_counter() - sent
                _, status = os.waitpid(self.process.pid, 0)
                self.process.returncode = os.waitstatus_to_exitcode(status)
                return exited, self.process.returncode
            if self.master in ready:
                self.read_chunk("the exit")
        raise BenchError(f"the program has not exited {DEADLINE:.0f} s after {key!r}")


def one_run(peer, command, stdin_path):
    with PtyRun(command, stdin_path) as run:
        figures = {"first_frame": run.first_frame()}
        stray_before = run.stray_bytes
        figures["idle_wakeups"], figures["idle_cpu"] = run.idle()
        figures["idle_output"] = run.stray_bytes - stray_before
        figures["key_latencies"], figures["move_sizes"] = run.moves(peer.up_first)
        figures["down_key"] = CURSOR_KEYS["Down"][run.application_cursor]
        figures["peak_memory"] = run.peak_memory()
        figures["quit"], figures["exit_status"] = run.quit_with(peer.quit_key)
        figures["mode_restored"] = run.mode_restored()
        return figures


# (key, name, unit, how the runs make the value)
FIGURES = [
    ("first_frame", "time to first frame", "ms",
     lambda runs: statistics.median(run["first_frame"] * 1e3 for run in runs)),
    ("key_to_frame", "key-to-frame median", "ms",
     lambda runs: statistics.median(s * 1e3 for run in runs for s in run["key_latencies"])),
    ("key_to_frame_worst", "key-to-frame worst", "ms",
     lambda runs: max(s * 1e3 for run in runs for s in run["key_latencies"])),
    ("bytes_per_move", "bytes per cursor move", "bytes",
     lambda runs: statistics.median(size for run in runs for size in run["move_sizes"])),
    ("idle_wakeups", "idle wakeups", "/s",
     lambda runs: statistics.median(run["idle_wakeups"] for run in runs)),
    ("idle_cpu", "idle CPU", "%",
     lambda runs: statistics.median(run["idle_cpu"] * 100 for run in runs)),
    ("idle_output", "idle output", "bytes",
     lambda runs: statistics.median(run["idle_output"] for run in runs)),
    ("peak_memory", "peak resident memory", "MiB",
     lambda runs: statistics.median(run["peak_memory"] / 2**20 for run in runs)),
    ("quit_to_exit", "quit-to-exit", "ms",
     lambda runs: statistics.median(run["quit"] * 1e3 for run in runs)),
]
FORMATS = {"ms": ".3f", "bytes": ".0f", "/s": ".1f", "%": ".2f", "MiB": ".2f"}


def ratio(peer, ours):
    """A peer's figure over ours; None when ours is 0 and the peer's is not."""
    if ours == 0:
        return None if peer else 1.0
    return peer / ours


def summarise(peer, runs):
    """The figures of one program over its runs, and the facts that are not numbers."""
    return {
        "figures": {key: {"unit": unit, "value": value(runs)} for key, _, unit, value in FIGURES},
        "down_key": sorted({run["down_key"].decode().replace("\x1b", "ESC ") for run in runs}),
        "quit_key": peer.quit_key_why,
        "exit_status": sorted({run["exit_status"] for run in runs}),
        "mode_restored": sum(run["mode_restored"] for run in runs),
    }


def print_table(summaries, found):
    """One row per figure, one column per program, then one per peer for its ratio to ours."""
    names = [peer.name for peer in PEERS]
    label, cell = 30, 10

    def row(title, cells):
        print(f"{title:<{label}}" + "".join(f"{c:>{cell}}" for c in cells))

    print(f"{COLUMNS}x{ROWS} pty, {RUNS} runs, medians; key-to-frame over {RUNS * MOVES} Down "
          f"keys; idle over {bench.IDLE:.0f} s; "
          f"a frame is done after {QUIET * 1e3:.0f} ms of quiet")
    row("", names + names[1:])
    row("", [""] * len(names) + ["/ours"] * (len(names) - 1))
    for key, name, unit, _ in FIGURES:
        values = [summaries[n]["figures"][key]["value"] for n in names]
        ratios = [ratio(value, values[0]) for value in values[1:]]
        row(f"{name} ({unit})", [f"{v:{FORMATS[unit]}}" for v in values]
            + ["n/a" if r is None else f"{r:.2f}" for r in ratios])
    row("terminal mode restored (runs)", [f"{summaries[n]['mode_restored']}/{RUNS}" for n in names])
    row("exit status", [",".join(map(str, summaries[n]["exit_status"])) for n in names])
    row("Down key sent", [",".join(summaries[n]["down_key"]) for n in names])
    print()
    for peer in PEERS:
        print(f"{peer.name}: {found[peer.name]}; quits with {peer.quit_key_why}")


def run_quietly(command, what):
    """Runs an installer with its output on stderr; exits the benchmark if it fails."""
    print(f"peers: {what}: {' '.join(command)}", file=sys.stderr)
    try:
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=sys.stderr, check=True,
                       timeout=INSTALL_DEADLINE,
                       env=os.environ | {"DEBIAN_FRONTEND": "noninteractive"})
    except (OSError, subprocess.SubprocessError) as failure:
        sys.exit(f"peers: {what} failed: {failure}")


def install_missing():
    missing = [package for command, package in DEBIAN_PACKAGES.items() if not shutil.which(command)]
    if missing:
        run_quietly(["apt-get", "update"], f"installing {' '.join(missing)}")
        run_quietly(["apt-get", "install", "-y", *missing], f"installing {' '.join(missing)}")
    if not shutil.which("node") or not shutil.which("npm"):
        sys.exit("peers: node and npm are needed for the npm prompt")
    if not os.path.exists(npm_prompt_manifest()):
        os.makedirs(SCRATCH, exist_ok=True)
        package = f"{NPM_PROMPT}@{NPM_PROMPT_VERSION}"
        run_quietly(["npm", "install", "--prefix", SCRATCH, package],
                    f"installing {package} into {SCRATCH}")
    with open(os.path.join(SCRATCH, "checklist-prompt.mjs"), "w") as script:
        script.write(PROMPT_SCRIPT)
    # Built afresh every time, with the release build's optimisation and link, so that it is
    # always the floor of the threads as they are now.
    run_quietly(["g++", "-std=c++20", "-O2", "-static-pie", "-Wl,-z,pack-relative-relocs",
                 "-o", os.path.join(SCRATCH, "thread-floor"),
                 os.path.join(bench.ROOT, "bench", "thread_floor.cpp")], "building the thread floor")


def measure(binary):
    """Every program's runs, from a private copy of our binary; the programs take turns run by
    run, so that a drift in the machine's speed hits all of them alike."""
    with tempfile.TemporaryDirectory(prefix="checklist-peers-") as private:
        ours = os.path.join(private, "checklist")
        shutil.copy2(binary, ours)
        items = os.path.join(private, "items")
        with open(items, "w") as items_file:
            items_file.write("".join(item + "\n" for item in ITEMS))
        runs = {peer.name: [] for peer in PEERS}
        for number in range(1, RUNS + 1):
            for peer in PEERS:
                print(f"peers: run {number}/{RUNS}: {peer.name}", file=sys.stderr)
                command = [ours if peer is OURS else shutil.which(peer.command[0])]
                stdin_path = items if peer.items_on_stdin else None
                try:
                    runs[peer.name].append(one_run(peer, command + peer.command[1:], stdin_path))
                except BenchError as failure:
                    raise BenchError(f"{peer.name}: {failure}") from None
        return runs


def as_json(summaries, found):
    ours = summaries[OURS.name]["figures"]
    for peer in PEERS:
        summary = summaries[peer.name]
        summary["version"] = found[peer.name]
        summary["command"] = peer.command
        if peer is not OURS:
            summary["ratio_to_ours"] = {
                key: ratio(figure["value"], ours[key]["value"])
                for key, figure in summary["figures"].items()
            }
    return json.dumps(summaries, indent=2)


def command_line(description):
    """The arguments that every benchmark beside the others takes: our build, an earlier build
    of ours to run beside it, and whether to print JSON."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("binary", nargs="?", default=os.path.join(bench.ROOT, "build", "checklist"))
    parser.add_argument("--before", help="an earlier build of ours, to run beside the others")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    return parser.parse_args()


def main():
    arguments = command_line(__doc__.splitlines()[0])
    if arguments.before:
        PEERS.insert(1, dataclasses.replace(
            OURS, name="before", command=[os.path.abspath(arguments.before)],
            version=lambda: f"{arguments.before}, an earlier build of ours"))
    if not os.access(arguments.binary, os.X_OK):
        sys.exit(f"peers: no program at {arguments.binary}; build it first")
    install_missing()
    try:
        runs = measure(arguments.binary)
    except BenchError as failure:
        sys.exit(f"peers: {failure}")
    summaries = {peer.name: summarise(peer, runs[peer.name]) for peer in PEERS}
    found = {peer.name: peer.version() for peer in PEERS}
    if arguments.json:
        print(as_json(summaries, found))
    else:
        print_table(summaries, found)


if __name__ == "__main__":
    main()
