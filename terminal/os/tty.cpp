#include "os/tty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace terminal {

result<key_input> choose_input() {
  if (is_terminal(STDIN_FILENO)) return key_input{STDIN_FILENO, "/dev/stdin", {}};
  // Blocking, like standard input: reads are made cancellable by the watcher, never by
  // O_NONBLOCK, which would stay on the open file that the shell shares.
  unique_fd tty(::open("/dev/tty", O_RDONLY | O_CLOEXEC));
  if (!tty) return error{"open /dev/tty: " + system_reason(errno)};
  const int fd = tty.get();
  return key_input{fd, "/dev/tty", std::move(tty)};
}

namespace {

// Sets the mode at once. The signal handlers do not restart what they interrupt, so a signal
// that lands here must not leave the terminal in the wrong mode.
int set_mode(int fd, const termios& mode) {
  int set = 0;
  do {
    set = ::tcsetattr(fd, TCSANOW, &mode);
  } while (set != 0 && errno == EINTR);
  return set;
}

}  // namespace

result<raw_mode> raw_mode::enable(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return raw_mode{};
  termios raw{};
  if (::tcgetattr(fd, &raw) != 0) return error{system_reason(errno)};
  raw.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
  raw.c_oflag |= OPOST;
  raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
  raw.c_cflag &= ~tcflag_t{CSIZE | PARENB};
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (set_mode(fd, raw) != 0) return error{system_reason(errno)};
  return raw_mode{fd, saved};
}

raw_mode::raw_mode(raw_mode&& other) noexcept
    : fd_(other.fd_), saved_(std::exchange(other.saved_, std::nullopt)) {}

raw_mode::~raw_mode() {
  restore();
}

void raw_mode::restore() {
  if (saved_) set_mode(fd_, *saved_);
  saved_.reset();
}

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

result<window_size_msg> window_size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return error{system_reason(errno)};
  return window_size_msg{size.ws_col, size.ws_row};
}

width_rules width_rules_from_environment() {
  return width_rules_for(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"),
                         std::getenv("TERMINAL_AMBIGUOUS_WIDE"));
}

}  // namespace terminal
