"""What a test reads about a running program from /proc: its CPU time, its peak memory, which
runtime it was built with, how many bytes its key reader has taken, and which of its threads
wait in which system call."""

import os
import select
import struct
import threading
import time


def _number_of_call(name, fd, block, unblock):
    """The number of the system call that the C library makes for `name` on this machine, read
    from a thread of this process while it waits in block(): the call whose first argument is
    `fd`, which no other call of the interpreter is given. unblock() ends the wait."""
    ids = []

    def wait():
        ids.append(threading.get_native_id())
        block()

    thread = threading.Thread(target=wait)
    thread.start()
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if ids:
                with open("/proc/self/task/%d/syscall" % ids[0]) as state:
                    fields = state.read().split()
                if len(fields) > 1 and fields[1] == hex(fd):
                    return int(fields[0])
            time.sleep(0.001)
        raise AssertionError("a thread waiting in %s never showed its system call" % name)
    finally:
        unblock()
        thread.join()


def _epoll_wait_number():
    """epoll_wait where the architecture has one, epoll_pwait where it has not: a thread waits
    on an epoll descriptor of its own."""
    watcher = select.epoll()
    wake_read, wake_write = os.pipe()
    watcher.register(wake_read, select.EPOLLIN)
    try:
        return _number_of_call("epoll_wait", watcher.fileno(), watcher.poll,
                               lambda: os.write(wake_write, b"x"))
    finally:
        os.close(wake_read)
        os.close(wake_write)
        watcher.close()


def _write_number():
    """write: a thread writes to a full pipe, and sleeps in the kernel until it is read."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    try:
        return _number_of_call("write", write_end, lambda: os.write(write_end, b"x"),
                               lambda: os.read(read_end, 1 << 20))
    finally:
        os.close(read_end)
        os.close(write_end)


EPOLL_WAIT = _epoll_wait_number()
WRITE = _write_number()


def cpu_seconds(pid):
    """User and system time of every thread of the process so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_memory_kib(pid):
    """The high-water mark of the resident set (VmHWM)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


def sanitizer_runtime(pid):
    """"asan" or "tsan" when the process has that sanitizer's runtime loaded, else None."""
    with open("/proc/%d/maps" % pid) as maps:
        text = maps.read()
    for name in ("asan", "tsan"):
        if "/lib%s.so" % name in text:
            return name
    return None


def is_static(binary):
    """Whether the executable has no program interpreter, so that no loader or shared runtime
    runs, or opens descriptors, before its own code."""
    with open(binary, "rb") as elf:
        header = elf.read(64)
        if not header.startswith(b"\x7fELF"):
            return False  # a script: its interpreter runs first
        program_headers, entry_size, count = struct.unpack_from("<Q14xHH", header, 0x20)
        for i in range(count):
            elf.seek(program_headers + i * entry_size)
            if struct.unpack("<I", elf.read(4))[0] == 3:  # PT_INTERP
                return False
    return True


def traced_program(tracer, seconds=10):
    """The pid of the program that the tracer with pid `tracer` started: its one child."""
    deadline = time.monotonic() + seconds
    while True:
        with open("/proc/%d/task/%d/children" % (tracer, tracer)) as children:
            started = children.read().split()
        if started:
            return int(started[0])
        if time.monotonic() > deadline:
            raise AssertionError("the tracer started no program")
        time.sleep(0.001)


def threads_waiting_in(pid, syscall):
    """The threads of the process blocked in the system call numbered `syscall`."""
    waiting = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, tid)) as state:
                fields = state.read().split()
        except OSError:
            continue  # the thread has ended
        if fields and fields[0] == str(syscall):
            waiting.append(int(tid))
    return waiting


def thread_states(pid):
    """Each thread's state and the kernel function it sleeps in, as /proc shows them: what a
    run that does not end was doing."""
    states = []
    for tid in sorted(os.listdir("/proc/%d/task" % pid)):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat, \
                    open("/proc/%d/task/%s/wchan" % (pid, tid)) as wchan:
                states.append("%s %s %s" % (tid, stat.read().rsplit(")", 1)[1].split()[0],
                                            wchan.read()))
        except OSError:
            continue  # the thread has ended
    return "; ".join(states)


def wait_with_cpu(process, seconds):
    """Reaps `process` within `seconds` and returns its exit status as Popen gives it, and the
    CPU time that all its threads used over its whole life. None when it is still running."""
    deadline = time.monotonic() + seconds
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            process.returncode = os.waitstatus_to_exitcode(status)
            return process.returncode, usage.ru_utime + usage.ru_stime
        if time.monotonic() > deadline:
            return None, None
        time.sleep(0.005)


class KeyReader:
    """The program's key reader: the one thread that waits in epoll_wait. Its own io file counts
    the bytes it has read (rchar) and its read calls (syscr), and it reads nothing but the
    terminal until shutdown, so a test can tell when one write has been taken, and that it was
    taken by exactly one read.

    The terminal's own count of unread input (FIONREAD on the slave) cannot tell that: a write to
    the master reaches the slave's line discipline later, from a kernel worker, so FIONREAD reads
    0 both before the bytes have arrived and after they have been read. Waiting on it lets the
    next write land in the same read."""

    def __init__(self, pid, seconds=5):
        deadline = time.monotonic() + seconds
        while not (waiting := threads_waiting_in(pid, EPOLL_WAIT)):
            if time.monotonic() > deadline:
                raise AssertionError("no thread of the program waits in epoll_wait")
            time.sleep(0.001)
        if len(waiting) != 1:
            raise AssertionError("several threads wait in epoll_wait: %r" % waiting)
        self.pid, self.tid = pid, waiting[0]
        self.io = open("/proc/%d/task/%d/io" % (pid, self.tid), "rb", buffering=0)
        self.start = self._counts()

    def _counts(self):
        self.io.seek(0)
        lines = self.io.read(128).split(b"\n")  # b"rchar: N", b"wchar: N", b"syscr: N", ...
        return int(lines[0].split()[1]), int(lines[2].split()[1])

    def bytes_read(self):
        """Bytes read since the reader was found."""
        return self._counts()[0] - self.start[0]

    def reads(self):
        """Read calls since the reader was found."""
        return self._counts()[1] - self.start[1]

    def wait_until_read(self, count, drain, seconds=10):
        """Waits until the reader has read `count` bytes since it was found, calling drain()
        meanwhile so that the program is never held up writing its frames."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                if self.bytes_read() >= count:
                    return
            except ProcessLookupError:
                return  # the reader has ended: a quit it read is already shutting it down
            drain()
            if time.monotonic() > deadline:
                raise AssertionError("the reader took %d of %d bytes" % (self.bytes_read(), count))

    def wait_until_idle(self, drain, seconds=10):
        """Waits until the reader waits for input again: the loop has taken every message of
        the last read."""
        deadline = time.monotonic() + seconds
        while self.tid not in threads_waiting_in(self.pid, EPOLL_WAIT):
            drain()
            if time.monotonic() > deadline:
                raise AssertionError("the reader never went back to waiting for input")

    def close(self):
        self.io.close()
