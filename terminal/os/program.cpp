#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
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

using event_channel = channel<event>;

// Where a post finds the run: none yet, the live one's queue and shutdown signal, or none ever
// again. A post takes what it needs under the lock and sends without it, so that the run's
// shutdown signal, which it shares, ends its wait.
class mailbox {
 public:
  bool post(loop_msg message) {
    std::shared_ptr<event_channel> events;
    std::stop_token stop;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return state_ != state::waiting; });
      // The loop's own thread would wait for itself to take the message, for ever.
      if (state_ != state::open || std::this_thread::get_id() == loop_) return false;
      events = events_;
      stop = stop_;
    }
    return events->send(std::move(message), std::move(stop));
  }

  // A run has begun, its loop on the calling thread: posts go to `events` until `stop` is
  // requested.
  void open(std::shared_ptr<event_channel> events, std::stop_token stop) {
    const std::lock_guard lock(mutex_);
    if (state_ != state::waiting) return;
    events_ = std::move(events);
    stop_ = std::move(stop);
    loop_ = std::this_thread::get_id();
    state_ = state::open;
    changed_.notify_all();
  }

  // The run has ended, or the program is gone: no post gets through from now on.
  void close() noexcept {
    const std::lock_guard lock(mutex_);
    state_ = state::closed;
    events_.reset();
    changed_.notify_all();
  }

 private:
  enum class state { waiting, open, closed };

  std::mutex mutex_;
  std::condition_variable changed_;
  state state_ = state::waiting;
  std::shared_ptr<event_channel> events_;
  std::stop_token stop_;
  std::thread::id loop_;  // the run's loop thread, once it has begun
};

namespace detail {

std::shared_ptr<mailbox> open_mailbox() {
  return std::make_shared<mailbox>();
}

bool post(mailbox& box, loop_msg message) {
  return box.post(std::move(message));
}

void close(mailbox& box) noexcept {
  box.close();
}

}  // namespace detail

namespace {

using clock = std::chrono::steady_clock;

// Whether a run is live in the process: the terminal's custody and the signal handlers are the
// process's, for one run at a time.
std::atomic<bool> run_is_live{false};

// The claim of a run on the process, for as long as it lives; not taken while another's is.
class live_run {
 public:
  live_run() : taken_(!run_is_live.exchange(true)) {}
  live_run(const live_run&) = delete;
  live_run& operator=(const live_run&) = delete;
  ~live_run() {
    if (taken_) run_is_live.store(false);
  }

  [[nodiscard]] bool taken() const { return taken_; }

 private:
  bool taken_;
};

// Closes the mailbox on every way out of a run.
class posts_end {
 public:
  explicit posts_end(mailbox& posts) : posts_(posts) {}
  posts_end(const posts_end&) = delete;
  posts_end& operator=(const posts_end&) = delete;
  ~posts_end() { posts_.close(); }

 private:
  mailbox& posts_;
};

error another_run_is_live() noexcept {
  try {
    return error{"run: another run is live in this process"};
  } catch (...) {
    return out_of_memory();
  }
}

// The loop's events: what the tasks queue on the channel, the loop's posts among them.
class channel_source final : public event_source {
 public:
  explicit channel_source(event_channel& events) : events_(events) {}
  event next() override { return events_.receive(); }

 private:
  event_channel& events_;
};

// What the loop asks of the terminal: sizes and views for the drawing, commands for the runner.
class terminal_effects final : public loop_effects {
 public:
  terminal_effects(renderer& drawing, command_runner& commands)
      : drawing_(drawing), commands_(commands) {}
  void resize(window_size_msg size) override { drawing_.resize(size); }
  result<void> run(loop_command command) override { return commands_.run(std::move(command)); }
  void show(std::string view) override { drawing_.show(std::move(view)); }

 private:
  renderer& drawing_;
  command_runner& commands_;
};

// One run of the loop. Each member is a stage of start-up, declared in the order it is taken,
// so that on every path out the stages are undone in reverse: the tasks end, the drawing stops,
// the cursor is shown, the mode put back, the handlers and the descriptors go.
class session {
 public:
  session(const model_calls& model, const run_settings& settings, mailbox& posts)
      : model_{[this, &model] { return in_model([&] { return model.init(); }); },
               [this, &model](loop_msg&& message) {
                 return in_model([&] { return model.update(std::move(message)); });
               },
               [this, &model] { return in_model([&] { return model.view(); }); }},
        settings_(settings) {
    posts.open(events_, stop_.get_token());
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Shutdown begins here, for every stage at once: every task is told to stop, so that none
  // waits any longer to queue a message and all of them end side by side, and from now on no
  // stage waits past the deadline, for the reader or for the output. Then the tasks are waited
  // for, the reader first, before the drawing stops and the terminal is given back: the reader
  // (as long as the deadline allows), the command runner with the start command's task, the
  // resize listener and the interrupt listener. The other stages are undone in reverse.
  ~session() {
    custody::begin_ending();
    stop_.request_stop();
    deadline_ = clock::now() + ending_bound;
    if (output_) output_->give_up_at(deadline_);
    reader_.reset();
    runner_.reset();
    if (size_listener_.joinable()) size_listener_.join();
    if (interrupt_listener_.joinable()) interrupt_listener_.join();
  }

  result<void> run() {
    if (auto started = start(); !started) return started;
    channel_source events(*events_);
    terminal_effects effects(*renderer_, *runner_);
    return loop(model_, events, effects);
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

    interrupts_.emplace(watched_signal::interrupt);
    auto listening = start_listener("interrupt listener", "listen for interrupts",
                                    interrupt_listener_, listen_for_interrupt, *interrupts_);
    if (!listening) return listening;

    auto raw = raw_mode::enable(input_->fd.get());
    if (!raw) return std::move(raw).error();
    raw_.emplace(*std::move(raw));
    cursor_.emplace(*output_, clock::now() + ending_bound);

    loop_command start_command = model_.init();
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
      resizes_.emplace(watched_signal::window_size);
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
    if (start_command) return runner_->start(std::move(start_command));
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

result<void> run(const model_calls& model, const run_settings& settings, mailbox& posts) {
  const posts_end ending(posts);
  const live_run claim;
  if (!claim.taken()) return another_run_is_live();
  std::optional<session> running;
  try {
    running.emplace(model, settings, posts);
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
