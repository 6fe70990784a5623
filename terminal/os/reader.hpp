#pragma once
// Reading the key input so that shutdown can abandon a read that is waiting for a key: an
// epoll watcher over the input and a wake-up pipe. The input's own descriptor is never made
// non-blocking.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "os/fd.hpp"

namespace terminal {

class cancellable_input {
 public:
  // Watches `fd` (not owned), named `name` in error texts; shared by the reading task and the
  // shutdown that cancels it. Fails with "create epoll: <reason>", "pipe2: <reason>" or
  // "add reader to epoll interrest list".
  [[nodiscard]] static result<std::shared_ptr<cancellable_input>> open(int fd, std::string name);

  // Waits for input or a cancel and reads at most `size` bytes into `buffer`. Returns the
  // count, or 0 when the input has ended or the read was cancelled. Fails with
  // "kevent: <reason>", "unknown error" or "read <name>: <reason>". One reading thread.
  [[nodiscard]] result<std::size_t> read(char* buffer, std::size_t size);

  // Whether more input is already waiting to be read, as when a read is cut short by the size
  // of its buffer; false when that cannot be told. Never waits. The reading thread.
  [[nodiscard]] bool more_waiting() const;

  // Abandons the read under way, and every later one. Returns whether the wake-up was
  // delivered. Any thread.
  bool cancel();

 private:
  cancellable_input(int fd, std::string name, unique_fd watcher, pipe_ends wake_up);

  int fd_;
  std::string name_;
  unique_fd watcher_;
  pipe_ends wake_up_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace terminal
