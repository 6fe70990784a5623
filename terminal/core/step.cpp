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
  const msg& message = std::get<msg>(next);
  if (std::holds_alternative<quit_msg>(message)) return run_ends({});
  step_outcome outcome;
  if (const auto* size = std::get_if<window_size_msg>(&message)) outcome.size = *size;
  outcome.to_run = model.update(message);
  outcome.view = model.view();
  return outcome;
}

}  // namespace terminal
