#include "os/custody.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "core/custody.hpp"
#include <mvuterm/os/fd.hpp>

namespace terminal::custody {
namespace {

// Sets the mode at once. The signal handlers do not restart what they interrupt, so a signal
// that lands here must not leave the terminal in the wrong mode.
int set_terminal_mode(int fd, const termios& mode) {
  return retry_on_eintr([&] { return ::tcsetattr(fd, TCSANOW, &mode); });
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The number in the field after the process's state in /proc/<pid>/stat: its parent. Read
// without allocating; -1 when it cannot be read.
pid_t parent_of(pid_t pid) {
  std::array<char, 48> path{};
  std::array<char, 16> digits{};
  std::size_t count = 0;
  for (auto n = static_cast<unsigned>(pid); n > 0 || count == 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  std::size_t at = 0;
  for (const char c : std::string_view("/proc/")) path[at++] = c;
  while (count > 0) path[at++] = digits[--count];
  for (const char c : std::string_view("/stat")) path[at++] = c;
  const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::array<char, 512> stat{};
  const ssize_t got = retry_on_eintr([&] { return ::read(fd, stat.data(), stat.size() - 1); });
  ::close(fd);
  if (got <= 0) return -1;
  const std::string_view text(stat.data(), static_cast<std::size_t>(got));
  const std::size_t name_end = text.rfind(')');
  // ") S 1234 ...": past the name, the state and a space each side of it.
  if (name_end == std::string_view::npos || name_end + 4 >= text.size()) return -1;
  pid_t parent = 0;
  for (std::size_t i = name_end + 4; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    parent = parent * 10 + (text[i] - '0');
  }
  return parent;
}

class real_terminal final : public custody_effects {
 public:
  // Written only while no handler reads them: before the custody is armed.
  int mode_fd = -1;
  termios saved{};
  termios raw{};
  std::atomic<int> out_fd{STDOUT_FILENO};

  void set_mode(mode which) override {
    if (mode_fd >= 0) set_terminal_mode(mode_fd, which == mode::raw ? raw : saved);
  }

  bool mode_changed() override {
    termios now{};
    return mode_fd >= 0 && ::tcgetattr(mode_fd, &now) == 0 && !same_mode(now, raw);
  }

  // Only the controlling terminal has a foreground; any other is nobody's to take.
  bool in_background() override {
    if (mode_fd < 0) return false;
    const pid_t foreground = ::tcgetpgrp(mode_fd);
    return foreground > 0 && foreground != ::getpgrp();
  }

  // Poll first, so that a blocking description does not block either. A terminal that takes its
  // bytes slowly may have no room left at all, its queue full of frames it will show long after:
  // then what it has not taken is discarded first, so that the cursor and the sequences that
  // give it back reach it. Not when it has room: a frame on its way still comes.
  void write_now(std::string_view bytes) override {
    const int fd = out_fd.load();
    if (poll_for_room(fd, 0) == 0) discard_untaken(fd);
    if (poll_for_room(fd, 0) != 1) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  }

  // The kernel discards a stop signal for a process group that no shell could continue: one in
  // which no member has its parent in the same session but another group. Judged by this
  // process and by the ancestors that share its group, such as a wrapper shell that started it.
  bool stop_would_be_discarded() override {
    const pid_t group = ::getpgrp();
    const pid_t session = ::getsid(0);
    pid_t parent = ::getppid();
    for (int depth = 0; depth < 64 && parent > 0; ++depth) {
      if (::getsid(parent) != session) return true;
      if (::getpgid(parent) != group) return false;
      parent = parent_of(parent);
    }
    return true;
  }

  // Stopped by the default action itself, so that the shell sees the stop by that signal: for
  // SIGTSTP, raised here; for SIGTTOU, sent by the terminal, as to any job that asks it for
  // the foreground from the background: to the whole process group, so that a wrapper that
  // shares it stops too and its shell sees the job stop. The terminal makes the request again
  // once the job is continued, stops it again for as long as it is in the background, and
  // grants it, changing nothing, once it is the foreground. (A request that changes nothing
  // then: setting a mode instead would put back the one read before the stop, over whatever
  // was set meanwhile.) The signal, blocked while a handler runs, is let through to this
  // thread; with it blocked or ignored, the terminal would grant the foreground at once. The
  // results of sigaction and pthread_sigmask are not looked at: for a signal a handler may catch
  // and a good `how` neither can fail, and the second sigaction puts back what the first read.
  void stop(stop_signal signal) override {
    const int signo = signal == stop_signal::terminal_stop ? SIGTSTP : SIGTTOU;
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    struct sigaction before {};
    ::sigaction(signo, &by_default, &before);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
    if (signo == SIGTSTP) {
      ::raise(signo);  // returns once continued
    } else {
      // Returns once continued in the foreground.
      retry_on_eintr([&] { return ::tcsetpgrp(mode_fd, ::getpgrp()); });
    }
    ::sigaction(signo, &before, nullptr);
  }

  // Asked of the kernel once per thread, not at every write. A thread-local of a trivial type
  // lives in the thread's own static block: reading it allocates nothing and is safe in a
  // handler; one that interrupts the first ask stores the same id.
  std::uint32_t thread() override {
    static thread_local std::uint32_t id = 0;
    if (id == 0) id = static_cast<std::uint32_t>(::gettid());
    return id;
  }

  void nap() override {
    const timespec pause{0, 100'000};
    ::nanosleep(&pause, nullptr);
  }
};

real_terminal the_terminal;
terminal_custody the_custody(the_terminal);
std::array<struct sigaction, NSIG> replaced_actions{};

}  // namespace

void arm(int fd, const termios& saved, const termios& raw) {
  the_terminal.mode_fd = fd;
  the_terminal.saved = saved;
  the_terminal.raw = raw;
  the_custody.arm();
}

void disarm() {
  the_custody.disarm();
}

int switch_to_raw() {
  if (!the_custody.enter_gate()) return 0;
  const int set = set_terminal_mode(the_terminal.mode_fd, the_terminal.raw);
  const int failure = errno;
  the_custody.leave_gate();
  errno = failure;
  return set;
}

void give_back() {
  the_custody.give_back();
}

void settle() {
  while (!the_custody.settled()) the_terminal.nap();
}

void write_to(int fd) {
  the_terminal.out_fd.store(fd);
}

bool enter_gate() {
  return the_custody.enter_gate();
}

void leave_gate() {
  the_custody.leave_gate();
}

void cursor_hidden() {
  the_custody.cursor_hidden();
}

void cursor_shown() {
  the_custody.cursor_shown();
}

bool draw_afresh() {
  return the_custody.draw_afresh();
}

void begin_ending() {
  the_custody.begin_ending();
}

void give_back_for_good() {
  the_custody.give_back_for_good();
}

bool stop_by_request() {
  return the_custody.stop_by_request();
}

bool take_afresh() {
  return the_custody.take_afresh();
}

struct sigaction& replaced_action(int signo) {
  return replaced_actions[static_cast<std::size_t>(signo)];
}

}  // namespace terminal::custody
