#include "viewport.hpp"

#include <algorithm>

namespace {

// Lines still free, handed out one part at a time in order of importance.
class line_budget {
 public:
  explicit line_budget(std::size_t lines) : left_(lines) {}

  // Takes `lines` when they are all free.
  bool take(std::size_t lines) {
    if (lines > left_) return false;
    left_ -= lines;
    return true;
  }
  [[nodiscard]] std::size_t left() const { return left_; }

 private:
  std::size_t left_;
};

// The first of `count` rows that keeps the cursor in view, moving as little as it can from
// `top`, and never past the end of the list.
std::size_t first_row(const screen_parts& screen, std::size_t count) {
  if (count == 0) return screen.cursor;
  const std::size_t lowest = screen.cursor + 1 > count ? screen.cursor + 1 - count : 0;
  const std::size_t first = std::clamp(screen.top, lowest, screen.cursor);
  return std::min(first, screen.items - count);
}

}  // namespace

viewport fit(const screen_parts& screen) {
  const std::size_t question_lines = screen.question ? 2 : 0;
  const std::size_t whole = question_lines + screen.items + 2;
  if (screen.rows <= 0 || whole < static_cast<std::size_t>(screen.rows)) {
    return {screen.question, screen.question, false, 0, screen.items, true, true};
  }
  const bool one_row = screen.rows == 1;
  line_budget lines(one_row ? 1 : static_cast<std::size_t>(screen.rows) - 1);
  viewport fitted;
  fitted.line_break_at_end = !one_row;
  if (screen.items > 0 && lines.take(1)) fitted.count = 1;
  fitted.footer = lines.take(1);
  if (screen.notice) fitted.gap = lines.take(1);
  fitted.hidden_lines = lines.take(2);
  fitted.question = screen.question && lines.take(1);
  if (!screen.notice) fitted.gap = lines.take(1);
  fitted.question_gap = fitted.question && lines.take(1);
  fitted.count += std::min(lines.left(), screen.items - fitted.count);
  fitted.first = first_row(screen, fitted.count);
  return fitted;
}
