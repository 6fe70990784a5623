/*
 * Feeds events one at a time to the model and carries out what each step returns. step calls the
 * model but causes no effects itself; loop applies them in order: size, command, view. A failure
 * or a quit message ends the run before the model is updated.
 */
#include <variant>

#include <mvuterm/core/step.hpp>

namespace terminal {
namespace {

step_outcome run_ends(result<void> ending) {
  step_outcome outcome;
  outcome.ended = std::move(ending);
  return outcome;
}

}  // namespace

step_outcome step(const model_calls& model, event next) {
  if (auto* failure = std::get_if<error>(&next)) return run_ends(std::move(*failure));
  loop_msg& message = std::get<loop_msg>(next);
  step_outcome outcome;
  if (const auto* layer = std::get_if<msg>(&message)) {
    if (std::holds_alternative<quit_msg>(*layer)) return run_ends({});
    // Copied out here, since update below takes the message by move.
    if (const auto* size = std::get_if<window_size_msg>(layer)) outcome.size = *size;
  }
  outcome.to_run = model.update(std::move(message));
  outcome.view = model.view();
  return outcome;
}

result<void> loop(const model_calls& model, event_source& events, loop_effects& effects) {
  for (;;) {
    step_outcome next = step(model, events.next());
    if (next.ended) return *std::move(next.ended);
    // The size goes first, so that the view made for it is shown under the new size.
    if (next.size) effects.resize(*next.size);
    if (next.to_run) {
      // A command that fails to start ends the loop with this step's view not shown.
      if (auto started = effects.run(std::move(next.to_run)); !started) return started;
    }
    effects.show(*std::move(next.view));
  }
}

}  // namespace terminal
