#pragma once
// Inline drawing on a redraw clock: the lock, the clock's thread and the one write per frame.
// The loop hands over view text and sizes; when to draw, and what, is the schedule's to say.

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/message.hpp"
#include "core/schedule.hpp"
#include "core/width.hpp"

namespace terminal {

class renderer {
 public:
  using clock = redraw_schedule::clock;

  // Draws to `out` (not owned), cutting lines by `rules` and, when `out` is a terminal, to the
  // window's size, queried here once. The clock starts at once and ticks as the schedule says:
  // never while nothing waits to be drawn.
  renderer(int out, width_rules rules);
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  // Replaces the text waiting to be drawn. Loop thread.
  void show(std::string text);

  // Records the terminal's size: the next frame is drawn whole, cut to it. Loop thread.
  void resize(window_size_msg size);

  // Lets the clock end on its own: it draws nothing more. Any thread.
  void request_stop() { clock_.request_stop(); }

  // Draws the waiting text first when `draw_last` is set, then erases the line the cursor is on,
  // turns mouse reporting off and waits for the clock to end. Call once.
  void stop(bool draw_last);

 private:
  // Runs `change` on the schedule, waking the clock when it moves the next tick earlier.
  template <class F>
  void reschedule(F change);
  void run_clock(std::stop_token stop);

  const int out_;

  std::mutex mutex_;
  std::condition_variable_any rescheduled_;
  redraw_schedule schedule_;

  std::jthread clock_;  // last: it stops and joins before the state above goes away
};

}  // namespace terminal
