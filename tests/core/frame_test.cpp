// Frame composition: the exact bytes that take the screen from the frame last drawn to new text.

#include "core/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <mvuterm/core/width.hpp>

namespace {

using terminal::cells;
using terminal::drawn_frame;
using terminal::width_rules;

// The terminal's words, spelt out here on their own so that the expected bytes do not lean on
// what the composer uses.
constexpr std::string_view up = "\x1b[1A";
// Moves one row down and keeps the column, so it steps over a row that stays as it is. At the
// bottom of the screen it stops, where a line feed scrolls, so it suits only rows that are already
// there.
constexpr std::string_view down = "\x1b[1B";
// Clears the whole row without moving the cursor, so an erase on the way up needs no return to the
// left first.
constexpr std::string_view erase = "\x1b[2K";
constexpr std::string_view crlf = "\r\n";
// The count in the move to the left is the window's width, so an unknown width, given as 0,
// produces this form.
constexpr std::string_view back_0 = "\x1b[0D";
constexpr std::string_view back_10 = "\x1b[10D";
// A count as large as the width reaches the left edge from any column, since the terminal stops
// the cursor there.
constexpr std::string_view back_80 = "\x1b[80D";

std::string bytes(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined += part;
  return joined;
}

// The checklist's lines, and its view text before and after moves.
constexpr std::string_view question = "What should we buy at the market?";
constexpr std::string_view carrots_under_cursor = "> [ ] Buy carrots";
constexpr std::string_view carrots = "  [ ] Buy carrots";
constexpr std::string_view celery_under_cursor = "> [ ] Buy celery";
constexpr std::string_view celery_ticked_under_cursor = "> [x] Buy celery";
constexpr std::string_view celery = "  [ ] Buy celery";
constexpr std::string_view kohlrabi = "  [ ] Buy kohlrabi";
constexpr std::string_view footer = "Press q to quit.";

// Seven line breaks make eight lines, the last one empty. The cursor rests on that empty line
// after drawing, which is why the rows below give 8 as the last line count.
const std::string initial_view =
    "What should we buy at the market?\n\n> [ ] Buy carrots\n  [ ] Buy celery\n"
    "  [ ] Buy kohlrabi\n\nPress q to quit.\n";
const std::string view_after_down =
    "What should we buy at the market?\n\n  [ ] Buy carrots\n> [ ] Buy celery\n"
    "  [ ] Buy kohlrabi\n\nPress q to quit.\n";
const std::string view_after_down_and_tick =
    "What should we buy at the market?\n\n  [ ] Buy carrots\n> [x] Buy celery\n"
    "  [ ] Buy kohlrabi\n\nPress q to quit.\n";

// The flag decides whether characters of ambiguous width, such as the plus-minus sign, take one
// cell or two.
constexpr width_rules narrow{false};
constexpr width_rules wide{true};

// The last text and its line count are separate because they can disagree: empty text with a count
// above 0 stands for a frame whose content is forgotten but whose rows still have to be gone back
// over.
struct frame_row {
  const char* name;
  std::string last_text;  // what the screen holds from the last frame
  // 0 means that nothing was drawn before, so the expected bytes start with text, with no move up
  // and no erase.
  int last_lines;
  std::string text;
  cells width;
  width_rules rules;
  std::string expected;
};

// Each row holds in a window of unknown height, and in one taller than the frame.
void expect_frames(std::span<const frame_row> rows) {
  for (const frame_row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const int height : {0, 24}) {
      SCOPED_TRACE("height " + std::to_string(height));
      const terminal::composed_frame frame = terminal::compose_frame(
          drawn_frame{r.last_text, r.last_lines}, r.text, {r.width, height}, r.rules);
      EXPECT_EQ(frame.bytes, r.expected);
      // A final line break counts an empty line after it, and empty text counts as one line. This
      // sum holds because neither height cuts the frame; the short window test states its counts
      // by hand.
      EXPECT_EQ(frame.lines, std::count(r.text.begin(), r.text.end(), '\n') + 1);
    }
  }
}

// Each row's expected bytes are laid out as the terminal takes them: first the way back over the
// last frame, from its last line up to its first, then the new lines from the top.
// clang-format off

TEST(terminal_core_frame, the_first_frame_writes_every_line) {
  // The checklist ends with a line break, so the cursor finishes on the empty eighth line before
  // it goes back to the left. In the last row, 67 characters pass uncut because the width is 0.
  const frame_row rows[] = {
      {"the checklist, width unknown", "", 0, initial_view, 0, narrow,
       bytes({question, crlf, crlf, carrots_under_cursor, crlf, celery, crlf, kohlrabi, crlf,
              crlf, footer, crlf, back_0})},
      {"the checklist, 80 wide", "", 0, initial_view, 80, narrow,
       bytes({question, crlf, crlf, carrots_under_cursor, crlf, celery, crlf, kohlrabi, crlf,
              crlf, footer, crlf, back_80})},
      {"an unknown width cuts nothing", "", 0,
       "What should we buy at the market? What should we buy at the market?", 0, narrow,
       bytes({"What should we buy at the market? What should we buy at the market?", back_0})},
  };
  expect_frames(rows);
}

TEST(terminal_core_frame, a_change_rewrites_the_first_line_and_the_changed_lines_only) {
  const frame_row rows[] = {
      {"the cursor moves down", initial_view, 8, view_after_down, 80, narrow,
       bytes({up, up, up, up, erase, up, erase, up, up, back_80, erase,
              question, crlf, down, carrots, crlf, celery_under_cursor, crlf, down, down, down,
              back_80})},
      {"the item under the cursor is ticked", view_after_down, 8, view_after_down_and_tick, 80,
       narrow,
       bytes({up, up, up, up, erase, up, up, up, back_80, erase,
              question, crlf, down, down, celery_ticked_under_cursor, crlf, down, down, down,
              back_80})},
      {"nothing changes but the first line is still rewritten", "a\nb\nc", 3, "a\nb\nc", 80,
       narrow,
       bytes({up, up, back_80, erase,
              "a", crlf, down, back_80})},
      {"only the first line changes, no final line break", "a\nb", 2, "x\nb", 80, narrow,
       bytes({up, back_80, erase,
              "x", crlf, back_80})},
      {"the last line changes, no final line break", "a\nb", 2, "a\nc", 80, narrow,
       bytes({erase, up, back_80, erase,
              "a", crlf, "c", back_80})},
      {"the width unknown", "a\nb", 2, "a\nc", 0, narrow,
       bytes({erase, up, back_0, erase,
              "a", crlf, "c", back_0})},
  };
  expect_frames(rows);
}

TEST(terminal_core_frame, a_forgotten_frame_is_erased_and_drawn_whole) {
  // With no old text to compare, no line counts as unchanged: seven pairs of erase and up, then
  // the erase on the top line, clear all eight. The new lines are then joined by line breaks, with
  // no down among them.
  const frame_row rows[] = {
      {"after a size change", "", 8, view_after_down, 80, narrow,
       bytes({erase, up, erase, up, erase, up, erase, up, erase, up, erase, up, erase, up,
              back_80, erase,
              question, crlf, crlf, carrots, crlf, celery_under_cursor, crlf, kohlrabi, crlf,
              crlf, footer, crlf, back_80})},
      {"after a size change to 10 wide", "", 8, initial_view, 10, narrow,
       bytes({erase, up, erase, up, erase, up, erase, up, erase, up, erase, up, erase, up,
              back_10, erase,
              "What shoul", crlf, crlf, "> [ ] Buy ", crlf, "  [ ] Buy ", crlf, "  [ ] Buy ",
              crlf, crlf, "Press q to", crlf, back_10})},
  };
  expect_frames(rows);
}

TEST(terminal_core_frame, a_frame_that_grows_skips_no_line) {
  // In the first row "y" is the same in both frames, yet it is erased and written again, unlike an
  // unchanged line in a frame that keeps its line count.
  const frame_row rows[] = {
      {"one more line", "x\ny\n", 3, "x\ny\nz\n", 80, narrow,
       bytes({erase, up, erase, up, back_80, erase,
              "x", crlf, "y", crlf, "z", crlf, back_80})},
      {"from one line", "x", 1, "x\ny", 80, narrow,
       bytes({back_80, erase,
              "x", crlf, "y", back_80})},
  };
  expect_frames(rows);
}

TEST(terminal_core_frame, a_frame_that_shrinks_erases_the_lines_it_leaves) {
  const frame_row rows[] = {
      {"the same start", "a\nb\nc\nd", 4, "a\nb", 80, narrow,
       bytes({erase, up, erase, up, up, back_80, erase,
              "a", crlf, back_80})},
      {"a changed last line", "a\nb\nc", 3, "a\nx", 80, narrow,
       bytes({erase, up, erase, up, back_80, erase,
              "a", crlf, "x", back_80})},
      {"the checklist to two lines", initial_view, 8, "bye\n", 80, narrow,
       bytes({erase, up, erase, up, erase, up, erase, up, erase, up, erase, up, up, back_80,
              erase,
              "bye", crlf, back_80})},
  };
  expect_frames(rows);
}

TEST(terminal_core_frame, lines_are_cut_to_the_width_by_cells) {
  // Six wide characters take 12 cells, so five remain in 10. With "a" in front, four of them reach
  // cell 9 and a fifth would need cell 11, so it is dropped whole and the line ends one cell
  // short. Six ambiguous characters fit as 6 cells when narrow, but as 12 when wide, which leaves
  // five.
  const frame_row rows[] = {
      {"exactly the width, one wider, wide characters, one straddling", "", 0,
       "0123456789\n"
       "0123456789ABC\n"
       "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\n"
       "a\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad",
       10, narrow,
       bytes({"0123456789", crlf,
              "0123456789", crlf,
              "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad", crlf,
              "a\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87", back_10})},
      {"ambiguous characters, narrow", "", 0,
       "\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1", 10, narrow,
       bytes({"\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1", back_10})},
      {"ambiguous characters, wide", "", 0,
       "\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1", 10, wide,
       bytes({"\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1\xc2\xb1", back_10})},
      {"an unchanged first line and a changed line, both cut", "0123456789AB\nxyz", 2,
       "0123456789AB\nxyz0123456789", 10, narrow,
       bytes({erase, up, back_10, erase,
              "0123456789", crlf, "xyz0123456", back_10})},
  };
  expect_frames(rows);
}

TEST(terminal_core_frame, empty_text_is_one_empty_line) {
  // The second row has two returns to the left in succession: the first ends the way back, the
  // second ends the new frame, and the empty line between them adds no bytes.
  const frame_row rows[] = {
      {"first", "", 0, "", 80, narrow,
       bytes({back_80})},
      {"after two lines", "a\nb", 2, "", 80, narrow,
       bytes({erase, up, back_80, erase,
              back_80})},
  };
  expect_frames(rows);
}

// A window shorter than the frame shows its last rows; going back over a frame never goes above
// the top row, where a terminal stops the cursor, but the lines a shrinking window pushed above
// it still count, for a terminal that brings them back as the window grows.
TEST(terminal_core_frame, a_window_shorter_than_the_frame_shows_its_last_lines) {
  // These rows need a height and a line count of their own, since the count no longer follows from
  // the text; the width is 80 throughout.
  struct row {
    const char* name;
    std::string last_text;
    int last_lines;
    std::string text;
    int height;
    std::string expected;
    int lines;  // what the next frame goes back over
  };
  // Four pairs climb from the fifth row to the first; the return and erase that follow in the rows
  // clear the fifth line.
  const std::string erase_up_4 = bytes({erase, up, erase, up, erase, up, erase, up});
  const std::string whole_view = bytes({question, crlf, crlf, carrots_under_cursor, crlf, celery,
                                        crlf, kohlrabi, crlf, crlf, footer, crlf, back_80});
  const std::string last_5 =
      bytes({celery, crlf, kohlrabi, crlf, crlf, footer, crlf, back_80});
  const row rows[] = {
      {"the checklist in 5 rows", "", 0, initial_view, 5, last_5, 5},
      {"in 7 rows", "", 0, initial_view, 7,
       bytes({crlf, carrots_under_cursor, crlf, celery, crlf, kohlrabi, crlf, crlf, footer, crlf,
              back_80}),
       7},
      {"in 8 rows, all of it", "", 0, initial_view, 8, whole_view, 8},
      {"in 1 row, the empty last line", "", 0, initial_view, 1, bytes({back_80}), 1},
      {"a move in 6 rows rewrites the lines in sight that change", initial_view, 6,
       view_after_down, 6,
       bytes({up, up, up, up, erase, up, back_80, erase,
              carrots, crlf, celery_under_cursor, crlf, down, down, down, back_80}),
       6},
      {"shrunk below the frame: back as far as the top row", "", 8, initial_view, 5,
       bytes({erase_up_4, back_80, erase, last_5}), 8},
      {"grown again: back over the lines pushed above too", "", 8, initial_view, 24,
       bytes({erase_up_4, erase, up, erase, up, erase, up, back_80, erase, whole_view}), 8},
      {"started in 5 rows and grown: back over only what was drawn", "", 5, initial_view, 24,
       bytes({erase_up_4, back_80, erase, whole_view}), 8},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const terminal::composed_frame frame =
        terminal::compose_frame(drawn_frame{r.last_text, r.last_lines}, r.text, {80, r.height},
                                narrow);
    EXPECT_EQ(frame.bytes, r.expected);
    // The count is checked along with the bytes because the next call takes it as its last line
    // count: too small would leave old rows standing, too large would climb into rows above the
    // frame.
    EXPECT_EQ(frame.lines, r.lines);
  }
}

// clang-format on

}  // namespace
