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
  bool earlier = false;
  {
    const std::lock_guard lock(mutex_);
    const auto before = schedule_.next_tick();
    change();
    // Only a tick that moves earlier needs the clock awake: otherwise it already waits for the
    // right one, and a burst of keys would wake it for nothing.
    const auto after = schedule_.next_tick();
    earlier = after && (!before || *after < *before);
  }
  // Told with the lock released, so that the clock, woken, does not go back to sleep on it.
  if (earlier) rescheduled_.notify_one();
}

// Text that the screen already shows wakes nobody; but a terminal taken afresh after a stop shows
// it no longer, so that is learnt here first, as before a tick.
void renderer::show(std::string text) {
  reschedule([&] {
    draw_afresh_if_taken_afresh();
    schedule_.show(std::move(text));
  });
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
  // A plain condition variable does not watch the token: the stop wakes the clock itself. Made
  // before the lock is taken, as a stop already requested runs it at once, here.
  const std::stop_callback wake(stop, [this] { wake_clock(); });
  guarded("draw", failures_, [&] {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      const auto now = clock::now();
      if (!schedule_.due(now)) {
        wait_for_tick(lock, stop);
        continue;
      }
      draw_afresh_if_taken_afresh();
      const std::string frame = schedule_.tick(now);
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

// Until the tick is due, or the schedule moves it. A tick already due is drawn without a wait,
// since even a wait for a time gone by costs the clock a trip through the kernel.
void renderer::wait_for_tick(std::unique_lock<std::mutex>& lock, const std::stop_token& stop) {
  const auto due = schedule_.next_tick();
  if (!due) {
    rescheduled_.wait(lock,
                      [&] { return stop.stop_requested() || schedule_.next_tick().has_value(); });
    return;
  }
  rescheduled_.wait_until(lock, *due,
                          [&] { return stop.stop_requested() || schedule_.next_tick() != due; });
}

// Through the lock, so that the clock is either yet to look at the stop or already waiting.
void renderer::wake_clock() {
  { const std::lock_guard lock(mutex_); }
  rescheduled_.notify_one();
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
      if (out_.write(schedule_.ending()) || !out_.cut_short()) return;
    } catch (const std::bad_alloc&) {
    }
  }
  out_.write(ansi::erase_line);
  out_.write(ansi::mouse_off);
}

}  // namespace terminal
