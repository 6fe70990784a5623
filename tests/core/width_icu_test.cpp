// The width table compiled into the layer against ICU itself, for every code point under both
// rules for ambiguous characters: whatever the table's runs and their lookup get wrong shows up
// here, at the first code point it gets wrong.

#include <gtest/gtest.h>

#include "generate/icu_width.hpp"
#include <mvuterm/core/width.hpp>

namespace {

using terminal::cells;
using terminal::width_class;

cells icu_cells(char32_t c, bool ambiguous_wide) {
  switch (terminal::generate::icu_width_class(static_cast<UChar32>(c))) {
    case width_class::zero:
      return 0;
    case width_class::wide:
      return 2;
    case width_class::ambiguous:
      return ambiguous_wide ? 2 : 1;
    case width_class::narrow:
      break;
  }
  return 1;
}

TEST(terminal_core_width, every_code_point_takes_the_cells_icu_gives_it) {
  for (const bool ambiguous_wide : {false, true}) {
    SCOPED_TRACE(ambiguous_wide ? "ambiguous wide" : "ambiguous narrow");
    const terminal::width_rules rules{ambiguous_wide};
    int checked = 0;
    for (char32_t c = 0; c <= 0x10ffff; ++c) {
      const cells expected = icu_cells(c, ambiguous_wide);
      if (terminal::char_cells(c, rules) != expected) {
        FAIL() << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << ": "
               << terminal::char_cells(c, rules) << " cells, ICU gives " << expected;
      }
      ++checked;
    }
    EXPECT_EQ(checked, 1114112);
  }
}

}  // namespace
