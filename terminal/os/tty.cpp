#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "os/custody.hpp"
#include <mvuterm/os/tty.hpp>

namespace terminal {

result<key_input> choose_input(key_source keys) {
  if (keys == key_source::standard_input && is_terminal(STDIN_FILENO))
    return key_input{held_fd::borrowed(STDIN_FILENO), "/dev/stdin"};
  // Blocking, like standard input: reads are made cancellable by the watcher, never by
  // O_NONBLOCK, which would stay on the open file that the shell shares.
  unique_fd tty(::open("/dev/tty", O_RDONLY | O_CLOEXEC));
  if (!tty) return error{"open /dev/tty: " + system_reason(errno)};
  return key_input{held_fd::owned(std::move(tty)), "/dev/tty"};
}

result<raw_mode> raw_mode::enable(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return raw_mode{false};
  termios raw{};
  if (::tcgetattr(fd, &raw) != 0) return error{system_reason(errno)};
  raw.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
  raw.c_oflag |= OPOST;
  raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
  raw.c_cflag &= ~tcflag_t{CSIZE | PARENB};
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Armed before the switch: a signal that ends the process in between finds the mode to put
  // back, and putting back a mode that was never changed does no harm.
  custody::arm(fd, saved, raw);
  if (custody::switch_to_raw() != 0) {
    const int failure = errno;
    custody::disarm();
    return error{system_reason(failure)};
  }
  return raw_mode{true};
}

raw_mode::raw_mode(raw_mode&& other) noexcept : switched_(std::exchange(other.switched_, false)) {}

raw_mode::~raw_mode() {
  if (switched_) custody::give_back();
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
