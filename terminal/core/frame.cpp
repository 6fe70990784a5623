#include "core/frame.hpp"

#include <cstddef>
#include <vector>

#include "core/ansi.hpp"

namespace terminal {
namespace {

// Lines split at "\n"; a final line break yields a final empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

std::string compose_frame(const drawn_frame& last, std::string_view text, cells width,
                          width_rules rules) {
  const std::vector<std::string_view> old_lines = split_lines(last.text);
  const std::vector<std::string_view> new_lines = split_lines(text);
  // A line is left alone when the frame does not grow and the line is the same as before; the
  // first line never is, since going back over the frame always erases it.
  const bool may_skip = new_lines.size() <= old_lines.size();
  auto skipped = [&](std::size_t i) {
    return may_skip && i > 0 && i < new_lines.size() && new_lines[i] == old_lines[i];
  };

  std::string frame;
  if (last.lines > 0) {
    for (auto i = static_cast<std::size_t>(last.lines) - 1; i > 0; --i) {
      if (!skipped(i)) frame += ansi::erase_line;
      frame += ansi::cursor_up(1);
    }
    frame += ansi::cursor_back(width);
    frame += ansi::erase_line;
  }
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    const bool is_last = i + 1 == new_lines.size();
    if (skipped(i)) {
      if (!is_last) frame += ansi::cursor_down(1);
      continue;
    }
    frame += width > 0 ? cut_to_width(new_lines[i], width, rules) : new_lines[i];
    if (!is_last) frame += ansi::line_break;
  }
  frame += ansi::cursor_back(width);
  return frame;
}

}  // namespace terminal
