// Text from outside as text: every byte that a terminal would obey shows as a stand-in, and the
// cut to a width counts the stand-ins' cells.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <mvuterm/core/visible.hpp>

namespace {

using terminal::cells;
using terminal::visible_text;

// No text reaches this width, so rows that use it test the replacing alone; rows with a small
// width test the cut.
constexpr cells unlimited = std::numeric_limits<cells>::max();
// U+FFFD in UTF-8. Expected strings repeat it once for each bad byte, so the number of copies
// shows how broken input was split.
const std::string replacement = "\xef\xbf\xbd";

TEST(visible_text, every_control_has_a_stand_in) {
  for (int c = 0; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    // Built from a count and a character, so that c = 0 gives a string of one NUL byte; a string
    // made from a pointer would stop at the NUL and be empty.
    const std::string shown = visible_text(std::string(1, static_cast<char>(c)), unlimited, {});
    // Caret notation adds 0x40 to the control: NUL becomes ^@, and ESC, 0x1b + 0x40 = 0x5b,
    // becomes ^[.
    EXPECT_EQ(shown, std::string({'^', static_cast<char>(c + 0x40)}));
  }
  // DEL stands outside the loop because adding 0x40 would leave ASCII; its caret form flips that
  // bit instead, and 0x7f becomes 0x3f, the question mark.
  EXPECT_EQ(visible_text("\x7f", unlimited, {}), "^?");
  for (int c = 0x80; c < 0xa0; ++c) {
    SCOPED_TRACE(c);
    // UTF-8 writes U+0080 to U+009F as 0xc2 and then the code point's own value, so c serves
    // unchanged as the second byte. The pair is one valid character and gives one replacement, not
    // two.
    const std::string c1 = {'\xc2', static_cast<char>(c)};
    EXPECT_EQ(visible_text(c1, unlimited, {}), replacement);
  }
}

TEST(visible_text, bytes_in_and_text_out) {
  struct row {
    const char* name;
    std::string bytes;
    cells width;
    std::string shown;
  };
  const row rows[] = {
      {"plain text stays", "Buy carrots", unlimited, "Buy carrots"},
      {"characters of several bytes stay", "caf\xc3\xa9 \xe6\x97\xa5", unlimited,
       "caf\xc3\xa9 \xe6\x97\xa5"},
      {"U+00A0, past the C1 controls, stays", "\xc2\xa0", unlimited, "\xc2\xa0"},
      {"a replacement character stays", replacement, unlimited, replacement},
      {"an escape sequence", "\x1b[2J\x1b[H", unlimited, "^[[2J^[[H"},
      {"a string terminator", "\x1b\\", unlimited, "^[\\"},
      {"a lone continuation byte", "\x80", unlimited, replacement},
      {"a cut character, each byte", "\xe6\x97", unlimited, replacement + replacement},
      {"an overlong form", "\xc0\xaf", unlimited, replacement + replacement},
      {"a surrogate", "\xed\xa0\x80", unlimited, replacement + replacement + replacement},
      {"past U+10FFFF", "\xf4\x90\x80\x80", unlimited,
       replacement + replacement + replacement + replacement},
      {"cut to the width", "abcdef", 3, "abc"},
      {"a stand-in takes its two cells", "ab\x1b", 3, "ab"},
      {"a stand-in that fits", "a\x1b", 3, "a^["},
      {"a wide character that would pass the width", "a\xe6\x97\xa5", 2, "a"},
      {"a wide character at the width", "a\xe6\x97\xa5", 3, "a\xe6\x97\xa5"},
      {"a combining mark stays with its letter at the width", "ae\xcc\x81x", 2, "ae\xcc\x81"},
      {"no cells", "abc", 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // No row with a small width holds a character whose cells depend on the rules, so the default
    // ones serve for the whole table.
    EXPECT_EQ(visible_text(r.bytes, r.width, {}), r.shown);
  }
}

// U+FFFD is itself of ambiguous width. In two cells, two narrow ones fit exactly (1 + 1), but a
// single wide one fills both, and the second invalid byte is cut.
TEST(visible_text, the_replacement_is_as_wide_as_the_locale_draws_it) {
  EXPECT_EQ(visible_text("\xff\xff", 2, {.ambiguous_wide = false}), replacement + replacement);
  EXPECT_EQ(visible_text("\xff\xff", 2, {.ambiguous_wide = true}), replacement);
}

}  // namespace
