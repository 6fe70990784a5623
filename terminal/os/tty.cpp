#include "os/tty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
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
// that lands here must not leave the terminal in the wrong mode. Async-signal-safe.
int set_mode(int fd, const termios& mode) {
  return retry_on_eintr([&] { return ::tcsetattr(fd, TCSANOW, &mode); });
}

// The modes as the signal handlers see them: static storage, written only while `armed` is
// false, so a handler that finds it true reads them whole.
struct handler_modes {
  std::atomic<bool> armed{false};
  int fd = -1;
  termios saved{};
  termios raw{};
};
handler_modes modes;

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
  // Armed before the switch: a signal that ends the process in between finds the mode to put
  // back, and putting back a mode that was never changed does no harm.
  modes.fd = fd;
  modes.saved = saved;
  modes.raw = raw;
  modes.armed.store(true);
  if (set_mode(fd, raw) != 0) {
    const int failure = errno;
    modes.armed.store(false);
    return error{system_reason(failure)};
  }
  return raw_mode{fd, saved};
}

raw_mode::raw_mode(raw_mode&& other) noexcept
    : fd_(other.fd_), saved_(std::exchange(other.saved_, std::nullopt)) {}

// Disarmed first, so that a stop and continue in between cannot switch raw mode on again after
// it was put back.
raw_mode::~raw_mode() {
  if (!saved_) return;
  modes.armed.store(false);
  set_mode(fd_, *saved_);
}

namespace handler_mode {

void put_back() {
  if (modes.armed.load()) set_mode(modes.fd, modes.saved);
}

// Disarmed first: a continue handled on another thread meanwhile finds raw mode off, and cannot
// switch it on again after the saved mode is back.
void put_back_for_good() {
  if (modes.armed.exchange(false)) set_mode(modes.fd, modes.saved);
}

bool take_again() {
  return modes.armed.load() && set_mode(modes.fd, modes.raw) == 0;
}

bool taken_away() {
  termios now{};
  if (!modes.armed.load() || ::tcgetattr(modes.fd, &now) != 0) return false;
  const termios& raw = modes.raw;
  return now.c_iflag != raw.c_iflag || now.c_oflag != raw.c_oflag || now.c_cflag != raw.c_cflag ||
         now.c_lflag != raw.c_lflag || now.c_cc[VMIN] != raw.c_cc[VMIN] ||
         now.c_cc[VTIME] != raw.c_cc[VTIME];
}

}  // namespace handler_mode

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
