"""The example programs, each in a pseudo-terminal of its own: the keys they take, the frames
they draw, what they print and how they end, with the terminal given back."""

import os
import signal
import time
import unittest

from screen_model import Screen
from terminal_session import ENDING, HIDE_CURSOR, Session, onlcr

BUILT = os.path.join(os.path.dirname(__file__), "../../build/examples")
MENU = os.environ.get("MENU_BINARY", os.path.join(BUILT, "menu"))
COUNTDOWN = os.environ.get("COUNTDOWN_BINARY", os.path.join(BUILT, "countdown"))
PROGRESS = os.environ.get("PROGRESS_BINARY", os.path.join(BUILT, "progress"))

CANCELLED = 130
BACK = b"\x1b[80D"


def first_frame(text):
    """The start of a run on an 80-column terminal: the cursor hidden and the first view."""
    return onlcr(HIDE_CURSOR + text.replace(b"\n", b"\r\n") + BACK)


def redraw_line(text):
    """The frame that replaces a view of one line with `text`."""
    return onlcr(b"\x1b[1A" + BACK + b"\x1b[2K" + text + b"\r\n" + BACK)


def menu_view(items, cursor):
    lines = b"".join(b"%s %s\n" % (b">" if i == cursor else b" ", item)
                     for i, item in enumerate(items))
    return b"Pick one:\n\n" + lines + b"\nj/k move, enter picks, q cancels\n"


class Example:
    """An example run with `args` in a pseudo-terminal that is its controlling terminal (unless
    `controlling` is false); its standard output is a pipe, or the terminal too when `piped` is
    false."""

    def __init__(self, binary, *args, piped=True, controlling=True):
        self.answer = None
        if not piped:
            self.session = Session(binary, args=args, controlling=controlling)
            return
        self.answer, answer_end = os.pipe()
        self.session = Session(binary, args=args, stdout=answer_end, controlling=controlling)
        os.close(answer_end)

    def end(self):
        """Waits for the exit and returns the status; `printed` is all of standard output."""
        status = self.session.wait()
        if self.answer is not None:
            # The answers are a line or none: the pipe holds them all, read in one go.
            self.printed = os.read(self.answer, 65536)
        return status

    def screen(self):
        screen = Screen()
        screen.feed(self.session.output)
        return screen.lines()

    def assert_terminal_given_back(self, test):
        test.assertTrue(self.session.output.endswith(onlcr(ENDING)), self.session.output)
        test.assertEqual(self.session.mode_after(), self.session.mode_before)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.answer is not None:
            os.close(self.answer)
        self.session.close()


class Menu(unittest.TestCase):
    def test_a_move_and_enter_print_the_item_alone(self):
        items = (b"one", b"two", b"three")
        with Example(MENU, *items) as run:
            run.session.read_until_ends_with(first_frame(menu_view(items, 0)))
            self.assertEqual(run.session.output, first_frame(menu_view(items, 0)))
            run.session.send(b"j")
            run.session.read_until(lambda out: b"> two" in out)
            run.session.send(b"\r")
            self.assertEqual(run.end(), 0)
            self.assertEqual(run.printed, b"two\n")
            self.assertEqual(run.screen()[:7], menu_view(items, 1).decode().split("\n")[:7])
            run.assert_terminal_given_back(self)

    def test_keys_move_within_the_list(self):
        # With no arguments the menu offers its own three items.
        rows = [
            ("k at the top stays there", b"k\r", b"apple\n"),
            ("down past the end stays on the last", b"\x1b[B" * 4 + b"\r", b"cherry\n"),
            ("j twice and the up arrow", b"jj\x1b[A\r", b"banana\n"),
        ]
        for name, keys, printed in rows:
            with self.subTest(name), Example(MENU) as run:
                run.session.read_until(lambda out: b"q cancels" in out)
                run.session.send(keys)
                self.assertEqual(run.end(), 0)
                self.assertEqual(run.printed, printed)

    def test_every_way_to_cancel_prints_nothing(self):
        ways = [("q", b"q"), ("esc", b"\x1b"), ("ctrl+c", b"\x03"), ("SIGINT", None)]
        for name, key in ways:
            with self.subTest(name), Example(MENU, b"a", b"b") as run:
                run.session.read_until(lambda out: b"q cancels" in out)
                run.session.send(b"j")
                run.session.read_until(lambda out: b"> b" in out)
                if key is None:
                    run.session.signal(signal.SIGINT)
                else:
                    run.session.send(key)
                self.assertEqual(run.end(), CANCELLED)
                self.assertEqual(run.printed, b"")
                run.assert_terminal_given_back(self)

    def test_on_its_own_terminal_the_item_follows_the_menu(self):
        # The item comes after the menu's last frame, on the line that its ending erased.
        with Example(MENU, b"a", b"b", piped=False) as run:
            run.session.read_until(lambda out: b"q cancels" in out)
            run.session.send(b"j\r")
            self.assertEqual(run.end(), 0)
            self.assertTrue(run.session.output.endswith(onlcr(ENDING + b"b\n")))
            self.assertEqual(run.screen(), menu_view((b"a", b"b"), 1).decode().split("\n")[:-1]
                             + ["b", ""])

    def test_with_no_terminal_to_draw_on_it_says_so(self):
        with Example(MENU, b"a", controlling=False) as run:
            self.assertEqual(run.end(), 1)
            self.assertEqual(run.session.stderr, b"Alas, there's been an error: open /dev/tty: "
                                                 b"No such device or address\n")
            self.assertEqual(run.printed, b"")
            self.assertEqual(run.session.output, b"")


class Countdown(unittest.TestCase):
    def test_counts_down_and_ends_by_itself(self):
        # A tick each quarter of a second: each number is drawn well before the next is due.
        with Example(COUNTDOWN, b"3", b"250", piped=False) as run:
            self.assertEqual(run.end(), 0)
            self.assertEqual(run.session.output,
                             first_frame(b"3\n") + redraw_line(b"2") + redraw_line(b"1")
                             + redraw_line(b"0") + onlcr(ENDING))
            run.assert_terminal_given_back(self)

    def test_q_stops_it_at_once(self):
        # The tick on its way is not waited for.
        with Example(COUNTDOWN, b"3", b"5000", piped=False) as run:
            run.session.read_until_ends_with(first_frame(b"3\n"))
            run.session.send(b"q")
            asked = time.monotonic()
            self.assertEqual(run.end(), CANCELLED)
            self.assertLess(time.monotonic() - asked, 2)
            self.assertEqual(run.session.output, first_frame(b"3\n") + onlcr(ENDING))
            run.assert_terminal_given_back(self)

    def test_misuse_touches_nothing(self):
        rows = [("not a number", [b"x"]), ("below zero", [b"-1"]), ("text after", [b"3s"]),
                ("a tick not a number", [b"3", b"1s"]), ("too many", [b"3", b"10", b"1"])]
        for name, args in rows:
            with self.subTest(name), Example(COUNTDOWN, *args, piped=False) as run:
                self.assertEqual(run.end(), 2)
                self.assertEqual(run.session.stderr,
                                 b"usage: countdown [from] [milliseconds per tick]\n")
                self.assertEqual(run.session.output, b"")
                self.assertEqual(run.session.mode_after(), run.session.mode_before)


def bar(percent):
    filled = percent * 20 // 100
    return b"[%s%s] %3d%%\nq cancels\n" % (b"#" * filled, b" " * (20 - filled), percent)


class Progress(unittest.TestCase):
    def test_the_bar_fills_and_the_run_ends(self):
        with Example(PROGRESS, piped=False) as run:
            self.assertEqual(run.end(), 0)
            self.assertTrue(run.session.output.startswith(first_frame(bar(0))))
            self.assertEqual(run.screen(), bar(100).decode().split("\n"))
            run.assert_terminal_given_back(self)

    def test_cancelled_midway_the_worker_stops_with_the_run(self):
        # The worker has more than a second and a half of steps left when the run is cancelled:
        # the program ends long before, so the worker stopped at its next post.
        for name, cancel in (("q", lambda run: run.session.send(b"q")),
                             ("SIGINT", lambda run: run.session.signal(signal.SIGINT))):
            with self.subTest(name), Example(PROGRESS, piped=False) as run:
                run.session.read_until(lambda out: b"]   8%" in out)
                cancel(run)
                asked = time.monotonic()
                self.assertEqual(run.end(), CANCELLED)
                self.assertLess(time.monotonic() - asked, 1)
                self.assertNotIn(b"100%", run.session.output)
                run.assert_terminal_given_back(self)
