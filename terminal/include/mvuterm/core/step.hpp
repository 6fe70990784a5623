#pragma once
// One turn of the event loop, as a pure function: one event in; out come the size to record, the
// command to run, the text to hand to the drawing and whether the run ends. Pure: no system call,
// no thread; the loop receives the event and acts on the outcome.

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>

namespace terminal {

// What the loop needs of a model: a start command, the next model and a command for each
// message, and the text of the screen, whose lines end with "\n".
template <class M>
concept model_type = std::movable<M> && requires(const M& m, const msg& message) {
  { m.Init() } -> std::convertible_to<command>;
  { m.Update(message) } -> std::same_as<std::pair<M, command>>;
  { m.View() } -> std::convertible_to<std::string>;
};

// The model's operations, as the loop calls them: only on the loop's thread, one at a time.
struct model_calls {
  std::function<command()> init;
  std::function<command(const msg&)> update;  // keeps the model that Update returns
  std::function<std::string()> view;
};

// What one event asks of the loop, in the order the loop acts on it.
struct step_outcome {
  // A new window size, to record before the new view is handed over, so that the frame is drawn
  // whole at that size.
  std::optional<window_size_msg> size;
  command to_run;                   // for the command runner; empty when there is none
  std::optional<std::string> view;  // the model's text after the update
  // Set when the run ends: empty on quit, else the failure that a task reported.
  std::optional<result<void>> ended;
};

// Takes one event. Quit ends the run and is not handed to the model; a failure ends it with
// that failure; any other message goes to Update, and then View. May throw what the model
// throws.
[[nodiscard]] step_outcome step(const model_calls& model, event next);

}  // namespace terminal
