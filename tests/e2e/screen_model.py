"""A small screen that replays the program's output as a terminal would show it, for the
control sequences the program writes and no others: text, carriage return, line feed, cursor
up, down and back by n (0 counts as 1), erase the whole line, and the cursor and mouse modes,
which change nothing on the screen. Lines are not wrapped: a test that uses it compares lines
that the program has already cut to the terminal's width."""

import re

SEQUENCE = re.compile(rb"\x1b\[(\d*)([ABD])|\x1b\[2K|\x1b\[\?(?:25[lh]|1002l|1003l)")
UNFINISHED = re.compile(rb"\x1b(?:\[\??\d*)?")  # the start of a sequence, cut off by a read


class Screen:
    def __init__(self):
        self.rows = [[]]
        self.row = 0
        self.column = 0
        self.unfinished = b""

    def feed(self, output):
        """Replays the next bytes of output, which may end inside a control sequence."""
        output = self.unfinished + output
        self.unfinished = b""
        at = 0
        while at < len(output):
            escape = output.find(b"\x1b", at)
            text_end = len(output) if escape < 0 else escape
            self._text(output[at:text_end].decode())
            if escape < 0:
                return
            sequence = SEQUENCE.match(output, escape)
            if not sequence and UNFINISHED.fullmatch(output, escape):
                self.unfinished = output[escape:]
                return
            if not sequence:
                raise AssertionError("unexpected control sequence at %d: %r"
                                     % (escape, output[escape:escape + 12]))
            self._control(sequence)
            at = sequence.end()

    def lines(self):
        return ["".join(row).rstrip(" ") for row in self.rows]

    def _text(self, text):
        for character in text:
            if character == "\r":
                self.column = 0
            elif character == "\n":
                self._move_to_row(self.row + 1)
            elif character < " ":
                raise AssertionError("unexpected control character %r" % character)
            else:
                line = self.rows[self.row]
                line.extend(" " * (self.column + 1 - len(line)))
                line[self.column] = character
                self.column += 1

    def _control(self, sequence):
        if sequence.group(2):
            count = int(sequence.group(1) or 0) or 1
            if sequence.group(2) == b"A":
                self._move_to_row(max(0, self.row - count))
            elif sequence.group(2) == b"B":
                self._move_to_row(self.row + count)
            else:
                self.column = max(0, self.column - count)
        elif sequence.group(0) == b"\x1b[2K":
            self.rows[self.row] = []

    def _move_to_row(self, row):
        self.row = row
        while len(self.rows) <= row:
            self.rows.append([])
