#pragma once
// The test kit: a program's model run through the layer's real loop with no terminal, keys,
// sizes and messages fed in, and the screen a person would see read back, as rows of text and
// the cursor. Pure: no system call, no thread, no clock.
//
// What it does not do: it runs a command only when asked (run_commands), it has no real
// terminal (no mode, no signal, no descriptor), and no time passes: each view is drawn at once,
// where a run draws only the last of those that come within one tick of its clock, which leaves
// the same screen.

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/step.hpp>
#include <mvuterm/core/width.hpp>

namespace terminal {

// A place on the screen, 0-based from the top-left.
struct screen_position {
  int row = 0;
  int column = 0;

  friend bool operator==(const screen_position&, const screen_position&) = default;
  // "row 7, column 0", for a test's failure message.
  friend std::ostream& operator<<(std::ostream& out, const screen_position& position);
};

// The half of the kit that does not depend on the model, compiled once: the events and the
// commands waiting, which it runs the layer's loop over, and the terminal's side of a run: the
// reader's decoder, the renderer's redraw schedule, and the screen its frames are drawn on.
// headless<M> gives it the model's calls.
class headless_run {
 public:
  // Starts a run over `model`, whose calls must stay valid while this lives, on an empty screen
  // of `size` cells with the cursor at the top-left, lines cut by `rules`: the cursor hidden,
  // Init called (its command waits), the first view drawn, and the window-size message that a
  // run's first size query delivers stepped.
  headless_run(model_calls model, window_size_msg size, width_rules rules);
  headless_run(const headless_run&) = delete;
  headless_run& operator=(const headless_run&) = delete;
  ~headless_run();

  // As headless<M>'s members of the same names.
  void keys(std::initializer_list<std::string_view> reads);
  void resize(window_size_msg size);
  void send(loop_msg message);
  void run_commands();
  [[nodiscard]] std::vector<std::string> rows() const;
  [[nodiscard]] screen_position cursor() const;
  [[nodiscard]] bool ended() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// A model run with no terminal, for the program's own tests. One thread drives it. What the
// model or a command throws goes to the caller.
template <model_type M>
class headless {
 public:
  // The model `initial` on a screen of `size` cells (80x24 unless told), lines cut by `rules`, as
  // a run on a terminal starts it: Init is called (its command waits), the first view drawn, and
  // the window-size message that the first size query of a run delivers is stepped.
  explicit headless(M initial, window_size_msg size = {80, 24}, width_rules rules = {})
      : model_(std::move(initial)), run_(calls_of(model_), size, rules) {}
  headless(const headless&) = delete;
  headless& operator=(const headless&) = delete;

  // Each argument is the bytes of one read, decoded as the reader decodes them, stepped through
  // the real loop one read at a time. A sequence cut by the end of a read is carried over when
  // another read follows in the same call, as the reader's short wait for the rest finds it; a
  // character cut short is carried over always. A read that does not decode ends the run with
  // that failure, as the reader's does.
  headless& keys(std::initializer_list<std::string_view> reads) {
    run_.keys(reads);
    return *this;
  }

  // The window takes a new size, `width` by `height` cells (the screen takes at least 1 by 1),
  // and the window-size message a resize listener sends is stepped.
  headless& resize(int width, int height) {
    run_.resize({width, height});
    return *this;
  }

  // One of the program's messages (or the layer's), as a command or a post would deliver it.
  headless& send(message_of<M> message) {
    run_.send(to_loop_msg(std::move(message)));
    return *this;
  }

  // Runs the commands waiting (Init's first), in order, each stepping the message it yields,
  // until none waits or the run has ended. Commands never run unless asked: a real command may
  // sleep or wait for work.
  headless& run_commands() {
    run_.run_commands();
    return *this;
  }

  // The screen as a person sees it: one string per row (trailing blanks trimmed), and where the
  // cursor stands. What the layer never writes, such as a colour in a view, shows as a marker:
  // ESC as U+241B, another control character as its picture (a tab as U+2409).
  [[nodiscard]] std::vector<std::string> rows() const { return run_.rows(); }
  [[nodiscard]] screen_position cursor() const { return run_.cursor(); }
  // The quit message was taken, or a failure ended the run: the screen is as the run leaves it
  // (the last frame, the line the cursor is on erased), and nothing more is taken.
  [[nodiscard]] bool ended() const { return run_.ended(); }
  [[nodiscard]] const M& model() const { return model_; }

 private:
  M model_;
  headless_run run_;
};

}  // namespace terminal
