"""Every way out of the built program, in pseudo-terminals of its own: outputs that do not drain,
signals whose default is to end the process, stops and continues, threads running out, a
signal in the gap before raw mode and a signal while a frame is drawn. Each run ends within a
bound, with the terminal mode read back as it was before, the cursor shown last whenever the
output could take it, and the exit status of that ending."""

import fcntl
import os
import random
import resource
import signal
import tempfile
import termios
import time
import unittest

from proc_probe import KeyReader, is_static
from terminal_session import (BINARY, BOUND, ENDING, ERROR_PREFIX, HIDE_CURSOR, SHOW_CURSOR,
                              SLACK, THROWING_MODEL_BINARY, Run, back, first_frame,
                              move_down_frame, nobody, onlcr, sanitizer_of_build, send_alone,
                              strace_works, timed, user_of_its_own)

F_SETPIPE_SZ = 1031


class GivenBack:
    """Checks shared by every run: the mode as before, and the cursor shown last when it was
    hidden and the output took everything."""

    def assert_given_back(self, s, context):
        self.assertEqual(s.mode_after(), s.mode_before, context)

        def drawn():
            return s.output.split(ERROR_PREFIX, 1)[0]

        if HIDE_CURSOR in drawn() and not drawn().endswith(SHOW_CURSOR):
            # The terminal passes on what the program wrote from a worker of its own, which a
            # loaded machine can hold back for a while after the program has ended.
            s.read(1)
        if HIDE_CURSOR in drawn():
            self.assertTrue(drawn().endswith(SHOW_CURSOR), context)


QUIT_KEYS = (("q", lambda s: s.send(b"q"), 0),
             ("ctrl+c", lambda s: s.send(b"\x03"), 0),
             ("SIGINT", lambda s: s.signal(signal.SIGINT), 0),
             ("SIGTERM", lambda s: s.signal(signal.SIGTERM), -signal.SIGTERM),
             ("SIGHUP", lambda s: s.signal(signal.SIGHUP), -signal.SIGHUP))


class OutputThatDoesNotDrain(GivenBack, unittest.TestCase):
    """A terminal whose output is suspended, or a pipe nobody reads: every way out still ends
    within the bound with the mode put back. When the output drains within the bound, the last
    frame and the closing sequences still come."""

    def suspended_terminal(self, s):
        s.read_until_ends_with(onlcr(first_frame(80)))
        termios.tcflow(s.slave, termios.TCOOFF)
        send_alone(s, b"j")  # a frame that the output cannot take
        time.sleep(0.05)

    def test_every_way_out_of_a_suspended_terminal_ends_in_time(self):
        for name, stop, status in QUIT_KEYS:
            with self.subTest(name), Run() as s:
                self.suspended_terminal(s)
                got, seconds = timed(lambda: stop(s), lambda: s.wait_raw(drain=False))
                context = "%s: status %r in %.3f s, output %r" % (name, got, seconds, s.output)
                self.assertEqual(got, status, context)
                self.assertLess(seconds, BOUND + SLACK, context)
                self.assertEqual(s.mode_after(), s.mode_before, context)
                termios.tcflow(s.slave, termios.TCOON)

    def test_a_terminal_resumed_within_the_bound_gets_the_last_frame_and_the_ending(self):
        for name, stop, status in QUIT_KEYS[:3]:
            with self.subTest(name), Run() as s:
                self.suspended_terminal(s)
                stop(s)
                time.sleep(BOUND / 5)
                termios.tcflow(s.slave, termios.TCOON)
                got = s.wait_raw()
                context = "%s: status %r, output %r" % (name, got, s.output)
                self.assertEqual(got, status, context)
                self.assertTrue(s.output.endswith(onlcr(move_down_frame(80) + ENDING)), context)
                self.assert_given_back(s, context)

    def full_pipe(self):
        """A pipe of one page, filled by the program's frames until it takes no more."""
        reader, writer = os.pipe()
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        return reader, writer

    def fill(self, s, reader):
        """Sends keys, each drawn on its own, until the frames no longer reach the pipe."""
        deadline = time.monotonic() + 10
        key, unchanged, last = b"j", 0, -1
        while unchanged < 3:
            self.assertLess(time.monotonic(), deadline, "the pipe never filled")
            send_alone(s, key)
            key = b"k" if key == b"j" else b"j"
            time.sleep(0.05)
            now = unread(reader)
            unchanged = unchanged + 1 if now == last else 0
            last = now

    def test_a_pipe_nobody_reads_ends_in_time_and_drained_in_time_gets_the_ending(self):
        for drained in (False, True):
            with self.subTest("drained within the bound" if drained else "never drained"):
                reader, writer = self.full_pipe()
                try:
                    with Run(stdout=writer) as s:
                        time.sleep(0.1)
                        self.fill(s, reader)
                        time.sleep(0.05)
                        s.send(b"q")
                        started = time.monotonic()
                        written = b""
                        if drained:
                            time.sleep(BOUND / 5)
                            os.set_blocking(reader, False)
                            while s.running():
                                try:
                                    written += os.read(reader, 65536)
                                except BlockingIOError:
                                    time.sleep(0.005)
                        got = s.wait_raw()
                        seconds = time.monotonic() - started
                        context = "status %r in %.3f s" % (got, seconds)
                        self.assertEqual(got, 0, context)
                        self.assertLess(seconds, BOUND + SLACK, context)
                        self.assertEqual(s.mode_after(), s.mode_before, context)
                        if drained:
                            os.close(writer)
                            writer = None
                            written += os.read(reader, 65536)
                            self.assertTrue(written.endswith(ENDING), written[-200:])
                finally:
                    os.close(reader)
                    if writer is not None:
                        os.close(writer)

    def test_an_output_left_non_blocking_by_another_program_still_gets_the_ending(self):
        # Another program set O_NONBLOCK on the open file of the output, which this one shares,
        # and the output is read slowly: writes meet EAGAIN and are made again once it takes
        # them. The program writes through an output of its own when it can open one; as nobody,
        # who may not open root's pipe again, it writes to the shared one.
        user = nobody()
        rows = [("an output of its own", None)]
        if os.geteuid() == 0 and user:
            rows.append(("the shared output", user))
        for name, as_user in rows:
            with self.subTest(name):
                reader, writer = self.full_pipe()
                os.set_blocking(writer, False)
                try:
                    with Run(stdout=writer, user=as_user) as s:
                        written = bytearray()
                        def read_slowly(seconds):
                            until = time.monotonic() + seconds
                            while time.monotonic() < until:
                                try:
                                    written.extend(os.read(reader, 64))
                                except BlockingIOError:
                                    pass
                                time.sleep(0.002)
                        os.set_blocking(reader, False)
                        read_slowly(0.1)
                        for key in b"jkjkjkjkjkjkjkj":
                            send_alone(s, bytes([key]), lambda: read_slowly(0.002))
                            read_slowly(0.03)
                        s.send(b"q")
                        while s.running():
                            read_slowly(0.01)
                        status = s.wait_raw()
                        os.close(writer)
                        writer = None
                        os.set_blocking(reader, True)
                        written.extend(os.read(reader, 65536))
                        context = "status %r, written %r" % (status, bytes(written[-300:]))
                        self.assertEqual(status, 0, context)
                        self.assertTrue(written.startswith(HIDE_CURSOR + first_frame(0)), context)
                        self.assertTrue(written.endswith(move_down_frame(0) + ENDING), context)
                        self.assertEqual(s.mode_after(), s.mode_before, context)
                finally:
                    os.close(reader)
                    if writer is not None:
                        os.close(writer)


def unread(fd):
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")


def with_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


# Every signal whose default is to end the process, and whether that default dumps core.
ENDING_SIGNALS = (
    [(name, True) for name in ("SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE",
                               "SIGSEGV", "SIGXCPU", "SIGXFSZ", "SIGSYS")]
    + [(name, False) for name in ("SIGHUP", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM",
                                  "SIGVTALRM", "SIGPROF", "SIGSTKFLT", "SIGIO", "SIGPWR",
                                  "SIGRTMIN", "SIGRTMAX")])

# The signals a sanitizer's runtime handles itself: after the terminal is back, its report and
# its exit status take the place of the default effect.
SANITIZER_SIGNALS = {"SIGSEGV", "SIGBUS", "SIGFPE"}
SANITIZER_STATUS = 99  # as the test presets set it
# How long the kernel may take to write a core once the terminal is back: the dump is the
# system's work, not the program's, and a loaded machine's disk can hold it up for seconds.
CORE_DUMP_CEILING = 60


class EndingSignals(GivenBack, unittest.TestCase):
    """Each signal whose default is to end the process, sent while the program waits for keys
    or raised by a real fault: the terminal is put back, then the signal takes its default
    effect, core dump included. A signal ignored at start stays ignored."""

    @classmethod
    def setUpClass(cls):
        cls.runtime = sanitizer_of_build()

    def assert_default_effect(self, s, name, status, dumps_core, context):
        signo = getattr(signal, name)
        if self.runtime and name in SANITIZER_SIGNALS and status == SANITIZER_STATUS:
            self.assertIn(b"Sanitizer", s.stderr, context)
            return
        self.assertEqual(status, -signo, context)
        # A sanitizer runtime turns core dumps off; the release build shows them.
        if is_static(BINARY):
            self.assertEqual(os.WCOREDUMP(s.wait_status), dumps_core, context)

    def test_each_ending_signal_puts_the_terminal_back_then_takes_its_default_effect(self):
        for name, dumps_core in ENDING_SIGNALS:
            with self.subTest(name), tempfile.TemporaryDirectory() as cores, \
                    Run(cwd=cores, set_up=with_core_dumps) as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                if self.runtime:
                    # A signal that lands while a thread starts can be lost by the thread
                    # sanitizer's runtime (as the interrupt test at start-up tells), and hangs
                    # a sanitizer's report of a deadly signal, which takes a lock of its
                    # runtime that a thread being created holds (one run in ten here).
                    wait_until_every_task_waits(s)
                _, seconds = timed(lambda: s.signal(getattr(signal, name)),
                                   lambda: s.read_until_ends_with(SHOW_CURSOR, BOUND + SLACK))
                status = s.wait_raw(CORE_DUMP_CEILING if dumps_core else BOUND + SLACK)
                context = "%s: status %r, given back in %.3f s, output %r, stderr %r" % (
                    name, status, seconds, s.output[-80:], s.stderr[-400:])
                self.assert_default_effect(s, name, status, dumps_core, context)
                self.assertLess(seconds, BOUND + SLACK, context)
                self.assert_given_back(s, context)

    def test_a_crash_and_a_terminate_put_the_terminal_back_then_take_their_default_effect(self):
        for key, name in ((b"s", "SIGSEGV"), (b"t", "SIGABRT")):
            with self.subTest(name), tempfile.TemporaryDirectory() as cores, \
                    Run(binary=THROWING_MODEL_BINARY, cwd=cores, set_up=with_core_dumps) as s:
                s.read_until(lambda out: out.endswith(onlcr(b"a model that throws\r\n")
                                                      + b"\x1b[80D"))
                s.send(key)
                status = s.wait_raw(CORE_DUMP_CEILING)
                context = "%s: status %r, output %r, stderr %r" % (name, status, s.output[-80:],
                                                                   s.stderr[-400:])
                self.assert_default_effect(s, name, status, True, context)
                self.assert_given_back(s, context)

    def test_an_output_file_at_its_size_limit_ends_the_run_by_sigxfsz_with_the_mode_back(self):
        limit = 1024  # a few frames

        def limited():
            with_core_dumps()
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with tempfile.TemporaryDirectory() as cores, tempfile.TemporaryFile() as out, \
                Run(stdout=out, cwd=cores, set_up=limited) as s:
            deadline = time.monotonic() + 10
            key = b"j"
            while s.running():
                self.assertLess(time.monotonic(), deadline, "the file never reached its limit")
                s.send(key)
                key = b"k" if key == b"j" else b"j"
                time.sleep(0.02)
            status = s.wait_raw()
            out.seek(0)
            context = "status %r, %d bytes written" % (status, len(out.read()))
            self.assert_default_effect(s, "SIGXFSZ", status, True, context)
            self.assertEqual(s.mode_after(), s.mode_before, context)

    def test_a_signal_ignored_at_start_stays_ignored(self):
        for name in ("SIGTERM", "SIGUSR1", "SIGTSTP"):
            signo = getattr(signal, name)
            with self.subTest(name), Run(set_up=lambda: signal.signal(signo, signal.SIG_IGN)) as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                s.signal(signo)
                s.send(b"j")
                s.read_until_ends_with(onlcr(move_down_frame(80)))
                s.send(b"q")
                self.assertEqual(s.wait_raw(), 0)
                self.assertTrue(s.output.endswith(onlcr(move_down_frame(80) + ENDING)))
                self.assert_given_back(s, name)


class StoppedAndContinued(GivenBack, unittest.TestCase):
    """Stops under a pseudo-terminal whose process group no shell controls. (Stopped by SIGTSTP
    and continued from a shell, in a real terminal: test_screen.)"""

    def assert_keys_act_then_quit(self, s):
        """After the stop, a key moves the cursor and q ends the run with status 0 and the
        terminal given back."""
        s.send(b"j")
        s.read_until_ends_with(onlcr(move_down_frame(80)))
        s.send(b"q")
        self.assertEqual(s.wait_raw(), 0)
        self.assert_given_back(s, s.output)

    def test_a_stop_while_the_shell_sets_its_mode_takes_the_terminal_again_and_draws_afresh(self):
        # SIGSTOP cannot be caught; a shell then sets the terminal's mode for itself and writes
        # its prompt. On SIGCONT the program takes the terminal again: raw mode, the cursor hidden
        # and the whole frame drawn afresh where the cursor now stands.
        with Run() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            raw = termios.tcgetattr(s.slave)
            s.signal(signal.SIGSTOP)
            time.sleep(0.05)
            termios.tcsetattr(s.slave, termios.TCSANOW, s.mode_before)
            before_continue = len(s.output)
            s.signal(signal.SIGCONT)
            s.read_until(lambda out: len(out) > before_continue
                         and out.endswith(onlcr(HIDE_CURSOR + first_frame(80))))
            self.assertEqual(s.output[before_continue:], onlcr(HIDE_CURSOR + first_frame(80)))
            self.assertEqual(termios.tcgetattr(s.slave), raw)
            self.assert_keys_act_then_quit(s)

    def test_a_stop_that_changes_nothing_and_a_stop_the_kernel_discards_draw_nothing(self):
        def stop_and_continue(s):
            s.signal(signal.SIGSTOP)
            time.sleep(0.05)
            s.signal(signal.SIGCONT)

        for name, stop in (("SIGSTOP, SIGCONT", stop_and_continue),
                           ("SIGCONT alone", lambda s: s.signal(signal.SIGCONT)),
                           ("SIGTSTP, orphaned", lambda s: s.signal(signal.SIGTSTP))):
            with self.subTest(name), Run() as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                raw = termios.tcgetattr(s.slave)
                drawn = len(s.output)
                stop(s)
                s.read(0.1)
                self.assertEqual(s.output[drawn:], b"")
                self.assertEqual(termios.tcgetattr(s.slave), raw)
                self.assert_keys_act_then_quit(s)


def threads_of(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def wait_until_every_task_waits(s):
    """Waits until every task of the program waits: its reader for input, and its resize
    listener, the last task it starts, for resizes. The window is narrowed until the program
    redraws for the new width; a resize that comes before the listener is in place is lost, and
    the next width is tried."""
    KeyReader(s.process.pid).close()
    for columns in range(79, 39, -1):
        s.resize(24, columns)
        try:
            s.read_until_ends_with(onlcr(back(columns)), 0.1)
            return
        except AssertionError:
            continue
    raise AssertionError("no resize was ever drawn; output: %r" % s.output)


@unittest.skipUnless(os.geteuid() == 0, "needs root, to run the program as a user of its own")
class ThreadsExhausted(GivenBack, unittest.TestCase):
    """RLIMIT_NPROC, which counts the threads of every process of a user, set for a user of the
    test's own (root is never limited), whom no other process runs as, so that each thread the
    program starts fails in turn: the run ends as a failure naming what could not start, with
    the terminal given back. At the limit of the threads it runs while waiting for keys, the
    quit command's task is the one that cannot start."""

    # The threads in the order they start, after the main thread (and any thread of a sanitizer
    # runtime).
    STARTED = ("interrupt listener", "clock", "reader", "resize listener", "command")

    @classmethod
    def setUpClass(cls):
        cls.user = user_of_its_own()

    def run_limited(self, limit):
        def limited():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))

        # The leak checker of an address-sanitizer build needs a thread of its own at exit, which
        # the lowest limits leave it no room for.
        quiet = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        return Run(user=self.user, set_up=limited, env=quiet)

    def test_each_thread_that_cannot_start_ends_the_run_with_its_name(self):
        with self.run_limited(None) as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            wait_until_every_task_waits(s)
            waiting = threads_of(s.process.pid)
            s.send(b"q")
            self.assertEqual(s.wait_raw(), 0)
        before_tasks = waiting - (len(self.STARTED) - 1)
        for limit, name in enumerate(self.STARTED, start=before_tasks):
            with self.subTest(name), self.run_limited(limit) as s:
                s.read_until(lambda out: ERROR_PREFIX in out or out.endswith(
                    onlcr(first_frame(80))))
                if not s.output.endswith(onlcr(first_frame(80))) or name != "command":
                    status = s.wait_raw()
                else:
                    status, seconds = timed(lambda: s.send(b"q"), s.wait_raw)
                    self.assertLess(seconds, BOUND + SLACK)
                context = "limit %d: status %r, output %r, stderr %r" % (limit, status, s.output,
                                                                          s.stderr)
                self.assertEqual(status, 1, context)
                self.assertTrue(s.output.endswith(
                    ERROR_PREFIX + b"start " + name.encode()
                    + b" thread: Resource temporarily unavailable"), context)
                self.assertEqual(s.stderr, b"", context)
                self.assert_given_back(s, context)


@unittest.skipUnless(strace_works(), "needs strace, allowed to trace")
class SignalBeforeRawModeIsSettled(GivenBack, unittest.TestCase):
    """A tracer holds the program at the end of each ioctl, so a signal sent as soon as the
    terminal is raw lands right after the switch, before anything else of start-up: the
    handlers that put the terminal back are already there."""

    def test_a_signal_right_after_the_switch_to_raw_mode_puts_the_terminal_back(self):
        for name, signo, expected in (("SIGTERM", signal.SIGTERM, -signal.SIGTERM),
                                      ("SIGHUP", signal.SIGHUP, -signal.SIGHUP),
                                      ("SIGQUIT", signal.SIGQUIT, -signal.SIGQUIT)):
            tracer = ("strace", "-f", "-o", "/dev/null", "-e", "trace=ioctl",
                      "-e", "inject=ioctl:delay_exit=200000")
            with self.subTest(name), Run(traced_by=tracer) as s:
                slave = s.slave
                deadline = time.monotonic() + 20
                while termios.tcgetattr(slave) == s.mode_before:
                    self.assertLess(time.monotonic(), deadline, "never switched to raw mode")
                    time.sleep(0.001)
                with open("/proc/%d/task/%d/children" % (s.process.pid, s.process.pid)) as kids:
                    program = int(kids.read().split()[0])
                os.kill(program, signo)
                status = s.wait_raw(seconds=20)
                context = "status %r, output %r, stderr %r" % (status, s.output, s.stderr)
                self.assertEqual(status, expected, context)
                self.assert_given_back(s, context)


class SignalFloods(GivenBack, unittest.TestCase):
    """Floods of the signals the program handles, sent as it shuts down after q, then a signal
    that ends it: no handler takes the terminal again once another has given it back."""

    RUNS = 15

    def test_a_flood_then_an_ending_signal_leaves_the_terminal_given_back(self):
        rng = random.Random(11)
        for name in ("SIGCONT", "SIGWINCH", "SIGINT", "SIGTSTP"):
            signo = getattr(signal, name)
            with self.subTest(name):
                for run in range(self.RUNS):
                    with Run() as s:
                        s.read_until_ends_with(onlcr(first_frame(80)))
                        s.send(b"q")
                        try:
                            for _ in range(rng.randrange(200)):
                                os.kill(s.process.pid, signo)
                            os.kill(s.process.pid, signal.SIGTERM)
                        except ProcessLookupError:
                            pass  # it has ended already
                        status = s.wait_raw()
                        context = "run %d: status %r, output ends %r" % (run, status,
                                                                         s.output[-80:])
                        self.assertIn(status, (0, -signal.SIGINT, -signal.SIGTERM), context)
                        self.assert_given_back(s, context)


def pause(seconds):
    """Waits `seconds` without a system call, finer than a sleep can."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        pass


class SignalWhileDrawing(GivenBack, unittest.TestCase):
    """A termination signal at a random moment while frames are drawn, keys flowing: once its
    handler has begun, no frame follows the cursor it shows again."""

    RUNS = 100

    def test_nothing_follows_the_handlers_restore(self):
        rng = random.Random(7)
        for run in range(self.RUNS):
            with Run() as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                when = time.monotonic() + rng.uniform(0, 0.05)
                key = b"j"
                while time.monotonic() < when:
                    s.send(key)
                    key = b"k" if key == b"j" else b"j"
                    s.read(0.001)
                pause(rng.uniform(0, 0.02))  # into the frame the last keys make
                os.kill(s.process.pid, signal.SIGTERM)
                status = s.wait_raw()
                context = "run %d: status %r, output ends %r" % (run, status, s.output[-200:])
                self.assertEqual(status, -signal.SIGTERM, context)
                # Keys that reach the terminal after its mode is back are echoed by it: that
                # much may follow, and no byte of a frame.
                if not s.output.rstrip(b"jk").endswith(SHOW_CURSOR):
                    s.read(1)  # held back by the terminal's worker on a loaded machine
                self.assertIn(SHOW_CURSOR, s.output, context)
                echoed = s.output.rsplit(SHOW_CURSOR, 1)[1]
                self.assertLessEqual(set(echoed), set(b"jk"), context)
                self.assertEqual(s.mode_after(), s.mode_before, context)


if __name__ == "__main__":
    unittest.main()
