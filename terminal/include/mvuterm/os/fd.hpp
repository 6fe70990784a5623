#pragma once
// Descriptors: a move-only owner, one that may own or borrow, pipes, the one loop that retries an
// interrupted call, waiting for room to write and discarding what a terminal has not taken, and the
// text of a system error.

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <utility>

#include <mvuterm/core/result.hpp>

namespace terminal {

// Owns one descriptor and closes it exactly once. close is never retried: on Linux the
// descriptor is gone even when close reports EINTR.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd();

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// One descriptor, owned (closed with this object) or borrowed (left open for its owner, as
// standard input is left to the process). Which of the two is fixed when it is made, so the
// descriptor and its ownership cannot part.
class held_fd {
 public:
  [[nodiscard]] static held_fd owned(unique_fd fd) { return held_fd(std::move(fd), -1); }
  [[nodiscard]] static held_fd borrowed(int fd) { return held_fd({}, fd); }

  [[nodiscard]] int get() const { return owned_ ? owned_.get() : borrowed_; }

 private:
  held_fd(unique_fd owned, int borrowed) : owned_(std::move(owned)), borrowed_(borrowed) {}

  unique_fd owned_;
  int borrowed_ = -1;
};

struct pipe_ends {
  unique_fd read;
  unique_fd write;
};

// A pipe whose ends close on exec. Fails with "pipe2: <reason>".
[[nodiscard]] result<pipe_ends> make_pipe();

// Calls `call` again for as long as it fails (returns -1) with EINTR, and returns what it
// returned last, with errno as that call left it. The signal handlers restart nothing, so every
// call that can be interrupted goes through here. Async-signal-safe when `call` is.
template <class Call>
auto retry_on_eintr(Call call) {
  for (;;) {
    const auto got = call();
    if (got != -1 || errno != EINTR) return got;
  }
}

// Everything `fd` holds, read to its end. Fails with "read <name>: <reason>".
[[nodiscard]] result<std::string> read_to_end(int fd, std::string_view name);

// Writes all of `bytes` to `fd`, waiting as long as it takes. Fails with "<what>: <reason>".
[[nodiscard]] result<void> write_all(int fd, std::string_view bytes, std::string_view what);

// Waits up to `timeout_ms` (0: not at all) for room to write on `fd`, and returns what poll
// returns: 1 for room (or an error or a hang-up for a write to report), 0 when time ran out, -1
// with errno. Under a descriptor limit of 0, where poll refuses to watch even one descriptor,
// select asks instead. Async-signal-safe.
[[nodiscard]] int poll_for_room(int fd, int timeout_ms);

// Discards what the terminal on `fd` has not yet taken of what was written to it; nothing for a
// pipe or a file. Async-signal-safe.
void discard_untaken(int fd);

// The system's description of `errnum`, as strerror gives it.
[[nodiscard]] std::string system_reason(int errnum);

// "<what>: <reason>", the shape of most of the layer's errors.
[[nodiscard]] error system_error(std::string_view what, int errnum);

// While it lives, SIGPIPE is ignored: a write to a closed pipe or terminal fails with EPIPE,
// which the drawing ignores, instead of ending the process with the terminal left raw. Only a
// default disposition is replaced, and put back at the end: a host's own handler stays, and
// sees the signal as the write fails.
class ignore_broken_pipe {
 public:
  ignore_broken_pipe();
  ignore_broken_pipe(const ignore_broken_pipe&) = delete;
  ignore_broken_pipe& operator=(const ignore_broken_pipe&) = delete;
  ~ignore_broken_pipe();

 private:
  bool taken_ = false;
  struct sigaction previous_ {};
};

}  // namespace terminal
