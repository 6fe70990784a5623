#include "os/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace terminal
