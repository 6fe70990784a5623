// Coverage-guided fuzzing of frame composition: frames drawn one over another are played on a
// model of the terminal's screen, which must then show the new text, each line cut to the width.
//
// The input: the first byte's value mod 101 is the width in cells (0: unknown, as when the
// output is not a terminal; 'P' is 80); bit 0 of the second byte makes ambiguous characters
// wide, and its bits 1 to 4 are the window's height in rows (0: not known, and the screen has
// no bottom row); the rest is up to eight texts drawn one after another, separated by '|'.
// Printable ASCII stands for itself and '\n' for a line break, except '#' for a wide character
// (U+4E2D), '^' for a combining mark (U+0301) and '~' for a character of ambiguous width (U+00B1);
// any other byte stands for one of those, a letter, a space or a line break.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checking.hpp"
#include "core/frame.hpp"
#include <mvuterm/core/width.hpp>

namespace {

using terminal::cells;
using terminal::drawn_frame;
using terminal::width_rules;
using terminal::fuzzing::check;
using terminal::fuzzing::escaped;
using terminal::fuzzing::fail;

constexpr std::size_t most_texts = 8;
constexpr std::string_view wide_char = "\xe4\xb8\xad";   // U+4E2D, two cells
constexpr std::string_view combining_mark = "\xcc\x81";  // U+0301, no cell
constexpr std::string_view ambiguous_char = "\xc2\xb1";  // U+00B1, one or two cells
constexpr std::array<std::string_view, 6> other_byte_stands_for = {
    wide_char, combining_mark, ambiguous_char, "a", " ", "\n"};

std::vector<std::string> texts_chosen_by(std::string_view input) {
  std::vector<std::string> texts(1);
  for (const char byte : input) {
    const auto b = static_cast<unsigned char>(byte);
    if (byte == '|') {
      if (texts.size() == most_texts) break;
      texts.emplace_back();
    } else if (byte == '#') {
      texts.back() += wide_char;
    } else if (byte == '^') {
      texts.back() += combining_mark;
    } else if (byte == '~') {
      texts.back() += ambiguous_char;
    } else if (byte == '\n' || (b >= 0x20 && b < 0x7f)) {
      texts.back() += byte;
    } else {
      texts.back() += other_byte_stands_for[b % other_byte_stands_for.size()];
    }
  }
  return texts;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// The longest start of `line` whose characters take no more than `width` cells.
std::string cut(std::string_view line, cells width, width_rules rules) {
  std::string kept;
  cells used = 0;
  while (!line.empty()) {
    const auto c = terminal::fuzzing::first_utf8_char(line);
    check(c.has_value(), "a text holds bytes that are not UTF-8");
    used += terminal::char_cells(c->value, rules);
    if (used > width) break;
    kept += line.substr(0, c->length);
    line.remove_prefix(c->length);
  }
  return kept;
}

// Bytes of the escape sequence that `bytes` begins with: a control sequence runs to its final
// byte; any other escape is ESC and one byte.
std::size_t escape_length(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[1] != '[') return std::min<std::size_t>(bytes.size(), 2);
  std::size_t end = 2;
  while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
  return std::min(end + 1, bytes.size());
}

// The characters a frame writes, without its escape sequences and carriage returns.
std::string written_text(std::string_view frame) {
  std::string text;
  while (!frame.empty()) {
    if (frame.front() == '\x1b') {
      frame.remove_prefix(escape_length(frame));
      continue;
    }
    if (frame.front() != '\r') text += frame.front();
    frame.remove_prefix(1);
  }
  return text;
}

// Every line the frame writes fits the width: the cells of the characters between line breaks
// and carriage returns, escape sequences taking none.
bool lines_fit(std::string_view frame, cells width, width_rules rules) {
  cells used = 0;
  while (!frame.empty()) {
    if (frame.front() == '\x1b') {
      frame.remove_prefix(escape_length(frame));
    } else if (frame.front() == '\r' || frame.front() == '\n') {
      used = 0;
      frame.remove_prefix(1);
    } else {
      const auto c = terminal::fuzzing::first_utf8_char(frame);
      check(c.has_value(), "a frame holds bytes that are not UTF-8");
      used += terminal::char_cells(c->value, rules);
      if (used > width) return false;
      frame.remove_prefix(c->length);
    }
  }
  return true;
}

// A terminal screen as far as frames use it: `width` columns, `height` rows (or rows without end
// below the first, for 0), the cursor, and what each cell shows. A line feed on the bottom row
// scrolls the screen up a row, its top row going out of sight; moves stop at the edges. OPOST and
// ONLCR are on, so a line feed also returns the carriage. A character that does not fit in the rest
// of the row goes to the start of the next, and after a character in the last column the cursor
// waits past it until the next character or move, as terminals do. Any byte the model does not know
// stops the run.
class screen {
 public:
  screen(cells width, int height, width_rules rules)
      : width_(width), height_(height), rules_(rules) {}

  void play(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bytes.front() == '\x1b') {
        bytes.remove_prefix(play_control_sequence(bytes));
      } else if (bytes.front() == '\r') {
        column_ = 0;
        bytes.remove_prefix(1);
      } else if (bytes.front() == '\n') {
        line_feed();
        bytes.remove_prefix(1);
      } else {
        const auto c = terminal::fuzzing::first_utf8_char(bytes);
        check(c.has_value(), "a frame holds bytes that are not UTF-8");
        check(c->value >= 0x20 && (c->value < 0x7f || c->value >= 0xa0),
              "a frame holds a control character the screen does not know");
        print(c->value, bytes.substr(0, c->length));
        bytes.remove_prefix(c->length);
      }
    }
  }

  // What row `row` shows, from its first cell to its last written one. A cell never written
  // (or erased) shows nothing at the end of the row, and "\x01" before a written cell: a space
  // written is " ", so a hole in a row is something no line of text holds.
  [[nodiscard]] std::string shown(std::size_t row) const {
    if (row >= rows_.size()) return "";
    const row_cells& r = rows_[row];
    std::size_t end = r.cells.size();
    while (end > 0 && r.cells[end - 1].blank()) --end;
    std::string text = r.leading_marks;
    for (std::size_t i = 0; i < end; ++i) {
      if (r.cells[i].right_half) continue;
      text += r.cells[i].blank() ? "\x01" : r.cells[i].text;
    }
    return text;
  }

  [[nodiscard]] std::size_t rows() const { return rows_.size(); }
  [[nodiscard]] int cursor_row() const { return row_; }
  [[nodiscard]] int cursor_column() const { return column_; }

 private:
  struct cell {
    std::string text;         // a character and the combining marks after it
    bool right_half = false;  // the second cell of a wide character
    [[nodiscard]] bool blank() const { return text.empty() && !right_half; }
  };
  struct row_cells {
    std::string leading_marks;  // combining marks written in the first column, before any cell
    std::vector<cell> cells;
  };

  row_cells& row_at(int row) {
    const auto index = static_cast<std::size_t>(row);
    if (index >= rows_.size()) rows_.resize(index + 1);
    if (rows_[index].cells.empty()) rows_[index].cells.resize(static_cast<std::size_t>(width_));
    return rows_[index];
  }

  void print(char32_t c, std::string_view bytes) {
    const cells wide = terminal::char_cells(c, rules_);
    if (wide == 0) {  // a combining mark joins the character before it
      row_cells& r = row_at(row_);
      if (column_ == 0) {
        r.leading_marks += bytes;
        return;
      }
      auto before = static_cast<std::size_t>(column_ - 1);
      if (r.cells[before].right_half) --before;
      r.cells[before].text += bytes;
      return;
    }
    check(wide <= width_, "a frame writes a character wider than the screen");
    if (column_ + wide > width_) line_feed();
    row_cells& r = row_at(row_);
    const auto at = static_cast<std::size_t>(column_);
    for (std::size_t i = at; i < at + static_cast<std::size_t>(wide); ++i) {
      // Writing over either half of a wide character leaves its other half blank.
      if (r.cells[i].right_half) r.cells[i - 1] = {};
      if (i + 1 < r.cells.size() && r.cells[i + 1].right_half) r.cells[i + 1] = {};
    }
    r.cells[at] = {std::string(bytes), false};
    if (wide == 2) r.cells[at + 1] = {"", true};
    column_ += wide;
  }

  // ESC [ n A (up), B (down), D (back), a missing or zero n moving by one, and ESC [ 2 K (erase
  // the row, the cursor staying). Moves stop at the first row and column, and bring a cursor
  // waiting past the last column back into it.
  std::size_t play_control_sequence(std::string_view bytes) {
    check(bytes.size() >= 2 && bytes[1] == '[', "a frame holds an escape the screen does not know");
    std::size_t end = 2;
    int n = 0;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') {
      n = std::min(n * 10 + (bytes[end] - '0'), 1'000'000);
      ++end;
    }
    check(end < bytes.size(), "a frame ends inside a control sequence");
    const int count = std::max(n, 1);
    const int in_row = std::min(column_, width_ - 1);
    switch (bytes[end]) {
      case 'A':
        row_ = std::max(row_ - count, 0);
        column_ = in_row;
        break;
      case 'B':
        row_ = height_ > 0 ? std::min(row_ + count, height_ - 1) : row_ + count;
        column_ = in_row;
        break;
      case 'D':
        column_ = std::max(in_row - count, 0);
        break;
      case 'K':
        check(n == 2, "a frame erases part of a row");
        row_at(row_) = {};
        break;
      default:
        fail("a frame holds a control sequence the screen does not know");
    }
    return end + 1;
  }

  // To the start of the next row, scrolling when there is none.
  void line_feed() {
    column_ = 0;
    if (height_ == 0 || row_ < height_ - 1) {
      ++row_;
    } else if (!rows_.empty()) {
      rows_.erase(rows_.begin());
    }
  }

  const cells width_;
  const int height_;
  const width_rules rules_;
  std::vector<row_cells> rows_;
  int row_ = 0;
  int column_ = 0;
};

// What was drawn so far, kept to tell a failure: the width, the rules, the texts and frames.
struct story {
  cells width;
  int height;
  width_rules rules;
  std::vector<std::pair<std::string_view, std::string>> steps;

  void tell() const {
    std::fprintf(stderr, "width %d, height %d, ambiguous characters %s\n", width, height,
                 rules.ambiguous_wide ? "wide" : "narrow");
    for (const auto& [what, bytes] : steps) {
      std::fprintf(stderr, "%.*s: \"%s\"\n", static_cast<int>(what.size()), what.data(),
                   escaped(bytes).c_str());
    }
  }

  [[noreturn]] void fail_with(std::string_view broken) const {
    tell();
    fail(broken);
  }
};

// The lines of `text` that a window of `height` rows shows: the last ones, when there are more.
std::vector<std::string_view> visible_lines_of(std::string_view text, int height) {
  std::vector<std::string_view> lines = lines_of(text);
  if (height > 0 && lines.size() > static_cast<std::size_t>(height)) {
    lines.erase(lines.begin(), lines.end() - height);
  }
  return lines;
}

// After a frame for `text`, the screen shows its lines (the last ones, as many as the window
// has rows), each cut to the width, and nothing below them, and the cursor is in the first
// column of the last line.
void check_screen(const screen& shown, std::string_view text, const story& so_far) {
  const std::vector<std::string_view> lines = visible_lines_of(text, so_far.height);
  const std::size_t rows = std::max(lines.size(), shown.rows());
  const auto expected = [&](std::size_t row) {
    return row < lines.size() ? cut(lines[row], so_far.width, so_far.rules) : "";
  };
  bool as_expected =
      shown.cursor_row() == static_cast<int>(lines.size()) - 1 && shown.cursor_column() == 0;
  for (std::size_t row = 0; row < rows && as_expected; ++row) {
    as_expected = shown.shown(row) == expected(row);
  }
  if (as_expected) return;
  so_far.tell();
  std::fprintf(stderr, "the cursor is in row %d, column %d; the screen shows:\n",
               shown.cursor_row(), shown.cursor_column());
  for (std::size_t row = 0; row < rows; ++row) {
    std::fprintf(stderr, "  row %zu \"%s\"", row, escaped(shown.shown(row)).c_str());
    if (shown.shown(row) != expected(row)) {
      std::fprintf(stderr, " instead of \"%s\"", escaped(expected(row)).c_str());
    }
    std::fprintf(stderr, "\n");
  }
  fail("the screen does not show the text");
}

// A frame in a window that stays the same height, where no line is ever pushed above the top
// row: it leaves the lines it shows to be gone back over.
std::string compose(const drawn_frame& last, std::string_view text, const story& so_far) {
  terminal::composed_frame frame =
      terminal::compose_frame(last, text, {so_far.width, so_far.height}, so_far.rules);
  check(frame.lines == static_cast<int>(visible_lines_of(text, so_far.height).size()),
        "a frame leaves other lines than it shows");
  return std::move(frame.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const cells width = data[0] % 101;
  const width_rules rules{(data[1] & 1u) != 0};
  const int height = (data[1] >> 1) & 0xf;
  const std::vector<std::string> texts =
      texts_chosen_by({reinterpret_cast<const char*>(data + 2), size - 2});

  // The first text is drawn from nothing, each next one over the one before, all on one screen;
  // each next one also over a forgotten frame (as after a resize), on a copy of the screen.
  screen terminal_screen(width, height, rules);
  story so_far{width, height, rules, {}};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    so_far.steps.emplace_back("text", text);

    // From nothing, a frame writes the lines cut to the width (nothing cut when the width is
    // unknown), joined by line breaks: the last lines, as many as the window has rows.
    const std::string from_nothing = compose(drawn_frame{}, text, so_far);
    const std::vector<std::string_view> lines = visible_lines_of(text, height);
    std::string cut_lines;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l > 0) cut_lines += '\n';
      cut_lines += width > 0 ? cut(lines[l], width, rules) : std::string(lines[l]);
    }
    if (written_text(from_nothing) != cut_lines) {
      so_far.steps.emplace_back("frame from nothing", from_nothing);
      so_far.fail_with("a frame from nothing writes other text than the lines cut to the width");
    }
    if (width > 0 && !lines_fit(from_nothing, width, rules)) {
      so_far.steps.emplace_back("frame from nothing", from_nothing);
      so_far.fail_with("a frame writes a line wider than the width");
    }
    if (i == 0) {
      so_far.steps.emplace_back("frame from nothing", from_nothing);
      if (width > 0) {
        terminal_screen.play(from_nothing);
        check_screen(terminal_screen, text, so_far);
      }
      continue;
    }

    const drawn_frame last{texts[i - 1],
                           static_cast<int>(visible_lines_of(texts[i - 1], height).size())};
    const std::string frame = compose(last, text, so_far);
    const std::string over_forgotten = compose(drawn_frame{"", last.lines}, text, so_far);
    if (width <= 0) continue;  // the screen model needs a width; the frames must still not crash
    if (!lines_fit(over_forgotten, width, rules)) {
      so_far.steps.emplace_back("frame over the forgotten frame", over_forgotten);
      so_far.fail_with("a frame writes a line wider than the width");
    }
    screen after_resize = terminal_screen;
    after_resize.play(over_forgotten);
    so_far.steps.emplace_back("frame over the forgotten frame", over_forgotten);
    check_screen(after_resize, text, so_far);
    so_far.steps.pop_back();

    so_far.steps.emplace_back("frame", frame);
    if (!lines_fit(frame, width, rules)) {
      so_far.fail_with("a frame writes a line wider than the width");
    }
    terminal_screen.play(frame);
    check_screen(terminal_screen, text, so_far);
  }
  return 0;
}
