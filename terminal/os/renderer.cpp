#include "os/renderer.hpp"

#include <new>

#include "core/ansi.hpp"
#include "os/custody.hpp"
#include "os/task.hpp"
#include <mvuterm/os/tty.hpp>

namespace terminal {
namespace {

// A schedule that starts now, with the window's size when the output is a terminal, so that the
// first frame is cut to it. A size that cannot be queried is left unknown here: the size task
// queries it too, and reports the failure.
redraw_schedule starting_schedule(int out, width_rules rules) {
  redraw_schedule schedule(redraw_schedule::clock::now(), rules);
  if (is_terminal(out)) {
    if (auto size = window_size(out)) schedule.resize(*size);
  }
  return schedule;
}

}  // namespace

renderer::renderer(output& out, width_rules rules, channel<event>& failures)
    : out_(out),
      failures_(failures),
      schedule_(starting_schedule(out.fd(), rules)),
      clock_([this](std::stop_token stop) { run_clock(stop); }) {}

renderer::~renderer() {
  clock_.request_stop();
  clock_.join();
  draw_ending();
}

template <class F>
void renderer::reschedule(F change) {
  const std::lock_guard lock(mutex_);
  const auto before = schedule_.next_tick();
  change();
  // Only a tick that moves earlier needs the clock awake: otherwise it already waits for the
  // right one, and a burst of keys would wake it for nothing.
  const auto after = schedule_.next_tick();
  if (after && (!before || *after < *before)) rescheduled_.notify_one();
}

void renderer::show(std::string text) {
  reschedule([&] { schedule_.show(std::move(text)); });
}

void renderer::resize(window_size_msg size) {
  reschedule([&] { schedule_.resize(size); });
}

void renderer::drop_waiting() {
  const std::lock_guard lock(mutex_);
  schedule_.drop_waiting();
}

void renderer::draw_afresh_if_taken_afresh() {
  if (custody::draw_afresh()) schedule_.draw_afresh();
}

void renderer::run_clock(std::stop_token stop) {
  guarded("draw", failures_, [&] {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      const auto due = schedule_.next_tick();
      const bool rescheduled =
          due ? rescheduled_.wait_until(lock, stop, *due,
                                        [&] { return schedule_.next_tick() != due; })
              : rescheduled_.wait(lock, stop, [&] { return schedule_.next_tick().has_value(); });
      if (rescheduled || stop.stop_requested()) continue;
      draw_afresh_if_taken_afresh();
      const std::string frame = schedule_.tick(clock::now());
      // A failed write is ignored: there is nobody to tell, and the frame still counts as drawn.
      // Once the output is cut short, no frame is drawn at all: the cursor stands somewhere in
      // the bytes cut short, and going back from there over the lines the last frame had would
      // erase the shell's lines above them.
      lock.unlock();
      if (!out_.cut_short()) out_.write(frame);
      lock.lock();
    }
  });
}

// Mouse reporting off is harmless when it was never on. Without memory for the last frame, the
// sequences that give the terminal back still go, as they need none; so do they when the output
// is cut short at its deadline, now or before, into the room the cut left, with no frame before
// them.
void renderer::draw_ending() noexcept {
  const std::lock_guard lock(mutex_);
  draw_afresh_if_taken_afresh();
  if (!out_.cut_short()) {
    try {
      std::string ending = schedule_.last_frame();
      ending += ansi::erase_line;
      ending += ansi::mouse_off;
      if (out_.write(ending) || !out_.cut_short()) return;
    } catch (const std::bad_alloc&) {
    }
  }
  out_.write(ansi::erase_line);
  out_.write(ansi::mouse_off);
}

}  // namespace terminal
