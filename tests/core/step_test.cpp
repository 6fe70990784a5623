// The event loop itself, driven by a scripted source of events and effects that record what the
// loop asks of them, over a model of the program's own messages that records what it is handed.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <mvuterm/core/message.hpp>
#include <mvuterm/core/step.hpp>

namespace {

using terminal::event;
using terminal::key_kind;
using terminal::key_msg;
using terminal::loop_command;
using terminal::loop_msg;
using terminal::quit_msg;
using terminal::window_size_msg;

// A message of the test program's own.
struct note {
  std::string text;
};
using test_msg = terminal::messages<note>;
using test_command = terminal::command_of<test_msg>;

// A model that keeps a line for every message it is handed and shows how many it has had. The
// key "x" asks for a command that yields a note; the key "q" for the quit command.
struct recording_model {
  std::vector<std::string> handed;

  [[nodiscard]] test_command Init() const { return {}; }

  [[nodiscard]] std::pair<recording_model, test_command> Update(const test_msg& message) const {
    recording_model next = *this;
    test_command to_run;
    if (const auto* key = std::get_if<key_msg>(&message)) {
      next.handed.emplace_back("key " + key->value);
      if (key->value == "x") to_run = [] { return test_msg{note{"from x"}}; };
      if (key->value == "q") to_run = terminal::quit();
    } else if (const auto* size = std::get_if<window_size_msg>(&message)) {
      next.handed.emplace_back("size " + std::to_string(size->width) + "x" +
                               std::to_string(size->height));
    } else if (const auto* own = std::get_if<note>(&message)) {
      next.handed.emplace_back("note " + own->text);
    } else {
      next.handed.emplace_back("other");
    }
    return {std::move(next), std::move(to_run)};
  }

  [[nodiscard]] std::string View() const { return std::to_string(handed.size()) + " handed\n"; }
};

static_assert(terminal::model_type<recording_model>);
static_assert(std::same_as<terminal::message_of<recording_model>, test_msg>);

// The events of a script, in order; past its end, a failure that says so.
class scripted_source final : public terminal::event_source {
 public:
  explicit scripted_source(std::vector<event> script) : script_(std::move(script)) {}
  event next() override {
    if (taken_ == script_.size()) return terminal::error{"script ended"};
    return std::move(script_[taken_++]);
  }
  [[nodiscard]] std::size_t left() const { return script_.size() - taken_; }

 private:
  std::vector<event> script_;
  std::size_t taken_ = 0;
};

// A line for each effect the loop asks for; commands kept to be run by hand, or refused.
class recording_effects final : public terminal::loop_effects {
 public:
  explicit recording_effects(bool refuse_commands) : refuse_commands_(refuse_commands) {}
  void resize(window_size_msg size) override {
    log.push_back("resize " + std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  terminal::result<void> run(loop_command command) override {
    log.emplace_back("run");
    if (refuse_commands_) return terminal::error{"start command thread: no threads"};
    commands.push_back(std::move(command));
    return {};
  }
  void show(std::string view) override { log.push_back("show " + view); }

  std::vector<std::string> log;
  std::vector<loop_command> commands;

 private:
  bool refuse_commands_;
};

event key(const char* value) {
  return loop_msg{terminal::msg{key_msg{key_kind::character, value, false}}};
}

event layer(terminal::msg message) {
  return loop_msg{std::move(message)};
}

event own(const char* text) {
  return terminal::to_loop_msg(test_msg{note{text}});
}

struct loop_row {
  const char* name;
  std::vector<event> script;
  bool refuse_commands;
  std::vector<std::string> handed;     // what the model was given, in order
  std::vector<std::string> effects;    // what the loop asked for, in order
  std::size_t left;                    // events never taken
  std::optional<std::string> failure;  // the run ended with this failure; none: on quit
};

TEST(terminal_core_loop, acts_on_each_event_in_order_until_quit_or_a_failure) {
  const loop_row rows[] = {
      {"keys go to the model in order, each view after its update",
       {key("j"), key("k"), layer(quit_msg{})},
       false,
       {"key j", "key k"},
       {"show 1 handed\n", "show 2 handed\n"},
       0,
       std::nullopt},
      {"quit wins over pending keys",
       {key("j"), layer(quit_msg{}), key("j"), key("k")},
       false,
       {"key j"},
       {"show 1 handed\n"},
       2,
       std::nullopt},
      {"quit is never handed to the model", {layer(quit_msg{})}, false, {}, {}, 0, std::nullopt},
      {"a failure ends the run with it, and the model never sees it",
       {key("j"), terminal::error{"could not decode rune"}, key("j")},
       false,
       {"key j"},
       {"show 1 handed\n"},
       1,
       "could not decode rune"},
      {"the size before the view: a window size is recorded, then handed to the model",
       {layer(window_size_msg{80, 24}), layer(quit_msg{})},
       false,
       {"size 80x24"},
       {"resize 80x24", "show 1 handed\n"},
       0,
       std::nullopt},
      {"a command is started before the view of the same message",
       {key("x"), layer(quit_msg{})},
       false,
       {"key x"},
       {"run", "show 1 handed\n"},
       0,
       std::nullopt},
      {"a command that cannot start ends the run, and nothing more is shown",
       {key("j"), key("x"), key("j")},
       true,
       {"key j", "key x"},
       {"show 1 handed\n", "run"},
       1,
       "start command thread: no threads"},
      {"the program's own message reaches Update through the loop",
       {own("posted"), layer(quit_msg{})},
       false,
       {"note posted"},
       {"show 1 handed\n"},
       0,
       std::nullopt},
  };
  for (const loop_row& row : rows) {
    SCOPED_TRACE(row.name);
    recording_model model;
    const terminal::model_calls calls = terminal::calls_of(model);
    scripted_source source(row.script);
    recording_effects effects(row.refuse_commands);
    const terminal::result<void> ended = terminal::loop(calls, source, effects);
    EXPECT_EQ(model.handed, row.handed);
    EXPECT_EQ(effects.log, row.effects);
    EXPECT_EQ(source.left(), row.left);
    ASSERT_EQ(ended.has_value(), !row.failure);
    if (row.failure) {
      EXPECT_EQ(ended.error().text, *row.failure);
    }
  }
}

struct command_row {
  const char* name;
  const char* key;
  std::string handed_back;  // what the model is handed when the command's message comes back
  bool quits;               // the command's message ends the run instead
};

// What a command yields comes back through the source as the task would queue it: the program's
// own message boxed and unboxed on its way, the layer's quit taken by the loop itself.
TEST(terminal_core_loop, what_a_command_yields_comes_back_as_a_message) {
  const command_row rows[] = {
      {"the program's own message", "x", "note from x", false},
      {"the quit command, as a command of the program's messages", "q", "", true},
  };
  for (const command_row& row : rows) {
    SCOPED_TRACE(row.name);
    recording_model model;
    const terminal::model_calls calls = terminal::calls_of(model);
    scripted_source first({key(row.key), layer(quit_msg{})});
    recording_effects effects(false);
    ASSERT_TRUE(terminal::loop(calls, first, effects));
    ASSERT_EQ(effects.commands.size(), 1U);

    scripted_source yielded({effects.commands.front()(), layer(quit_msg{})});
    ASSERT_TRUE(terminal::loop(calls, yielded, effects));
    EXPECT_EQ(yielded.left(), row.quits ? 1U : 0U);
    const std::vector<std::string> handed =
        row.quits ? std::vector<std::string>{std::string("key ") + row.key}
                  : std::vector<std::string>{std::string("key ") + row.key, row.handed_back};
    EXPECT_EQ(model.handed, handed);
  }
}

// A program of the layer's messages alone, as the checklist is: its messages and commands pass
// as they are.
struct layer_only_model {
  int updates = 0;
  [[nodiscard]] terminal::command Init() const { return terminal::quit(); }
  [[nodiscard]] std::pair<layer_only_model, terminal::command> Update(
      const terminal::msg& /*message*/) const {
    return {layer_only_model{updates + 1}, terminal::command{}};
  }
  [[nodiscard]] std::string View() const { return std::to_string(updates) + "\n"; }
};

static_assert(std::same_as<terminal::message_of<layer_only_model>, terminal::msg>);

TEST(terminal_core_loop, a_program_of_the_layers_messages_alone_is_driven_the_same) {
  layer_only_model model;
  const terminal::model_calls calls = terminal::calls_of(model);
  const loop_command start = calls.init();
  ASSERT_TRUE(start);
  scripted_source source({key("j"), layer(window_size_msg{40, 6}), start()});
  recording_effects effects(false);
  ASSERT_TRUE(terminal::loop(calls, source, effects)) << "the start command's quit ends the run";
  EXPECT_EQ(model.updates, 2);
  EXPECT_EQ(effects.log, (std::vector<std::string>{"show 1\n", "resize 40x6", "show 2\n"}));
}

}  // namespace
