#include "os/program.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/decode.hpp"
#include "core/step.hpp"
#include "os/channel.hpp"
#include "os/commands.hpp"
#include "os/fd.hpp"
#include "os/output.hpp"
#include "os/reader.hpp"
#include "os/renderer.hpp"
#include "os/signals.hpp"
#include "os/task.hpp"
#include "os/tty.hpp"

namespace terminal {
namespace {

using event_channel = channel<event>;
using clock = std::chrono::steady_clock;

constexpr std::size_t read_size = 256;

void read_keys(cancellable_input& input, event_channel& events, std::stop_token stop) {
  decoder keys;
  std::array<char, read_size> buffer{};
  while (!stop.stop_requested()) {
    auto got = input.read(buffer.data(), buffer.size());
    if (!got) {
      events.send(std::move(got).error(), stop);
      return;
    }
    if (*got == 0) return;  // the input ended, or the read was cancelled: nothing to report
    auto messages = keys.decode({buffer.data(), *got}, input.more_waiting());
    if (!messages) {
      events.send(std::move(messages).error(), stop);
      return;
    }
    // The keys of one read go over together: the loop still takes them one at a time.
    std::vector<event> keys_read(std::make_move_iterator(messages->begin()),
                                 std::make_move_iterator(messages->end()));
    if (!events.send_all(std::move(keys_read), stop)) return;
  }
}

// One interrupt ends the run like a quit; after that, or once shutdown has begun, an
// interrupt has its default effect again.
void listen_for_interrupt(signal_watch& interrupts, event_channel& events, std::stop_token stop) {
  if (interrupts.wait(stop)) events.send(msg{quit_msg{}}, stop);
  interrupts.stop_listening();
}

void report_sizes(signal_watch& resizes, event_channel& events, std::stop_token stop) {
  do {
    auto size = window_size(STDOUT_FILENO);
    if (!size) {
      events.send(std::move(size).error(), stop);
      return;
    }
    if (!events.send(msg{*size}, stop)) return;
  } while (resizes.wait(stop));
}

// The input reader on a task of its own, which shares what it uses: a reader that a cancel
// cannot reach is left behind at shutdown rather than waited for.
class reader_task {
 public:
  reader_task(std::shared_ptr<cancellable_input> input, std::shared_ptr<event_channel> events,
              std::stop_token stop, const clock::time_point& deadline)
      : input_(std::move(input)), deadline_(deadline) {
    std::promise<void> ended;
    ended_ = ended.get_future();
    thread_ = std::thread(
        [input = input_, events = std::move(events), stop, ended = std::move(ended)]() mutable {
          guarded("read keys", *events, stop, [&] { read_keys(*input, *events, stop); });
          ended.set_value();
        });
  }
  reader_task(const reader_task&) = delete;
  reader_task& operator=(const reader_task&) = delete;

  // Cancels the read under way and, when the cancel was delivered, waits for the reader to end
  // until the shutdown's deadline.
  ~reader_task() {
    const bool delivered = input_->cancel();
    if (delivered && ended_.wait_until(deadline_) == std::future_status::ready) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

 private:
  std::shared_ptr<cancellable_input> input_;
  const clock::time_point& deadline_;
  std::future<void> ended_;
  std::thread thread_;
};

// One run of the loop. Each member is a stage of start-up, declared in the order it is taken,
// so that on every path out the stages are undone in reverse: the tasks end, the drawing stops,
// the cursor is shown, the mode put back, the handlers and the descriptors go.
class session {
 public:
  explicit session(const model_calls& model) : model_(model) {}
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Shutdown begins here, for every stage at once: every task is told to stop, so that none
  // waits any longer to queue a message and all of them end side by side, and from now on no
  // stage waits past the deadline, for the reader or for the output.
  ~session() {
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

 private:
  result<void> start() {
    auto chosen = choose_input();
    if (!chosen) return std::move(chosen).error();
    input_.emplace(*std::move(chosen));
    output_.emplace(output::open(STDOUT_FILENO));
    // The handlers that put the terminal back are in place before anything changes it.
    signals_.emplace();

    interrupts_.emplace(SIGINT);
    auto listening = start_thread("interrupt listener", [&] {
      interrupt_listener_ = std::jthread([this, stop = stop_.get_token()] {
        guarded("listen for interrupts", *events_, stop,
                [&] { listen_for_interrupt(*interrupts_, *events_, stop); });
      });
    });
    if (!listening) return listening;

    auto raw = raw_mode::enable(input_->fd);
    if (!raw) return std::move(raw).error();
    raw_.emplace(*std::move(raw));
    cursor_.emplace(*output_, clock::now() + ending_bound);

    command start_command = model_.init();
    auto drawing = start_thread("clock", [&] {
      renderer_.emplace(*output_, width_rules_from_environment(), [this](error failure) {
        events_->send(std::move(failure), stop_.get_token());
      });
    });
    if (!drawing) return drawing;
    renderer_->show(model_.view());

    auto input = cancellable_input::open(input_->fd, input_->name);
    if (!input) return std::move(input).error();
    auto reading = start_thread("reader", [&] {
      reader_.emplace(*std::move(input), events_, stop_.get_token(), deadline_);
    });
    if (!reading) return reading;

    if (is_terminal(STDOUT_FILENO)) {
      resizes_.emplace(SIGWINCH);
      auto sizing = start_thread("resize listener", [&] {
        size_listener_ = std::jthread([this, stop = stop_.get_token()] {
          guarded("report sizes", *events_, stop, [&] { report_sizes(*resizes_, *events_, stop); });
        });
      });
      if (!sizing) return sizing;
    }
    runner_.emplace(events_, stop_.get_token());
    if (start_command) return runner_->run(std::move(start_command));
    return {};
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

  const model_calls& model_;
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

}  // namespace

result<void> run(const model_calls& model) {
  std::string fault;
  {
    session running(model);
    try {
      return running.run();
    } catch (...) {
      fault = describe(std::current_exception());
      running.drop_last_frame();
    }
  }
  // The terminal is back by now, so that the description is readable.
  output::open(STDOUT_FILENO)
      .write("Caught panic:\n\n" + fault + "\n\nRestoring terminal...\n\n",
             clock::now() + ending_bound);
  std::array<void*, 64> calls{};
  ::backtrace_symbols_fd(calls.data(), ::backtrace(calls.data(), calls.size()), STDERR_FILENO);
  return error{"caught panic: " + fault};
}

}  // namespace terminal
