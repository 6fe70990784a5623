#include "os/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string system_reason(int errnum) {
  return std::strerror(errnum);
}

error system_error(std::string_view what, int errnum) {
  return {std::string(what) + ": " + system_reason(errnum)};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace terminal
