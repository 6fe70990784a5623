#pragma once
// Every control sequence the layer writes to the terminal, named once, and the escape bytes its
// decoder looks for. Pure: no system call.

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

}  // namespace terminal::ansi
