// The emulated screen: the rows and the cursor a terminal shows for the bytes the layer writes,
// and for the frames the real composer and schedule make.

#include "core/screen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "core/schedule.hpp"
#include "market_views.hpp"
#include <mvuterm/core/headless.hpp>
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

namespace {

using terminal::screen_position;
using terminal::window_size_msg;
using lines = std::vector<std::string>;

constexpr terminal::width_rules narrow{false};

struct bytes_row {
  const char* name;
  std::string bytes;
  // One string for each row, blank rows included. Blanks after the last character are left out,
  // but blanks before or between characters are kept: "  cd" begins in column 2.
  lines rows;  // of a screen 10 wide and 3 high
  // Row first, then column, both counted from 0. After a full line the column is 9, not 10,
  // because the cursor stays on the last cell while the wrap is held.
  screen_position cursor;
};

void expect_screens(std::span<const bytes_row> rows) {
  for (const bytes_row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a new screen of the same fixed size. The edges, wraps and scrolls in the
    // tables are worked out for 10 by 3 and change with it.
    terminal::screen shown({10, 3}, narrow);
    shown.feed(r.bytes);
    EXPECT_EQ(shown.rows(), r.rows);
    EXPECT_EQ(shown.cursor(), r.cursor);
  }
}

TEST(terminal_core_screen, text_lines_and_the_right_margin) {
  // Filling the last column does not move to the next line at once; the wrap is held until another
  // character comes. So CR LF after ten characters goes down one row, not two. A cursor move drops
  // the held wrap: from column 9, one step back gives column 8, and "x" replaces the "8" there.
  const bytes_row rows[] = {
      {"text from the top-left", "abc", {"abc", "", ""}, {0, 3}},
      {"CR LF: the start of the next line", "ab\r\ncd", {"ab", "cd", ""}, {1, 2}},
      {"LF alone keeps the column", "ab\ncd", {"ab", "  cd", ""}, {1, 4}},
      {"CR alone: back over the line", "abc\rx", {"xbc", "", ""}, {0, 1}},
      {"a line of the width holds the wrap", "0123456789", {"0123456789", "", ""}, {0, 9}},
      {"the next character wraps", "0123456789x", {"0123456789", "x", ""}, {1, 1}},
      {"CR LF after a full line makes no empty line",
       "0123456789\r\nx",
       {"0123456789", "x", ""},
       {1, 1}},
      {"a move gives up the held wrap", "0123456789\x1b[1Dx", {"01234567x9", "", ""}, {0, 9}},
      {"a line feed on the bottom row scrolls", "a\r\nb\r\nc\r\nd", {"b", "c", "d"}, {2, 1}},
      {"a wrap on the bottom row scrolls",
       "a\r\nb\r\n0123456789x",
       {"b", "0123456789", "x"},
       {2, 1}},
  };
  expect_screens(rows);
}

TEST(terminal_core_screen, cursor_moves_stop_at_the_edges) {
  // Counts are clamped at the edges, and a missing count or 0 means 1. The count too large for an
  // int must end at the edge as well, so reading its digits may not overflow into a small or
  // negative move.
  const bytes_row rows[] = {
      {"up stops at the top row", "a\x1b[5Ab", {"ab", "", ""}, {0, 2}},
      {"up by one", "a\r\nb\x1b[1Ac", {"ac", "b", ""}, {0, 2}},
      {"down keeps the column and stops at the bottom row", "a\x1b[9Bb", {"a", "", " b"}, {2, 2}},
      {"back by the width goes to column 1", "abcdef\x1b[80Dx", {"xbcdef", "", ""}, {0, 1}},
      {"back by 0 moves by one", "abc\x1b[0Dx", {"abx", "", ""}, {0, 3}},
      {"back with no count moves by one", "abc\x1b[Dx", {"abx", "", ""}, {0, 3}},
      {"forward stops at the right edge", "a\x1b[20Cb", {"a        b", "", ""}, {0, 9}},
      {"a count past any int", "abc\x1b[99999999999999999999Dx", {"xbc", "", ""}, {0, 1}},
  };
  expect_screens(rows);
}

TEST(terminal_core_screen, erasing_a_line_leaves_the_cursor_where_it_is) {
  // After "abcdef" and three steps back the cursor is on the "d" in column 3. Erasing to the end
  // takes "d" to "f", and erasing to the start takes "a" to "d", so the cursor's own cell goes in
  // both cases.
  const bytes_row rows[] = {
      {"the whole line", "abcdef\x1b[3D\x1b[2K", {"", "", ""}, {0, 3}},
      {"to the end, with no number", "abcdef\x1b[3D\x1b[K", {"abc", "", ""}, {0, 3}},
      {"to the end", "abcdef\x1b[3D\x1b[0K", {"abc", "", ""}, {0, 3}},
      {"to the start, the cursor's cell too", "abcdef\x1b[3D\x1b[1K", {"    ef", "", ""}, {0, 3}},
      {"only the cursor's line", "ab\r\ncd\x1b[2K", {"ab", "", ""}, {1, 2}},
  };
  expect_screens(rows);
}

TEST(terminal_core_screen, wide_and_zero_width_characters) {
  // A wide character owns two cells, and half of one may not remain. With two of them in columns 0
  // to 3, writing "x" in column 1 blanks column 0, and writing it in column 0 blanks column 1. A
  // combining mark takes no cell: it joins the one before the cursor or, while a wrap is held, the
  // last column.
  const bytes_row rows[] = {
      {"a wide character takes two cells", "界x", {"界x", "", ""}, {0, 3}},
      {"a wide character with one cell left goes on the next line",
       "012345678界",
       {"012345678", "界", ""},
       {1, 2}},
      {"a wide character in the last two cells holds the wrap",
       "01234567界",
       {"01234567界", "", ""},
       {0, 9}},
      {"writing over the right half blanks the left", "界界\x1b[3Dx", {" x界", "", ""}, {0, 2}},
      {"writing over the left half blanks the right", "界界\x1b[4Dx", {"x 界", "", ""}, {0, 1}},
      {"erasing from a right half blanks the left", "界界\x1b[3D\x1b[K", {"", "", ""}, {0, 1}},
      {"a combining mark joins the character before it", "e\u0301x", {"e\u0301x", "", ""}, {0, 2}},
      {"a combining mark after a held wrap joins the last column",
       "012345678e\u0301",
       {"012345678e\u0301", "", ""},
       {0, 9}},
      {"a combining mark joins a wide character whole", "界\u0301x", {"界\u0301x", "", ""}, {0, 3}},
      {"a combining mark on a blank cell", "a\x1b[C\u0301", {"a \u0301", "", ""}, {0, 2}},
      {"a combining mark at the start of a line is dropped", "\u0301a", {"a", "", ""}, {0, 1}},
  };
  expect_screens(rows);
}

TEST(terminal_core_screen, what_the_layer_never_writes_shows_as_a_marker) {
  // A marker takes one cell, and for an unexpected sequence only its ESC is replaced, the rest
  // following as text. So the colour row fills eight cells: the ESC marker, "[31m" and "red". The
  // literal with the bad byte is split in two because "b" would otherwise be read as another digit
  // of the hex escape.
  const bytes_row rows[] = {
      {"the cursor and mouse modes change no cell",
       "a\x1b[?25l\x1b[?1002l\x1b[?1003l\x1b[?25hb",
       {"ab", "", ""},
       {0, 2}},
      {"a tab", "a\tb", {"a\u2409b", "", ""}, {0, 3}},
      {"a bell", "\a", {"\u2407", "", ""}, {0, 1}},
      {"DEL", "a\x7f", {"a\u2421", "", ""}, {0, 2}},
      {"a colour: its ESC, then the rest as text",
       "\x1b[31mred",
       {"\u241b[31mred", "", ""},
       {0, 8}},
      {"mouse reporting on", "\x1b[?1002h", {"\u241b[?1002h", "", ""}, {0, 8}},
      {"a count on an erase past 2", "\x1b[3K", {"\u241b[3K", "", ""}, {0, 4}},
      {"ESC cut off by the end of the bytes", "a\x1b[", {"a\u241b[", "", ""}, {0, 3}},
      {"ESC and a character", "\x1bx", {"\u241bx", "", ""}, {0, 2}},
      {"a byte that is not UTF-8",
       "a\xff"
       "b",
       {"a\ufffdb", "", ""},
       {0, 3}},
      {"a C1 control", "a\u0085b", {"a\ufffdb", "", ""}, {0, 3}},
  };
  expect_screens(rows);
}

TEST(terminal_core_screen, the_cursor_is_hidden_and_shown) {
  const struct {
    const char* name;
    std::string bytes;
    bool shown;
  } rows[] = {
      {"shown at first", "", true},
      {"hidden", "\x1b[?25l", false},
      {"shown again", "\x1b[?25l\x1b[?25h", true},
      {"mouse reporting off leaves it", "\x1b[?25l\x1b[?1002l\x1b[?1003l", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    terminal::screen shown({10, 3}, narrow);
    shown.feed(r.bytes);
    // Visibility is checked apart from the cells, as hiding the cursor changes neither the rows
    // nor its position. Turning mouse reporting off uses the same form of sequence and must not
    // touch it.
    EXPECT_EQ(shown.cursor_shown(), r.shown);
  }
}

// A new size for the window, then the bytes written after it.
struct resize_then {
  window_size_msg size;
  // Empty by default, so a row that just resizes can give the size alone.
  std::string then{};
};

TEST(terminal_core_screen, a_new_window_size_moves_and_cuts_rows_as_tmux_does) {
  // A shrink first drops rows below the cursor, then moves rows off the top, and those are kept
  // for a later growth. In the row with "\r\nd", "a" is kept after the shrink; the line feed then
  // pushes "b" up in its place, so growing back shows "b", "c", "d". Without a shrink before it, a
  // line feed keeps nothing, and growth adds a blank row below.
  const struct {
    const char* name;
    window_size_msg size;
    std::string bytes;
    std::vector<resize_then> resizes;
    lines rows;
    screen_position cursor;
  } rows[] = {
      {"fewer rows: those under the cursor go first",
       {10, 4},
       "a\r\nb",
       {{{10, 2}}},
       {"a", "b"},
       {1, 1}},
      {"then those at the top", {10, 3}, "a\r\nb\r\nc", {{{10, 1}}}, {"c"}, {0, 1}},
      {"more rows bring them back",
       {10, 3},
       "a\r\nb\r\nc",
       {{{10, 1}}, {{10, 3}}},
       {"a", "b", "c"},
       {2, 1}},
      {"more rows than went up: blank rows under them",
       {10, 2},
       "a\r\nb",
       {{{10, 1}}, {{10, 4}}},
       {"a", "b", "", ""},
       {1, 1}},
      {"a line feed after a shrink scrolls a row up in place of the highest",
       {10, 3},
       "a\r\nb\r\nc",
       {{{10, 2}, "\r\nd"}, {{10, 3}, ""}},
       {"b", "c", "d"},
       {2, 1}},
      {"rows a line feed scrolled out stay out",
       {10, 2},
       "a\r\nb\r\nc",
       {{{10, 3}}},
       {"b", "c", ""},
       {1, 1}},
      {"a narrower window cuts each row, and the cursor's column",
       {10, 2},
       "abcdef\r\nxyz",
       {{{3, 2}}},
       {"abc", "xyz"},
       {1, 2}},
      {"a wide character that loses its right half loses all of it",
       {10, 1},
       "a界",
       {{{2, 1}}},
       {"a"},
       {0, 1}},
      {"a row that went up is cut too",
       {10, 2},
       "abcdef\r\nx",
       {{{10, 1}}, {{2, 1}}, {{2, 2}}},
       {"ab", "x"},
       {1, 1}},
      {"no side below 1", {10, 2}, "abc", {{{0, 0}}}, {"a"}, {0, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    terminal::screen shown(r.size, narrow);
    shown.feed(r.bytes);
    for (const resize_then& next : r.resizes) {
      // The size changes before the bytes are fed, so a line feed in them scrolls at the new
      // bottom row.
      shown.resize(next.size);
      shown.feed(next.then);
    }
    // Kept rows are checked by growing the window again: "abcdef", moved up and then narrowed to
    // two columns, comes back as "ab". The cursor is held inside the window too, so a column of 3
    // becomes 2 in a window three wide.
    EXPECT_EQ(shown.rows(), r.rows);
    EXPECT_EQ(shown.cursor(), r.cursor);
  }
}

// The real frames, as the schedule composes them and the renderer writes them: the screen is
// what a person sees of the checklist's views and of frames that change shape.

const std::string checklist(market_views::at_start);
const std::string checklist_after_down(market_views::after_down);
const std::string checklist_after_down_and_tick(market_views::after_down_and_tick);

// One thing that happens to a run: a view handed over, or the window resized (the screen takes
// the size at once, and the loop records it and hands over the view again, as after a
// window-size message). A frame is drawn after each.
struct happening {
  // Given for a resize as well, since the schedule forgets the drawn text on a new size and needs
  // the view handed over again.
  std::string view;
  window_size_msg size{};  // 0 by 0: not a resize
};

TEST(terminal_core_screen, the_frames_of_a_run_leave_the_screen_a_person_sees) {
  // The checklist's seven line breaks put the cursor on row 7. In five rows its last five lines
  // show, the empty one included, so the cursor is on row 4. A view without a final line break
  // still leaves the cursor in column 0 of its last line. In five columns two wide characters take
  // four cells, and a third would need a sixth; in six columns all three fit, and the held wrap
  // adds no empty line.
  const struct {
    const char* name;
    window_size_msg size;
    std::vector<happening> run;
    lines rows;
    screen_position cursor;
  } rows[] = {
      {"the first frame",
       {40, 10},
       {{checklist}},
       {"What should we buy at the market?", "", "> [ ] Buy carrots", "  [ ] Buy celery",
        "  [ ] Buy kohlrabi", "", "Press q to quit.", "", "", ""},
       {7, 0}},
      {"moving the cursor and ticking redraw in place",
       {40, 10},
       {{checklist}, {checklist_after_down}, {checklist_after_down_and_tick}},
       {"What should we buy at the market?", "", "  [ ] Buy carrots", "> [x] Buy celery",
        "  [ ] Buy kohlrabi", "", "Press q to quit.", "", "", ""},
       {7, 0}},
      {"a frame that shrinks leaves nothing of the longer one",
       {10, 5},
       {{"a\nb\nc\nd"}, {"x\ny"}},
       {"x", "y", "", "", ""},
       {1, 0}},
      {"a frame that shrinks keeps the lines that stay",
       {10, 5},
       {{"a\nb\nc"}, {"a\nb"}},
       {"a", "b", "", "", ""},
       {1, 0}},
      {"a frame that grows", {10, 5}, {{"a\nb"}, {"a\nb\nc"}}, {"a", "b", "c", "", ""}, {2, 0}},
      {"a narrower window: every line cut, none wrapped",
       {40, 10},
       {{checklist}, {checklist, {10, 10}}},
       {"What shoul", "", "> [ ] Buy", "  [ ] Buy", "  [ ] Buy", "", "Press q to", "", "", ""},
       {7, 0}},
      {"a window shrunk below the frame shows its last lines",
       {40, 10},
       {{checklist}, {checklist, {40, 5}}, {checklist_after_down}},
       {"> [ ] Buy celery", "  [ ] Buy kohlrabi", "", "Press q to quit.", ""},
       {4, 0}},
      {"and grown back, one whole frame",
       {40, 10},
       {{checklist},
        {checklist, {40, 5}},
        {checklist_after_down},
        {checklist_after_down, {40, 10}}},
       {"What should we buy at the market?", "", "  [ ] Buy carrots", "> [ ] Buy celery",
        "  [ ] Buy kohlrabi", "", "Press q to quit.", "", "", ""},
       {7, 0}},
      {"a wide character that would pass the width is left out",
       {5, 3},
       {{"界界界\nab"}},
       {"界界", "ab", ""},
       {1, 0}},
      {"wide characters of exactly the width wrap no line",
       {6, 3},
       {{"界界界\nab"}},
       {"界界界", "ab", ""},
       {1, 0}},
  };
  const terminal::redraw_schedule::clock::time_point start{std::chrono::hours(1)};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    terminal::screen shown(r.size, narrow);
    terminal::redraw_schedule schedule(start, narrow);
    // The schedule must know the window's size before the first view, since frames are cut to it.
    // The screen got the same size when it was built.
    schedule.resize(r.size);
    auto now = start;
    for (const happening& h : r.run) {
      // A width of 0 marks a plain view, so a happening cannot stand for a resize to zero columns.
      if (h.size.width > 0) {
        // Both sizes change before the view is shown and drawn. If one lagged behind, the frame
        // would be cut for a window other than the one it lands in, and its moves back up would
        // miss their rows.
        shown.resize(h.size);
        schedule.resize(h.size);
      }
      schedule.show(h.view);
      // The tick is made without asking whether it is due. Its bytes go straight to the screen, so
      // each frame is drawn over what the earlier ones left.
      shown.feed(schedule.tick(now));
      // Moving on by a whole period puts each tick at the earliest time the schedule would allow
      // after the last one.
      now += terminal::redraw_schedule::period;
    }
    // Checked after the last happening, so a mistake in an earlier frame is caught if it leaves a
    // trace there.
    EXPECT_EQ(shown.rows(), r.rows);
    EXPECT_EQ(shown.cursor(), r.cursor);
  }
}

}  // namespace
