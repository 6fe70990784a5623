#pragma once
// Display width: how many terminal cells a character takes, and cutting a line to a width.
// Pure: no system call; the locale is passed in, never read here.

#include <string_view>

namespace terminal {

// Terminal cells, as opposed to bytes or characters.
using cells = int;

// Whether characters of ambiguous East Asian width take two cells: they do in the Chinese,
// Japanese and Korean locales, where terminals draw them wide.
struct width_rules {
  bool ambiguous_wide = false;
};

// The rules for the locale that the first set and non-empty of `lc_all`, `lc_ctype` and `lang`
// names (language zh, ja or ko: ambiguous is wide), unless `override` is "1" (wide) or "0"
// (narrow). Null pointers stand for unset variables.
[[nodiscard]] width_rules width_rules_for(const char* lc_all, const char* lc_ctype,
                                          const char* lang, const char* override);

// Cells of one character: 0 for control and combining characters, 2 for wide and full-width
// ones (and ambiguous ones when the rules say so), 1 for the rest, as the ICU of the build
// classes them; any value past U+10FFFF takes 1.
[[nodiscard]] cells char_cells(char32_t c, width_rules rules);

// The longest start of `line` that fits in `width` cells: the character that would pass the
// width and everything after it are dropped. Escape sequences take no cells; bytes that are not
// valid UTF-8 take one each, as a terminal shows them.
[[nodiscard]] std::string_view cut_to_width(std::string_view line, cells width, width_rules rules);

}  // namespace terminal
