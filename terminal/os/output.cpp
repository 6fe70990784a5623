#include "os/output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "core/ansi.hpp"
#include "os/custody.hpp"

namespace terminal {
namespace {

using clock = output::clock;

// A description of the output's own, so that O_NONBLOCK on it changes nothing for the shell
// or any other program that shares the output. Only terminals and pipes can block; a regular
// file is written as it is, since opening it again would start at its beginning.
unique_fd open_again_without_blocking(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    return {};
  }
  // Spelt out here, not built as a string: the error line of a run that ran out of memory comes
  // through here too.
  std::array<char, 32> path{};
  const std::string_view prefix = "/proc/self/fd/";
  std::copy(prefix.begin(), prefix.end(), path.begin());
  std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, fd);
  return unique_fd(::open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

constexpr std::chrono::milliseconds look_again_after{100};

int milliseconds_until(clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

output output::open(int fd) {
  return output(fd, open_again_without_blocking(fd));
}

output::output(int fd, unique_fd own)
    : fd_(own ? own.get() : fd),
      own_(std::move(own)),
      give_up_at_(clock::time_point::max().time_since_epoch().count()) {
  custody::write_to(fd_);
}

output::output(output&& other) noexcept
    : fd_(other.fd_), own_(std::move(other.own_)), give_up_at_(other.give_up_at_.load()) {}

output::~output() {
  if (own_) custody::write_to(STDOUT_FILENO);
}

bool output::write(std::string_view bytes, clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_for_room(deadline) || !custody::enter_gate()) return false;
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    const int failure = errno;
    custody::leave_gate();
    if (written < 0 && (failure == EAGAIN || failure == EINTR)) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Waits until the output reports room, or until the deadline. A wait without one looks again
// now and then, for a deadline given meanwhile; it is the only time the program wakes without
// cause, and only while a frame waits for an output that does not drain.
bool output::wait_for_room(clock::time_point deadline) {
  for (;;) {
    const clock::time_point until =
        std::min(deadline, clock::time_point(clock::duration(give_up_at_.load())));
    const clock::time_point now = clock::now();
    const int timeout = milliseconds_until(std::min(until, now + look_again_after));
    pollfd room{fd_, POLLOUT, 0};
    const int ready = retry_on_eintr([&] { return ::poll(&room, 1, timeout); });
    if (ready < 0) return false;
    if (ready > 0) return true;  // room, or an error or a hang-up for the write to report
    if (clock::now() >= until) return false;
  }
}

void output::give_up_at(clock::time_point deadline) {
  give_up_at_.store(deadline.time_since_epoch().count());
}

hidden_cursor::hidden_cursor(output& out, output::clock::time_point deadline) : out_(out) {
  custody::cursor_hidden();
  out_.write(ansi::hide_cursor, deadline);
}

// Until the show has gone through, a handler that gives the terminal back shows the cursor too.
hidden_cursor::~hidden_cursor() {
  if (out_.write(ansi::show_cursor)) custody::cursor_shown();
}

}  // namespace terminal
