#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/ansi.hpp"
#include "core/utf8.hpp"
#include "core/width_class.hpp"
#include <mvuterm/core/width.hpp>

namespace terminal {
namespace {

// A run of code points of one width class other than narrow; every code point in no run is
// narrow.
struct width_range {
  char32_t first;
  char32_t last;
  width_class kind;
};

// Written by the build from ICU's character properties, in order of code point.
constexpr width_range width_ranges[] = {
#include "width_table.inc"
};

bool set(const char* variable) {
  return variable != nullptr && *variable != '\0';
}

bool names_cjk_locale(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  return language == "zh" || language == "ja" || language == "ko";
}

// Bytes of the escape sequence at the start of `text` (which starts with ESC): a control
// sequence runs to its final byte, any other escape is ESC and one byte.
std::size_t escape_length(std::string_view text) {
  if (text.size() < 2) return text.size();
  if (text[1] != '[') return 2;
  std::size_t end = 2;
  while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7e)) ++end;
  return end < text.size() ? end + 1 : end;
}

}  // namespace

width_rules width_rules_for(const char* lc_all, const char* lc_ctype, const char* lang,
                            const char* override) {
  if (set(override) && std::string_view(override) == "1") return {true};
  if (set(override) && std::string_view(override) == "0") return {false};
  for (const char* locale : {lc_all, lc_ctype, lang}) {
    if (set(locale)) return {names_cjk_locale(locale)};
  }
  return {false};
}

cells char_cells(char32_t c, width_rules rules) {
  // The first run that does not end before c.
  const auto* range =
      std::lower_bound(std::begin(width_ranges), std::end(width_ranges), c,
                       [](const width_range& r, char32_t code) { return r.last < code; });
  if (range == std::end(width_ranges) || c < range->first) return 1;
  switch (range->kind) {
    case width_class::zero:
      return 0;
    case width_class::wide:
      return 2;
    case width_class::ambiguous:
      return rules.ambiguous_wide ? 2 : 1;
    case width_class::narrow:
      break;
  }
  return 1;
}

std::string_view cut_to_width(std::string_view line, cells width, width_rules rules) {
  cells used = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ansi::escape) {
      at += escape_length(line.substr(at));
      continue;
    }
    const utf8::first_char c = utf8::read_first(line.substr(at));
    const cells wide = c.valid ? char_cells(c.value, rules) : 1;
    if (used + wide > width) break;
    used += wide;
    at += c.length;
  }
  return line.substr(0, at);
}

}  // namespace terminal
