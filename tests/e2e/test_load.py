"""The built program under load, in pseudo-terminals of its own: a megabyte of keys in bursts,
and a thousand resizes while keys flow. Each ends on the screen that the keys and sizes call
for, replayed from every byte the program wrote."""

import os
import random
import select
import subprocess
import tempfile
import threading
import time
import unittest

from proc_probe import KeyReader, peak_memory_kib, sanitizer_runtime
from screen_model import Screen
from terminal_session import (BINARY, ENDING, Session, back, first_frame, last_screen, onlcr,
                              view)

REPLAY_KEYS = os.environ.get("REPLAY_KEYS_BINARY",
                             os.path.join(os.path.dirname(BINARY), "replay_keys"))
READ_SIZE = 256  # the most that the program's reader takes in one read

ARROWS = (b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1bOA", b"\x1bOB")
SINGLE_KEYS = (b"j", b"k", b" ", b"\r", b"\x1b[A", b"\x1b[B")
# Pastes, some of which are binding texts ("down", "up", "enter"); none holds a "q".
PASTES = ("jjk", "hello", "down", "up", "enter", "kohlrabi, carrots and celery",
          "héllo wörld", "Grüße aus Köln", "日本語のテキスト", "🙂🥕🥬")


def paste(rng):
    """A paste of at most READ_SIZE bytes, cut only between characters."""
    text, size = rng.choice(PASTES), rng.randint(1, READ_SIZE)
    burst = b""
    for character in (text * READ_SIZE)[:READ_SIZE]:
        encoded = character.encode()
        if len(burst) + len(encoded) > size:
            break
        burst += encoded
    return burst or text[0].encode()


def flood_bursts(total_bytes, seed):
    """Bursts of valid key input, each at most one read: runs of arrow sequences (one key per
    sequence), single keys, and pastes."""
    rng = random.Random(seed)
    written = 0
    while written < total_bytes:
        kind = rng.random()
        if kind < 0.15:
            burst = b"".join(rng.choice(ARROWS) for _ in range(rng.randint(2, READ_SIZE // 3)))
        elif kind < 0.5:
            burst = rng.choice(SINGLE_KEYS)
        else:
            burst = paste(rng)
        written += len(burst)
        yield burst


def drain(session):
    """Takes what the program has written so far, without waiting."""
    while select.select([session.master], [], [], 0)[0]:
        session.output += os.read(session.master, 65536)


def replayed_views(bursts, counts):
    """The views that the model gives after the first `count` bursts, for each of `counts` in
    increasing order, then after all of them, each burst decoded as one read: from one replay,
    which a sanitizer makes slow."""
    with tempfile.NamedTemporaryFile(suffix=".bursts") as recording:
        for burst in bursts:
            recording.write(len(burst).to_bytes(4, "little") + burst)
        recording.flush()
        run = subprocess.run([REPLAY_KEYS, recording.name, *map(str, counts)],
                             capture_output=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError("replay_keys failed: %r" % run.stderr)
    return [view.decode() for view in run.stdout.split(b"\0")[:-1]]


class Flood(unittest.TestCase):
    TOTAL = 1 << 20
    # Every so often the flood pauses until the frame is drawn, and the screen is compared with
    # the model's view for the bursts so far: with only 24 states to end in, one comparison at
    # the end would miss a wrong key now and then.
    CHECKPOINTS = 16
    # Far above the program's own size. Keeping the input, in any form, would also grow the peak
    # during the flood by at least the flood's size.
    PEAK_MEMORY_BOUND_KIB = 16 * 1024

    def test_a_megabyte_of_keys_draws_the_views_the_model_gives_for_the_same_reads(self):
        bursts = list(flood_bursts(self.TOTAL, seed=1))
        counts = [len(bursts) * i // self.CHECKPOINTS for i in range(1, self.CHECKPOINTS)]
        *views_at, last_view = replayed_views(bursts, counts)
        checkpoints = dict(zip(counts, views_at))
        screen, fed = Screen(), 0
        with Session() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            pid = s.process.pid
            reader = KeyReader(pid)
            peak_at_start = peak_memory_kib(pid)
            # One burst at a time, the next only once the reader has taken it: each is then
            # one read, decoded on its own, as the replay decodes it.
            started = time.monotonic()
            sent, paused = 0, 0.0
            for count, burst in enumerate(bursts, 1):
                self.assertEqual(os.write(s.master, burst), len(burst))
                sent += len(burst)
                reader.wait_until_read(sent, lambda: drain(s))
                if count in checkpoints:
                    pause_started = time.monotonic()
                    reader.wait_until_idle(lambda: drain(s))
                    s.read(0.05)  # three ticks of the redraw clock
                    screen.feed(s.output[fed:])
                    fed = len(s.output)
                    self.assertEqual(screen.lines(), checkpoints[count].split("\n"),
                                     "after %d bursts" % count)
                    paused += time.monotonic() - pause_started
            seconds = time.monotonic() - started - paused
            reads = reader.reads()
            reader.close()
            peak = peak_memory_kib(pid)
            runtime = sanitizer_runtime(pid)
            s.send(b"q")
            self.assertEqual(s.wait(10), 0)
        print("\nflood: %d bytes in %d bursts in %.2f s, %.2f MiB/s (pauses to compare left out)"
              % (sent, len(bursts), seconds, sent / seconds / (1 << 20)), flush=True)
        print("  peak memory %d KiB before q, %d KiB after start-up" % (peak, peak_at_start),
              flush=True)

        self.assertEqual(reads, len(bursts), "a burst was not taken by exactly one read")
        self.assertTrue(s.output.endswith(ENDING), s.output[-200:])
        self.assertEqual(last_screen(s.output), last_view.split("\n"))
        if runtime is None:
            self.assertLess(peak, self.PEAK_MEMORY_BOUND_KIB)
            self.assertLess(peak - peak_at_start, self.TOTAL // 1024)
        else:
            print("  no bound on memory under %s, whose allocator keeps freed memory and "
                  "whose shadow memory counts" % runtime, flush=True)


class ResizeStorm(unittest.TestCase):
    RESIZES = 1000
    FINAL_WIDTH = 30

    def test_a_thousand_resizes_while_keys_flow_end_on_the_last_cursor_cut_to_the_last_width(self):
        rng = random.Random(2)
        widths = [80]
        while len(widths) <= self.RESIZES:
            width = rng.randint(20, 120)
            if width not in (widths[-1], self.FINAL_WIDTH):
                widths.append(width)
        with Session(rows=24, columns=80) as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            reader = KeyReader(s.process.pid)
            storm_over = threading.Event()
            typed, failures = [], []

            # Single keys, each taken by a read of its own, so that every one moves the cursor.
            def type_keys():
                try:
                    while not storm_over.is_set():
                        key = rng.choice((b"j", b"k"))
                        os.write(s.master, key)
                        typed.append(key)
                        reader.wait_until_read(len(typed), lambda: time.sleep(0))
                except Exception as failure:  # reported by the test's own thread
                    failures.append(failure)

            def resize_many():
                for width in widths[1:]:
                    s.resize(24, width)
                    time.sleep(0.0002)
                storm_over.set()

            started = time.monotonic()
            tasks = [threading.Thread(target=type_keys), threading.Thread(target=resize_many)]
            for task in tasks:
                task.start()
            while any(task.is_alive() for task in tasks):
                s.read(0.01)
            storm_seconds = time.monotonic() - started
            self.assertEqual(failures, [])
            reader.close()

            s.resize(24, self.FINAL_WIDTH)
            # Settled: the frame for the final width is drawn and nothing follows it for a
            # dozen ticks of the redraw clock.
            s.read_until(lambda out: out.endswith(onlcr(back(self.FINAL_WIDTH))))
            while True:
                drawn = len(s.output)
                s.read(0.2)
                if len(s.output) == drawn:
                    break
            quit_at = time.monotonic()
            s.send(b"q")
            self.assertEqual(s.wait(5), 0)
            quit_seconds = time.monotonic() - quit_at
        print("\nstorm: %d resizes with %d keys in %.2f s; exit %.3f s after q"
              % (self.RESIZES, len(typed), storm_seconds, quit_seconds), flush=True)

        cursor = 0
        for key in typed:
            cursor = min(cursor + 1, 2) if key == b"j" else max(cursor - 1, 0)
        expected = [line[:self.FINAL_WIDTH] for line in view(cursor).decode().split("\n")]
        self.assertTrue(s.output.endswith(ENDING), s.output[-200:])
        self.assertEqual(last_screen(s.output), expected)


if __name__ == "__main__":
    unittest.main()
