#include "os/reader.hpp"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace terminal {

cancellable_input::cancellable_input(int fd, std::string name, unique_fd watcher, pipe_ends wake_up)
    : fd_(fd), name_(std::move(name)), watcher_(std::move(watcher)), wake_up_(std::move(wake_up)) {}

result<std::shared_ptr<cancellable_input>> cancellable_input::open(int fd, std::string name) {
  unique_fd watcher(::epoll_create1(EPOLL_CLOEXEC));
  if (!watcher) return system_error("create epoll", errno);
  auto wake_up = make_pipe();
  if (!wake_up) return std::move(wake_up).error();
  for (const int watched : {fd, wake_up->read.get()}) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = watched;
    if (::epoll_ctl(watcher.get(), EPOLL_CTL_ADD, watched, &interest) != 0) {
      // Spelt as users and scripts already know it.
      return error{"add reader to epoll interrest list"};
    }
  }
  return std::shared_ptr<cancellable_input>(
      new cancellable_input(fd, std::move(name), std::move(watcher), *std::move(wake_up)));
}

result<std::size_t> cancellable_input::read(char* buffer, std::size_t size) {
  if (cancelled_.load()) return std::size_t{0};
  epoll_event ready{};
  const int count = retry_on_eintr([&] { return ::epoll_wait(watcher_.get(), &ready, 1, -1); });
  // "kevent", though the wait is epoll's: the text users and scripts already know.
  if (count < 0) return system_error("kevent", errno);
  if (ready.data.fd == wake_up_.read.get()) {
    char wake = 0;
    [[maybe_unused]] const ssize_t consumed = ::read(wake_up_.read.get(), &wake, 1);
    return std::size_t{0};
  }
  if (ready.data.fd != fd_) return error{"unknown error"};
  const ssize_t got = retry_on_eintr([&] { return ::read(fd_, buffer, size); });
  if (got < 0) return system_error("read " + name_, errno);
  return static_cast<std::size_t>(got);
}

bool cancellable_input::more_waiting() const {
  int waiting = 0;
  return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool cancellable_input::cancel() {
  cancelled_.store(true);
  const char wake = 'c';
  return retry_on_eintr([&] { return ::write(wake_up_.write.get(), &wake, 1); }) == 1;
}

}  // namespace terminal
