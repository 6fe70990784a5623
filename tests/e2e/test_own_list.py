"""A list of the user's own, end to end: the list drawn on the terminal while the picks go to a
pipe, every way to accept and cancel with its exit status, limits, usage errors, long lists in
short windows, and items that try to drive the terminal."""

import os
import re
import signal
import subprocess
import termios
import threading
import time
import unittest

from screen_model import Screen
from terminal_session import BINARY, SHOW_CURSOR, Session

FOOTER = "space tick \u00b7 a all \u00b7 enter done \u00b7 q cancel"
ACCEPTED, FAILED, MISUSED, CANCELLED = 0, 1, 2, 130

# Every control sequence the layer itself writes. Nothing else that starts with ESC may reach
# the terminal, whatever the items hold.
LAYER_SEQUENCE = re.compile(rb"\x1b\[(?:\d+[ABD]|2K|\?25[lh]|\?1002l|\?1003l)")


class Pipe:
    """A pipe for the program's standard input or output; what comes out is read on a thread of
    its own, so that a large output never fills it."""

    def __init__(self, feed=None):
        self.read_end, self.write_end = os.pipe()
        self.data = b""
        if feed is None:
            self.thread = threading.Thread(target=self._drain, daemon=True)
        else:
            self.thread = threading.Thread(target=self._feed, args=(feed,), daemon=True)
        self.thread.start()

    def _drain(self):
        while chunk := os.read(self.read_end, 65536):
            self.data += chunk
        os.close(self.read_end)

    def _feed(self, data):
        with os.fdopen(self.write_end, "wb") as out:
            out.write(data)

    def child_end(self, reading):
        return self.read_end if reading else self.write_end


class OwnList:
    """The program run with `args` in a pseudo-terminal that is its controlling terminal, its
    standard output a pipe whose bytes are the picks; `items` (bytes), when given, are its
    standard input."""

    def __init__(self, *args, items=None, rows=24, columns=80, stdin=None):
        self.picks = Pipe()
        self.items = None if items is None else Pipe(feed=items)
        self.session = Session(
            args=args, rows=rows, columns=columns, stdout=self.picks.write_end,
            stdin=self.items.read_end if self.items is not None else stdin)
        os.close(self.picks.write_end)
        if self.items is not None:
            os.close(self.items.read_end)
        self.screen = Screen()
        self.seen = 0

    def shown(self):
        """The screen as a person sees it now, from every byte drawn so far."""
        self.screen.feed(self.session.output[self.seen:])
        self.seen = len(self.session.output)
        return self.screen.lines()

    def wait_for(self, text, seconds=5):
        self.session.read_until(lambda out: text.encode() in out[self.seen:], seconds)

    def send(self, keys):
        self.session.send(keys)

    def end(self):
        """Waits for the exit; returns the status, with the picks read to their end."""
        status = self.session.wait()
        self.picks.thread.join(5)
        return status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.session.close()


class Ending(unittest.TestCase):
    def test_accept_prints_the_ticked_items_in_list_order(self):
        with OwnList("-p", "Which?", "one", "two", "three") as run:
            run.wait_for(FOOTER)
            run.send(b"jj k ")
            run.wait_for("> [x] two")
            run.send(b"G\r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"two\nthree\n")
            self.assertEqual(run.session.mode_after(), run.session.mode_before)
            self.assertTrue(run.session.output.endswith(SHOW_CURSOR))
            self.assertEqual(run.shown()[:6], ["Which?", "", "  [ ] one", "  [x] two",
                                               "> [x] three", ""])

    def test_accept_on_a_terminal_that_takes_nothing_more_still_prints_the_picks(self):
        with OwnList("a", "b") as run:
            run.wait_for(FOOTER)
            termios.tcflow(run.session.slave, termios.TCOOFF)
            run.send(b" j \r")  # two frames and the ending that the terminal cannot take
            started = time.monotonic()
            self.assertEqual(run.end(), ACCEPTED)
            self.assertLess(time.monotonic() - started, 2, "the ending waited past its bound")
            termios.tcflow(run.session.slave, termios.TCOON)
            self.assertEqual(run.picks.data, b"a\nb\n")
            self.assertEqual(run.session.mode_after(), run.session.mode_before)

    def test_accept_with_nothing_ticked_prints_nothing(self):
        with OwnList("a", "b") as run:
            run.wait_for(FOOTER)
            run.send(b"\r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"")

    def test_every_way_to_cancel(self):
        ways = [("q", b"q"), ("esc", b"\x1b"), ("ctrl+c", b"\x03"), ("SIGINT", None)]
        for name, key in ways:
            with self.subTest(name), OwnList("-c", "a", "a", "b") as run:
                run.wait_for(FOOTER)
                if key is None:
                    run.session.signal(signal.SIGINT)
                else:
                    run.send(key)
                self.assertEqual(run.end(), CANCELLED)
                self.assertEqual(run.picks.data, b"")
                self.assertEqual(run.session.mode_after(), run.session.mode_before)
                self.assertTrue(run.session.output.endswith(SHOW_CURSOR))

    def test_items_from_stdin_separated_by_nul(self):
        items = b"with space\0with\nnewline\0\xff raw bytes\0"
        with OwnList("--stdin", "-0", items=items) as run:
            run.wait_for(FOOTER)
            run.send(b"a\r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, items)

    def test_keys_from_the_terminal_when_stdin_is_not_one(self):
        with open(os.devnull, "rb") as nothing, OwnList("a", "b", stdin=nothing.fileno()) as run:
            run.wait_for(FOOTER)
            run.send(b"j \r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"b\n")
            self.assertEqual(run.session.mode_after(), run.session.mode_before)

    def test_items_from_stdin_one_a_line(self):
        with OwnList("--stdin", "--checked=b", items=b"a\nb\n\nc") as run:
            run.wait_for(FOOTER)
            self.assertEqual(run.shown()[:4], ["> [ ] a", "  [x] b", "  [ ]", "  [ ] c"])
            run.send(b"jj \r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"b\n\n")


class Limits(unittest.TestCase):
    def test_enter_below_the_minimum_says_why_until_the_next_key(self):
        with OwnList("--min", "2", "a", "b", "c") as run:
            run.wait_for(FOOTER)
            run.send(b" \r")
            run.wait_for("Tick at least 2.")
            self.assertIn("Tick at least 2.", run.shown())
            run.send(b"j")
            run.wait_for("> [ ] b")
            self.assertNotIn("Tick at least 2.", run.shown())
            run.send(b" \r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"a\nb\n")

    def test_a_tick_past_the_maximum_changes_nothing(self):
        with OwnList("--max=1", "a", "b") as run:
            run.wait_for(FOOTER)
            run.send(b" j ")
            run.wait_for("Tick at most 1.")
            self.assertEqual(run.shown()[:2], ["  [x] a", "> [ ] b"])
            run.send(b"\r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"a\n")


class CommandLine(unittest.TestCase):
    def run_plain(self, *args):
        return subprocess.run([BINARY, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=5)

    def test_usage_errors(self):
        cases = [
            ("no item", ["-p", "Q"]),
            ("unknown option", ["--bogus", "a"]),
            ("missing value", ["a", "--max"]),
            ("bad number", ["--min", "x", "a"]),
            ("checked item not in the list", ["-c", "z", "a"]),
            ("min above max", ["--min=2", "--max=1", "a", "b"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                ran = self.run_plain(*args)
                self.assertEqual(ran.returncode, MISUSED)
                self.assertEqual(ran.stdout, b"")
                self.assertTrue(ran.stderr.startswith(b"checklist: "), ran.stderr)
                self.assertTrue(ran.stderr.endswith(b"(see checklist --help)\n"), ran.stderr)
                self.assertEqual(ran.stderr.count(b"\n"), 1)

    def test_no_items_on_stdin_is_a_usage_error(self):
        ran = subprocess.run([BINARY, "--stdin"], input=b"", capture_output=True, timeout=5)
        self.assertEqual(ran.returncode, MISUSED)
        self.assertEqual(ran.stderr, b"checklist: no items to choose from (see checklist --help)\n")

    def test_help_and_version(self):
        usage = self.run_plain("--help")
        self.assertEqual(usage.returncode, 0)
        self.assertTrue(usage.stdout.startswith(b"Usage: checklist"), usage.stdout)
        self.assertEqual(usage.stderr, b"")
        version = self.run_plain("-V")
        self.assertEqual(version.returncode, 0)
        self.assertEqual(version.stdout, b"checklist %s\n" % os.environ.get(
            "CHECKLIST_VERSION", "1.0.0").encode())

    def test_no_terminal(self):
        ran = subprocess.run([BINARY, "a", "b"], stdin=subprocess.DEVNULL, capture_output=True,
                             start_new_session=True, timeout=5)
        self.assertEqual(ran.returncode, FAILED)
        self.assertEqual(ran.stdout, b"")
        self.assertTrue(ran.stderr.startswith(b"Alas, there's been an error: open /dev/tty: "),
                        ran.stderr)
        self.assertTrue(ran.stderr.endswith(b"\n"))


class LongLists(unittest.TestCase):
    def test_ten_thousand_items_in_ten_rows_to_the_end_and_back(self):
        items = b"".join(b"item %d\n" % i for i in range(1, 10001))
        with OwnList("--stdin", items=items, rows=10) as run:
            run.wait_for(FOOTER)
            self.assertEqual(len(run.shown()), 10)
            run.send(b"G")
            run.wait_for("> [ ] item 10000")
            screen = run.shown()
            self.assertEqual(screen[0], "  \u2191 9995 more")
            self.assertEqual(screen[1:6], ["  [ ] item %d" % i for i in range(9996, 10000)]
                             + ["> [ ] item 10000"])
            run.send(b" g")
            run.wait_for("\u2193 9995 more")  # the frame's rows are written from the top
            screen = run.shown()
            self.assertEqual(screen[6], "  \u2193 9995 more")
            self.assertLessEqual(len(screen), 10, "the frame grew past the window")
            run.send(b"\r")
            self.assertEqual(run.end(), ACCEPTED)
            self.assertEqual(run.picks.data, b"item 10000\n")

    def test_a_resize_keeps_the_cursor_in_view_and_the_frame_in_the_window(self):
        items = b"".join(b"item %d\n" % i for i in range(100))
        with OwnList("--stdin", "-p", "Which?", items=items, rows=20) as run:
            run.wait_for(FOOTER)
            run.send(b"\x1b[6~\x1b[6~")  # two pages of 13 rows down
            run.wait_for("> [ ] item 26")
            run.session.resize(8, 40)
            run.session.signal(signal.SIGWINCH)
            run.wait_for("\u2191 26 more")
            run.session.read(0.2)
            run.send(b"q")
            self.assertEqual(run.end(), CANCELLED)
            # The last frame, from the last time the whole list was drawn: eight rows at most.
            last = run.session.output.rsplit(b"Which?", 1)[1]
            screen = Screen()
            screen.feed(b"Which?" + last)
            lines = [line for line in screen.lines()]
            self.assertIn("> [ ] item 26", lines)
            self.assertLessEqual(len(lines), 8)


class HostileItems(unittest.TestCase):
    ITEMS = [
        b"\x1b[31mred\x1b[0m",
        b"\x1b]52;c;aGVsbG8=\x07clipboard",
        b"\x1b]8;;http://example.com\x1b\\link\x1b]8;;\x1b\\",
        b"\x1b[2J\x1b[Hclear",
        b"\x9b2J C1 raw \xc2\x9b2J C1 encoded",
        b"bell\x07 backspace\x08 tab\t cr\r",
        b"\xff\xfe invalid \xe2\x82",
        b"wide \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e " * 8,
    ]

    def test_no_item_byte_reaches_the_terminal_as_a_control(self):
        with OwnList(*[item.decode("utf-8", "surrogateescape") for item in self.ITEMS],
                     columns=40) as run:
            run.wait_for(FOOTER[:38])
            run.send(b"a\r")
            self.assertEqual(run.end(), ACCEPTED)
            drawn = LAYER_SEQUENCE.sub(b"", run.session.output)
            self.assertNotIn(b"\x1b", drawn)
            self.assertNotIn(b"\x07", drawn)
            self.assertNotIn(b"\x08", drawn)
            self.assertNotIn(b"\t", drawn)
            self.assertNotIn(b"\x9b", drawn.replace(b"\xc2\x9b", b""))
            self.assertNotIn(b"\xc2\x9b", drawn)
            lines = run.shown()
            self.assertTrue(all(len(line) <= 40 for line in lines), lines)
            self.assertEqual(run.picks.data, b"".join(item + b"\n" for item in self.ITEMS))


if __name__ == "__main__":
    unittest.main()
