#pragma once
// The event loop: it owns the terminal for one run, feeds the model one message at a time
// and draws what the model shows.
//
// A run: choose the input, listen for interrupts, raw mode, cursor hidden, the model's start
// command and first view, the reader, the size queries (when the output is a terminal), the
// command runner; then messages until quit or a failure; then shutdown, which restores the
// terminal on every path out.

#include <unistd.h>

#include <string>
#include <utility>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>
#include <mvuterm/core/step.hpp>
#include <mvuterm/os/fd.hpp>
#include <mvuterm/os/tty.hpp>

namespace terminal {

// The settings of a run. Each default is the ordinary run: keys from standard input (or the
// controlling terminal when standard input is not one), frames drawn on standard output.
struct run_settings {
  key_source keys = key_source::standard_input;
  // Where the frames are drawn (not owned): its size is queried when it is a terminal.
  int output = STDOUT_FILENO;
};

// Runs the loop over `model` until the quit message or a failure, with the terminal restored
// before it returns. A fault thrown by the model is caught: the terminal is restored, the
// fault is described on the run's output and returned as the failure. Memory that runs out in
// the layer's own code is a failure like any other: "out of memory".
[[nodiscard]] result<void> run(const model_calls& model, const run_settings& settings);

// An event loop over one model, with `settings` (by default, every setting at its default).
// While it lives, a write to a closed output fails instead of ending the process: the frames,
// and the error line its caller writes after a failed run, alike.
template <model_type M>
class program {
 public:
  explicit program(M initial, run_settings settings = {})
      : model_(std::move(initial)), settings_(settings) {}

  // Blocks until the loop has ended and the terminal is restored. Returns the final model, or
  // the failure that ended the run. Call from the main thread.
  [[nodiscard]] result<M> run() {
    const model_calls calls{
        [this] { return model_.Init(); },
        [this](const msg& message) {
          auto [next, next_command] = model_.Update(message);
          model_ = std::move(next);
          return std::move(next_command);
        },
        [this] { return std::string(model_.View()); },
    };
    if (auto ended = terminal::run(calls, settings_); !ended) return std::move(ended).error();
    // Moved, not copied: a copy could need memory that the run has just run out of.
    return std::move(model_);
  }

 private:
  ignore_broken_pipe broken_pipe_;
  M model_;
  run_settings settings_;
};

}  // namespace terminal
