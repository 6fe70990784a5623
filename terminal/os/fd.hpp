#pragma once
// Descriptors: a move-only owner, pipes, whole writes, and the text of a system error.

#include <string>
#include <string_view>

#include "core/result.hpp"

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

struct pipe_ends {
  unique_fd read;
  unique_fd write;
};

// A pipe whose ends close on exec. Fails with "pipe2: <reason>".
[[nodiscard]] result<pipe_ends> make_pipe();

// The system's description of `errnum`, as strerror gives it.
[[nodiscard]] std::string system_reason(int errnum);

// "<what>: <reason>", the shape of most of the layer's errors.
[[nodiscard]] error system_error(std::string_view what, int errnum);

// Writes all of `bytes`, retrying interrupted and short writes; one write call when the
// descriptor takes everything, as a terminal does. Returns false when a write failed.
bool write_all(int fd, std::string_view bytes);

}  // namespace terminal
