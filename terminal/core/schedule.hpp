#pragma once
// The redraw schedule: when the next frame is due, and its exact bytes, from the view text handed
// over, the terminal's size and the time. Pure: no system call and no clock read; the renderer
// passes the time in, holds the lock, sleeps and does the one write.

#include <chrono>
#include <optional>
#include <string>

#include "core/frame.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/width.hpp>

namespace terminal {

class redraw_schedule {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds period{16'666'666};  // 60 frames a second

  // A schedule whose clock started at `started`, cutting lines by `rules`.
  redraw_schedule(clock::time_point started, width_rules rules);

  // Replaces the text waiting to be drawn, as the latest view; empty text is drawn as one space.
  // Text that is already waiting, or that the screen shows while nothing waits, changes nothing:
  // no tick comes for it.
  void show(std::string text);

  // Records the terminal's size. A size other than the one recorded forgets the text last drawn,
  // so that the next frame is drawn whole, cut to the new width and height; the same size again
  // changes nothing, since the frame on the screen is still right for it.
  void resize(window_size_msg size);

  // Forgets the frame on the screen, its lines too: the next frame is drawn whole where the
  // cursor now stands, the text last drawn again if nothing else waits. After a stop, the shell
  // has written where the last frame was.
  void draw_afresh();

  // Drops the text waiting to be drawn.
  void drop_waiting();

  // When the next tick is due; none while no text is waiting, so an idle clock sleeps with no
  // deadline. The first tick is due as soon as a size is known, or one period after the start,
  // since a frame cut to the width is worth the wait; each later one a period after the last.
  [[nodiscard]] std::optional<clock::time_point> next_tick() const;

  // Whether the next tick is due at `now`: text waits and its time has come.
  [[nodiscard]] bool due(clock::time_point now) const;

  // The tick at `now`: the bytes that take the screen to the waiting text, or nothing when it is
  // what the screen already shows. Either way the text counts as drawn.
  [[nodiscard]] std::string tick(clock::time_point now);

  // The last frame: what a tick would write now, without waiting for one.
  [[nodiscard]] std::string last_frame();

  // What stopping the drawing writes: the last frame, then the line the cursor is on erased and
  // mouse reporting turned off (harmless when it was never on).
  [[nodiscard]] std::string ending();

 private:
  std::string draw_waiting();

  const clock::time_point started_;
  const width_rules rules_;
  std::optional<std::string> waiting_;
  drawn_frame last_;
  window_size_msg size_;  // 0 by 0 until a size is recorded
  bool sized_ = false;
  std::optional<clock::time_point> last_tick_;
};

}  // namespace terminal
