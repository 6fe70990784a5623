#include "os/signals.hpp"

#include <semaphore.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "core/ansi.hpp"

namespace terminal {
namespace {

// What a handler may touch: static storage, never destroyed while a handler could run.
struct watched {
  sem_t arrived;
  std::atomic<bool> listening{false};
  watched() { ::sem_init(&arrived, 0, 0); }
};
watched interrupt_signal;
watched resize_signal;

watched& watched_for(int signo) {
  return signo == SIGINT ? interrupt_signal : resize_signal;
}

std::atomic<bool> restore_armed{false};
int restore_fd = -1;
bool restore_has_mode = false;
termios restore_mode{};

constexpr std::array<int, 3> termination_signals = {SIGTERM, SIGHUP, SIGQUIT};

void put_terminal_back() {
  if (!restore_armed.load()) return;
  if (restore_has_mode) ::tcsetattr(restore_fd, TCSANOW, &restore_mode);
  [[maybe_unused]] const ssize_t ignored =
      ::write(STDOUT_FILENO, ansi::show_cursor.data(), ansi::show_cursor.size());
}

// The signal is blocked while its handler runs, so the raised one is taken with the default
// action as soon as the handler returns.
void take_default_effect(int signo) {
  put_terminal_back();
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

void on_watched(int signo) {
  const int saved_errno = errno;
  watched& signal = watched_for(signo);
  if (signal.listening.load()) {
    ::sem_post(&signal.arrived);
  } else if (signo == SIGINT) {
    take_default_effect(signo);
  }
  errno = saved_errno;
}

void on_termination(int signo) {
  // The restore fails on a hung-up terminal; like every handler, leave errno as it was found.
  const int saved_errno = errno;
  take_default_effect(signo);
  errno = saved_errno;
}

// No SA_RESTART: every wait of the layer retries EINTR itself, and a wait that a signal ends and
// that is then entered again is where a runtime that defers handlers (the thread sanitizer) runs
// them. Restarted in the kernel instead, a semaphore wait could sleep on with the post that
// would end it still deferred.
struct sigaction handler_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}

}  // namespace

signal_watch::signal_watch(int signo) : signo_(signo) {
  watched& signal = watched_for(signo_);
  while (::sem_trywait(&signal.arrived) == 0) {
  }
  signal.listening.store(true);
  const struct sigaction action = handler_action(on_watched);
  ::sigaction(signo_, &action, &previous_);
}

signal_watch::~signal_watch() {
  stop_listening();
  ::sigaction(signo_, &previous_, nullptr);
}

bool signal_watch::wait(std::stop_token stop) {
  watched& signal = watched_for(signo_);
  const std::stop_callback wake(stop, [&] { ::sem_post(&signal.arrived); });
  while (::sem_wait(&signal.arrived) != 0 && errno == EINTR) {
  }
  while (::sem_trywait(&signal.arrived) == 0) {
  }
  return !stop.stop_requested();
}

void signal_watch::stop_listening() {
  watched_for(signo_).listening.store(false);
}

restore_on_termination::restore_on_termination(int fd, const termios* saved) {
  restore_fd = fd;
  restore_has_mode = saved != nullptr;
  if (saved != nullptr) restore_mode = *saved;
  restore_armed.store(true);
  const struct sigaction action = handler_action(on_termination);
  for (std::size_t i = 0; i < termination_signals.size(); ++i) {
    ::sigaction(termination_signals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) ::sigaction(termination_signals[i], &action, nullptr);
  }
}

restore_on_termination::~restore_on_termination() {
  for (std::size_t i = 0; i < termination_signals.size(); ++i) {
    ::sigaction(termination_signals[i], &previous_[i], nullptr);
  }
  restore_armed.store(false);
}

ignore_broken_pipe::ignore_broken_pipe() {
  const struct sigaction action = handler_action(SIG_IGN);
  ::sigaction(SIGPIPE, &action, &previous_);
}

ignore_broken_pipe::~ignore_broken_pipe() {
  ::sigaction(SIGPIPE, &previous_, nullptr);
}

}  // namespace terminal
