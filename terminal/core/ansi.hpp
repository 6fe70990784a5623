#pragma once
// Every control sequence the layer writes to the terminal, named once, and the escape bytes its
// decoder looks for. Pure: no system call.
//
// The protocol, as the layer speaks it (ESC is the byte 0x1B; n is a decimal count):
//   ESC [ ? 2 5 l      hide the cursor                    at start-up, and after a continue
//   ESC [ ? 2 5 h      show the cursor                    at every end, and before a stop
//   ESC [ ? 1002 l     mouse button-event reports off     at the end, though never turned on
//   ESC [ ? 1003 l     mouse any-event reports off        likewise
//   ESC [ 2 K          erase the line the cursor is on    going back over a frame, and at the end
//   ESC [ n A          cursor up n lines, stopping at the top row
//   ESC [ n B          cursor down n lines, over a line that has not changed
//   ESC [ n D          cursor back n columns, to column 1 when n is the width (0 moves it by 1)
//   CR LF              to column 1 of the next line, between the lines of a frame
// The terminal's output processing stays on, so a plain LF in a frame also returns the carriage.

#include <string>
#include <string_view>

namespace terminal::ansi {

inline constexpr std::string_view hide_cursor = "\x1b[?25l";
inline constexpr std::string_view show_cursor = "\x1b[?25h";
// Mouse reporting off, both the button-event and the any-event modes; harmless when never on.
inline constexpr std::string_view mouse_off = "\x1b[?1002l\x1b[?1003l";
// Erase the whole line the cursor is on; the cursor does not move.
inline constexpr std::string_view erase_line = "\x1b[2K";
inline constexpr std::string_view line_break = "\r\n";

// Cursor moves by `n` cells; the terminal stops them at the screen's edges.
inline std::string cursor_up(int n) {
  return "\x1b[" + std::to_string(n) + "A";
}
inline std::string cursor_down(int n) {
  return "\x1b[" + std::to_string(n) + "B";
}
inline std::string cursor_back(int n) {
  return "\x1b[" + std::to_string(n) + "D";
}

// The sequences a key decoder recognises start with these.
inline constexpr char escape = '\x1b';
inline constexpr std::string_view mouse_report_prefix = "\x1b[M";
// A control string that a terminal sends ends with BEL or with ST.
inline constexpr char bell = '\a';
inline constexpr std::string_view string_terminator = "\x1b\\";

}  // namespace terminal::ansi
