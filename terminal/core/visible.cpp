/*
 * Turns arbitrary bytes into text with its control characters made visible, cut to a width in
 * cells. Each character is read, swapped for a visible form if needed, measured and appended until
 * one does not fit.
 */
#include <array>

#include "core/utf8.hpp"
#include <mvuterm/core/visible.hpp>

namespace terminal {
namespace {

constexpr char32_t replacement = 0xfffd;
constexpr std::string_view replacement_bytes = "\xef\xbf\xbd";

bool is_c0_or_del(char32_t c) {
  return c < 0x20 || c == 0x7f;
}
bool is_c1(char32_t c) {
  return c >= 0x80 && c < 0xa0;
}

}  // namespace

std::string visible_text(std::string_view bytes, cells width, width_rules rules) {
  std::string shown;
  cells used = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const utf8::first_char c = utf8::read_first(bytes.substr(at));
    std::string_view drawn = bytes.substr(at, c.length);
    cells wide = 0;
    // ^@ to ^_ for the C0 controls, ^? for DEL: the character the control key is typed with.
    std::array<char, 2> caret{};
    if (!c.valid || is_c1(c.value)) {
      drawn = replacement_bytes;
      wide = char_cells(replacement, rules);
    } else if (is_c0_or_del(c.value)) {
      // A tab, 0x09, becomes "^I": 0x09 + 0x40 is 0x49.
      caret = {'^', static_cast<char>(c.value == 0x7f ? '?' : c.value + 0x40)};
      drawn = {caret.data(), caret.size()};
      wide = 2;
    } else {
      wide = char_cells(c.value, rules);
    }
    // A form is kept whole or not at all: "a\tb" at width 2 gives "a", since "^I" would reach 3
    // cells. Zero-width characters still fit once the width is used up.
    if (used + wide > width) break;
    used += wide;
    shown += drawn;
    at += c.length;
  }
  return shown;
}

}  // namespace terminal
