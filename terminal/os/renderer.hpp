#pragma once
// Inline drawing on a redraw clock. The loop hands over view text and sizes; the clock draws
// the latest text at most once a period, in one write per frame, and sleeps while nothing is
// waiting, so an idle program never wakes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/frame.hpp"
#include "core/message.hpp"
#include "core/width.hpp"

namespace terminal {

class renderer {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds period{16'666'666};  // 60 frames a second

  // Draws to `out` (not owned), cutting lines by `rules`. The clock starts at once. Its first
  // tick comes as soon as a size has been recorded and text handed over, or one period after
  // the start; each later one at least a period after the one before, while text is waiting.
  renderer(int out, width_rules rules);
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  // Replaces the text waiting to be drawn; empty text is drawn as one space. Loop thread.
  void show(std::string text);

  // Records the terminal's width and forgets the text last drawn, so that the next frame is
  // drawn whole and cut to the new width. Loop thread.
  void resize(window_size_msg size);

  // Lets the clock end on its own: it draws nothing more. Any thread.
  void request_stop() { clock_.request_stop(); }

  // Draws the waiting text first when `draw_last` is set, then erases the line the cursor is on,
  // turns mouse reporting off and waits for the clock to end. Call once.
  void stop(bool draw_last);

 private:
  void run_clock(std::stop_token stop);
  void draw_waiting();  // with mutex_ held

  const int out_;
  const width_rules rules_;
  const clock::time_point started_ = clock::now();

  std::mutex mutex_;
  std::condition_variable_any text_arrived_;
  std::optional<std::string> waiting_;
  drawn_frame last_;
  cells width_ = 0;
  bool sized_ = false;
  std::optional<clock::time_point> last_tick_;

  std::jthread clock_;  // last: it stops and joins before the state above goes away
};

}  // namespace terminal
