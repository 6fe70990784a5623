// Which lines of a list fit a window: the rows shown around the cursor, what is hidden, and
// what gives way first when the window is small.

#include "viewport.hpp"

#include <gtest/gtest.h>

namespace {

TEST(viewport, the_lines_that_fit) {
  struct row {
    const char* name;
    screen_parts screen;
    // Rows that list seven values leave the final line break at its default; the one-row window
    // alone spells it out as false.
    viewport fitted;
  };
  // The viewport's fields in order: question, the gap under it, the hidden lines, first, count,
  // gap, footer, and whether a line break ends the text.
  const row rows[] = {
      {"a window not known shows everything",
       {.items = 100, .cursor = 50, .rows = 0, .question = true},
       {true, true, false, 0, 100, true, true}},
      {"a list that fits, with a row to spare",
       {.items = 5, .rows = 10, .question = true},
       {true, true, false, 0, 5, true, true}},
      {"one row short: the hidden lines come, and rows go",
       {.items = 5, .rows = 9, .question = true},
       {true, true, true, 0, 2, true, true}},
      {"a long list at the top",
       {.items = 10000, .rows = 10},
       {false, false, true, 0, 5, true, true}},
      {"a long list at the end",
       {.items = 10000, .cursor = 9999, .rows = 10},
       {false, false, true, 9995, 5, true, true}},
      {"the rows stay while the cursor is in view",
       {.items = 100, .cursor = 7, .top = 5, .rows = 10},
       {false, false, true, 5, 5, true, true}},
      {"the cursor above the rows brings them up to it",
       {.items = 100, .cursor = 2, .top = 5, .rows = 10},
       {false, false, true, 2, 5, true, true}},
      {"the cursor below the rows brings them down to it",
       {.items = 100, .cursor = 20, .top = 5, .rows = 10},
       {false, false, true, 16, 5, true, true}},
      {"grown at the end: no empty rows past the last item",
       {.items = 100, .cursor = 99, .top = 99, .rows = 10},
       {false, false, true, 95, 5, true, true}},
      {"a notice takes the gap's place",
       {.items = 100, .cursor = 3, .rows = 10, .notice = true},
       {false, false, true, 0, 5, true, true}},
      {"one row: the cursor's item, with no line break after it",
       {.items = 100, .cursor = 42, .rows = 1, .question = true},
       {false, false, false, 42, 1, false, false, false}},
      {"two rows: the cursor's item",
       {.items = 100, .cursor = 42, .rows = 2, .question = true},
       {false, false, false, 42, 1, false, false}},
      {"three rows: then the footer",
       {.items = 100, .cursor = 42, .rows = 3, .question = true},
       {false, false, false, 42, 1, false, true}},
      {"four rows with a notice: then the notice",
       {.items = 100, .cursor = 42, .rows = 4, .question = true, .notice = true},
       {false, false, false, 42, 1, true, true}},
      {"four rows without a notice: the question, as the hidden lines need two",
       {.items = 100, .cursor = 42, .rows = 4, .question = true},
       {true, false, false, 42, 1, false, true}},
      {"five rows: the hidden lines",
       {.items = 100, .cursor = 42, .rows = 5, .question = true},
       {false, false, true, 42, 1, false, true}},
      {"six rows: the question",
       {.items = 100, .cursor = 42, .rows = 6, .question = true},
       {true, false, true, 42, 1, false, true}},
      {"seven rows: the gap",
       {.items = 100, .cursor = 42, .rows = 7, .question = true},
       {true, false, true, 42, 1, true, true}},
      {"eight rows: the line under the question",
       {.items = 100, .cursor = 42, .rows = 8, .question = true},
       {true, true, true, 42, 1, true, true}},
      {"nine rows: a second item",
       {.items = 100, .cursor = 42, .top = 42, .rows = 9, .question = true},
       {true, true, true, 42, 2, true, true}},
      {"one item in a short window hides nothing",
       {.items = 1, .rows = 3},
       {false, false, false, 0, 1, false, true}},
      {"one item that fits", {.items = 1, .rows = 4}, {false, false, false, 0, 1, true, true}},
      {"a window of zero rows, as an unset terminal reports it, shows everything",
       {.items = 3, .cursor = 1, .rows = 0},
       {false, false, false, 0, 3, true, true}},
  };
  // One row traced: 5 items and a question in 9 rows need 2 + 5 + 2 = 9 lines, which leaves no row
  // to spare. Of the 8 lines then handed out, the cursor's item, footer, hidden lines, question,
  // gap and question gap take 7, and the one left shows a second item.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const viewport got = fit(r.screen);
    // Compared field by field, so that a failure names the part that was wrongly kept or dropped.
    EXPECT_EQ(got.question, r.fitted.question);
    EXPECT_EQ(got.question_gap, r.fitted.question_gap);
    EXPECT_EQ(got.hidden_lines, r.fitted.hidden_lines);
    EXPECT_EQ(got.first, r.fitted.first);
    EXPECT_EQ(got.count, r.fitted.count);
    EXPECT_EQ(got.gap, r.fitted.gap);
    EXPECT_EQ(got.footer, r.fitted.footer);
    EXPECT_EQ(got.line_break_at_end, r.fitted.line_break_at_end);
    // Checked for each row apart from its expected numbers, so a mistake in the table that puts
    // the cursor out of view fails as well.
    EXPECT_LE(got.first, r.screen.cursor);
    // With no item shown there is no cursor's item to look for.
    if (got.count > 0) {
      EXPECT_LT(r.screen.cursor, got.first + got.count) << "the cursor's item is out of view";
    }
  }
}

// Every window, list and cursor: the text never outgrows the window, the cursor's item shows
// whenever a line is free, and what is hidden adds up.
TEST(viewport, never_taller_than_the_window) {
  // Starts at 1, as zero rows stand for an unknown window, where everything shows and no height
  // bounds the text. With the loops below this makes 2,366 cases.
  for (int rows = 1; rows < 14; ++rows) {
    // Starts at 1 because an empty list shows no item, which the check on the count would reject.
    // Lists of up to 13 items come out both shorter and longer than the windows.
    for (std::size_t items = 1; items < 14; ++items) {
      // The top row and the notice keep their defaults here, so it is the cursor alone that moves
      // the rows shown.
      for (std::size_t cursor = 0; cursor < items; ++cursor) {
        for (const bool question : {false, true}) {
          const viewport got =
              fit({.items = items, .cursor = cursor, .rows = rows, .question = question});
          // The hidden lines come as a pair under one flag, so they count twice.
          const std::size_t lines = std::size_t{got.question} + std::size_t{got.question_gap} +
                                    2 * std::size_t{got.hidden_lines} + got.count +
                                    std::size_t{got.gap} + std::size_t{got.footer};
          // The line break at the end takes a row of its own, since it puts the terminal's cursor
          // on the line below. In 5 rows with 13 items, the item, footer and two hidden lines make
          // 4, and the break fills the fifth. These checks are ASSERTs, so the first broken case
          // ends the test instead of being repeated for many more.
          ASSERT_LE(lines + std::size_t{got.line_break_at_end}, static_cast<std::size_t>(rows));
          ASSERT_GT(got.count, 0);
          // The rows shown stay within the list, even with the cursor on the last item.
          ASSERT_LE(got.first + got.count, items);
          ASSERT_TRUE(got.first <= cursor && cursor < got.first + got.count);
          // Up to 4 rows the hidden lines cannot fit: 4 rows give 3 lines, and the item and footer
          // leave 1 where the pair needs 2. With 5 rows exactly 2 are left, so from there on
          // hidden items must be announced.
          if (got.count < items && rows > 4) {
            ASSERT_TRUE(got.hidden_lines) << "items are hidden and nothing says so";
          }
        }
      }
    }
  }
}

}  // namespace
