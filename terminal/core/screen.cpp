#include "core/screen.hpp"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/ansi.hpp"
#include "core/utf8.hpp"

namespace terminal {
namespace {

// The markers for what the screen does not obey, each one cell wide.
constexpr std::string_view escape_marker = "\u241b";
constexpr std::string_view not_shown = "\ufffd";

// The picture of a C0 control or DEL, in UTF-8: U+2400 plus its code, U+2421 for DEL.
std::string control_picture(char32_t c) {
  const char32_t picture = c == 0x7f ? 0x2421 : 0x2400 + c;
  return {static_cast<char>(0xe0 | (picture >> 12)),
          static_cast<char>(0x80 | ((picture >> 6) & 0x3f)),
          static_cast<char>(0x80 | (picture & 0x3f))};
}

}  // namespace

// ESC [, an optional ?, decimal digits and a final byte: the one form of sequence the layer
// writes. Digits past INT_MAX count as INT_MAX.
struct screen::control_sequence {
  bool private_mode = false;
  std::optional<int> number;
  char final = 0;
  std::size_t length = 0;
};

std::optional<screen::control_sequence> screen::read_sequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[1] != '[') return std::nullopt;
  control_sequence read;
  std::size_t at = 2;
  if (bytes[at] == '?') {
    read.private_mode = true;
    ++at;
  }
  for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
    const int digit = bytes[at] - '0';
    const int before = read.number.value_or(0);
    read.number = before > (INT_MAX - digit) / 10 ? INT_MAX : before * 10 + digit;
  }
  if (at == bytes.size() || bytes[at] < 0x40 || bytes[at] > 0x7e) return std::nullopt;
  read.final = bytes[at];
  read.length = at + 1;
  return read;
}

screen::screen(window_size_msg size, width_rules rules)
    : rules_(rules),
      width_(std::max(1, size.width)),
      height_(std::max(1, size.height)),
      grid_(static_cast<std::size_t>(height_), row(static_cast<std::size_t>(width_))) {}

void screen::feed(std::string_view bytes) {
  while (!bytes.empty()) bytes.remove_prefix(take(bytes));
}

// Takes what `bytes` (not empty) begins with, and says how many bytes that was.
std::size_t screen::take(std::string_view bytes) {
  if (bytes[0] == ansi::escape) return take_escape(bytes);
  if (bytes[0] == '\r') {
    column_ = 0;
    wrap_held_ = false;
    return 1;
  }
  if (bytes[0] == '\n') {
    line_feed();
    return 1;
  }
  const utf8::first_char c = utf8::read_first(bytes);
  if (!c.valid || (c.value >= 0x80 && c.value < 0xa0)) {
    put(not_shown, 1);
  } else if (c.value < 0x20 || c.value == 0x7f) {
    put(control_picture(c.value), 1);
  } else {
    put(bytes.substr(0, c.length), char_cells(c.value, rules_));
  }
  return c.length;
}

std::size_t screen::take_escape(std::string_view bytes) {
  const std::optional<control_sequence> sequence = read_sequence(bytes);
  if (sequence && obey(*sequence)) return sequence->length;
  put(escape_marker, 1);
  return 1;
}

// Acts on one of the sequences the layer writes; false, doing nothing, on any other.
bool screen::obey(const control_sequence& sequence) {
  const char final = sequence.final;
  if (sequence.private_mode) {
    if (sequence.number == 25 && (final == 'l' || final == 'h')) {
      cursor_shown_ = final == 'h';
      return true;
    }
    return (sequence.number == 1002 || sequence.number == 1003) && final == 'l';
  }
  // A count of 0 moves by one, as no count does. Each move stops at the screen's edge, and gives
  // up a held wrap.
  const int n = std::max(1, sequence.number.value_or(1));
  switch (final) {
    case 'A':
      row_ -= std::min(n, row_);
      break;
    case 'B':
      row_ += std::min(n, height_ - 1 - row_);
      break;
    case 'C':
      column_ += std::min(n, width_ - 1 - column_);
      break;
    case 'D':
      column_ -= std::min(n, column_);
      break;
    case 'K': {
      const int part = sequence.number.value_or(0);
      if (part > 2) return false;
      erase(part == 0 ? column_ : 0, part == 1 ? column_ + 1 : width_);
      break;
    }
    default:
      return false;
  }
  wrap_held_ = false;
  return true;
}

// Writes one character of `wide` cells at the cursor, as a terminal with auto-wrap does.
void screen::put(std::string_view text, cells wide) {
  if (wide == 0) {
    join_to_last(text);
    return;
  }
  if (wide > width_) return;  // no room for it on any row
  // A held wrap, or a wide character with room for only its left half, goes on at the start of
  // the next line first.
  if (wrap_held_ || column_ + wide > width_) {
    column_ = 0;
    line_feed();
  }
  for (int i = 0; i < wide; ++i) blank(column_ + i);
  at(column_).text = text;
  for (int i = 1; i < wide; ++i) at(column_ + i).right_half = true;
  column_ += wide;
  if (column_ == width_) {
    column_ = width_ - 1;
    wrap_held_ = true;
  }
}

// A zero-width character joins the character written last: the one under the cursor while a
// wrap is held, else the one before the cursor. At the start of a line there is none, and it is
// dropped.
void screen::join_to_last(std::string_view text) {
  int last = wrap_held_ ? column_ : column_ - 1;
  if (last < 0) return;
  if (at(last).right_half) --last;
  std::string& joined = at(last).text;
  if (joined.empty()) joined.push_back(' ');
  joined += text;
}

// Blanks the cell at `column` of the cursor's row, and the other half of a wide character in it.
void screen::blank(int column) {
  if (at(column).right_half) at(column - 1) = {};
  if (column + 1 < width_ && at(column + 1).right_half) at(column + 1) = {};
  at(column) = {};
}

screen::cell& screen::at(int column) {
  return grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column)];
}

// Blanks the columns from `from` up to `to` of the cursor's row. Only a wide character at
// either end can have a half outside them.
void screen::erase(int from, int to) {
  if (from >= to) return;
  blank(from);
  blank(to - 1);
  for (int column = from + 1; column < to - 1; ++column) at(column) = {};
}

void screen::line_feed() {
  wrap_held_ = false;
  if (row_ + 1 < height_) {
    ++row_;
    return;
  }
  if (!above_.empty()) {
    above_.pop_front();
    above_.push_back(std::move(grid_.front()));
  }
  grid_.erase(grid_.begin());
  grid_.emplace_back(static_cast<std::size_t>(width_));
}

void screen::resize(window_size_msg size) {
  resize_height(std::max(1, size.height));
  resize_width(std::max(1, size.width));
  wrap_held_ = false;
}

void screen::resize_height(int height) {
  if (height < height_) {
    const int under_cursor = std::min(height_ - 1 - row_, height_ - height);
    grid_.erase(grid_.end() - under_cursor, grid_.end());
    const int pushed = height_ - under_cursor - height;
    for (int i = 0; i < pushed; ++i) {
      above_.push_back(std::move(grid_.front()));
      grid_.erase(grid_.begin());
    }
    row_ -= pushed;
  } else {
    const int back = std::min(height - height_, static_cast<int>(above_.size()));
    for (int i = 0; i < back; ++i) {
      grid_.insert(grid_.begin(), std::move(above_.back()));
      above_.pop_back();
    }
    row_ += back;
    grid_.resize(static_cast<std::size_t>(height), row(static_cast<std::size_t>(width_)));
  }
  height_ = height;
}

void screen::resize_width(int width) {
  const auto kept = static_cast<std::size_t>(width);
  auto fit = [kept](row& line) {
    // A wide character whose right half is cut goes whole.
    if (kept < line.size() && line[kept].right_half) line[kept - 1] = {};
    line.resize(kept);
  };
  std::for_each(grid_.begin(), grid_.end(), fit);
  std::for_each(above_.begin(), above_.end(), fit);
  width_ = width;
  column_ = std::min(column_, width_ - 1);
}

std::vector<std::string> screen::rows() const {
  std::vector<std::string> shown;
  shown.reserve(grid_.size());
  for (const row& line : grid_) {
    std::string text;
    for (const cell& c : line) {
      if (!c.right_half) text += c.text.empty() ? " " : c.text;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    shown.push_back(std::move(text));
  }
  return shown;
}

screen_position screen::cursor() const {
  return {row_, column_};
}

}  // namespace terminal
