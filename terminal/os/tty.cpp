#include "os/tty.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace terminal {

result<key_input> choose_input(key_source keys) {
  if (keys == key_source::standard_input && is_terminal(STDIN_FILENO))
    return key_input{STDIN_FILENO, "/dev/stdin", {}};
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

// The modes as the signal handlers see them: static storage, written only while raw mode is
// off, so a handler that finds it on reads them whole. While the saved mode is being put back
// (`restoring`), a handler that ends the process puts it back too, and nothing switches raw
// mode on again.
constexpr int mode_off = 0;
constexpr int mode_raw = 1;
constexpr int mode_restoring = 2;

struct handler_modes {
  std::atomic<int> state{mode_off};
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
  modes.state.store(mode_raw);
  if (set_mode(fd, raw) != 0) {
    const int failure = errno;
    modes.state.store(mode_off);
    return error{system_reason(failure)};
  }
  return raw_mode{fd, saved};
}

raw_mode::raw_mode(raw_mode&& other) noexcept
    : fd_(other.fd_), saved_(std::exchange(other.saved_, std::nullopt)) {}

raw_mode::~raw_mode() {
  if (!saved_) return;
  modes.state.store(mode_restoring);
  set_mode(fd_, *saved_);
  modes.state.store(mode_off);
}

namespace handler_mode {

void put_back() {
  if (modes.state.load() == mode_raw) set_mode(modes.fd, modes.saved);
}

void put_back_for_good() {
  if (modes.state.exchange(mode_restoring) != mode_off) set_mode(modes.fd, modes.saved);
}

// Checked again after the switch: if the program began to put the saved mode back meanwhile,
// on another thread, its restore may have come first, so it is made again here.
bool take_again() {
  if (modes.state.load() != mode_raw) return false;
  set_mode(modes.fd, modes.raw);
  if (modes.state.load() == mode_raw) return true;
  set_mode(modes.fd, modes.saved);
  return false;
}

bool taken_away() {
  termios now{};
  if (modes.state.load() != mode_raw || ::tcgetattr(modes.fd, &now) != 0) return false;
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
