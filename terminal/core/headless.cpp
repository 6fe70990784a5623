#include <deque>
#include <ostream>

#include "core/ansi.hpp"
#include "core/decode.hpp"
#include "core/schedule.hpp"
#include "core/screen.hpp"
#include <mvuterm/core/headless.hpp>

namespace terminal {

std::ostream& operator<<(std::ostream& out, const screen_position& position) {
  return out << "row " << position.row << ", column " << position.column;
}

// Between the kit's calls the loop is not running: each call queues the events it makes and runs
// the loop over them, which the source ends, once they are all taken, with a quit of its own
// that the model never sees and that ends nothing.
struct headless_run::state final : event_source, loop_effects {
  state(model_calls calls, window_size_msg size, width_rules rules)
      : model(std::move(calls)), schedule({}, rules), shown(size, rules) {}

  event next() override {
    if (events.empty()) {
      drained = true;
      return loop_msg(msg(quit_msg{}));
    }
    event taken = std::move(events.front());
    events.pop_front();
    return taken;
  }

  void resize(window_size_msg size) override { schedule.resize(size); }

  result<void> run(loop_command to_run) override {
    commands.push_back(std::move(to_run));
    return {};
  }

  // The view handed over, and drawn at once, as the next tick would draw it. No clock: each tick
  // is a period after the last, which only the schedule's reckoning of the next one reads.
  void show(std::string view) override {
    schedule.show(std::move(view));
    shown.feed(schedule.tick(now));
    now += redraw_schedule::period;
  }

  // Runs the loop over the events waiting, until they are all taken or one ends the run: the
  // quit message, or a failure.
  void take_waiting() {
    if (ended || events.empty()) return;
    drained = false;
    [[maybe_unused]] const result<void> ending = loop(model, *this, *this);
    if (!drained) end();
  }

  void take(event next) {
    if (ended) return;
    events.push_back(std::move(next));
    take_waiting();
  }

  // A window-size message, as the size queries send it.
  void take_size(window_size_msg size) {
    if (ended) return;
    events.emplace_back(std::in_place_type<loop_msg>, std::in_place_type<msg>,
                        std::in_place_type<window_size_msg>, size);
    take_waiting();
  }

  // As shutdown leaves the terminal: the view waiting drawn, the cursor's line erased, mouse
  // reporting off and the cursor shown. Nothing more is taken.
  void end() {
    ended = true;
    events.clear();
    commands.clear();
    shown.feed(schedule.ending());
    shown.feed(ansi::show_cursor);
  }

  const model_calls model;
  std::deque<event> events;
  std::deque<loop_command> commands;
  bool drained = false;  // the source ran out of events: the loop's end is the kit's own
  bool ended = false;
  decoder keys;
  redraw_schedule schedule;
  redraw_schedule::clock::time_point now{};
  screen shown;
};

headless_run::headless_run(model_calls model, window_size_msg size, width_rules rules)
    : state_(std::make_unique<state>(std::move(model), size, rules)) {
  // As a run starts on a terminal: the cursor hidden, the size known to the renderer before the
  // first frame, the start command and the first view before the loop, then the size queried.
  state_->shown.feed(ansi::hide_cursor);
  state_->schedule.resize(size);
  if (loop_command start = state_->model.init()) state_->commands.push_back(std::move(start));
  state_->show(state_->model.view());
  state_->take_size(size);
}

headless_run::~headless_run() = default;

// Each read's messages go over to the loop together, as the reader hands them over.
void headless_run::keys(std::initializer_list<std::string_view> reads) {
  for (const auto* read = reads.begin(); read != reads.end() && !state_->ended; ++read) {
    const bool more_follows = read + 1 != reads.end();
    auto messages = state_->keys.decode(*read, [more_follows] { return more_follows; });
    if (!messages) {
      state_->events.emplace_back(std::move(messages).error());
    } else {
      for (msg& message : *messages) state_->events.emplace_back(loop_msg(std::move(message)));
    }
    state_->take_waiting();
  }
}

void headless_run::resize(window_size_msg size) {
  if (state_->ended) return;
  state_->shown.resize(size);
  state_->take_size(size);
}

void headless_run::send(loop_msg message) {
  state_->take(std::move(message));
}

void headless_run::run_commands() {
  while (!state_->ended && !state_->commands.empty()) {
    const loop_command next = std::move(state_->commands.front());
    state_->commands.pop_front();
    state_->take(next());
  }
}

std::vector<std::string> headless_run::rows() const {
  return state_->shown.rows();
}

screen_position headless_run::cursor() const {
  return state_->shown.cursor();
}

bool headless_run::ended() const {
  return state_->ended;
}

}  // namespace terminal
