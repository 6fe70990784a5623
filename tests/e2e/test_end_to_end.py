"""The built program in pseudo-terminals: the bytes it draws, how it ends, and the terminal it
leaves behind."""

import os
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from proc_probe import KeyReader, is_static, traced_program
from terminal_session import (BINARY, ENDING, ERASE, ERROR_PREFIX, HIDE_CURSOR, SHOW_CURSOR,
                              THROWING_MODEL_BINARY, UP, Session, back,
                              check_a_whole_session_byte_for_byte, first_frame, frame_of,
                              last_screen, move_down_frame, onlcr, start_of, strace_works, view)

class Drawing(unittest.TestCase):
    def test_a_whole_session_byte_for_byte(self):
        check_a_whole_session_byte_for_byte(self)

    def test_a_resize_redraws_every_line_cut_to_the_new_width(self):
        with Session() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            s.resize(24, 20)
            lines = [b"What should we buy a", b"", b"> [ ] Buy carrots", b"  [ ] Buy celery",
                     b"  [ ] Buy kohlrabi", b"", b"Press q to quit.", b""]
            redraw = (ERASE + UP) * 7 + back(20) + ERASE + b"\r\n".join(lines) + back(20)
            s.read_until_ends_with(onlcr(redraw))
            s.send(b"q")
            self.assertEqual(s.wait(), 0)

    def test_a_hundred_down_keys_in_one_write_move_to_the_last_item(self):
        # 300 bytes: more than one read takes, so the first read ends inside a sequence.
        with Session() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            s.send(b"\x1b[B" * 100 + b"k")
            s.read_until(lambda out: b"> [ ] Buy celery" in out)
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(last_screen(s.output), view(1).decode().split("\n"))

    def test_a_held_arrow_key_moves_once_per_sequence(self):
        with Session() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            s.send(b"\x1b[B\x1b[B")
            s.read_until(lambda out: b"> [ ] Buy kohlrabi" in out)
            s.send(b"q")
            self.assertEqual(s.wait(), 0)

    def test_a_character_split_across_reads_is_one_key(self):
        with Session() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            reader = KeyReader(s.process.pid)
            # Each part only once the reader has taken the one before, so that each is a read.
            for sent, part in enumerate((b"\xc3", b"\xa9", b"j"), 1):
                s.send(part)
                reader.wait_until_read(sent, lambda: s.read(0.001))
            reader.close()
            s.read_until(lambda out: b"> [ ] Buy celery" in out)
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertNotIn(ERROR_PREFIX, s.output)


def send_taken(session, reader, data):
    """Sends `data` and waits until the key reader has read it and the loop has taken every
    message of it: a quit among them has then begun before anything sent after."""
    taken = reader.bytes_read() + len(data)  # counted before the reader can take any of it
    session.send(data)
    reader.wait_until_read(taken, lambda: session.read(0.001))
    reader.wait_until_idle(lambda: session.read(0.001))


class TerminalReplies(unittest.TestCase):
    """What a terminal sends in answer to a query, a key press in no sense: a binding's letter
    inside it (q, j, a space) must not act, and the key after it must."""

    # Each row: the bytes of a reply, or of a sequence longer than one read.
    ROWS = (
        ("a colour report", b"\x1b]11;rgb:qqqq/0000/0000\x07"),
        ("a setting report", b"\x1bP1$r2 q\x1b\\"),
        ("a version report", b"\x1bP>|xterm.js(5.3.0)\x1b\\"),
        ("a CSI sequence of 300 bytes ending in q", b"\x1b[" + b"1" * 297 + b"q"),
    )

    def test_a_reply_does_nothing_and_the_key_after_it_counts(self):
        for name, reply in self.ROWS:
            with self.subTest(name), Session() as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                expected = start_of(s.output, view()) + move_down_frame(80)
                reader = KeyReader(s.process.pid)
                send_taken(s, reader, reply)
                reader.close()
                s.send(b"j")
                s.read_until_ends_with(onlcr(expected))
                s.send(b"q")
                self.assertEqual(s.wait(), 0)
                self.assertEqual(s.output, onlcr(expected + ENDING))
                self.assertEqual(s.mode_after(), s.mode_before)


@unittest.skipUnless(strace_works(), "needs strace, allowed to trace")
class TheRestOfASequence(unittest.TestCase):
    """A write reaches the terminal's input in pieces, so a read can take the start of a key or
    of a reply while the rest, still on its way, is not yet waiting. A tracer holds the key
    reader at the start of every wait for input, and the rest is written once the reader has
    taken the start and waits again: the rest then comes while the reader waits for it."""

    HOLD = ("strace", "-f", "-o", "/dev/null", "-e", "trace=/^epoll_p?wait$",
            "-e", "inject=/^epoll_p?wait$:delay_enter=500000")
    # The leak check of an address-sanitizer build cannot run under a tracer, and would fail the
    # exit; the untraced tests keep it.
    ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")

    # Each row: the start, the rest, and a key after them; each ends one item down.
    ROWS = (
        ("Alt+j, cut after ESC", b"\x1b", b"j", b"j"),
        ("Down, cut after ESC", b"\x1b", b"[B", b""),
        ("a colour report, cut in its body", b"\x1b]11;rgb:qq", b"qq/0000/0000\x07", b"j"),
        ("a version report, cut after its introducer", b"\x1bP", b">|xterm.js(5.3.0)\x1b\\",
         b"j"),
        ("a CSI sequence ending in q, cut in its parameters", b"\x1b[1;", b"2q", b"j"),
    )

    def test_the_rest_that_comes_while_the_reader_waits_completes_what_it_began(self):
        for name, start, rest, after in self.ROWS:
            with self.subTest(name), Session(traced_by=self.HOLD, env=self.ENV) as s:
                s.read_until_ends_with(onlcr(first_frame(80)), 20)
                expected = start_of(s.output, view()) + move_down_frame(80)
                reader = KeyReader(traced_program(s.process.pid), 20)
                # The start alone, then the rest once the reader waits again.
                s.send(start)
                reader.wait_until_read(len(start), lambda: s.read(0.001))
                reader.wait_until_idle(lambda: s.read(0.001))
                send_taken(s, reader, rest)
                reader.close()
                s.send(after)
                s.read_until_ends_with(onlcr(expected), 20)
                s.send(b"q")
                self.assertEqual(s.wait(20), 0)
                self.assertEqual(s.output, onlcr(expected + ENDING))
                self.assertEqual(s.mode_after(), s.mode_before)


class Ending(unittest.TestCase):
    def test_quit_keys_and_the_interrupt_signal_end_with_status_0(self):
        for name, stop in (("q", lambda s: s.send(b"q")), ("ctrl+c", lambda s: s.send(b"\x03")),
                           ("SIGINT", lambda s: s.signal(signal.SIGINT))):
            with self.subTest(name), Session() as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                stop(s)
                self.assertEqual(s.wait(), 0)
                self.assertTrue(s.output.endswith(onlcr(first_frame(80)) + ENDING), s.output)
                self.assertEqual(s.mode_after(), s.mode_before)

    def test_an_invalid_byte_ends_with_the_error_line_and_status_1(self):
        with Session() as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            s.send(b"\xff")
            self.assertEqual(s.wait(), 1)
            self.assertTrue(s.output.endswith(ENDING + ERROR_PREFIX + b"could not decode rune"),
                            s.output)
            self.assertEqual(s.mode_after(), s.mode_before)

    def test_termination_signals_restore_the_terminal_then_take_their_default_effect(self):
        for signo in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal.Signals(signo).name), Session() as s:
                s.read_until_ends_with(onlcr(first_frame(80)))
                s.signal(signo)
                self.assertEqual(s.wait(), -signo)
                self.assertTrue(s.output.endswith(SHOW_CURSOR), s.output)
                self.assertEqual(s.mode_after(), s.mode_before)


class ModelFault(unittest.TestCase):
    def test_a_fault_in_the_model_restores_the_terminal_and_fails_the_run(self):
        text = b"a model that throws\n"
        for key, fault in ((b"u", b"update broke"), (b"v", b"view broke")):
            with self.subTest(fault.decode()), Session(binary=THROWING_MODEL_BINARY) as s:
                s.read_until_ends_with(onlcr(frame_of(text, 80)))
                start = start_of(s.output, text)
                s.send(key)
                self.assertEqual(s.wait(), 1)
                report = b"Caught panic:\n\n" + fault + b"\n\nRestoring terminal...\n\n"
                self.assertEqual(s.output, onlcr(start + ENDING + report)
                                 + ERROR_PREFIX + b"caught panic: " + fault)
                self.assertNotEqual(s.stderr, b"")  # the trace of the calls
                self.assertEqual(s.mode_after(), s.mode_before)


class Redirection(unittest.TestCase):
    def test_keys_come_from_the_terminal_when_standard_input_is_redirected(self):
        with Session(stdin=subprocess.DEVNULL) as s:
            s.read_until_ends_with(onlcr(first_frame(80)))
            s.send(b"j")
            s.read_until_ends_with(onlcr(move_down_frame(80)))
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(s.mode_after(), s.mode_before)

    def test_frames_go_to_a_file_uncut_when_standard_output_is_redirected(self):
        with tempfile.TemporaryFile() as out, Session(stdout=out) as s:
            def written():
                out.seek(0)
                return out.read()

            expected = HIDE_CURSOR + first_frame(0)
            deadline = time.monotonic() + 5
            while written() != expected and time.monotonic() < deadline:
                time.sleep(0.01)
            s.send(b"j")
            expected += move_down_frame(0)
            while written() != expected and time.monotonic() < deadline:
                time.sleep(0.01)
            s.send(b"q")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(written(), expected + ENDING)
            self.assertEqual(s.mode_after(), s.mode_before)

    def test_a_closed_output_pipe_ends_neither_a_run_nor_a_failed_run(self):
        # Each row: the keys, the first once the program has begun to draw, and the exit status
        # they end with, not death by SIGPIPE on a frame or on the error line.
        rows = (("a move, then q", (b"j", b"q"), 0),
                ("an invalid byte", (b"\xff",), 1))
        for name, keys, status in rows:
            reader, writer = os.pipe()
            os.close(reader)
            try:
                with self.subTest(name), Session(stdout=writer) as s:
                    time.sleep(0.1)
                    for key in keys:
                        s.send(key)
                        time.sleep(0.05)
                    self.assertEqual(s.wait(), status)
                    self.assertEqual(s.mode_after(), s.mode_before)
            finally:
                os.close(writer)

    def test_without_any_terminal_only_the_error_line_is_written(self):
        run = subprocess.run([BINARY], stdin=subprocess.DEVNULL, capture_output=True,
                             start_new_session=True, timeout=5)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout,
                         ERROR_PREFIX + b"open /dev/tty: No such device or address")
        self.assertEqual(run.stderr, b"")


class Linking(unittest.TestCase):
    """The release program as it ships: one file that loads no shared library, yet has its
    addresses randomised, and no more than its code and tables (no library data it never
    reads). Builds linked otherwise, as the sanitizer builds are, are not shipped."""

    @unittest.skipUnless(os.environ.get("CHECKLIST_STATIC") == "1", "not linked statically")
    def test_the_release_program_is_static_position_independent_and_small(self):
        with open(BINARY, "rb") as elf:
            header = elf.read(18)
        self.assertEqual(header[:4], b"\x7fELF")
        self.assertEqual(struct.unpack_from("<H", header, 16)[0], 3,  # ET_DYN
                         "not position-independent")
        self.assertTrue(is_static(BINARY), "it names a program interpreter")
        self.assertLessEqual(os.path.getsize(BINARY), 2_500_000)


if __name__ == "__main__":
    unittest.main()
