#include "os/program.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "core/ansi.hpp"
#include "core/decode.hpp"
#include "core/step.hpp"
#include "os/channel.hpp"
#include "os/commands.hpp"
#include "os/fd.hpp"
#include "os/reader.hpp"
#include "os/renderer.hpp"
#include "os/signals.hpp"
#include "os/tty.hpp"

namespace terminal {
namespace {

using event_channel = channel<event>;

constexpr std::size_t read_size = 256;
constexpr std::chrono::milliseconds reader_grace{500};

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
  reader_task(std::shared_ptr<cancellable_input> input, std::shared_ptr<event_channel> events)
      : input_(std::move(input)) {
    std::promise<void> ended;
    ended_ = ended.get_future();
    thread_ = std::jthread([input = input_, events = std::move(events),
                            ended = std::move(ended)](std::stop_token stop) mutable {
      read_keys(*input, *events, stop);
      ended.set_value();
    });
  }
  reader_task(const reader_task&) = delete;
  reader_task& operator=(const reader_task&) = delete;
  ~reader_task() { finish(); }

  // Cancels the read under way and, when the cancel was delivered, waits a while for the reader
  // to end.
  void finish() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    const bool delivered = input_->cancel();
    if (delivered && ended_.wait_for(reader_grace) == std::future_status::ready) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

 private:
  std::shared_ptr<cancellable_input> input_;
  std::future<void> ended_;
  std::jthread thread_;
};

std::string describe(std::exception_ptr fault) {
  try {
    std::rethrow_exception(std::move(fault));
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return "unknown exception";
  }
}

// One run of the loop. The members are set up in the order of start-up, so that on every path
// out they are undone in reverse: tasks stopped, drawing stopped, the terminal restored, the
// descriptors closed.
class session {
 public:
  explicit session(const model_calls& model) : model_(model) {}

  result<void> run() {
    try {
      if (auto started = start(); !started) return started;
      return loop();
    } catch (...) {
      return caught(std::current_exception());
    }
  }

 private:
  result<void> start() {
    auto chosen = choose_input();
    if (!chosen) return std::move(chosen).error();
    input_.emplace(*std::move(chosen));

    interrupts_.emplace(SIGINT);
    interrupt_listener_ = std::jthread(
        [this](std::stop_token stop) { listen_for_interrupt(*interrupts_, *events_, stop); });

    auto raw = raw_mode::enable(input_->fd);
    if (!raw) return std::move(raw).error();
    raw_.emplace(*std::move(raw));
    restore_on_signal_.emplace(input_->fd, raw_->saved());
    write_all(STDOUT_FILENO, ansi::hide_cursor);
    cursor_hidden_ = true;

    command start_command = model_.init();
    renderer_.emplace(STDOUT_FILENO, width_rules_from_environment());
    renderer_->show(model_.view());

    auto input = cancellable_input::open(input_->fd, input_->name);
    if (!input) {
      shut_down(true);
      return std::move(input).error();
    }
    reader_.emplace(*std::move(input), events_);

    if (is_terminal(STDOUT_FILENO)) {
      resizes_.emplace(SIGWINCH);
      size_listener_ =
          std::jthread([this](std::stop_token stop) { report_sizes(*resizes_, *events_, stop); });
    }
    runner_.emplace(events_);
    if (start_command) runner_->run(std::move(start_command));
    return {};
  }

  result<void> loop() {
    for (;;) {
      step_outcome next = step(model_, events_->receive());
      if (next.ended) {
        shut_down(true);
        return *std::move(next.ended);
      }
      if (next.size) renderer_->resize(*next.size);
      if (next.to_run) runner_->run(std::move(next.to_run));
      renderer_->show(*std::move(next.view));
    }
  }

  // A fault in the model: the terminal comes back first, so that the description is readable.
  error caught(std::exception_ptr fault) {
    const std::string description = describe(std::move(fault));
    if (!shut_down_) shut_down(false);
    write_all(STDOUT_FILENO, "Caught panic:\n\n" + description + "\n\nRestoring terminal...\n\n");
    std::array<void*, 64> calls{};
    ::backtrace_symbols_fd(calls.data(), ::backtrace(calls.data(), calls.size()), STDERR_FILENO);
    return {"caught panic: " + description};
  }

  void shut_down(bool draw_last) {
    shut_down_ = true;
    // Every task is told at once, so that none waits any longer to queue a message and all of
    // them end side by side rather than one after another. The clock can go too: the last frame
    // is drawn below, and the model will not change again.
    interrupt_listener_.request_stop();
    size_listener_.request_stop();
    if (runner_) runner_->request_stop();
    if (renderer_) renderer_->request_stop();
    if (reader_) reader_->finish();
    if (size_listener_.joinable()) size_listener_.join();
    if (interrupt_listener_.joinable()) interrupt_listener_.join();
    // Stop drawing, then give the terminal back as it was.
    if (renderer_) renderer_->stop(draw_last);
    if (cursor_hidden_) write_all(STDOUT_FILENO, ansi::show_cursor);
    if (raw_) raw_->restore();
  }

  const model_calls& model_;
  std::shared_ptr<event_channel> events_ = std::make_shared<event_channel>();
  std::optional<key_input> input_;
  std::optional<signal_watch> interrupts_;
  std::jthread interrupt_listener_;
  std::optional<raw_mode> raw_;
  std::optional<restore_on_termination> restore_on_signal_;
  bool cursor_hidden_ = false;
  std::optional<renderer> renderer_;
  std::optional<reader_task> reader_;
  std::optional<signal_watch> resizes_;
  std::jthread size_listener_;
  std::optional<command_runner> runner_;
  bool shut_down_ = false;
};

}  // namespace

result<void> run(const model_calls& model) {
  return session(model).run();
}

}  // namespace terminal
