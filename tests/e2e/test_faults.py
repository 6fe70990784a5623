"""The built program under faults, in pseudo-terminals of its own: descriptors running out at
each step of start-up, the terminal hanging up while the program waits for keys, and an
interrupt at each phase of a run. Wherever the terminal can still be read back, each run leaves
its mode as it was, and the cursor shown again if it was hidden."""

import collections
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from proc_probe import KeyReader, cpu_seconds, is_static, wait_with_cpu
from terminal_session import (BINARY, ENDING, ERROR_PREFIX, HIDE_CURSOR, SHOW_CURSOR, Session,
                              first_frame, move_down_frame, onlcr, sanitizer_of_build)


class ChildSession(Session):
    """A session whose child the test sets up: an optional limit on its descriptors, and whether
    the pseudo-terminal becomes its controlling terminal (it always gets a session of its own)."""

    def __init__(self, descriptor_limit=None, controlling=True, stdin=None):
        def limit_descriptors():
            if descriptor_limit is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptor_limit, descriptor_limit))

        super().__init__(stdin=stdin, controlling=controlling, set_up=limit_descriptors)

    def read_until_exit_or(self, done, seconds=5):
        """Collects output until the program has exited or done(output) holds."""
        deadline = time.monotonic() + seconds
        while self.process.poll() is None and not done(self.output):
            if time.monotonic() > deadline:
                raise AssertionError("neither exited nor done; output: %r" % self.output)
            self.read(0.01)


def assert_cursor_shown_if_hidden(test, output):
    """Once the cursor was hidden, the program's last word to the terminal shows it (the error
    line of a failed run follows, as plain text)."""
    drawn = output.split(ERROR_PREFIX, 1)[0]
    if HIDE_CURSOR in drawn:
        test.assertTrue(drawn.endswith(SHOW_CURSOR), output)


# What a sanitizer build's runtime writes when it, not the program, fails for want of a
# descriptor: the loader cannot open the runtime's shared library; the undefined-behaviour
# sanitizer's vptr check, which makes a pipe to probe the memory it checks, finds no
# descriptor free (a few threads check at once), takes the object for a bad one and halts; the
# leak checker cannot start.
RUNTIME_FAILURE = re.compile(
    rb"error while loading shared libraries: lib\w+san\.so\S*: cannot open shared object file"
    rb"|runtime error: member (?:access within|call on) address 0x[0-9a-f]+ which does not "
    rb"point to an object of type"
    rb"|LeakSanitizer has encountered a fatal error")


class DescriptorsExhausted(unittest.TestCase):
    """RLIMIT_NOFILE lowered so that each start-up step that opens a descriptor fails in turn.

    With 0, 1 and 2 taken and standard input redirected, the program opens "/dev/tty" as 3, a
    non-blocking description of its output as 4 (without it, it writes to 1 as it is), the epoll
    watcher as 5 and the wake-up pipe as 6 and 7: at a limit of 3 the open fails, at 4 and 5 the
    watcher, at 6 and 7 the pipe, and from 8 on it starts. A static binary opens nothing else
    first, so those are its limits exactly. A sanitizer build runs a loader and a runtime that
    want descriptors of their own, so the limit at which each step fails is searched for, and a
    step that the runtime never lets the program reach is skipped, with the reason."""

    STEPS = (  # name, error text, whether the terminal was switched to raw mode before it
        ("open /dev/tty", b"open /dev/tty: Too many open files", False),
        ("create epoll", b"create epoll: Too many open files", True),
        ("pipe2", b"pipe2: Too many open files", True),
    )
    STATIC_LIMITS = {"open /dev/tty": 3, "create epoll": 4, "pipe2": 6, "started": 8}

    @staticmethod
    def expected_output(text, after_raw_mode):
        # After raw mode the first view is still drawn, cut to the width, which is known before
        # the first frame, and the terminal is given back before the error line.
        drawn = onlcr(HIDE_CURSOR + first_frame(80) + ENDING) if after_raw_mode else b""
        return drawn + ERROR_PREFIX + text

    def run_with_limit(self, limit):
        """One run at `limit`: the step it failed at, "started", or None when the sanitizer
        runtime failed instead (with the reason)."""
        with ChildSession(descriptor_limit=limit, stdin=subprocess.DEVNULL) as s:
            # The first frame; a run that fails draws it too, then ends.
            started = onlcr(first_frame(80))
            s.read_until_exit_or(lambda out: out.endswith(started))
            if s.process.poll() is None:
                s.send(b"q")
            status = s.wait()
            if RUNTIME_FAILURE.search(s.stderr) and not is_static(BINARY):
                return None, s.stderr.decode(errors="replace").strip().splitlines()[0]
            context = "limit %d: status %r, output %r, stderr %r" % (limit, status, s.output,
                                                                      s.stderr)
            self.assertEqual(s.stderr, b"", context)
            self.assertEqual(s.mode_after(), s.mode_before, context)
            assert_cursor_shown_if_hidden(self, s.output)
            if status == 0:
                self.assertTrue(s.output.endswith(started + ENDING), context)
                return "started", None
            self.assertEqual(status, 1, context)
            for name, text, after_raw_mode in self.STEPS:
                if s.output == self.expected_output(text, after_raw_mode):
                    return name, None
            self.fail("not one of the expected failures: " + context)

    def test_each_step_that_opens_a_descriptor_fails_in_turn_and_gives_the_terminal_back(self):
        first_limit = {}  # outcome -> the lowest limit that gave it
        runtime_failed_at = []
        for limit in range(3, 17):
            outcome, reason = self.run_with_limit(limit)
            if outcome is None:
                print("\nlimit %d: the sanitizer runtime failed first: %s" % (limit, reason),
                      flush=True)
                runtime_failed_at.append(str(limit))
                continue
            first_limit.setdefault(outcome, limit)
            if outcome == "started":
                break
        print("\nfirst limit of each outcome:", first_limit, flush=True)
        self.assertIn("started", first_limit, "the program never started")

        # Steps are taken in order, so a higher limit never fails at an earlier step.
        order = [name for name, _, _ in self.STEPS] + ["started"]
        seen = sorted(first_limit, key=first_limit.get)
        self.assertEqual(seen, [name for name in order if name in first_limit])
        if is_static(BINARY):
            self.assertEqual(first_limit, self.STATIC_LIMITS)
        for name, _, _ in self.STEPS:
            with self.subTest(name):
                if name not in first_limit:
                    self.skipTest("no limit reaches this step in this build: the sanitizer "
                                  "runtime failed first at limits " + ", ".join(runtime_failed_at))


    def test_with_no_descriptor_to_spare_the_terminal_is_given_back_with_the_error_line(self):
        # Standard input is the terminal, so nothing is opened for the keys. Below a limit of 4
        # the output cannot be opened again and is written as it is shared; below 5 the watcher
        # cannot be made. At 0 poll refuses to watch even one descriptor, the output included.
        expected = self.expected_output(b"create epoll: Too many open files", True)
        for limit in range(0, 5):
            with self.subTest(limit=limit), ChildSession(descriptor_limit=limit) as s:
                status = s.wait()
                if RUNTIME_FAILURE.search(s.stderr) and not is_static(BINARY):
                    self.skipTest("the sanitizer runtime failed first: " + s.stderr.decode(
                        errors="replace").strip().splitlines()[0])
                context = "status %r, output %r, stderr %r" % (status, s.output, s.stderr)
                self.assertEqual(status, 1, context)
                self.assertEqual(s.output, expected, context)
                self.assertEqual(s.stderr, b"", context)
                self.assertEqual(s.mode_after(), s.mode_before, context)


def unshare_works():
    """Whether this process may run a command in a mount namespace of its own and mount there."""
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "-m", "sh", "-c", "mount --bind /dev/null /dev/null"],
        capture_output=True).returncode == 0


def ignore_hang_ups():
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


class HangUp(unittest.TestCase):
    """The master closed while the program waits for keys. The slave that the test holds is hung
    up too, so the terminal mode can no longer be read back, nor can the program put it back.
    Where the hang-up signal does not end the program, its read finds the terminal gone and the
    run ends as a failed read."""

    def test_a_hang_up_ends_the_run_by_its_signal_or_else_by_the_failed_read(self):
        # As its controlling terminal, the hang-up signal ends the program. Without that signal,
        # whether the reader's read meets the terminal as it hangs up (EIO) or once it has (an
        # end of input), the run fails alike. Under nohup the keys come from /dev/tty, since
        # standard input is not a terminal, and the frames and the error line go to a file.
        # Each row: a name, whether it is the controlling terminal, the set-up, the input, whether
        # the output is a file, and the exit status.
        rows = (
            ("its controlling terminal", True, None, None, False, -signal.SIGHUP),
            ("not its controlling terminal", False, None, None, False, 1),
            ("SIGHUP ignored", True, ignore_hang_ups, None, False, 1),
            ("under nohup", True, ignore_hang_ups, subprocess.DEVNULL, True, 1))
        for name, controlling, set_up, stdin, to_file, expected in rows:
            with self.subTest(name), tempfile.TemporaryFile() as written, \
                    Session(controlling=controlling, set_up=set_up, stdin=stdin,
                            stdout=written if to_file else None) as s:
                if to_file:
                    deadline = time.monotonic() + 5
                    while os.fstat(written.fileno()).st_size < len(first_frame(0)):
                        self.assertLess(time.monotonic(), deadline, "no first frame")
                        time.sleep(0.01)
                else:
                    s.read_until_ends_with(onlcr(first_frame(80)))
                KeyReader(s.process.pid).close()  # the reader waits for keys
                before = cpu_seconds(s.process.pid)
                os.close(s.master)
                status, cpu = wait_with_cpu(s.process, 2)
                self.assertIsNotNone(status, "the run goes on after the hang-up")
                self.assertEqual(status, expected, s.process.stderr.read())
                self.assertLess(cpu - before, 0.2)
                if to_file:
                    written.seek(0)
                    self.assertEqual(written.read(), HIDE_CURSOR + first_frame(0) + ENDING
                                     + ERROR_PREFIX + b"read /dev/tty: Input/output error")

    @unittest.skipUnless(unshare_works(), "needs a mount namespace of its own, to mount there")
    def test_an_input_that_is_no_terminal_ends_without_a_word_and_the_loop_goes_on(self):
        # A pipe mounted over /dev/tty, and standard input redirected: the input that the program
        # opens is no terminal, so its mode is left alone; its end stops the reader alone, and
        # the loop waits on for a quit.
        with tempfile.TemporaryDirectory() as folder:
            pipe = os.path.join(folder, "keys")
            os.mkfifo(pipe)
            keys = os.open(pipe, os.O_RDWR)  # a writer, so that the program's open goes through
            mounted = ("unshare", "-m", "sh", "-c",
                       'mount --bind %s /dev/tty && exec "$0"' % shlex.quote(pipe))
            try:
                with Session(stdin=subprocess.DEVNULL, traced_by=mounted) as s:
                    s.read_until_ends_with(onlcr(first_frame(80)))
                    reader = KeyReader(s.process.pid)
                    os.write(keys, b"j")
                    s.read_until_ends_with(onlcr(move_down_frame(80)))
                    os.close(keys)
                    keys = None
                    deadline = time.monotonic() + 5
                    while os.path.exists("/proc/%d/task/%d" % (s.process.pid, reader.tid)):
                        self.assertLess(time.monotonic(), deadline, "the reader goes on")
                        time.sleep(0.01)
                    reader.close()
                    self.assertIsNone(s.process.poll(), "the run ended: %r" % s.output)
                    s.signal(signal.SIGINT)
                    self.assertEqual(s.wait(), 0)
                    self.assertTrue(s.output.endswith(onlcr(move_down_frame(80)) + ENDING),
                                    s.output)
                    self.assertEqual(s.mode_after(), s.mode_before)
            finally:
                if keys is not None:
                    os.close(keys)


def pause(seconds):
    """Waits `seconds` without a system call, finer than a sleep can."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        pass


def interrupt_soon_after_spawn(s, delay):
    pause(delay)
    os.kill(s.process.pid, signal.SIGINT)
    # Sent while the terminal was still in its own mode: it reached the program before raw mode.
    return "before raw mode" if termios.tcgetattr(s.slave) == s.mode_before else "in raw mode"


def interrupt_while_running(s, _):
    s.read_until_ends_with(onlcr(first_frame(80)))
    os.kill(s.process.pid, signal.SIGINT)
    return "running"


def interrupt_after_quit(s, delay):
    s.read_until_ends_with(onlcr(first_frame(80)))
    reader = KeyReader(s.process.pid)
    s.send(b"q")
    # Only once the program has read it: a key still on its way when the terminal gets its mode
    # back would be echoed, and an interrupt ahead of it would quit before shutdown began.
    reader.wait_until_read(1, lambda: None)
    reader.close()
    pause(delay)
    os.kill(s.process.pid, signal.SIGINT)
    return "after q"


def start_up_seconds():
    """How long the program takes from spawn to its first frame, at most, over a few runs."""
    longest = 0
    for _ in range(3):
        with Session() as s:
            spawned = time.monotonic()
            s.read_until(lambda out: out.endswith(onlcr(first_frame(80))))
            longest = max(longest, time.monotonic() - spawned)
            s.send(b"q")
            s.wait()
    return longest


class Interrupt(unittest.TestCase):
    """SIGINT at each phase of a run. It quits (status 0) while the program listens for it, from
    before raw mode until the quit message is taken; before and after that it has its default
    effect. Either way the terminal is given back."""

    RUNS = 30

    def test_an_interrupt_at_each_phase_quits_or_kills_and_gives_the_terminal_back(self):
        # Delays spread over the program's start-up, so that some interrupts land before it
        # listens, some before raw mode and some during the rest of start-up: a few milliseconds
        # for the release build, more under a sanitizer.
        start_up = start_up_seconds()
        starting = [start_up * 1.5 * run / self.RUNS for run in range(self.RUNS)]
        after_q = [0.003 * run / self.RUNS for run in range(self.RUNS)]
        print("\nstart-up takes up to %.1f ms" % (start_up * 1000), flush=True)
        phases = (  # name, what leads up to the interrupt, delays, statuses allowed
            ("starting", interrupt_soon_after_spawn, starting, (0, -signal.SIGINT)),
            ("running", interrupt_while_running, [0] * 3, (0,)),
            ("shutting down", interrupt_after_quit, after_q, (0, -signal.SIGINT)),
        )
        outcomes = {0: "quit", -signal.SIGINT: "killed"}
        for name, lead_up, delays, allowed in phases:
            with self.subTest(name):
                if name == "starting" and sanitizer_of_build() == "tsan":
                    # Its runtime holds a signal back, in a context of the thread that took it,
                    # until that thread next passes through the runtime. Each thread makes that
                    # context on first need, and the runtime of g++ 12 makes it without guarding
                    # against a signal in between: a signal taken by a thread making its context
                    # makes a second one, is held there, and is lost when the first one is
                    # stored. In a run that hung (about 1 in 400 here, all at start-up, when
                    # threads are new), the debugger found the interrupt held, armed, in a
                    # context next to the main thread's own that no thread owns. Later
                    # runtimes make the context with a compare-and-swap. The release and
                    # address-sanitizer builds run this phase.
                    self.skipTest("the thread sanitizer of g++ 12 can lose an interrupt taken "
                                  "while a thread makes its signal context")
                landed = collections.Counter()
                for run, delay in enumerate(delays):
                    with Session() as s:
                        when = lead_up(s, delay)
                        status = s.wait()
                        context = "run %d: status %r, output %r" % (run, status, s.output)
                        self.assertIn(status, allowed, context)
                        self.assertEqual(s.mode_after(), s.mode_before, context)
                        assert_cursor_shown_if_hidden(self, s.output)
                        if status == 0:
                            self.assertTrue(s.output.endswith(ENDING), context)
                        landed[when + ", " + outcomes[status]] += 1
                print("%s: %s" % (name, dict(landed)), flush=True)


if __name__ == "__main__":
    unittest.main()
