#include "os/renderer.hpp"

#include <algorithm>

#include "core/ansi.hpp"
#include "os/fd.hpp"

namespace terminal {

renderer::renderer(int out, width_rules rules)
    : out_(out), rules_(rules), clock_([this](std::stop_token stop) { run_clock(stop); }) {}

void renderer::show(std::string text) {
  const std::lock_guard lock(mutex_);
  // The clock needs waking only when it sleeps for want of text, or when a known size means the
  // first frame need not wait: otherwise it already waits for its next tick, and a burst of keys
  // would wake it for nothing.
  const bool clock_needs_waking = !waiting_ || (!last_tick_ && sized_);
  waiting_ = text.empty() ? " " : std::move(text);
  if (clock_needs_waking) text_arrived_.notify_one();
}

void renderer::resize(window_size_msg size) {
  const std::lock_guard lock(mutex_);
  last_.text.clear();
  width_ = size.width;
  sized_ = true;
}

void renderer::stop(bool draw_last) {
  {
    const std::lock_guard lock(mutex_);
    if (draw_last) draw_waiting();
    std::string ending(ansi::erase_line);
    ending += ansi::mouse_off;
    write_all(out_, ending);
  }
  clock_.request_stop();
  clock_.join();
}

void renderer::run_clock(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (text_arrived_.wait(lock, stop, [&] { return waiting_.has_value(); })) {
    const clock::time_point due = last_tick_ ? *last_tick_ + period : started_ + period;
    // Before the first frame, a known size is worth more than the rest of the period: the frame
    // can be drawn once, already cut to the width.
    text_arrived_.wait_until(lock, stop, due, [&] { return !last_tick_ && sized_; });
    if (stop.stop_requested()) return;
    draw_waiting();
    last_tick_ = clock::now();
  }
}

void renderer::draw_waiting() {
  if (!waiting_) return;
  if (*waiting_ != last_.text) {
    // A failed write is ignored: there is nobody to tell, and the frame still counts as drawn.
    write_all(out_, compose_frame(last_, *waiting_, width_, rules_));
    last_.lines = static_cast<int>(std::count(waiting_->begin(), waiting_->end(), '\n')) + 1;
    last_.text = std::move(*waiting_);
  }
  waiting_.reset();
}

}  // namespace terminal
