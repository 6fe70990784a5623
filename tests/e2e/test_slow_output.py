"""The built program on a slow terminal: one whose other side takes a few bytes every 10 ms, with
its queue of output full. Run by the terminal's owner, the program writes through a non-blocking
open file of its own; run by another user (nobody), who may not open the terminal again (as
after su), it writes to the blocking one it shares with the shell, where the kernel's write
sleeps until the terminal has taken every byte. On both, every way out ends within the bound
with the mode put back and the cursor shown last: what the terminal had not taken by then is
discarded, and the bytes that give it back follow. With room enough, nothing is discarded."""

import os
import select
import signal
import threading
import time
import unittest

from proc_probe import WRITE, threads_waiting_in
from terminal_session import (BOUND, ENDING, ERROR_PREFIX, HIDE_CURSOR, SHOW_CURSOR, SLACK,
                              Run, first_frame, move_down_frame, nobody, onlcr, send_alone,
                              timed)

# The terminal's pace: a few bytes at a time, every 10 ms.
TAKEN_AT_A_TIME = 4
TAKEN_EVERY = 0.01


class SlowTerminal:
    """The other side of the session's terminal, taking its bytes at the terminal's pace on a
    thread of its own until it is told to take the rest."""

    def __init__(self, s):
        self.s = s
        self.taken = bytearray()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.take_slowly)
        self.thread.start()

    def take_slowly(self):
        while not self.done.wait(TAKEN_EVERY):
            if select.select([self.s.master], [], [], 0)[0]:
                try:
                    self.taken += os.read(self.s.master, TAKEN_AT_A_TIME)
                except OSError:
                    return

    def take_the_rest(self):
        """Stops the pace and takes everything still queued, until nothing more comes."""
        self.done.set()
        self.thread.join()
        self.s.output += bytes(self.taken)
        while select.select([self.s.master], [], [], 0.3)[0]:
            try:
                chunk = os.read(self.s.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.s.output += chunk


def fill_the_queue(s):
    """Fills the terminal's queue of output, as frames it has not taken would, through an open
    file of the test's own, until the terminal takes nothing more. The terminal moves what it
    can to its other side from a worker of its own, which makes room again after a while: the
    queue is full once a write a moment later is refused too."""
    filler = os.open(os.ttyname(s.slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        taken = True
        while taken:
            taken = False
            try:
                while True:
                    os.write(filler, b"." * 64)
                    taken = True
            except BlockingIOError:
                time.sleep(0.05)
    finally:
        os.close(filler)


def users():
    """Who runs the program: the terminal's owner (this process's user, None), and another,
    nobody; each with the reason it cannot, if it cannot."""
    other = nobody() if os.geteuid() == 0 else None
    return (("its owner", None, None),
            ("another user", other,
             None if other else "needs root and a user nobody, to run the program as nobody"))


WAYS_OUT = (  # name, the way out, its exit status, the last bytes the program writes
    ("q", lambda s: s.send(b"q"), 0, ENDING),
    ("ctrl+c", lambda s: s.send(b"\x03"), 0, ENDING),
    ("SIGINT", lambda s: s.signal(signal.SIGINT), 0, ENDING),
    ("a byte that is not UTF-8", lambda s: s.send(b"\xff"), 1,
     ENDING + ERROR_PREFIX + b"could not decode rune"),
    ("SIGTERM", lambda s: s.signal(signal.SIGTERM), -signal.SIGTERM, SHOW_CURSOR),
    ("SIGHUP", lambda s: s.signal(signal.SIGHUP), -signal.SIGHUP, SHOW_CURSOR),
)


class WaysOutOfASlowTerminal(unittest.TestCase):

    def make_a_frame_wait(self, s, in_the_kernel):
        """Sends keys until a frame waits for the full queue: one key, whose frame the program
        holds until the terminal has room; on the blocking open file, keys until the program
        sleeps in the kernel's write, which a poll that found room for a few bytes let begin."""
        deadline = time.monotonic() + 30
        key = b"j"
        while True:
            self.assertTrue(s.running(), "the program ended early; output %r" % s.output)
            send_alone(s, key)
            if not in_the_kernel:
                return
            time.sleep(0.02)
            if s.running() and threads_waiting_in(s.process.pid, WRITE):
                return
            self.assertLess(time.monotonic(), deadline, "the program never slept in write")
            key = b"k" if key == b"j" else b"j"

    def end_slowly(self, user, lead_up, way_out):
        """Runs the program as `user` on a slow terminal: once its first frame is drawn, the
        terminal takes its bytes at its pace, lead_up(s) runs, then way_out(s). Returns the
        session, once everything queued has been taken, the exit status and how long the
        program took to end after the way out."""
        with Run(user=user) as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            terminal = SlowTerminal(s)
            try:
                lead_up(s)
                status, seconds = timed(lambda: way_out(s), lambda: s.wait_raw(drain=False))
            finally:
                terminal.take_the_rest()
            s.mode_at_end = s.mode_after()
            return s, status, seconds

    def test_with_the_queue_full_every_way_out_ends_in_time_with_the_cursor_shown_last(self):
        for who, user, cannot in users():
            for name, way_out, status, last in WAYS_OUT:
                with self.subTest(user=who, way_out=name):
                    if cannot:
                        self.skipTest(cannot)

                    def lead_up(s):
                        fill_the_queue(s)
                        self.make_a_frame_wait(s, in_the_kernel=user is not None)

                    s, got, seconds = self.end_slowly(user, lead_up, way_out)
                    context = "status %r in %.3f s, output ends %r" % (got, seconds,
                                                                      s.output[-120:])
                    self.assertEqual(got, status, context)
                    self.assertLess(seconds, BOUND + SLACK, context)
                    self.assertEqual(s.mode_at_end, s.mode_before, context)
                    self.assertTrue(s.output.endswith(last), context)

    def test_with_room_enough_every_byte_comes(self):
        for who, user, cannot in users():
            with self.subTest(user=who):
                if cannot:
                    self.skipTest(cannot)
                s, got, seconds = self.end_slowly(user, lambda s: send_alone(s, b"j"),
                                                  lambda s: s.send(b"q"))
                context = "status %r in %.3f s, output %r" % (got, seconds, s.output)
                self.assertEqual(got, 0, context)
                self.assertLess(seconds, BOUND + SLACK, context)
                self.assertEqual(s.mode_at_end, s.mode_before, context)
                self.assertEqual(s.output, onlcr(HIDE_CURSOR + first_frame(80)
                                                 + move_down_frame(80) + ENDING), context)


if __name__ == "__main__":
    unittest.main()
