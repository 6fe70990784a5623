/*
 * Keeps one waiting text and turns it into a frame when asked. A newer view replaces the waiting
 * one, so views that come between ticks are not drawn. tick, last_frame and ending all empty the
 * slot through draw_waiting, which composes against last_ and then records the new frame there.
 */
#include "core/schedule.hpp"

#include "core/ansi.hpp"

namespace terminal {

redraw_schedule::redraw_schedule(clock::time_point started, width_rules rules)
    : started_(started), rules_(rules) {}

void redraw_schedule::show(std::string text) {
  // Empty last_.text stands for "text not known", so a drawn view must not be empty; after a
  // resize, the same view then differs from it and waits again.
  if (text.empty()) text.push_back(' ');
  if (waiting_ ? text == *waiting_ : text == last_.text) return;
  waiting_ = std::move(text);
}

void redraw_schedule::resize(window_size_msg size) {
  if (sized_ && size == size_) return;
  last_.text.clear();
  size_ = size;
  sized_ = true;
}

void redraw_schedule::draw_afresh() {
  if (!waiting_ && !last_.text.empty()) waiting_ = std::move(last_.text);
  last_ = {};
}

void redraw_schedule::drop_waiting() {
  waiting_.reset();
}

std::optional<redraw_schedule::clock::time_point> redraw_schedule::next_tick() const {
  if (!waiting_) return std::nullopt;
  if (last_tick_) return *last_tick_ + period;
  return sized_ ? started_ : started_ + period;
}

bool redraw_schedule::due(clock::time_point now) const {
  const auto next = next_tick();
  return next && *next <= now;
}

std::string redraw_schedule::tick(clock::time_point now) {
  last_tick_ = now;
  return draw_waiting();
}

std::string redraw_schedule::last_frame() {
  return draw_waiting();
}

std::string redraw_schedule::ending() {
  std::string bytes = last_frame();
  bytes += ansi::erase_line;
  bytes += ansi::mouse_off;
  return bytes;
}

std::string redraw_schedule::draw_waiting() {
  if (!waiting_) return {};
  std::string frame;
  // With A drawn, showing B and then A before the tick leaves A waiting: no bytes are needed, but
  // the slot is still emptied.
  if (*waiting_ != last_.text) {
    composed_frame composed = compose_frame(last_, *waiting_, size_, rules_);
    frame = std::move(composed.bytes);
    last_.lines = composed.lines;
    last_.text = std::move(*waiting_);
  }
  waiting_.reset();
  return frame;
}

}  // namespace terminal
