"""What a person sees: the program run from a shell inside tmux, keys typed, and the screen
captured after it has exited: the last frame stays, the prompt comes under it, the cursor is
shown again."""

import os
import shutil
import subprocess
import time
import unittest

from terminal_session import BINARY


class Tmux:
    def __init__(self, directory):
        self.socket = "checklist-screen-%d" % os.getpid()
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", "-c", directory,
                  "env", "-i", "PATH=/usr/bin:/bin", "TERM=screen", "PS1=$ ", "sh")
        self.tmux("set-option", "-g", "status", "off")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=True,
                              text=True, timeout=10).stdout

    def type(self, *keys):
        self.tmux("send-keys", *keys)

    def screen(self):
        return [line.rstrip() for line in self.tmux("capture-pane", "-p").split("\n")]

    def wait_for(self, done, seconds=10):
        deadline = time.monotonic() + seconds
        while not done(self.screen()):
            if time.monotonic() > deadline:
                raise AssertionError("screen never settled:\n" + "\n".join(self.screen()))
            time.sleep(0.02)

    def cursor(self):
        return self.tmux("display-message", "-p", "#{cursor_flag} #{cursor_x} #{cursor_y}").split()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Screen(unittest.TestCase):
    def test_the_last_frame_stays_with_the_prompt_under_it(self):
        tmux = Tmux(os.path.dirname(os.path.abspath(BINARY)))
        try:
            tmux.wait_for(lambda screen: screen[0] == "$")
            tmux.type("./" + os.path.basename(BINARY), "Enter")
            tmux.wait_for(lambda screen: "Press q to quit." in screen)
            tmux.type("j")
            tmux.wait_for(lambda screen: "> [ ] Buy celery" in screen)
            tmux.type("Space")
            tmux.wait_for(lambda screen: "> [x] Buy celery" in screen)
            tmux.type("q")
            tmux.wait_for(lambda screen: screen[8] == "$")
            self.assertEqual(tmux.screen()[:10], [
                "$ ./" + os.path.basename(BINARY),
                "What should we buy at the market?",
                "",
                "  [ ] Buy carrots",
                "> [x] Buy celery",
                "  [ ] Buy kohlrabi",
                "",
                "Press q to quit.",
                "$",
                "",
            ])
            self.assertEqual(tmux.cursor(), ["1", "2", "8"])  # shown, just after the prompt
        finally:
            tmux.close()


if __name__ == "__main__":
    unittest.main()
