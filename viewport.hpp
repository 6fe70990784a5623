#pragma once
// Which lines of a list's screen fit in the window: the rows of items shown, what is hidden
// above and below them, and which of the other lines stay. No system call.

#include <cstddef>

// What the screen holds besides its items, and the window it must fit.
struct screen_parts {
  std::size_t items = 0;
  std::size_t cursor = 0;  // the item that must be shown, whatever else does not fit
  std::size_t top = 0;     // the first item shown before: kept while the cursor stays in view
  int rows = 0;            // the window's height; 0 when not known, and then everything shows
  bool question = false;   // a question line, with an empty line under it
  bool notice = false;     // a line that says why a key was refused, in place of the gap
};

// The lines that show. Read from the top: the question and the empty line under it, the line
// that counts the items hidden above, the rows of items, the line that counts those below, the
// gap (an empty line, or the notice) and the footer. The text has one line fewer than the
// window, since the last line of the frame is the empty one that a text ending in a line break
// leaves, except in a window of one row: there the cursor's item has the row, and no line break
// follows it. When everything does not fit, what matters most comes first: the cursor's item, the
// footer, the notice, the two lines that count the hidden items, the question, the gap, the empty
// line under the question, and then as many more items as fit around the cursor.
struct viewport {
  bool question = false;
  bool question_gap = false;
  bool hidden_lines = false;  // both counting lines, shown together so that the height holds
  std::size_t first = 0;      // the first item shown
  std::size_t count = 0;      // how many items show, from `first`
  bool gap = false;
  bool footer = false;
  bool line_break_at_end = true;

  [[nodiscard]] std::size_t hidden_above() const { return first; }
  [[nodiscard]] std::size_t hidden_below(std::size_t items) const { return items - first - count; }
};

[[nodiscard]] viewport fit(const screen_parts& screen);
