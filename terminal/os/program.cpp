#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

#include "os/channel.hpp"
#include "os/commands.hpp"
#include "os/custody.hpp"
#include "os/output.hpp"
#include "os/reader.hpp"
#include "os/renderer.hpp"
#include "os/signals.hpp"
#include "os/task.hpp"
#include <mvuterm/core/step.hpp>
#include <mvuterm/os/fd.hpp>
#include <mvuterm/os/program.hpp>
#include <mvuterm/os/tty.hpp>

namespace terminal {
namespace {

using event_channel = channel<event>;
using clock = std::chrono::steady_clock;

// One run of the loop. Each member is a stage of start-up, declared in the order it is taken,
// so that on every path out the stages are undone in reverse: the tasks end, the drawing stops,
// the cursor is shown, the mode put back, the handlers and the descriptors go.
class session {
 public:
  session(const model_calls& model, const run_settings& settings)
      : model_{[this, &model] { return in_model([&] { return model.init(); }); },
               [this, &model](const msg& message) {
                 return in_model([&] { return model.update(message); });
               },
               [this, &model] { return in_model([&] { return model.view(); }); }},
        settings_(settings) {}
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Shutdown begins here, for every stage at once: every task is told to stop, so that none
  // waits any longer to queue a message and all of them end side by side, and from now on no
  // stage waits past the deadline, for the reader or for the output.
  ~session() {
    custody::begin_ending();
    stop_.request_stop();
    deadline_ = clock::now() + ending_bound;
    if (output_) output_->give_up_at(deadline_);
  }

  result<void> run() {
    if (auto started = start(); !started) return started;
    return loop();
  }

  // After a fault in the model: the view handed over before it is not drawn.
  void drop_last_frame() {
    if (renderer_) renderer_->drop_waiting();
  }

  // Whether the exception being handled came out of the model's own code.
  [[nodiscard]] bool fault_in_model() const { return in_model_; }

 private:
  result<void> start() {
    auto chosen = choose_input(settings_.keys);
    if (!chosen) return std::move(chosen).error();
    input_.emplace(*std::move(chosen));
    output_.emplace(output::open(settings_.output));
    // The handlers that put the terminal back are in place before anything changes it.
    signals_.emplace();

    interrupts_.emplace(SIGINT);
    auto listening = start_listener("interrupt listener", "listen for interrupts",
                                    interrupt_listener_, listen_for_interrupt, *interrupts_);
    if (!listening) return listening;

    auto raw = raw_mode::enable(input_->fd.get());
    if (!raw) return std::move(raw).error();
    raw_.emplace(*std::move(raw));
    cursor_.emplace(*output_, clock::now() + ending_bound);

    command start_command = model_.init();
    auto drawing = start_thread(
        "clock", [&] { renderer_.emplace(*output_, width_rules_from_environment(), *events_); });
    if (!drawing) return drawing;
    renderer_->show(model_.view());

    auto input = cancellable_input::open(input_->fd.get(), input_->name);
    if (!input) return std::move(input).error();
    auto reading = start_thread("reader", [&] {
      reader_.emplace(*std::move(input), events_, stop_.get_token(), deadline_);
    });
    if (!reading) return reading;

    if (is_terminal(settings_.output)) {
      resizes_.emplace(SIGWINCH);
      auto sizing = start_listener(
          "resize listener", "report sizes", size_listener_,
          [terminal = settings_.output](signal_watch& resizes, event_channel& events,
                                        std::stop_token stop) {
            report_sizes(terminal, resizes, events, std::move(stop));
          },
          *resizes_);
      if (!sizing) return sizing;
    }
    runner_.emplace(events_, stop_.get_token());
    if (start_command) return runner_->run(std::move(start_command));
    return {};
  }

  // Starts `listen` on `watch` as the task `name` on `thread`; what it throws, `doing` what, is
  // queued as the run's failure.
  template <class Listen>
  result<void> start_listener(std::string_view name, std::string_view doing, std::jthread& thread,
                              Listen listen, signal_watch& watch) {
    return start_thread(name, [&] {
      thread = std::jthread([this, doing, listen, &watch, stop = stop_.get_token()] {
        guarded(doing, *events_, [&] { listen(watch, *events_, stop); });
      });
    });
  }

  result<void> loop() {
    for (;;) {
      step_outcome next = step(model_, events_->receive());
      if (next.ended) return *std::move(next.ended);
      if (next.size) renderer_->resize(*next.size);
      if (next.to_run) {
        if (auto started = runner_->run(std::move(next.to_run)); !started) return started;
      }
      renderer_->show(*std::move(next.view));
    }
  }

  // Runs `call`, one of the model's, marked as the model's for as long as it runs or throws.
  template <class Call>
  std::invoke_result_t<Call> in_model(Call call) {
    in_model_ = true;
    std::invoke_result_t<Call> made = call();
    in_model_ = false;
    return made;
  }

  bool in_model_ = false;
  const model_calls model_;  // the model's calls, each marked while it runs
  const run_settings& settings_;
  std::shared_ptr<event_channel> events_ = std::make_shared<event_channel>();
  std::stop_source stop_;
  clock::time_point deadline_ = clock::time_point::max();

  std::optional<key_input> input_;
  std::optional<output> output_;
  std::optional<terminal_signals> signals_;
  std::optional<signal_watch> interrupts_;
  std::jthread interrupt_listener_;
  std::optional<raw_mode> raw_;
  std::optional<hidden_cursor> cursor_;
  std::optional<renderer> renderer_;
  std::optional<reader_task> reader_;
  std::optional<signal_watch> resizes_;
  std::jthread size_listener_;
  std::optional<command_runner> runner_;
};

// Whether the exception being handled is the layer's own code running out of memory: a failure
// like any other, not a fault of the model's. Call only from inside a catch block.
bool layer_out_of_memory(const std::optional<session>& running) noexcept {
  if (running && running->fault_in_model()) return false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// After a fault, with the terminal back, so that the description is readable: the fault on
// the run's output (`out_fd`), a trace of the calls on standard error, and the fault as the run's
// failure. Nothing here needs memory but the failure's text, which has a text to fall back on. Call
// only from inside a catch block.
error report_panic(int out_fd) noexcept {
  const std::string_view fault = current_fault();
  output out = output::open(out_fd);
  const auto deadline = clock::now() + ending_bound;
  for (const std::string_view part : {std::string_view("Caught panic:\n\n"), fault,
                                      std::string_view("\n\nRestoring terminal...\n\n")}) {
    out.write(part, deadline);
  }
  std::array<void*, 64> calls{};
  ::backtrace_symbols_fd(calls.data(), ::backtrace(calls.data(), calls.size()), STDERR_FILENO);
  return current_failure({"caught panic"});
}

}  // namespace

result<void> run(const model_calls& model, const run_settings& settings) {
  std::optional<session> running;
  try {
    running.emplace(model, settings);
    return running->run();
  } catch (...) {
    if (layer_out_of_memory(running)) {
      running.reset();
      return out_of_memory();
    }
    if (running) running->drop_last_frame();
    running.reset();
    return report_panic(settings.output);
  }
}

}  // namespace terminal
