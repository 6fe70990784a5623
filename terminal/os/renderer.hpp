#pragma once
// Inline drawing on a redraw clock: the lock, the clock's thread and the one write per frame.
// The loop hands over view text and sizes; when to draw, and what, is the schedule's to say. The
// clock writes without the lock, so the loop never waits behind an output that does not drain.

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/schedule.hpp"
#include "os/channel.hpp"
#include "os/output.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>
#include <mvuterm/core/width.hpp>

namespace terminal {

class renderer {
 public:
  using clock = redraw_schedule::clock;

  // Draws to `out`, cutting lines by `rules` and, when `out` is a terminal, to the window's
  // size, queried here once. The clock starts at once (std::system_error when no thread can be
  // started) and ticks as the schedule says: never while nothing waits to be drawn. A failure on
  // the clock's thread ends the run, "draw: <description>", as the final value on `failures`,
  // and nothing more is drawn but the ending.
  renderer(output& out, width_rules rules, channel<event>& failures);
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  // Stops drawing: once the clock has ended, the waiting text is drawn (as a tick would), then
  // the line the cursor is on is erased and mouse reporting turned off, each as far as the
  // output's deadline allows; without memory for the text, or once the output is cut short at
  // its deadline, the erase and mouse-off alone.
  ~renderer();

  // Replaces the text waiting to be drawn. Loop thread.
  void show(std::string text);

  // Records the terminal's size: the next frame is drawn whole, cut to it. Loop thread.
  void resize(window_size_msg size);

  // Drops the text waiting to be drawn, so that stopping draws no last frame. Loop thread.
  void drop_waiting();

 private:
  // Runs `change` on the schedule, waking the clock when it moves the next tick earlier.
  template <class F>
  void reschedule(F change);
  void run_clock(std::stop_token stop);
  // Waits, with mutex_ held by `lock`, until the next tick is due, the schedule changes it or
  // `stop` is requested.
  void wait_for_tick(std::unique_lock<std::mutex>& lock, const std::stop_token& stop);
  // Wakes the clock for a stop. Any thread, without mutex_.
  void wake_clock();
  // The last frame and the sequences that end the drawing. Once the clock has ended.
  void draw_ending() noexcept;
  // Before a frame: drawn afresh, when the terminal was taken afresh after a stop. With mutex_
  // held.
  void draw_afresh_if_taken_afresh();

  output& out_;
  channel<event>& failures_;

  std::mutex mutex_;
  std::condition_variable rescheduled_;
  redraw_schedule schedule_;

  std::jthread clock_;  // last: it starts once the state above is ready
};

}  // namespace terminal
