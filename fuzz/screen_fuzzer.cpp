// Coverage-guided fuzzing of the test kit's screen: any bytes, in any window, resized anywhere,
// leave a screen of the window's rows, each valid UTF-8 and no wider than the window, with the
// cursor on it. The screen takes whatever a program's view holds, not only the layer's frames.
//
// The input: the first byte's value mod 100, plus 1, is the width in cells, the second's mod 16,
// plus 1, the height in rows; the rest is fed to the screen, except that the byte 0xf8 (never
// part of UTF-8) and the two bytes after it resize the window, to widths and heights taken from
// them the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "checking.hpp"
#include "core/screen.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

namespace {

using terminal::fuzzing::check;

constexpr char resize_mark = '\xf8';
constexpr terminal::width_rules narrow{false};

terminal::window_size_msg size_from(char width, char height) {
  return {static_cast<unsigned char>(width) % 100 + 1, static_cast<unsigned char>(height) % 16 + 1};
}

// Every row is valid UTF-8 and takes no more cells than the window has, the markers one each as
// every other narrow character; the rows are as many as the window's, and the cursor is on one.
void check_screen(const terminal::screen& shown, terminal::window_size_msg size) {
  const auto rows = shown.rows();
  check(rows.size() == static_cast<std::size_t>(size.height), "the rows are not the window's");
  for (const std::string& row : rows) {
    const auto chars = terminal::fuzzing::utf8_chars(row);
    check(chars.has_value(), "a row is not UTF-8");
    terminal::cells used = 0;
    for (const char32_t c : *chars) used += terminal::char_cells(c, narrow);
    check(used <= size.width, "a row is wider than the window");
  }
  const terminal::screen_position cursor = shown.cursor();
  check(cursor.row >= 0 && cursor.row < size.height, "the cursor is off the screen's rows");
  check(cursor.column >= 0 && cursor.column < size.width, "the cursor is off the screen's columns");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  terminal::window_size_msg window = size_from(input[0], input[1]);
  terminal::screen shown(window, narrow);
  std::string_view rest = input.substr(2);
  while (!rest.empty()) {
    const std::size_t mark = rest.find(resize_mark);
    shown.feed(rest.substr(0, mark));
    check_screen(shown, window);
    if (mark == std::string_view::npos || rest.size() < mark + 3) break;
    window = size_from(rest[mark + 1], rest[mark + 2]);
    shown.resize(window);
    check_screen(shown, window);
    rest.remove_prefix(mark + 3);
  }
  return 0;
}
