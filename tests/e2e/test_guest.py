"""The terminal layer as a guest in a host with signal handlers of its own, in pseudo-terminals of
its own: each of the host's handlers sees its signals while the run goes on, raw and drawing,
and is in place again when the run has ended, with the terminal mode given back."""

import os
import signal
import termios
import time
import unittest

from terminal_session import BINARY, ENDING, HIDE_CURSOR, Session

HOST = os.environ.get("HOST_WITH_HANDLERS_BINARY",
                      os.path.join(os.path.dirname(BINARY), "host_with_handlers"))

# The signals the host handles, in the order it shows their counts.
HANDLED = ("USR1", "TERM", "INT", "WINCH", "TSTP", "CONT", "PIPE", "URG")


def counts(**seen):
    return "".join("%s %d " % (name, seen.get(name, 0)) for name in HANDLED).encode()


def frame_line(**seen):
    return b"seen: " + counts(**seen)


def drawn(line):
    """A line as the pseudo-terminal passes it on: the frame ends it with CR LF, and the
    terminal's output processing adds a CR to the LF."""
    return line + b"\r\r\n"


def after_line(disposition=b"host", **seen):
    return (b"after: " + b"".join(b"%s %s " % (name.encode(), disposition) for name in HANDLED)
            + counts(**seen) + b"\r\n")


class Host(Session):
    def __init__(self, columns=80, args=()):
        super().__init__(HOST, columns=columns, args=args)

    def poke_until_drawn(self, line, seconds=5):
        """Presses a key, which only redraws, until the frame shows `line`: a handler runs when
        the kernel delivers the signal, a little after it was sent."""
        deadline = time.monotonic() + seconds
        while drawn(line) not in self.output.split(HIDE_CURSOR, 1)[-1]:
            if time.monotonic() > deadline:
                raise AssertionError("never drawn: %r; output %r" % (line, self.output))
            self.send(b"x")
            self.read(0.05)


class HostHandlers(unittest.TestCase):
    def assert_raw(self, s, context):
        lflag = termios.tcgetattr(s.slave)[3]
        self.assertFalse(lflag & (termios.ECHO | termios.ICANON | termios.ISIG), context)
        self.assertNotIn(b"x", s.output, context + ": a key was echoed")

    def test_each_host_handler_sees_its_signals_while_the_run_goes_on_and_stays_after_it(self):
        with Host() as s:
            s.read_until(lambda out: drawn(frame_line()) in out)
            # One at a time: a continue signal discards a stop signal still pending, and the
            # other way round. SIGUSR1 twice: one signal of the host's once took the terminal
            # back for good.
            every = {}
            for name in ("USR1",) + HANDLED:
                every[name] = every.get(name, 0) + 1
                s.signal(getattr(signal, "SIG" + name))
                s.poke_until_drawn(frame_line(**every))
                self.assert_raw(s, "after SIG" + name)
            self.assertIsNone(s.process.poll(), "the host's signals ended the run")
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(s.mode_after(), s.mode_before)
            self.assertTrue(s.output.endswith(ENDING + after_line(**every)), s.output[-200:])

    def test_with_a_host_interrupt_handler_ctrl_c_is_still_a_key_that_quits(self):
        """In raw mode ctrl+c makes no signal: the host's handler sees none."""
        with Host() as s:
            s.read_until(lambda out: drawn(frame_line()) in out)
            s.send(b"\x03")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(s.mode_after(), s.mode_before)
            self.assertTrue(s.output.endswith(ENDING + after_line()), s.output[-200:])

    def test_with_a_host_window_size_handler_the_size_is_read_at_start(self):
        columns = 40
        with Host(columns=columns) as s:
            s.read_until(lambda out: drawn(frame_line()[:columns]) in out)
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertNotIn(frame_line(), s.output)



class HostWithoutHandlers(unittest.TestCase):
    def test_the_defaults_the_layer_took_over_are_put_back(self):
        with Host(args=("default",)) as s:
            s.read_until(lambda out: drawn(frame_line()) in out)
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(s.mode_after(), s.mode_before)
            self.assertTrue(s.output.endswith(ENDING + after_line(b"default")), s.output[-200:])


if __name__ == "__main__":
    unittest.main()
