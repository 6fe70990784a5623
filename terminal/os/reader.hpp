#pragma once
// Reading the key input: an epoll watcher over the input and a wake-up pipe, so that shutdown
// can abandon a read that is waiting for a key, and the task that reads, decodes and queues the
// keys. The input's own descriptor is never made non-blocking.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "os/channel.hpp"
#include <mvuterm/core/message.hpp>
#include <mvuterm/core/result.hpp>
#include <mvuterm/os/fd.hpp>

namespace terminal {

class cancellable_input {
 public:
  // Watches `fd` (not owned), named `name` in error texts; shared by the reading task and the
  // shutdown that cancels it. Fails with "create epoll: <reason>", "pipe2: <reason>" or
  // "add reader to epoll interrest list".
  [[nodiscard]] static result<std::shared_ptr<cancellable_input>> open(int fd, std::string name);

  // Waits for input or a cancel and reads at most `size` bytes into `buffer`. Returns the
  // count, or 0 when the input has ended or the read was cancelled. Fails with
  // "kevent: <reason>", "unknown error" or "read <name>: <reason>"; a terminal that has gone
  // (hung up) fails it with "read <name>: Input/output error", whether the read meets an error
  // or an end of input. One reading thread.
  [[nodiscard]] result<std::size_t> read(char* buffer, std::size_t size);

  // Whether more input is waiting to be read, or arrives within `wait`; false when that cannot
  // be told, or when a cancel comes first (the next read then ends). The reading thread.
  [[nodiscard]] bool more_within(std::chrono::milliseconds wait) const;

  // Abandons the read under way, and every later one. Returns whether the wake-up was
  // delivered. Any thread.
  bool cancel();

 private:
  cancellable_input(int fd, std::string name, unique_fd watcher, pipe_ends wake_up);

  int fd_;
  bool terminal_;
  std::string name_;
  unique_fd watcher_;
  pipe_ends wake_up_;
  std::atomic<bool> cancelled_{false};
};

// The input reader on a task of its own: it queues the keys of each read on `events`, all of one
// read in one hand-off, or the failure that ends it (a terminal that has gone among them); an end
// of input that is no terminal's, or a cancel, ends it with nothing to report. It shares what it
// uses, so that a reader that a cancel cannot reach is left behind at shutdown rather than waited
// for.
class reader_task {
 public:
  using clock = std::chrono::steady_clock;

  // Starts reading. Throws std::system_error when no thread can be started, std::bad_alloc when
  // there is no memory for it. `deadline` is read
  // when the task is destroyed: how long shutdown may wait for the reader to end.
  reader_task(std::shared_ptr<cancellable_input> input, std::shared_ptr<channel<event>> events,
              std::stop_token stop, const clock::time_point& deadline);
  reader_task(const reader_task&) = delete;
  reader_task& operator=(const reader_task&) = delete;

  // Cancels the read under way and, when the cancel was delivered, waits for the reader to end
  // until the deadline; a reader still running then is left behind.
  ~reader_task();

 private:
  // The reader's end, told to the shutdown that waits for it: shared, since the reader may
  // outlive the wait, and made before the thread, so that a thread that cannot start leaves
  // nothing to tell.
  struct ending {
    std::mutex mutex;
    std::condition_variable told;
    bool ended = false;
  };

  std::shared_ptr<cancellable_input> input_;
  const clock::time_point& deadline_;
  std::shared_ptr<ending> ended_;
  std::thread thread_;
};

}  // namespace terminal
