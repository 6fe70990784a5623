#pragma once
// A terminal's screen, emulated for the bytes the layer writes: a grid of cells and a cursor that
// frames and the sequences around a run are fed to, so that a test reads back the rows a person
// would see. Pure: no system call.
//
// It takes what ansi.hpp names, as xterm takes it: text by display cells (a wide character two
// cells, a zero-width one joined to the character before it), auto-wrap at the right margin with
// the wrap held until the next character, CR, LF (a line feed only: the carriage stays), cursor
// moves ESC [ n A, B, C, D (0 or no n moves by 1; stopped at the edges), erase ESC [ n K (0 to
// the end of the line, 1 to its start, 2 all of it), the cursor hidden and shown (ESC [ ? 25 l,
// h) and mouse reporting off (ESC [ ? 1002 l, ? 1003 l), which changes no cell. A line feed on
// the bottom row scrolls the screen up.
//
// Anything else is shown, not obeyed: a marker stands where it was written, so that a row that
// reads wrong says why. ESC that begins no sequence of the above shows as U+241B (the rest of
// the sequence follows as the text it is), another control character as its picture (U+2400
// and on: a tab is U+2409, DEL U+2421), a C1 control and a byte that is not UTF-8 as U+FFFD.
// Each marker takes one cell. Rejecting them instead would leave a test nothing to read.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mvuterm/core/headless.hpp>
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

namespace terminal {

class screen {
 public:
  // An empty screen of `size` (each side at least 1: a smaller one counts as 1), the cursor shown
  // at the top-left, measuring characters by `rules`.
  screen(window_size_msg size, width_rules rules);

  // Takes the bytes as the terminal takes its output, whole: a sequence cut by the end of the
  // bytes shows as markers.
  void feed(std::string_view bytes);

  // The window takes a new size (each side at least 1), as tmux takes one. Fewer rows: the rows
  // under the cursor go first, then those at the top, which are kept above the screen; more
  // rows: those rows come back, the cursor moving down with its line, and blank rows fill the
  // rest at the bottom. No row is reflowed: a narrower window cuts each row, a wide character
  // that loses its right half losing all of it.
  void resize(window_size_msg size);

  // Each row's text, trailing blanks trimmed, top to bottom.
  [[nodiscard]] std::vector<std::string> rows() const;
  // Where the cursor stands, 0-based; after a character in the last column it stays there,
  // with the wrap held.
  [[nodiscard]] screen_position cursor() const;
  [[nodiscard]] bool cursor_shown() const { return cursor_shown_; }

 private:
  // One cell: the character drawn in it with the zero-width ones joined to it ("" for a blank),
  // or the right half of the wide character in the cell before it.
  struct cell {
    std::string text;
    bool right_half = false;
  };
  using row = std::vector<cell>;

  std::size_t take(std::string_view bytes);
  std::size_t take_escape(std::string_view bytes);
  struct control_sequence;
  static std::optional<control_sequence> read_sequence(std::string_view bytes);
  bool obey(const control_sequence& sequence);
  void put(std::string_view text, cells wide);
  void join_to_last(std::string_view text);
  void blank(int column);
  cell& at(int column);  // in the cursor's row
  void erase(int from, int to);
  void line_feed();
  void resize_height(int height);
  void resize_width(int width);

  width_rules rules_;
  int width_;
  int height_;
  std::vector<row> grid_;
  // The rows above the top row that come back as the window grows, the lowest last: as many as
  // shrinking pushed up and growing has not brought back. A line feed that scrolls the screen
  // puts its top row among them in place of the highest, so that their count holds, as in tmux.
  std::deque<row> above_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_held_ = false;
  bool cursor_shown_ = true;
};

}  // namespace terminal
