"""The built checklist binary in a pseudo-terminal of its own.

A session opens a pty pair, makes the slave the child's controlling terminal, and lets a test
write keys to the master and read back every byte the program drew. The slave stays open here,
so the terminal mode can be read back after the program has exited.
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

BINARY = os.environ.get("CHECKLIST_BINARY", os.path.join(os.path.dirname(__file__), "../../build/checklist"))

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
