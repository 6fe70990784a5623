"""The built checklist binary in a pseudo-terminal of its own, and the bytes it draws there.

A session opens a pty pair, makes the slave the child's controlling terminal, and lets a test
write keys to the master and read back every byte the program drew. The slave stays open here,
so the terminal mode can be read back after the program has exited. A run is a session that
keeps the raw wait status, for the tests of every way out of the program. The frames of the
market list, its whole session checked byte for byte, and the keys sent one read at a time are
here too, for every module that drives the program.
"""

import atexit
import fcntl
import functools
import os
import pathlib
import pty
import pwd
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from proc_probe import KeyReader, sanitizer_runtime, thread_states
from screen_model import Screen

BINARY = os.environ.get("CHECKLIST_BINARY", os.path.join(os.path.dirname(__file__), "../../build/checklist"))
# The checklist's loop around a model that fails on chosen keys.
THROWING_MODEL_BINARY = os.environ.get("THROWING_MODEL_BINARY",
                                       os.path.join(os.path.dirname(BINARY), "throwing_model"))

HIDE_CURSOR = b"\x1b[?25l"
SHOW_CURSOR = b"\x1b[?25h"
ENDING = b"\x1b[2K\x1b[?1002l\x1b[?1003l" + SHOW_CURSOR
ERROR_PREFIX = b"Alas, there's been an error: "


def view(cursor=0, ticked=()):
    """The checklist's screen text, as the model shows it."""
    items = ["Buy carrots", "Buy celery", "Buy kohlrabi"]
    lines = "".join(
        "{} [{}] {}\n".format(">" if i == cursor else " ", "x" if i in ticked else " ", item)
        for i, item in enumerate(items)
    )
    return ("What should we buy at the market?\n\n" + lines + "\nPress q to quit.\n").encode()


def onlcr(data):
    """What the terminal's output processing makes of the bytes written: LF becomes CR LF."""
    return data.replace(b"\n", b"\r\n")


UP, DOWN, ERASE = b"\x1b[1A", b"\x1b[1B", b"\x1b[2K"


def back(width):
    return b"\x1b[%dD" % width


def frame_of(text, width):
    """A first frame: the lines of `text`, none of them wider than the width."""
    return text.replace(b"\n", b"\r\n") + back(width)


def first_frame(width):
    return frame_of(view(), width)


def start_of(output, text):
    """The start of `output` up to the first frame: the size of the terminal is known before it,
    so it is cut to 80 columns at once."""
    start = HIDE_CURSOR + frame_of(text, 80)
    if not output.startswith(onlcr(start)):
        raise AssertionError("no first frame of %r in %r" % (text, output))
    return start


# The frame for moving the cursor from the first item to the second: back over the eight lines,
# erasing only the two item lines that change and the first line, then rewrite those three.
def move_down_frame(width):
    return (UP * 4 + ERASE + UP + ERASE + UP + UP + back(width) + ERASE
            + b"What should we buy at the market?\r\n" + DOWN
            + b"  [ ] Buy carrots\r\n> [ ] Buy celery\r\n" + DOWN * 3 + back(width))


# The frame for ticking the second item while the cursor is on it: only that line changes.
def tick_second_frame(width):
    return (UP * 4 + ERASE + UP + UP + UP + back(width) + ERASE
            + b"What should we buy at the market?\r\n" + DOWN + DOWN
            + b"> [x] Buy celery\r\n" + DOWN * 3 + back(width))


def last_screen(output):
    """The lines a terminal shows once it has been given `output`."""
    screen = Screen()
    screen.feed(output)
    return screen.lines()


def strace_works():
    """Whether strace is installed and allowed to trace here, for the tests that hold the program
    at chosen system calls."""
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def nobody():
    """The user who owns nothing, or None where there is none."""
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        return None


def user_of_its_own():
    """A user that no account names and no other process runs as, for a test that counts every
    process of its user (RLIMIT_NPROC): its id is made from this process's, which no other
    running process has, far above the ids that accounts are given."""
    uid = 1_000_000_000 + os.getpid()
    for status in pathlib.Path("/proc").glob("[0-9]*/status"):
        try:
            if "\nUid:\t%d\t" % uid in status.read_text():
                raise AssertionError("a process already runs as user %d: %s" % (uid, status))
        except OSError:
            continue  # the process has ended
    return pwd.struct_passwd(("checklist-test-%d" % os.getpid(), "x", uid, uid, "", "/",
                              "/bin/false"))


def become(user):
    """In a child: runs as `user` from now on (None: as it is)."""
    if user is None:
        return
    os.setgid(user.pw_gid)
    os.setgroups([])
    os.setuid(user.pw_uid)


@functools.cache
def reachable_by_anyone(binary):
    """A copy of `binary` in a fresh folder that every user may enter, removed when the tests
    end: another user cannot reach the build's own copy when the checkout lies in a folder only
    its owner may enter (a private temporary folder, root's home). Skips the test when even the
    temporary folder's ancestors keep other users out."""
    base = tempfile.gettempdir()
    for folder in (base, *pathlib.Path(base).parents):
        if not os.stat(folder).st_mode & stat.S_IXOTH:
            raise unittest.SkipTest("other users cannot enter %s, where the copy of the program "
                                    "they run would go" % folder)
    folder = tempfile.mkdtemp(prefix="checklist-", dir=base)
    atexit.register(shutil.rmtree, folder, True)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(binary))
    shutil.copy(binary, copy)
    os.chmod(copy, 0o755)
    return copy


class Session:
    """The program in a pseudo-terminal of its own, in a session of its own. The pseudo-terminal
    becomes its controlling terminal unless `controlling` is false; `user`, when given, runs it
    as that user, from a copy that user can reach; `set_up`, when given, runs in the child last,
    before the program starts (limits, signal dispositions); `traced_by` is a command line put
    in front of the program's, and `args` follow its name."""

    def __init__(self, binary=BINARY, rows=24, columns=80, stdin=None, stdout=None, env=None,
                 cwd=None, controlling=True, user=None, set_up=None, traced_by=(), args=()):
        if user is not None:
            binary = reachable_by_anyone(binary)
        self.master, self.slave = pty.openpty()
        set_size(self.slave, rows, columns)
        self.mode_before = termios.tcgetattr(self.slave)
        self.output = b""
        slave = self.slave

        def set_up_child():
            os.setsid()
            if controlling:
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            become(user)
            if set_up is not None:
                set_up()

        self.process = subprocess.Popen(
            [*traced_by, binary, *args],
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout is None else stdout,
            stderr=subprocess.PIPE,
            preexec_fn=set_up_child,
            cwd=cwd,
            env=env,
        )

    def read(self, seconds):
        """Collects output for `seconds`, or until the terminal's other side has closed."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([self.master], [], [], left)[0]:
                break
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.output += chunk

    def read_until(self, done, seconds=5):
        """Collects output until done(output) holds; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        while not done(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out; output so far: %r" % self.output)
            if select.select([self.master], [], [], left)[0]:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    raise AssertionError("terminal closed; output so far: %r" % self.output)

    def read_until_ends_with(self, tail, seconds=5):
        self.read_until(lambda out: out.endswith(tail), seconds)

    def send(self, data):
        os.write(self.master, data)

    def resize(self, rows, columns):
        set_size(self.master, rows, columns)

    def signal(self, signo):
        self.process.send_signal(signo)

    def wait(self, seconds=5):
        """Waits for the program to exit, draining its output; returns the exit status."""
        deadline = time.monotonic() + seconds
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                raise AssertionError("the program did not exit; output: %r" % self.output)
            self.read(0.01)
        self.read(0.05)
        self.stderr = self.process.stderr.read()
        return self.process.returncode

    def mode_after(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def check_a_whole_session_byte_for_byte(test, binary=BINARY):
    """Runs `binary` through a move, a tick and q, and checks every byte it draws, its exit
    status and the terminal it leaves behind. The installed and packaged program run it too."""
    with Session(binary) as s:
        # The program shares this open file with us: its status flags (O_NONBLOCK above all)
        # must never change, or the shell that reads it next would break.
        flags = fcntl.fcntl(s.slave, fcntl.F_GETFL)
        s.read_until_ends_with(onlcr(first_frame(80)))
        expected = start_of(s.output, view())
        test.assertEqual(fcntl.fcntl(s.slave, fcntl.F_GETFL), flags)
        for key, frame in ((b"\x1b[B", move_down_frame(80)), (b" ", tick_second_frame(80))):
            s.send(key)
            expected += frame
            s.read_until_ends_with(onlcr(expected))
        s.send(b"q")
        test.assertEqual(s.wait(), 0)
        test.assertEqual(s.output, onlcr(expected + ENDING))
        test.assertEqual(s.mode_after(), s.mode_before)
        test.assertEqual(fcntl.fcntl(s.slave, fcntl.F_GETFL), flags)


def sanitizer_of_build():
    """"asan" or "tsan" when the program under test was built with that sanitizer, else None,
    as one run of it shows."""
    with Session() as s:
        s.read_until_ends_with(onlcr(first_frame(80)))
        runtime = sanitizer_runtime(s.process.pid)
        s.send(b"q")
        s.wait()
    return runtime


# How long a way out may wait for the reader and the output: the program's own bound.
BOUND = 0.5
# What a loaded machine, or a sanitizer, may add to it. An ending that waits on the output for
# ever is caught all the same.
SLACK = 2.5


class Run(Session):
    """A session whose child the test sets up further: a working directory, another user,
    limits and signal dispositions set in the child before the program starts, and the raw wait
    status kept."""

    def __init__(self, binary=BINARY, stdout=None, cwd=None, user=None, set_up=None, traced_by=(),
                 env=None):
        super().__init__(binary, stdout=stdout, env=env, cwd=cwd, user=user, set_up=set_up,
                         traced_by=traced_by)
        self.wait_status = None

    def running(self):
        """Whether the program still runs; it is left to wait_raw to reap."""
        return os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None

    def wait_raw(self, seconds=BOUND + SLACK, drain=True):
        """Reaps the program within `seconds` and returns its exit status as Popen gives it;
        the raw wait status is kept for its core-dump bit."""
        deadline = time.monotonic() + seconds
        while True:
            pid, status = os.waitpid(self.process.pid, os.WNOHANG)
            if pid:
                self.wait_status = status
                self.process.returncode = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > deadline:
                threads = thread_states(self.process.pid)
                self.process.kill()
                raise AssertionError("the program did not end in time; threads: %s; output: %r"
                                     % (threads, self.output))
            if drain:
                self.read(0.005)
            else:
                time.sleep(0.005)
        if drain:
            self.read(0.05)
        self.stderr = self.process.stderr.read()
        return self.process.returncode


def send_alone(s, key, drain=lambda: None):
    """Sends `key` and returns once the program's key reader has read every byte of it, calling
    drain() while it waits (to take the frames the program writes meanwhile). The key is then
    the program's, no longer waiting in the terminal, and whatever is sent next comes in a later
    read."""
    reader = KeyReader(s.process.pid)
    s.send(key)
    reader.wait_until_read(len(key), drain)
    reader.close()


def timed(action, wait):
    """Runs `action`, then `wait`; returns what `wait` returned and the seconds between them."""
    started = time.monotonic()
    action()
    result = wait()
    return result, time.monotonic() - started
