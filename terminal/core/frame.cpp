#include "core/frame.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/ansi.hpp"

namespace terminal {
namespace {

// Lines split at "\n"; a final line break yields a final empty line. Only the last `rows` of
// them when the height is known: a frame taller than the window would scroll its first lines
// out of reach of the moves that go back over it.
std::vector<std::string_view> visible_lines(std::string_view text, int rows) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (rows > 0 && lines.size() > static_cast<std::size_t>(rows)) {
    lines.erase(lines.begin(), lines.end() - rows);
  }
  return lines;
}

}  // namespace

composed_frame compose_frame(const drawn_frame& last, std::string_view text, window_size_msg size,
                             width_rules rules) {
  const cells width = size.width;
  const std::vector<std::string_view> old_lines = visible_lines(last.text, size.height);
  const std::vector<std::string_view> new_lines = visible_lines(text, size.height);
  // A line is left alone when the frame does not grow and the line is the same as before; the
  // first line never is, since going back over the frame always erases it.
  const bool may_skip = new_lines.size() <= old_lines.size();
  auto skipped = [&](std::size_t i) {
    return may_skip && i > 0 && i < new_lines.size() && new_lines[i] == old_lines[i];
  };

  composed_frame frame;
  // The lines of the last frame above the window's top row stay where they are.
  const int back = size.height > 0 ? std::min(last.lines, size.height) : last.lines;
  if (back > 0) {
    for (auto i = static_cast<std::size_t>(back) - 1; i > 0; --i) {
      if (!skipped(i)) frame.bytes += ansi::erase_line;
      frame.bytes += ansi::cursor_up(1);
    }
    frame.bytes += ansi::cursor_back(width);
    frame.bytes += ansi::erase_line;
  }
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    const bool is_last = i + 1 == new_lines.size();
    if (skipped(i)) {
      if (!is_last) frame.bytes += ansi::cursor_down(1);
      continue;
    }
    frame.bytes += width > 0 ? cut_to_width(new_lines[i], width, rules) : new_lines[i];
    if (!is_last) frame.bytes += ansi::line_break;
  }
  frame.bytes += ansi::cursor_back(width);
  frame.lines = last.lines - back + static_cast<int>(new_lines.size());
  return frame;
}

}  // namespace terminal
