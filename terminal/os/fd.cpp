#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "os/signals.hpp"
#include <mvuterm/os/fd.hpp>

namespace terminal {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    unique_fd doomed(std::exchange(fd_, other.release()));
  }
  return *this;
}

unique_fd::~unique_fd() {
  if (fd_ >= 0) ::close(fd_);
}

result<pipe_ends> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return system_error("pipe2", errno);
  return pipe_ends{unique_fd(fds[0]), unique_fd(fds[1])};
}

result<std::string> read_to_end(int fd, std::string_view name) {
  // Each read lands in a buffer of its own and is appended, so the text's room is reserved but
  // never filled with zeros first: the pages a growing text has not reached cost no memory, and
  // a growth copies only what was read. A file's size is known: its bytes, and the one a caller
  // may append, fit in the room made at once.
  struct stat status {};
  const bool sized = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::string text;
  if (sized) text.reserve(static_cast<std::size_t>(status.st_size) + 1);
  std::array<char, std::size_t{64} * 1024> chunk;
  for (;;) {
    const ssize_t got = retry_on_eintr([&] { return ::read(fd, chunk.data(), chunk.size()); });
    if (got < 0) return system_error("read " + std::string(name), errno);
    if (got == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return text;
}

result<void> write_all(int fd, std::string_view bytes, std::string_view what) {
  while (!bytes.empty()) {
    const ssize_t wrote = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (wrote < 0) return system_error(what, errno);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// poll refuses to watch more descriptors than the descriptor limit allows, so under a limit of 0
// it fails with EINVAL even for one that is open; select has no such check.
int poll_for_room(int fd, int timeout_ms) {
  pollfd room{fd, POLLOUT, 0};
  const int ready = ::poll(&room, 1, timeout_ms);
  if (ready >= 0 || errno != EINVAL || fd >= FD_SETSIZE) return ready;
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  timeval limit{timeout_ms / 1000, suseconds_t{timeout_ms % 1000} * 1000};
  return ::select(fd + 1, nullptr, &writable, nullptr, &limit);
}

void discard_untaken(int fd) {
  retry_on_eintr([&] { return ::tcflush(fd, TCOFLUSH); });
}

std::string system_reason(int errnum) {
  return std::strerror(errnum);
}

error system_error(std::string_view what, int errnum) {
  return {std::string(what) + ": " + system_reason(errnum)};
}

ignore_broken_pipe::ignore_broken_pipe() {
  taken_ = take_over_if_default(SIGPIPE, SIG_IGN, previous_);
}

// Cannot fail: it puts back what the constructor read for the same signal.
ignore_broken_pipe::~ignore_broken_pipe() {
  if (taken_) ::sigaction(SIGPIPE, &previous_, nullptr);
}

}  // namespace terminal
