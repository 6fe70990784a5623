"""The program as a job of a shell with job control: stopped, continued in the background with
`bg`, brought back with `fg`, started in the background, stopped in its ending, run inside a
wrapper that shares its process group. A small shell of this test's own leads the
pseudo-terminal's session and moves its foreground as bash does; the terminal mode is read back
at every step, and every byte drawn is compared. Then bash itself, in tmux."""

import fcntl
import json
import os
import pty
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from terminal_session import (BINARY, ENDING, HIDE_CURSOR, SHOW_CURSOR, Session,
                              first_frame, move_down_frame, onlcr, set_size)
from tmux_pane import COMMAND, FOOTER, Tmux

# How long the shell waits for a job to stop or end before it reports it still running.
JOB_WAIT = 10


def serve(slave, commands, replies):
    """The shell: leads a session with the pseudo-terminal as its controlling terminal, and runs
    the commands it is sent, one JSON list a line, replying to each with one."""
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    # As an interactive shell: it moves the terminal's foreground from the background itself.
    for signo in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
        signal.signal(signo, signal.SIG_IGN)
    shell_mode = termios.tcgetattr(slave)
    job = None

    def reply(*words):
        os.write(replies, (json.dumps(words) + "\n").encode())

    def start(argv, foreground, ignore_interrupt):
        pid = os.fork()
        if pid == 0:
            try:
                os.setpgid(0, 0)
                if foreground:
                    os.tcsetpgrp(slave, os.getpid())
                for signo in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT):
                    signal.signal(signo, signal.SIG_DFL)
                if ignore_interrupt:
                    signal.signal(signal.SIGINT, signal.SIG_IGN)
                os.dup2(slave, 0)
                os.dup2(slave, 1)
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        try:
            os.setpgid(pid, pid)
        except OSError:
            pass  # the job has set it itself, and may have run its program already
        if foreground:
            os.tcsetpgrp(slave, pid)
        return pid

    def wait():
        deadline = time.monotonic() + JOB_WAIT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(job, os.WUNTRACED | os.WNOHANG)
            if pid:
                os.tcsetpgrp(slave, os.getpgrp())  # the shell has the terminal again
                if os.WIFSTOPPED(status):
                    return "stopped", signal.Signals(os.WSTOPSIG(status)).name
                if os.WIFSIGNALED(status):
                    return "killed", signal.Signals(os.WTERMSIG(status)).name
                return "exited", os.WEXITSTATUS(status)
            time.sleep(0.005)
        return ("running",)

    with os.fdopen(commands) as lines:
        for line in lines:
            name, *args = json.loads(line)
            if name == "run":
                where, argv, ignore_interrupt = args
                job = start(argv, where == "fg", ignore_interrupt)
                reply("started", job)
            elif name == "wait":
                reply(*wait())
            elif name == "take mode":
                termios.tcsetattr(slave, termios.TCSANOW, shell_mode)
                reply("ok")
            elif name == "signal":
                os.killpg(job, getattr(signal, args[0]))
                reply("ok")
            elif name == "bg":
                os.killpg(job, signal.SIGCONT)
                reply("ok")
            elif name == "fg":
                os.tcsetpgrp(slave, job)
                os.killpg(job, signal.SIGCONT)
                reply("ok")


class JobShell(Session):
    """A pseudo-terminal whose session the test's shell leads; the test reads and writes the
    terminal's other side as for any session, and sends the shell its commands."""

    def __init__(self, rows=24, columns=80):
        self.master, self.slave = pty.openpty()
        set_size(self.slave, rows, columns)
        self.mode_before = termios.tcgetattr(self.slave)
        self.output = b""
        commands_read, self.commands = os.pipe()
        replies, replies_write = os.pipe()
        self.shell = os.fork()
        if self.shell == 0:
            try:
                os.close(self.commands)
                os.close(replies)
                os.close(self.master)
                serve(self.slave, commands_read, replies_write)
            finally:
                os._exit(0)
        os.close(commands_read)
        os.close(replies_write)
        self.replies = os.fdopen(replies)
        self.job = None

    def ask(self, *command):
        os.write(self.commands, (json.dumps(command) + "\n").encode())
        return tuple(json.loads(self.replies.readline()))

    def run(self, where, argv=(BINARY,), ignore_interrupt=False):
        self.job = self.ask("run", where, list(argv), ignore_interrupt)[1]

    def wait_for_job(self):
        """What became of the job: ("stopped", signal), ("exited", status) and so on."""
        return self.ask("wait")

    def since(self, mark):
        """What was drawn since `mark`, once the terminal has passed on all it was given."""
        self.read(0.2)
        return self.output[mark:]

    def close(self):
        if self.job is not None:
            try:
                os.killpg(self.job, signal.SIGKILL)
            except ProcessLookupError:
                pass
        os.close(self.commands)
        self.replies.close()
        os.waitpid(self.shell, 0)
        for fd in (self.master, self.slave):
            os.close(fd)


def is_raw(mode):
    iflag, oflag, _, lflag = mode[:4]
    return (lflag & (termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN) == 0
            and iflag & (termios.ICRNL | termios.IXON) == 0 and oflag & termios.OPOST != 0)


# The steps between the first frame (or the start in the background) and fg: what the shell
# does, how the job then stops, and exactly what it draws meanwhile.
STOP = ("signal SIGTSTP", "SIGTSTP", SHOW_CURSOR)
# Uncaught: the terminal stays raw until the shell sets its own mode.
SIGSTOP = ("signal SIGSTOP", "SIGSTOP", b"")
# Continued in the background, it stops again at once, as the terminal's own stop would stop it,
# drawing nothing and leaving the mode alone.
BG = ("bg", "SIGTTOU", b"")
# After a stop it could not see, continued in the background: it gives the terminal back (the
# cursor shown; the mode is the shell's already) and stops again.
BG_AFTER_SIGSTOP = ("bg", "SIGTTOU", SHOW_CURSOR)

ALONE = (BINARY,)
WRAPPED = ("/bin/sh", "-c", '"$0"; exit $?', BINARY)


class JobControl(unittest.TestCase):
    def assert_keys_act_and_quit_gives_back(self, sh):
        """j moves the cursor, q ends the job with exit 0, the ending last and the mode back."""
        sh.send(b"j")
        sh.read_until_ends_with(onlcr(move_down_frame(80)))
        sh.send(b"q")
        self.assertEqual(sh.wait_for_job(), ("exited", 0))
        self.assertTrue(sh.since(0).endswith(onlcr(move_down_frame(80) + ENDING)))
        self.assertEqual(sh.mode_after(), sh.mode_before)

    def assert_stops(self, sh, step):
        """Takes `step`, and checks how the job stops, what it drew and the mode it left."""
        command, signal_name, drawn = step
        mark = len(sh.output)
        sh.ask(*command.split())
        self.assertEqual(sh.wait_for_job(), ("stopped", signal_name))
        self.assertEqual(sh.since(mark), onlcr(drawn))
        if step is SIGSTOP:
            self.assertTrue(is_raw(sh.mode_after()))
        else:
            self.assertEqual(sh.mode_after(), sh.mode_before)
        sh.ask("take mode")  # as bash does when a job stops

    def test_only_a_job_in_the_foreground_takes_the_terminal(self):
        rows = (
            ("stopped, fg", "fg", ALONE, [STOP]),
            ("stopped, bg, fg", "fg", ALONE, [STOP, BG]),
            ("stopped, bg, bg, fg", "fg", ALONE, [STOP, BG, BG]),
            ("SIGSTOP, the shell sets its mode, bg, fg", "fg", ALONE, [SIGSTOP, BG_AFTER_SIGSTOP]),
            ("started in the background, fg", "bg", ALONE, []),
            ("started in the background, bg, fg", "bg", ALONE, [BG]),
            ("in a wrapper that shares its group: stopped, fg", "fg", WRAPPED, [STOP]),
            ("in a wrapper that shares its group: stopped, bg, fg", "fg", WRAPPED, [STOP, BG]),
        )
        for name, where, argv, steps in rows:
            with self.subTest(name), JobShell() as sh:
                sh.run(where, argv)
                if where == "fg":
                    sh.read_until_ends_with(onlcr(first_frame(80)))
                    self.assertTrue(is_raw(sh.mode_after()))
                else:
                    self.assertEqual(sh.wait_for_job(), ("stopped", "SIGTTOU"))
                    self.assertEqual(sh.since(0), b"")
                    self.assertEqual(sh.mode_after(), sh.mode_before)
                for step in steps:
                    self.assert_stops(sh, step)
                mark = len(sh.output)
                sh.ask("fg")
                # Taken again, the whole list drawn afresh where the shell left the cursor.
                sh.read_until(lambda out: out[mark:] == onlcr(HIDE_CURSOR + first_frame(80)))
                self.assertTrue(is_raw(sh.mode_after()))
                self.assert_keys_act_and_quit_gives_back(sh)

    def test_a_stop_in_the_ending_ends_it_short_at_fg(self):
        # The output is suspended, so the ending waits for it; the stop lands there. Brought back
        # with fg, the program gives the terminal back rather than take it again: the line
        # erased, mouse reporting off and the cursor shown come last, and nothing after them.
        for where in ("fg", "bg"):
            with self.subTest("continued with " + where), JobShell() as sh:
                sh.run("fg")
                sh.read_until_ends_with(onlcr(first_frame(80)))
                termios.tcflow(sh.slave, termios.TCOOFF)
                mark = len(sh.output)
                sh.send(b"j")
                time.sleep(0.05)
                sh.send(b"q")
                time.sleep(0.05)
                sh.ask("signal", "SIGTSTP")
                self.assertEqual(sh.wait_for_job(), ("stopped", "SIGTSTP"))
                self.assertEqual(sh.mode_after(), sh.mode_before)
                sh.ask("take mode")
                termios.tcflow(sh.slave, termios.TCOON)
                sh.ask(where)
                self.assertEqual(sh.wait_for_job(), ("exited", 0))
                # Continued in the background, it ends there without writing anything more.
                self.assertEqual(sh.since(mark), onlcr(ENDING) if where == "fg" else b"")
                self.assertEqual(sh.mode_after(), sh.mode_before)

    def test_a_list_of_ones_own_stopped_and_brought_back_prints_its_picks(self):
        own_footer = "space tick \u00b7 a all \u00b7 enter done \u00b7 q cancel".encode()
        with JobShell() as sh:
            sh.run("fg", argv=(BINARY, "one", "two"))
            sh.read_until(lambda out: own_footer in out)
            sh.ask("signal", "SIGTSTP")
            self.assertEqual(sh.wait_for_job(), ("stopped", "SIGTSTP"))
            self.assertEqual(sh.mode_after(), sh.mode_before)
            sh.read_until_ends_with(SHOW_CURSOR)  # given back for the stop
            mark = len(sh.output)
            sh.ask("fg")
            # Taken again: the cursor hidden and the whole list drawn afresh.
            sh.read_until(lambda out: out[mark:].startswith(onlcr(HIDE_CURSOR + b"> [ ] one"))
                          and own_footer in out[mark:])
            self.assertTrue(is_raw(sh.mode_after()))
            sh.send(b"j \r")
            self.assertEqual(sh.wait_for_job(), ("exited", 0))
            self.assertTrue(sh.since(mark).endswith(onlcr(ENDING + b"two\n")), sh.since(mark))
            self.assertEqual(sh.mode_after(), sh.mode_before)

    def test_an_interrupt_ignored_at_start_stays_ignored(self):
        # As a shell without job control starts a job in the background.
        with JobShell() as sh:
            sh.run("fg", ignore_interrupt=True)
            sh.read_until_ends_with(onlcr(first_frame(80)))
            sh.ask("signal", "SIGINT")
            self.assert_keys_act_and_quit_gives_back(sh)


@unittest.skipUnless(shutil.which("tmux") and shutil.which("bash"), "needs tmux and bash")
class BashJobControl(unittest.TestCase):
    def test_stopped_put_in_the_background_and_brought_back_the_shell_stays_in_line_mode(self):
        with tempfile.TemporaryDirectory() as folder:
            modes = os.path.join(folder, "modes")
            # Every prompt writes down the mode that the shell's commands would run in.
            tmux = Tmux(rows=40, shell=("PROMPT_COMMAND=stty -g >>" + modes, "bash", "--norc",
                                        "--noprofile", "-o", "notify"))
            try:
                self.stop_bg_fg_and_quit(tmux)
                with open(modes) as lines:
                    seen = lines.read().split()
                self.assertGreaterEqual(len(seen), 5)
                self.assertEqual(set(seen), {seen[0]}, seen)
            finally:
                tmux.close()

    def stop_bg_fg_and_quit(self, tmux):
        tmux.type(COMMAND, "Enter")
        tmux.wait_for(lambda screen: FOOTER in screen)
        pid = int(subprocess.run(["pgrep", "-n", "-f", "^" + COMMAND], check=True,
                                 capture_output=True, text=True).stdout)
        tmux.type("j")
        tmux.wait_for(lambda screen: "> [ ] Buy celery" in screen)
        os.kill(pid, signal.SIGTSTP)
        tmux.wait_for(lambda screen: any("Stopped" in line for line in screen))
        self.assertEqual(tmux.cursor()[0], "1")
        tmux.type("bg", "Enter")
        # Stopped again at once, from the background, and so reported by bash.
        tmux.wait_for(lambda screen: sum("Stopped" in line for line in screen) == 2)
        tmux.type("echo typed", "Enter")  # echoed, and run: the shell reads lines again
        tmux.wait_for(lambda screen: "typed" in screen)
        screen = tmux.screen()
        self.assertEqual(screen.count(FOOTER), 1, screen)  # nothing drawn from the background
        self.assertEqual(tmux.cursor()[0], "1")
        tmux.type("fg", "Enter")
        tmux.wait_for(lambda screen: screen.count(FOOTER) == 2)
        self.assertEqual(tmux.cursor()[0], "0")
        tmux.type("j")
        tmux.wait_for(lambda screen: "> [ ] Buy kohlrabi" in screen)
        tmux.type("q")
        deadline = time.monotonic() + 10
        while os.path.exists("/proc/%d" % pid):
            self.assertLess(time.monotonic(), deadline, "the program did not exit")
            time.sleep(0.02)
        tmux.type("echo done", "Enter")
        tmux.wait_for(lambda screen: "done" in screen)
        self.assertEqual(tmux.cursor()[0], "1")


if __name__ == "__main__":
    unittest.main()
