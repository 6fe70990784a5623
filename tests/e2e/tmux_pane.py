"""A shell of its own in a tmux pane of its own, on a tmux server of its own: keys typed as tmux
sends them, the screen a person would see captured, and the program that the shell runs found
among the processes."""

import os
import subprocess
import time

from terminal_session import BINARY

# The program as the pane's shell runs it, from the build's folder.
COMMAND = "./" + os.path.basename(BINARY)
# The first and the last line of the market list.
QUESTION = "What should we buy at the market?"
FOOTER = "Press q to quit."


class Tmux:
    started = 0

    def __init__(self, rows=24, shell=("sh",), columns=80):
        Tmux.started += 1  # a server of its own for each, so that none waits on another's end
        self.socket = "checklist-screen-%d-%d" % (os.getpid(), Tmux.started)
        self.rows = rows
        directory = os.path.dirname(os.path.abspath(BINARY))
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows),
                  "-c", directory, "env", "-i", "PATH=/usr/bin:/bin", "TERM=screen", "PS1=$ ",
                  *shell)
        self.tmux("set-option", "-g", "status", "off")
        self.tmux("set-option", "-g", "window-size", "manual")
        self.wait_for(lambda screen: screen[0] == "$")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=True,
                              text=True, timeout=10).stdout

    def type(self, *keys):
        """Sends every key in one command, so that they reach the program together."""
        self.tmux("send-keys", *keys)

    def paste(self, text):
        self.tmux("set-buffer", text)
        self.tmux("paste-buffer")

    def resize(self, rows):
        self.tmux("resize-window", "-y", str(rows))
        self.rows = rows

    def screen(self):
        return [line.rstrip() for line in self.tmux("capture-pane", "-p").split("\n")][:self.rows]

    def everything(self):
        """The lines scrolled off the top, then the screen."""
        return [line.rstrip() for line in self.tmux("capture-pane", "-p", "-S", "-").split("\n")]

    def wait_for(self, done, seconds=10):
        deadline = time.monotonic() + seconds
        while not done(self.screen()):
            if time.monotonic() > deadline:
                raise AssertionError("screen never settled:\n" + "\n".join(self.screen()))
            time.sleep(0.02)

    def wait_for_lines(self, lines):
        """Waits until the screen shows `lines` one under another."""
        def shown(screen):
            return any(screen[at:at + len(lines)] == lines for at in range(len(screen)))
        self.wait_for(shown)

    def program_ended(self):
        """Whether the shell is back: the program has exited."""
        return self.tmux("display-message", "-p", "#{pane_current_command}").strip() == "sh"

    def wait_for_exit(self):
        deadline = time.monotonic() + 10
        while not self.program_ended():
            if time.monotonic() > deadline:
                raise AssertionError("the program did not exit:\n" + "\n".join(self.screen()))
            time.sleep(0.02)
        self.wait_for(lambda screen: "$" in screen)

    def program_pid(self):
        """The program that the pane's shell runs: a child of that shell, never the program of
        another test's pane."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}").strip()
        return int(subprocess.run(["pgrep", "-P", shell, "-f", "^" + COMMAND], check=True,
                                  capture_output=True, text=True).stdout)

    def cursor(self):
        return self.tmux("display-message", "-p", "#{cursor_flag} #{cursor_x} #{cursor_y}").split()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
