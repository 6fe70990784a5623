// Display width: cells per character, cutting a line to the terminal's width, and the locale's say
// on characters of ambiguous width.

#include <gtest/gtest.h>

#include <string_view>

#include <mvuterm/core/width.hpp>

namespace {

using terminal::cells;
using terminal::width_rules;

// The two settings of the only rule these tests vary, named for how they count an ambiguous
// character: one cell or two.
constexpr width_rules narrow{false};
constexpr width_rules wide{true};

// Each character is measured under both rules, and the two columns may differ only for the
// ambiguous ones. A change that lets the rule reach any other class shows up as a wrong second
// number.
TEST(terminal_core_width, cells_of_one_character) {
  struct row {
    const char* name;
    char32_t c;
    cells narrow_cells;  // ambiguous characters narrow
    cells wide_cells;    // ambiguous characters wide
  };
  // The two accented letters are both Latin-1 yet fall in different classes, since Unicode lists e
  // acute as ambiguous and a umlaut as neutral. The combining accent is listed as ambiguous too,
  // but must stay at 0 under the wide rule: being a combining mark decides first.
  const row rows[] = {
      {"a letter", U'a', 1, 1},
      {"a space", U' ', 1, 1},
      {"a tilde", U'~', 1, 1},
      {"a Latin letter of neutral width (a umlaut)", U'\u00e4', 1, 1},
      {"a CJK ideograph", U'\u4e2d', 2, 2},
      {"hiragana", U'\u3042', 2, 2},
      {"a Hangul syllable", U'\uac00', 2, 2},
      {"a full-width Latin capital", U'\uff21', 2, 2},
      {"an ideograph outside the BMP", U'\U00020000', 2, 2},
      {"an emoji", U'\U0001f600', 2, 2},
      {"a combining acute accent", U'\u0301', 0, 0},
      {"an enclosing circle", U'\u20dd', 0, 0},
      {"NUL", U'\0', 0, 0},
      {"a tab", U'\t', 0, 0},
      {"ESC", U'\x1b', 0, 0},
      {"DEL", U'\x7f', 0, 0},
      {"a C1 control", U'\u0085', 0, 0},
      {"plus-minus, ambiguous", U'\u00b1', 1, 2},
      {"circled one, ambiguous", U'\u2460', 1, 2},
      {"e acute, ambiguous", U'\u00e9', 1, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(terminal::char_cells(r.c, narrow), r.narrow_cells);
    EXPECT_EQ(terminal::char_cells(r.c, wide), r.wide_cells);
  }
}

// What is kept is a prefix of the line, in its own bytes, with no padding when it comes out
// shorter than the width. The cut falls before the first character that would pass the width.
TEST(terminal_core_width, cutting_a_line_to_a_width) {
  struct row {
    const char* name;
    std::string_view line;
    cells width;
    width_rules rules;
    std::string_view kept;
  };
  // In "ab", a wide character and "z" at width 3, the wide one would make 2 + 2 = 4, so the line
  // ends after "ab" although "z" alone would fit. Characters of no width are still taken once the
  // width is full, which keeps an accent on its letter, but nothing is taken after the cut:
  // cutting bold text to two cells also drops the sequence that ends the bold. Two ambiguous
  // characters at width 3 take 2 cells when narrow; when wide they would take 4, so one stays and
  // a cell is left over.
  const row rows[] = {
      {"empty", "", 5, narrow, ""},
      {"shorter than the width", "abc", 5, narrow, "abc"},
      {"exactly the width", "abcde", 5, narrow, "abcde"},
      {"one wider", "abcdef", 5, narrow, "abcde"},
      {"much wider", "What should we buy at the market?", 10, narrow, "What shoul"},
      {"wide characters that fit", "\xe4\xb8\xad\xe6\x96\x87", 4, narrow,
       "\xe4\xb8\xad\xe6\x96\x87"},
      {"a wide character ending at the width", "a\xe4\xb8\xad", 3, narrow, "a\xe4\xb8\xad"},
      {"a wide character across the width is dropped", "a\xe4\xb8\xad", 2, narrow, "a"},
      {"and everything after it, even what would fit", "ab\xe4\xb8\xadz", 3, narrow, "ab"},
      {"width 1 and a wide first character", "\xe4\xb8\xadz", 1, narrow, ""},
      {"a combining mark stays with its base", "e\xcc\x81x", 1, narrow, "e\xcc\x81"},
      {"a combining mark at the very end", "cafe\xcc\x81", 4, narrow, "cafe\xcc\x81"},
      {"a combining mark goes with a dropped base", "ab\xcc\x81", 1, narrow, "a"},
      {"a control character takes no cell", "a\tb", 2, narrow, "a\tb"},
      {"escape sequences take no cells", "\x1b[1mbold\x1b[0m", 4, narrow, "\x1b[1mbold\x1b[0m"},
      {"a sequence with parameters", "\x1b[38;5;208mred", 3, narrow, "\x1b[38;5;208mred"},
      {"a sequence after the cut is dropped", "\x1b[1mbold\x1b[0m", 2, narrow, "\x1b[1mbo"},
      {"ambiguous characters, narrow", "\xc2\xb1\xc2\xb1", 3, narrow, "\xc2\xb1\xc2\xb1"},
      {"ambiguous characters, wide", "\xc2\xb1\xc2\xb1", 3, wide, "\xc2\xb1"},
      {"an invalid byte takes one cell", "a\xffz", 2, narrow, "a\xff"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(terminal::cut_to_width(r.line, r.width, r.rules), r.kept);
  }
}

// An override of exactly "0" or "1" decides alone. Otherwise the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty is the locale, and the later ones are not looked at, even when
// that locale is C. Ambiguous characters are wide when its language is ja, ko or zh.
TEST(terminal_core_width, rules_for_the_locale) {
  struct row {
    const char* name;
    // In this and the next three fields a null pointer is a variable that is not set and "" one
    // that is set but empty, the two cases getenv tells apart. Both must give the same answer.
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    // The word is special to C++ only after a member function's declarator, so it can name a
    // field.
    const char* override;
    bool ambiguous_wide;
  };
  // With LC_ALL "C" and LC_CTYPE Japanese the answer is narrow, because LC_ALL is taken first;
  // with LC_ALL empty the search moves on to LC_CTYPE and the answer is wide. The language has to
  // match as a whole, up to an underscore, dot or at sign or the end: "zh@pinyin" counts as zh,
  // while "jan_XX" is the language "jan" and not ja.
  const row rows[] = {
      {"nothing set", nullptr, nullptr, nullptr, nullptr, false},
      {"everything empty", "", "", "", "", false},
      {"Japanese in LANG", nullptr, nullptr, "ja_JP.UTF-8", nullptr, true},
      {"Chinese without an encoding", nullptr, nullptr, "zh_CN", nullptr, true},
      {"Korean with another encoding", nullptr, nullptr, "ko_KR.eucKR", nullptr, true},
      {"a language alone", nullptr, nullptr, "zh", nullptr, true},
      {"a language and a modifier", nullptr, nullptr, "zh@pinyin", nullptr, true},
      {"C", nullptr, nullptr, "C", nullptr, false},
      {"POSIX", nullptr, nullptr, "POSIX", nullptr, false},
      {"English", nullptr, nullptr, "en_US.UTF-8", nullptr, false},
      {"a language that only starts with ja", nullptr, nullptr, "jan_XX", nullptr, false},
      {"LC_ALL wins over LC_CTYPE", "C", "ja_JP.UTF-8", nullptr, nullptr, false},
      {"LC_ALL wins over LANG", "ko_KR.UTF-8", nullptr, "en_US.UTF-8", nullptr, true},
      {"LC_CTYPE wins over LANG", nullptr, "en_US.UTF-8", "ja_JP.UTF-8", nullptr, false},
      {"LC_CTYPE alone", nullptr, "zh_TW.UTF-8", nullptr, nullptr, true},
      {"an empty LC_ALL counts as unset", "", "ja_JP.UTF-8", "en_US.UTF-8", nullptr, true},
      {"an empty LC_CTYPE counts as unset", nullptr, "", "ja_JP.UTF-8", nullptr, true},
      {"override 1 makes C wide", "C", nullptr, nullptr, "1", true},
      {"override 1 with nothing set", nullptr, nullptr, nullptr, "1", true},
      {"override 0 makes Japanese narrow", "ja_JP.UTF-8", nullptr, nullptr, "0", false},
      {"an empty override is ignored", nullptr, nullptr, "ja_JP.UTF-8", "", true},
      {"override 2 is ignored", nullptr, nullptr, "ja_JP.UTF-8", "2", true},
      {"override yes is ignored", nullptr, nullptr, "en_US.UTF-8", "yes", false},
      {"override 01 is ignored", nullptr, nullptr, "en_US.UTF-8", "01", false},
      {"override 0 with a space is ignored", nullptr, nullptr, "ja_JP.UTF-8", "0 ", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The values go in as arguments, so the result does not depend on the environment the tests
    // are run in.
    EXPECT_EQ(terminal::width_rules_for(r.lc_all, r.lc_ctype, r.lang, r.override).ambiguous_wide,
              r.ambiguous_wide);
  }
}

}  // namespace
