// One turn of the event loop: what each event asks of the loop, and in which order, stepped by
// hand over a model that records what it is given.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/step.hpp>

namespace {

using terminal::event;
using terminal::key_kind;
using terminal::key_msg;
using terminal::msg;
using terminal::quit_msg;
using terminal::step_outcome;
using terminal::window_size_msg;

const key_msg j{key_kind::character, "j", false};
const key_msg x{key_kind::character, "x", false};

// A model that keeps every message it is handed, shows how many it has had, and answers "x"
// with a command.
struct recording_model {
  std::vector<msg> handed;
  terminal::model_calls calls() {
    return {
        [] { return terminal::command{}; },
        [this](const msg& message) {
          handed.push_back(message);
          const auto* key = std::get_if<key_msg>(&message);
          return key != nullptr && *key == x ? terminal::quit() : terminal::command{};
        },
        [this] { return std::to_string(handed.size()) + " handed\n"; },
    };
  }
};

// Steps the events in order, as the loop does, until one ends the run; returns the outcomes.
std::vector<step_outcome> run(recording_model& model, std::span<const event> events) {
  std::vector<step_outcome> outcomes;
  const terminal::model_calls calls = model.calls();
  for (const event& next : events) {
    outcomes.push_back(terminal::step(calls, next));
    if (outcomes.back().ended) break;
  }
  return outcomes;
}

struct step_row {
  const char* name;
  std::vector<event> events;
  std::vector<msg> handed;             // what the model was given, in order
  std::size_t steps;                   // events taken before the run ended, or all of them
  std::optional<std::string> failure;  // the run ended with this failure; none: not failed
};

TEST(terminal_core_step, the_run_ends_on_quit_or_a_failure_and_the_model_sees_the_rest) {
  const step_row rows[] = {
      {"keys go to the model in order", {msg{j}, msg{x}}, {msg{j}, msg{x}}, 2, std::nullopt},
      {"quit wins over pending keys", {msg{j}, msg{quit_msg{}}, msg{j}}, {msg{j}}, 2, std::nullopt},
      {"quit is never handed to the model", {msg{quit_msg{}}}, {}, 1, std::nullopt},
      {"a failure ends the run with it, and the model never sees it",
       {msg{j}, terminal::error{"could not decode rune"}, msg{j}},
       {msg{j}},
       2,
       "could not decode rune"},
      {"a window size goes to the model too",
       {msg{window_size_msg{80, 24}}},
       {msg{window_size_msg{80, 24}}},
       1,
       std::nullopt},
  };
  for (const step_row& row : rows) {
    SCOPED_TRACE(row.name);
    recording_model model;
    const std::vector<step_outcome> outcomes = run(model, row.events);
    EXPECT_EQ(model.handed, row.handed);
    ASSERT_EQ(outcomes.size(), row.steps);
    const step_outcome& last = outcomes.back();
    if (outcomes.size() < row.events.size() || row.failure) {
      ASSERT_TRUE(last.ended);
      EXPECT_EQ(last.ended->has_value(), !row.failure);
      if (row.failure) {
        EXPECT_EQ(last.ended->error().text, *row.failure);
      }
    }
  }
}

TEST(terminal_core_step, a_message_asks_for_its_command_its_size_and_the_new_view) {
  recording_model model;
  const terminal::model_calls calls = model.calls();

  step_outcome key = terminal::step(calls, msg{j});
  EXPECT_FALSE(key.ended);
  EXPECT_FALSE(key.size) << "only a window size is recorded";
  EXPECT_FALSE(key.to_run) << "the model returned no command";
  EXPECT_EQ(key.view, "1 handed\n") << "the view comes after the update";

  step_outcome resized = terminal::step(calls, msg{window_size_msg{40, 6}});
  EXPECT_EQ(resized.size, (window_size_msg{40, 6}));
  EXPECT_EQ(resized.view, "2 handed\n");

  step_outcome commanded = terminal::step(calls, msg{x});
  ASSERT_TRUE(commanded.to_run) << "the model's command is handed on to run";
  EXPECT_TRUE(std::holds_alternative<quit_msg>(commanded.to_run()));
  EXPECT_FALSE(commanded.ended) << "the command's quit comes back later, as a message";

  const step_outcome quit = terminal::step(calls, msg{quit_msg{}});
  ASSERT_TRUE(quit.ended);
  EXPECT_TRUE(quit.ended->has_value());
  EXPECT_FALSE(quit.view) << "nothing more to draw: the last frame is the view before";
}

}  // namespace
